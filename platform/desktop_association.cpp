#include "platform/desktop_association.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/bounded_read.h"
#include "platform/file_journal.h"
#include "platform/link_target.h"
#include "platform/mimeapps_list.h"
#include "platform/png_header.h"
#include "platform/run_tool.h"

namespace xl {
namespace fs = std::filesystem;
namespace {

using Error = std::optional<std::string>;

constexpr size_t kMaxListBytes = size_t{1} << 20;
// The state holds one line of the list, escaped: up to three bytes for each byte.
constexpr size_t kMaxStateBytes = 3 * kMaxListBytes + 4096;
constexpr size_t kMaxIconBytes = size_t{8} << 20;
constexpr std::array<uint32_t, 10> kIconSizes = {16, 22, 24, 32, 48, 64, 96, 128, 256, 512};
constexpr auto kToolTimeout = std::chrono::seconds(5);

AssociationResult Fail(std::string error) {
    return {false, std::move(error)};
}

std::optional<std::string_view> MimeTypeOf(std::string_view extension) {
    if (extension == "torrent") return "application/x-bittorrent";
    return std::nullopt;
}

// The id and the icon's name become file names.
bool IsPlainName(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    for (const char c : name)
        if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') &&
            c != '-' && c != '_' && c != '.')
            return false;
    return true;
}

bool HasHome(const XdgDirs& dirs) {
    return dirs.data_home.starts_with('/') && dirs.config_home.starts_with('/');
}

std::string IconPathForSize(const XdgDirs& dirs, std::string_view icon, uint32_t size) {
    const std::string side = std::to_string(size);
    return dirs.data_home + "/icons/hicolor/" + side + "x" + side + "/apps/" + std::string(icon) +
           ".png";
}

// The hicolor folder the PNG belongs in: the smallest standard size it fills.
std::optional<std::string> IconPath(const XdgDirs& dirs, std::string_view icon,
                                    std::string_view png) {
    if (png.size() > kMaxIconBytes) return std::nullopt;
    const auto side = PngLongerSide(png);
    if (!side) return std::nullopt;
    for (const uint32_t size : kIconSizes)
        if (size >= *side) return IconPathForSize(dirs, icon, size);
    return IconPathForSize(dirs, icon, kIconSizes.back());
}

// The user's mimeapps.list as found: where its bytes live and what they are.
struct ListSource {
    std::string path;  // after links
    bool existed = false;
    bool read_only = false;
    mode_t mode = 0;
    std::string bytes;
};

Error LoadList(const std::string& path, ListSource* list) {
    const auto target = FinalLinkTarget(path);
    if (!target) return "cannot follow the links of " + path;
    list->path = *target;
    WholeFile read = ReadFile(list->path, kMaxListBytes);
    struct stat st {};
    if (read.error == ReadError::kMissing) return std::nullopt;
    if (read.error == ReadError::kTooLarge)
        return "mimeapps.list is larger than 1 MiB: " + list->path;
    if (read.error || ::stat(list->path.c_str(), &st) != 0) return "cannot read " + list->path;
    list->bytes = std::move(read.bytes);
    list->mode = st.st_mode;
    list->existed = true;
    // The folder may allow a rename over it, but a read-only file is the user's "leave it".
    list->read_only = ::access(list->path.c_str(), W_OK) != 0;
    return std::nullopt;
}

Error WriteList(const ListSource& list, const std::string& bytes) {
    if (list.read_only) return "mimeapps.list is read-only: " + list.path;
    std::error_code ec;
    fs::create_directories(fs::path(list.path).parent_path(), ec);
    if (ec || !WriteFileAtomic(list.path, bytes)) return "cannot write " + list.path;
    // The fresh file must not widen who may read the user's own file.
    if (list.existed) ::chmod(list.path.c_str(), list.mode & 07777);
    return std::nullopt;
}

Error RemoveFile(const std::string& path, bool* removed = nullptr) {
    std::error_code ec;
    const bool gone = fs::remove(path, ec);
    if (ec) return "cannot delete " + path;
    if (removed) *removed = *removed || gone;
    return std::nullopt;
}

void RefreshCaches(const XdgDirs& dirs) {
    RunToolQuietly({"update-desktop-database", dirs.data_home + "/applications"}, kToolTimeout);
    // An existing user icon cache hides icons it does not list, so it must learn of ours; where
    // there is none GTK reads the folders, and none is started.
    const std::string hicolor = dirs.data_home + "/icons/hicolor";
    std::error_code ec;
    if (fs::exists(hicolor + "/icon-theme.cache", ec))
        RunToolQuietly({"gtk-update-icon-cache", "-q", "-f", "-t", hicolor}, kToolTimeout);
}

std::optional<mimeapps::Undo> ReadState(const std::string& path, std::string_view mime) {
    const WholeFile state = ReadFile(path, kMaxStateBytes);
    if (!state.ok()) return std::nullopt;
    return mimeapps::ParseUndo(state.bytes, mime);
}

// What both directions need before they touch a file; empty when all is in order.
std::string CheckApp(const DesktopApp& app, const XdgDirs& dirs) {
    if (!IsPlainName(app.id)) return "desktop id is no plain file name: " + app.id;
    if (!IsPlainName(app.entry.icon)) return "icon name is no plain file name: " + app.entry.icon;
    if (!HasHome(dirs)) return "no home folder for the desktop files";
    return "";
}

}  // namespace

