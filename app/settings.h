// The settings file pz.ini in the program directory, section "配置". No caching: every read and
// write is one whole access, so a value written anywhere is seen by the next read.
#pragma once

#include <string>

#include "platform/text.h"

namespace xl {

class Settings {
  public:
    // dir is the program directory (the executable's; tests give a temporary one).
    explicit Settings(std::string dir);

    Text ReadSetting(const Text& key, const Text& def = {}) const;
    void WriteSetting(const Text& key, const Text& value) const;

    // The switches. Each is on unless its stored value is exactly "关", so a missing key is off
    // and an unknown value on; each is written as "开" or "关".
    bool Association() const;
    void SetAssociation(bool on) const;
    bool SideMenuShown() const;
    void SetSideMenuShown(bool on) const;
    bool Monitor() const;
    void SetMonitor(bool on) const;
    bool AutoLogin() const;
    void SetAutoLogin(bool on) const;

    // The account of the last successful login: empty when missing.
    Text Account() const;
    void SetAccount(const Text& account) const;
    Text PasswordDigest() const;
    void SetPasswordDigest(const Text& digest) const;

    // The main window's outer frame when it was last closed in its normal state; 50, 50, 1000
    // and 600 when missing. Each getter is one read, the setter four writes in this order.
    int WindowLeft() const;
    int WindowTop() const;
    int WindowWidth() const;
    int WindowHeight() const;
    void SetWindowFrame(int left, int top, int width, int height) const;

    const std::string& Dir() const { return dir_; }
    std::string Path() const;

  private:
    bool SwitchOn(const char* key) const;
    void SetSwitch(const char* key, bool on) const;
    int Number(const char* key, const char* def) const;

    std::string dir_;
};

// Position values: leading blanks, an optional sign and the leading digits count; anything else
// ends the number ("12px" is 12, "abc" is 0). Values beyond int are clamped.
int SettingToInt(const Text& value);

}  // namespace xl
