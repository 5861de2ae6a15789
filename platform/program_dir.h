#pragma once

#include <string>

namespace xl {

// The directory of the running executable, without trailing separator.
std::string ExecutableDir();

// Where the program keeps its files (pz.ini, http, https, bfjl, SkinH_EL.dll). A copy with a
// pz.ini beside its executable is portable and keeps them there; any other copy keeps them in
// the user's configuration folder, $XDG_CONFIG_HOME/xinglan-vod (an unset, empty or relative
// XDG_CONFIG_HOME means $HOME/.config), which is created readable by the user alone.
// exe_dir, xdg_config_home and home are what the process was given; null means unset.
std::string ProgramFilesDir(const std::string& exe_dir, const char* xdg_config_home,
                            const char* home);

// The same for this process and its environment.
std::string ProgramFilesDir();

}  // namespace xl
