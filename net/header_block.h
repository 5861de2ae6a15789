// The request header block the engine sends, and the verb rule.
#pragma once

#include <string>
#include <vector>

#include "platform/text.h"

namespace xl {

// "POST" in any letter case.
bool IsPostMethod(const Text& method);

// The caller's extra headers, then the default Accept, Referer (the address itself) and
// Accept-Language lines, each only when the block holds no such header yet (letter case ignored,
// looked for anywhere in the block); then, for a POST with a body, its Content-Type and
// Content-Length lines. Content-Length lines of the caller are left out: the engine frames the
// body, and a second, different length would corrupt the request.
Text HttpHeaderBlock(const Text& address, const Text& extra_headers, bool post, const Text& body);

// The block as single header lines without line ends, in order. Lines without a ":" are dropped,
// since they cannot be headers.
std::vector<std::string> HeaderLines(const Text& block);

// Whether a header line has the given field name (letter case ignored).
bool HasHeaderName(std::string_view line, std::string_view name);

}  // namespace xl
