#include "platform/program_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace xl {
namespace {

namespace fs = std::filesystem;

constexpr char kFolderName[] = "xinglan-vod";

fs::path ConfigHome(const char* xdg_config_home, const char* home) {
    // XDG_CONFIG_HOME counts only as an absolute path; anything else falls back to ~/.config.
    if (xdg_config_home && fs::path(xdg_config_home).is_absolute())
        return fs::path(xdg_config_home);
    return fs::path(home ? home : "") / ".config";
}

// The folder holds the account's password digest: only its owner may look inside. Parents that
// are missing get the usual mode, as any XDG program creates them.
void CreatePrivateFolder(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    // An existing folder is left as its owner set it; a folder that cannot be made shows as
    // files that cannot be written, as in a read-only program folder.
    (void)::mkdir(dir.c_str(), 0700);
}

}  // namespace

std::string ExecutableDir() {
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec).string();
    return exe.parent_path().string();
}

std::string ProgramFilesDir(const std::string& exe_dir, const char* xdg_config_home,
                            const char* home) {
    std::error_code ec;
    if (fs::is_regular_file(fs::path(exe_dir) / "pz.ini", ec)) return exe_dir;
    const fs::path dir = ConfigHome(xdg_config_home, home) / kFolderName;
    CreatePrivateFolder(dir);
    return dir.string();
}

std::string ProgramFilesDir() {
    return ProgramFilesDir(ExecutableDir(), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

}  // namespace xl
