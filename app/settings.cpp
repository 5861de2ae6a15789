/*
 * Keeps the program's options as text values under one section of an ini file. The named getters
 * and setters fix the key and pass through three helpers, for switches, numbers and plain text,
 * down to ReadSetting and WriteSetting. The object holds only the directory, which is why setters
 * can be const: what they change is the file.
 */
#include "app/settings.h"

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>

#include "platform/ansi_literal.h"
#include "platform/ini_file.h"
#include "platform/text_util.h"

namespace xl {
namespace {

// Built on the first call and shared from then on, so the conversion by Ansi runs once.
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

// The fallback is the same text the result is compared with, which is how a missing key comes out
// as off.
bool Settings::SwitchOn(const char* key) const {
    return ReadSetting(Ansi(key), Ansi("关")) != Ansi("关");
}

void Settings::SetSwitch(const char* key, bool on) const {
    WriteSetting(Ansi(key), Ansi(on ? "开" : "关"));
}

// def goes in without Ansi, unlike the key, because the callers pass plain digits. A stored value
// that is not a number gives 0, not def: def stands in for a missing key only.
int Settings::Number(const char* key, const char* def) const {
    return SettingToInt(ReadSetting(Ansi(key), def));
}

bool Settings::Association() const {
    return SwitchOn("关联");
}
void Settings::SetAssociation(bool on) const {
    SetSwitch("关联", on);
}
bool Settings::SideMenuShown() const {
    return SwitchOn("应用列表");
}
void Settings::SetSideMenuShown(bool on) const {
    SetSwitch("应用列表", on);
}
bool Settings::Monitor() const {
    return SwitchOn("监控");
}
void Settings::SetMonitor(bool on) const {
    SetSwitch("监控", on);
}
bool Settings::AutoLogin() const {
    return SwitchOn("自动登录");
}
void Settings::SetAutoLogin(bool on) const {
    SetSwitch("自动登录", on);
}

Text Settings::Account() const {
    return ReadSetting(Ansi("帐号"));
}
void Settings::SetAccount(const Text& account) const {
    WriteSetting(Ansi("帐号"), account);
}
Text Settings::PasswordDigest() const {
    return ReadSetting(Ansi("密码"));
}
void Settings::SetPasswordDigest(const Text& digest) const {
    WriteSetting(Ansi("密码"), digest);
}

int Settings::WindowLeft() const {
    return Number("左边", "50");
}
int Settings::WindowTop() const {
    return Number("顶边", "50");
}
int Settings::WindowWidth() const {
    return Number("宽度", "1000");
}
int Settings::WindowHeight() const {
    return Number("高度", "600");
}
// Four independent writes: if one fails, that key keeps its old value beside the new ones.
void Settings::SetWindowFrame(int left, int top, int width, int height) const {
    WriteSetting(Ansi("左边"), std::to_string(left));
    WriteSetting(Ansi("顶边"), std::to_string(top));
    WriteSetting(Ansi("宽度"), std::to_string(width));
    WriteSetting(Ansi("高度"), std::to_string(height));
}

int SettingToInt(const Text& value) {
    std::string_view rest = Trim(value);
    const bool negative = !rest.empty() && rest.front() == '-';
    // One sign at most is taken off, after its meaning was saved above: "-12px" leaves "12px" and
    // ends as -12.
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);
    // One past INT_MAX, so that INT_MIN itself is still reached on the negative side.
    constexpr long long kCap = static_cast<long long>(INT_MAX) + 1;
    const long long n = LeadingDigits(rest, kCap);
    // Both ends are clamped before the cast. With the cap at 2147483648, "-9999999999" gives
    // -2147483648, while "9999999999" is cut once more to 2147483647.
    return static_cast<int>(negative ? -n : std::min<long long>(n, INT_MAX));
}

}  // namespace xl
