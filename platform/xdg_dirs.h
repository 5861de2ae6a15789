// The user's own freedesktop.org base folders.
#pragma once

#include <string>

namespace xl {

struct XdgDirs {
    std::string data_home;    // $XDG_DATA_HOME if absolute, else ~/.local/share
    std::string config_home;  // $XDG_CONFIG_HOME if absolute, else ~/.config
    static XdgDirs FromEnvironment();
};

}  // namespace xl
