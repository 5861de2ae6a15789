// Building the service's pages: UTF-8 while building, CP936 bytes when served, since the
// program reads page texts in that code page.
#pragma once

#include <string>
#include <string_view>

namespace xl::cloud {

// Text for an HTML text node or attribute value: markup characters escaped, control characters
// dropped, and characters CP936 lacks written as numeric references so they survive the page's
// code page. Invalid UTF-8 is read as CP936.
std::string HtmlEscape(std::string_view utf8);

// A whole page in CP936: title and body are UTF-8; the title is escaped here, the body is
// markup the caller has escaped already.
std::string RenderPage(std::string_view title, std::string_view body);

// The header value for the pages.
inline constexpr const char* kPageType = "text/html; charset=GBK";

// UTF-8 that converts back unchanged.
bool IsValidUtf8(std::string_view bytes);

}  // namespace xl::cloud
