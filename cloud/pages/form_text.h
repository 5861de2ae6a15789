// Text that arrives in addresses and forms, in UTF-8 or CP936, made into clean UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace xl::cloud {

// The bytes as UTF-8 when they are valid UTF-8, else read as CP936.
std::string ReadableText(std::string_view bytes);

// A form field's bytes in the character set the browser named in the form's "_charset_" field:
// UTF-8 when it says so, CP936 for any other name (the pages are GBK), a guess when it is empty.
std::string FormText(std::string_view bytes, std::string_view charset);
// The same, but nothing when the bytes are not exactly text of that character set: where two
// different inputs must never read as the same text (an account name).
std::optional<std::string> ExactFormText(std::string_view bytes, std::string_view charset);

// How many characters the text holds (UTF-16 units: every CP936 character is one).
std::size_t CharCount(std::string_view utf8);
// The text cut to at most max characters, never inside one.
std::string CutChars(std::string_view utf8, std::size_t max);

// The first field of that name in a form-urlencoded body, percent-decoded; empty when absent.
std::string BodyField(std::string_view body, std::string_view name);

}  // namespace xl::cloud
