// Makes a program the user's handler of a file type the freedesktop.org way: a desktop entry
// and an icon in the user's data folder, the default in the user's mimeapps.list, and the
// desktop database refreshed; and takes exactly that away again.
#pragma once

#include <string>
#include <string_view>

#include "platform/desktop_entry.h"
#include "platform/xdg_dirs.h"

namespace xl {

// The program as the caller presents it to the desktop.
struct DesktopApp {
    // Names the desktop file (id + ".desktop") and the folder in config_home that remembers
    // the default from before.
    std::string id;
    DesktopEntry entry;
    std::string icon_png;  // a square PNG, installed as entry.icon; only associating reads it
};

struct AssociationResult {
    bool ok = false;
    std::string error;  // what failed, with the path, in English
};

// Makes app the default handler of the extension's type ("torrent": application/x-bittorrent)
// for this user. On failure nothing of the attempt stays behind.
[[nodiscard]] AssociationResult AssociateExtension(const DesktopApp& app,
                                                   const std::string& extension,
                                                   const XdgDirs& dirs);

// Takes out exactly what AssociateExtension added for app and puts back the default from
// before, unless the user has chosen another one since. Nothing associated: success, nothing
// changed.
[[nodiscard]] AssociationResult RemoveAssociation(const DesktopApp& app,
                                                  const std::string& extension,
                                                  const XdgDirs& dirs);

// Where the pieces go, for callers and tests.
std::string DesktopFileId(std::string_view app_id);
std::string DesktopEntryPath(const XdgDirs& dirs, std::string_view app_id);
std::string MimeAppsListPath(const XdgDirs& dirs);
std::string AssociationStatePath(const XdgDirs& dirs, std::string_view app_id);

}  // namespace xl
