// The order people expect of numbered names: runs of digits compare by their value, so
// "第2集" comes before "第10集"; everything else compares byte by byte, ASCII letters
// without regard to case.
#pragma once

#include <string_view>

namespace xl {

// True when a sorts before b.
bool NaturalLess(std::string_view a, std::string_view b);

}  // namespace xl
