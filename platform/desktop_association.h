// Makes the program the user's handler of a file type the freedesktop.org way: a desktop entry
// and an icon in the user's data folder, the default in the user's mimeapps.list, and the
// desktop database refreshed; and takes exactly that away again.
#pragma once

#include <string>

namespace xl {

struct XdgDirs {
    std::string data_home;    // $XDG_DATA_HOME if absolute, else ~/.local/share
    std::string config_home;  // $XDG_CONFIG_HOME if absolute, else ~/.config
    static XdgDirs FromEnvironment();
};

struct AssociationResult {
    bool ok = false;
    std::string error;  // what failed, with the path, in English
};

// Makes the program at program_path (absolute, UTF-8) the default handler of the extension's
// type ("torrent": application/x-bittorrent) for this user. icon_png_bytes is a square PNG.
// On failure nothing of the attempt stays behind.
[[nodiscard]] AssociationResult AssociateExtension(const std::string& program_path,
                                                   const std::string& extension,
                                                   const std::string& icon_png_bytes,
                                                   const XdgDirs& dirs);

// Takes out exactly what AssociateExtension added and puts back the default from before, unless
// the user has chosen another one since. Nothing associated: success, nothing changed.
[[nodiscard]] AssociationResult RemoveAssociation(const std::string& program_path,
                                                  const std::string& extension,
                                                  const XdgDirs& dirs);

// The desktop entry's Exec value that starts program_path with one file: the path quoted and
// escaped as desktop entries want, then " %f".
std::string DesktopExecValue(const std::string& program_path);

// Where the pieces go, for callers and tests.
inline constexpr char kDesktopFileId[] = "xinglan-vod.desktop";
std::string DesktopEntryPath(const XdgDirs& dirs);
std::string MimeAppsListPath(const XdgDirs& dirs);
std::string AssociationStatePath(const XdgDirs& dirs);

}  // namespace xl
