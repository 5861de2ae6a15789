// Whether a POST comes from one of the site's own pages. Browsers name the page a request
// comes from in Origin (every POST) or Referer; a page of another site that posts here is
// refused, while clients that are no browser (the program's own login) send neither.
#pragma once

#include <string>
#include <string_view>

#include "cloud/http/http_message.h"

namespace xl::cloud {

// The "scheme://host[:port]" start of an address, the port left out when it is the scheme's
// own; empty when the address has no such start.
std::string OriginOf(std::string_view address);

// True when neither Origin nor Referer is sent, or the one sent names the request's own
// Host; "Origin: null" (a sandboxed or privacy-hidden page) is refused.
bool FromOwnPage(const Request& req);

// Headers that keep other sites from showing a page in a frame (clickjacking of its form).
void ForbidFraming(Response& res);

}  // namespace xl::cloud
