// Splitting a request address the engine's way. Only "http://" addresses and addresses without a
// scheme are understood; anything else is taken as an address without a scheme.
#pragma once

#include <string>

#include "platform/text.h"

namespace xl {

// The host name in lower case.
Text AddressHost(const Text& address);
// The port after a ":" in the host part; 0 (the default port) when that text is empty or not a
// number, 80 when there is no ":".
long AddressPort(const Text& address);
// From the first "/" after the host part to the end, query included; "/" when there is none.
Text AddressPath(const Text& address);

// The URL handed to curl, built from the three parts so that curl never reads the caller's text
// itself. Path bytes that may not stand in a URL as they are get percent-encoded. Empty when the
// address cannot be requested: no usable host name, a port above 65535, control characters.
[[nodiscard]] std::string RequestUrl(const Text& address);

}  // namespace xl
