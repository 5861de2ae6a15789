// How Chinese a decoding looks. A correct decoding of a subtitle file is full of the characters
// that fill most of any dialogue, in either script; a decoding in the wrong charset almost never
// gives them, and often gives private-use characters, which no subtitle writes: GB18030 maps the
// user-defined areas of GBK there, where the commonest characters of Big5 land.
#pragma once

#include <cstddef>
#include <string_view>

namespace xl::cloud {

struct HanziTally {
    size_t common = 0;       // among the commonest few hundred of simplified or traditional
    size_t private_use = 0;  // in U+E000..U+F8FF
};

// The tally of valid UTF-8 text.
HanziTally TallyHanzi(std::string_view utf8);

}  // namespace xl::cloud
