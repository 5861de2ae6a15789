#include "app/settings.h"

#include <cctype>
#include <climits>

#include "platform/ansi_literal.h"
#include "platform/ini_file.h"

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
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    long long n = 0;
    for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
        n = n * 10 + (value[i] - '0');
        if (n > INT_MAX) return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -n : n);
}

}  // namespace xl