std::string DesktopFileId(std::string_view app_id) {
    return std::string(app_id) + ".desktop";
}

std::string DesktopEntryPath(const XdgDirs& dirs, std::string_view app_id) {
    return dirs.data_home + "/applications/" + DesktopFileId(app_id);
}

std::string MimeAppsListPath(const XdgDirs& dirs) {
    return dirs.config_home + "/mimeapps.list";
}

std::string AssociationStatePath(const XdgDirs& dirs, std::string_view app_id) {
    return dirs.config_home + "/" + std::string(app_id) + "/association.state";
}

AssociationResult AssociateExtension(const DesktopApp& app, const std::string& extension,
                                     const XdgDirs& dirs) {
    const auto mime = MimeTypeOf(extension);
    if (!mime) return Fail("unknown file extension: " + extension);
    if (std::string bad = CheckEntryValues(app.entry); !bad.empty()) return Fail(bad);
    if (std::string bad = CheckApp(app, dirs); !bad.empty()) return Fail(bad);
    const auto icon_path = IconPath(dirs, app.entry.icon, app.icon_png);
    if (!icon_path) return Fail("the icon is no PNG image");

    // Whatever can refuse the change is read before anything is written.
    ListSource list;
    if (Error error = LoadList(MimeAppsListPath(dirs), &list)) return Fail(*error);
    mimeapps::ListFile edited(list.bytes);
    const std::string desktop_id = DesktopFileId(app.id);
    auto undo = mimeapps::MakeDefault(edited, *mime, desktop_id);
    if (undo && list.read_only) return Fail("mimeapps.list is read-only: " + list.path);
    const std::string state_path = AssociationStatePath(dirs, app.id);
    const auto remembered = ReadState(state_path, *mime);

    FileJournal journal(kMaxStateBytes);
    Error error = journal.Write(DesktopEntryPath(dirs, app.id), DesktopEntryText(app.entry, *mime));
    if (!error) error = journal.Write(*icon_path, app.icon_png);
    // Associating again keeps the default remembered the first time instead of our own.
    if (!error && (undo || !remembered)) {
        if (undo) undo->created_file = !list.existed;
        error =
            journal.Write(state_path, mimeapps::FormatUndo(undo.value_or(mimeapps::Undo{}), *mime));
    }
    if (!error && undo) error = WriteList(list, edited.Bytes());
    if (error) {
        journal.Revert();
        return Fail(*error);
    }
    RefreshCaches(dirs);
    return {true, ""};
}

AssociationResult RemoveAssociation(const DesktopApp& app, const std::string& extension,
                                    const XdgDirs& dirs) {
    // The desktop id is the program's, whichever copy of it registered; the path plays no part.
    const auto mime = MimeTypeOf(extension);
    if (!mime) return Fail("unknown file extension: " + extension);
    if (std::string bad = CheckApp(app, dirs); !bad.empty()) return Fail(bad);

    ListSource list;
    if (Error error = LoadList(MimeAppsListPath(dirs), &list)) return Fail(*error);
    mimeapps::ListFile edited(list.bytes);
    const std::string state_path = AssociationStatePath(dirs, app.id);
    const auto undo = ReadState(state_path, *mime).value_or(mimeapps::Undo{});
    if (mimeapps::RestoreDefault(edited, *mime, DesktopFileId(app.id), undo)) {
        const Error error = undo.created_file && edited.empty() && !list.read_only
                                ? RemoveFile(list.path)
                                : WriteList(list, edited.Bytes());
        if (error) return Fail(*error);
    }

    Error error = RemoveFile(state_path);
    std::error_code ignored;
    fs::remove(fs::path(state_path).parent_path(), ignored);  // only if empty
    bool removed = false;
    if (Error e = RemoveFile(DesktopEntryPath(dirs, app.id), &removed); e && !error) error = e;
    for (const uint32_t size : kIconSizes)
        if (Error e = RemoveFile(IconPathForSize(dirs, app.entry.icon, size), &removed);
            e && !error)
            error = e;
    if (removed) RefreshCaches(dirs);
    if (error) return Fail(*error);
    return {true, ""};
}

}  // namespace xl
