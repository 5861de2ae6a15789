#pragma once

#include <vector>

#include "platform/text.h"

namespace xl {

// Field 0 + "?url=" + Base64 of the payload's bytes. Without any field the result is
// "?url=" + Base64, which the browser cannot load as a page: nothing plays, nothing crashes.
Text MakePlayAddress(const std::vector<Text>& server_list, const Text& payload);

}  // namespace xl
