#include "app/settings.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "platform/ansi_literal.h"
#include "platform/ini_file.h"
#include "platform/text_util.h"

namespace xl {
namespace {

const Text& Section() {
    static const Text section = Ansi("配置");
    return section;
}

}  // namespace

Settings::Settings(std::string dir) : dir_(std::move(dir)) {}

std::string Settings::Path() const {
    return dir_ + "/pz.ini";
}

Text Settings::ReadSetting(const Text& key, const Text& def) const {
    return ini::Read(Path(), Section(), key, def);
}

void Settings::WriteSetting(const Text& key, const Text& value) const {
    // Nobody reports a failed write: the file keeps its old value and the program goes on.
    (void)ini::Write(Path(), Section(), key, value);
}

int SettingToInt(const Text& value) {
    std::string_view rest = Trim(value);
    const bool negative = !rest.empty() && rest.front() == '-';
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);
    // One past INT_MAX, so that INT_MIN itself is still reached on the negative side.
    constexpr long long kCap = static_cast<long long>(INT_MAX) + 1;
    const long long n = LeadingDigits(rest, kCap);
    return static_cast<int>(negative ? -n : std::min<long long>(n, INT_MAX));
}

}  // namespace xl
