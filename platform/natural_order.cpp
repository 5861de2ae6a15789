#include "platform/natural_order.h"

#include "platform/text_util.h"

namespace xl {
namespace {

// The run of digits at the front of s, without its leading zeros.
std::string_view DigitRun(std::string_view s, size_t& length) {
    length = 0;
    while (length < s.size() && IsDigit(s[length])) ++length;
    std::string_view run = s.substr(0, length);
    while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
    return run;
}

// <0, 0 or >0 as the numbers a and b (digits without leading zeros) compare; any length.
int CompareNumbers(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

}  // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
    while (!a.empty() && !b.empty()) {
        if (IsDigit(a.front()) && IsDigit(b.front())) {
            size_t a_length = 0, b_length = 0;
            const std::string_view a_run = DigitRun(a, a_length);
            const std::string_view b_run = DigitRun(b, b_length);
            if (const int order = CompareNumbers(a_run, b_run); order != 0) return order < 0;
            // "01" and "1" are the same number: the shorter spelling first keeps the order total.
            if (a_length != b_length) return a_length < b_length;
            a.remove_prefix(a_length);
            b.remove_prefix(b_length);
            continue;
        }
        const auto x = static_cast<unsigned char>(LowerAscii(a.front()));
        const auto y = static_cast<unsigned char>(LowerAscii(b.front()));
        if (x != y) return x < y;
        a.remove_prefix(1);
        b.remove_prefix(1);
    }
    return a.size() < b.size();
}

}  // namespace xl
