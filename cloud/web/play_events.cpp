/*
 * Checks each report from a play page, turns it into one text line and keeps the newest kKept of
 * them in a deque. Add and Lines may run on different threads, so both touch the deque under the
 * mutex.
 */
#include "cloud/web/play_events.h"

#include <cmath>
#include <cstdlib>

#include "platform/percent.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

constexpr size_t kMaxSrc = 2048;

bool IsWord(std::string_view s) {
    if (s.empty() || s.size() > 16) return false;
    for (const char c : s)
        if (c < 'a' || c > 'z') return false;
    return true;
}

bool IsNumber(std::string_view s) {
    if (s.empty() || s.size() > 32) return false;
    // strtod alone would also take leading blanks, "+5", "inf" and "nan"; "-inf" passes here but
    // fails isfinite below.
    if (!IsDigit(s[0]) && s[0] != '-' && s[0] != '.') return false;
    const std::string text(s);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value);
}

// Blanks and control bytes escaped, so each report stays one line of three fields.
std::string OneField(std::string_view s) {
    return PercentEscape(s, [](unsigned char b) { return b > 0x20 && b != 0x7F; });
}

}  // namespace

bool PlayEvents::Add(std::string_view kind, std::string_view src, std::string_view t) {
    if (!IsWord(kind) || !IsNumber(t) || src.empty() || src.size() > kMaxSrc) return false;
    std::string line = std::string(kind) + " " + OneField(src) + " " + std::string(t) + "\n";
    std::lock_guard lock(mutex_);
    // The new line goes in first, then the oldest leave, so report 201 pushes out report 1.
    lines_.push_back(std::move(line));
    while (lines_.size() > kKept) lines_.pop_front();
    return true;
}

std::string PlayEvents::Lines() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& line : lines_) out += line;
    return out;
}

}  // namespace xl::cloud
