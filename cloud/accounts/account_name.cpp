/*
 * Decides whether an account name is usable and gives the first reason why not. After the length
 * checks, one pass over the code points stops at a malformed or invisible one and remembers the
 * first and last for the blank test.
 */
#include "cloud/accounts/account_name.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace xl::cloud {
namespace {

bool Invisible(UChar32 c) {
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        default:
            return false;
    }
}

// Covers the no-break space and the ideographic space U+3000 too; a tab is a control character and
// falls under Invisible.
bool Blank(UChar32 c) {
    return u_charType(c) == U_SPACE_SEPARATOR;
}

}  // namespace

NameProblem CheckAccountName(std::string_view name) {
    if (name.empty()) return NameProblem::kEmpty;
    if (name.size() > kMaxAccountNameBytes) return NameProblem::kTooLong;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    // The length check above keeps this cast from overflowing.
    const auto length = static_cast<std::int32_t>(name.size());
    UChar32 first = -1;
    UChar32 last = -1;
    for (std::int32_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        // U8_NEXT gives a negative value for a malformed sequence, an overlong form or a
        // surrogate.
        if (c < 0) return NameProblem::kNotUtf8;
        if (Invisible(c)) return NameProblem::kInvisible;
        if (first < 0) first = c;
        last = c;
    }
    return Blank(first) || Blank(last) ? NameProblem::kEdgeBlank : NameProblem::kNone;
}

}  // namespace xl::cloud
