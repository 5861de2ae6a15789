// Percent-escaping with a choice of which bytes stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace xl::cloud {

// Every byte for which keep is false becomes "%" and two upper-case hex digits.
std::string PercentEscape(std::string_view s, bool (*keep)(unsigned char));

}  // namespace xl::cloud
