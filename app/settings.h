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

    const std::string& Dir() const { return dir_; }
    std::string Path() const;

  private:
    std::string dir_;
};

// Position values: leading blanks, an optional sign and the leading digits count; anything else
// ends the number ("12px" is 12, "abc" is 0). Values beyond int are clamped.
int SettingToInt(const Text& value);

}  // namespace xl
