/*
 * Finds the data and config folders from the environment, falling back to paths below the home
 * folder.
 */
#include "platform/xdg_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace xl {
namespace {

// $HOME, else the account's home from the password database; empty when neither is absolute.
std::string HomeDir() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    // Holds the strings that entry points to, so pw_dir is copied into the returned string before
    // this goes.
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return "";
}

std::string XdgDir(const char* variable, const std::string& home, const char* below_home) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    // Without a home the result is empty, not a path such as "/.config" at the root.
    return home.empty() ? "" : home + below_home;
}

}  // namespace

XdgDirs XdgDirs::FromEnvironment() {
    const std::string home = HomeDir();
    return {XdgDir("XDG_DATA_HOME", home, "/.local/share"),
            XdgDir("XDG_CONFIG_HOME", home, "/.config")};
}

}  // namespace xl
