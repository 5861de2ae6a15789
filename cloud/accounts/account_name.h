// What makes an account name usable: names are compared byte for byte, so two names that look
// alike must not both be possible, and a name must show what it holds.
#pragma once

#include <cstddef>
#include <string_view>

namespace xl::cloud {

inline constexpr std::size_t kMaxAccountNameBytes = 64;

enum class NameProblem {
    kNone,
    kEmpty,
    kTooLong,    // over kMaxAccountNameBytes
    kNotUtf8,    // bytes that are no UTF-8: read as U+FFFD they would make different names equal
    kInvisible,  // control, format (zero-width, direction overrides) or line-separator characters
    kEdgeBlank,  // a blank (of any width) at the start or the end; blanks inside are fine
};

NameProblem CheckAccountName(std::string_view name);

}  // namespace xl::cloud
