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

// A position value that is not a decimal integer: leading digits count (with an optional sign),
// anything else gives 0, as the Windows conversion the original relied on does.
int SettingToInt(const Text& value);

}  // namespace xl
