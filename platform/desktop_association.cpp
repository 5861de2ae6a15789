#include "platform/desktop_association.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/codepage.h"
#include "platform/mimeapps_list.h"

extern char** environ;

namespace xl {
namespace fs = std::filesystem;
namespace {

using Error = std::optional<std::string>;

constexpr size_t kMaxListBytes = size_t{1} << 20;
// The state holds one line of the list, escaped: up to three bytes for each byte.
constexpr size_t kMaxStateBytes = 3 * kMaxListBytes + 4096;
constexpr size_t kMaxIconBytes = size_t{8} << 20;
constexpr char kIconName[] = "xinglan-vod";
constexpr std::array<uint32_t, 10> kIconSizes = {16, 22, 24, 32, 48, 64, 96, 128, 256, 512};
constexpr int kMaxLinkHops = 40;
constexpr auto kToolTimeout = std::chrono::seconds(5);

AssociationResult Fail(std::string error) {
    return {false, std::move(error)};
}

std::optional<std::string_view> MimeTypeOf(std::string_view extension) {
    if (extension == "torrent") return "application/x-bittorrent";
    return std::nullopt;
}

// Desktop entries are UTF-8 text lines, so the path must be UTF-8 without control characters;
// Exec wants it absolute.
bool IsUsableProgramPath(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return codepage::Utf16ToUtf8(codepage::Utf8ToUtf16(path)) == path;
}

bool HasHome(const XdgDirs& dirs) {
    return dirs.data_home.starts_with('/') && dirs.config_home.starts_with('/');
}

std::string DesktopEntryText(const std::string& program_path, std::string_view mime) {
    std::string text = "[Desktop Entry]\nVersion=1.4\nType=Application\nName=星澜云点播\n";
    text.append("Comment=支持普通下载链接、BT种子、电驴、磁力链…在线云加速播放！\n");
    text.append("Exec=").append(DesktopExecValue(program_path)).append("\n");
    text.append("Icon=").append(kIconName).append("\nTerminal=false\n");
    text.append("MimeType=").append(mime).append(";\n");
    text.append("Categories=AudioVideo;Video;Player;\n");
    return text;
}

std::string IconPathForSize(const XdgDirs& dirs, uint32_t size) {
    const std::string side = std::to_string(size);
    return dirs.data_home + "/icons/hicolor/" + side + "x" + side + "/apps/" + kIconName + ".png";
}

// The hicolor folder the PNG belongs in: the smallest standard size it fills.
std::optional<std::string> IconPath(const XdgDirs& dirs, std::string_view png) {
    static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    if (png.size() < 24 || png.size() > kMaxIconBytes || !png.starts_with(kSignature) ||
        png.substr(12, 4) != "IHDR")
        return std::nullopt;
    const auto be32 = [&](size_t at) {
        uint32_t n = 0;
        for (size_t i = 0; i < 4; ++i) n = n << 8 | static_cast<unsigned char>(png[at + i]);
        return n;
    };
    const uint32_t side = std::max(be32(16), be32(20));
    if (side == 0) return std::nullopt;
    for (const uint32_t size : kIconSizes)
        if (size >= side) return IconPathForSize(dirs, size);
    return IconPathForSize(dirs, kIconSizes.back());
}

enum class ReadResult { kOk, kMissing, kTooLarge, kFailed };

// Reads a regular file of at most limit bytes. O_NONBLOCK: a FIFO in its place must not hang.
ReadResult ReadBounded(const std::string& path, size_t limit, std::string* bytes,
                       mode_t* mode = nullptr) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
    struct stat st {};
    ReadResult result = ReadResult::kOk;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) result = ReadResult::kFailed;
    if (result == ReadResult::kOk && static_cast<uint64_t>(st.st_size) > limit)
        result = ReadResult::kTooLarge;
    bytes->clear();
    char buffer[65536];
    while (result == ReadResult::kOk) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) result = ReadResult::kFailed;
        if (n <= 0) break;
        bytes->append(buffer, static_cast<size_t>(n));
        if (bytes->size() > limit) result = ReadResult::kTooLarge;
    }
    if (mode) *mode = st.st_mode;
    ::close(fd);
    return result;
}

// The file a chain of symbolic links ends at (path itself when it is no link), so that writes
// replace the target and the user's link stays.
std::optional<std::string> ResolveLinks(fs::path path) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(path, ec)) return path.string();
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) return std::nullopt;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return std::nullopt;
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
    const auto target = ResolveLinks(path);
    if (!target) return "cannot follow the links of " + path;
    list->path = *target;
    switch (ReadBounded(list->path, kMaxListBytes, &list->bytes, &list->mode)) {
        case ReadResult::kMissing:
            return std::nullopt;
        case ReadResult::kTooLarge:
            return "mimeapps.list is larger than 1 MiB: " + list->path;
        case ReadResult::kFailed:
            return "cannot read " + list->path;
        case ReadResult::kOk:
            break;
    }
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

// Files written during one association with what they held before, so that a failure further
// on can put each of them back.
class Journal {
  public:
    Error Write(const std::string& path, std::string_view bytes) {
        Before before{path, false, {}};
        const ReadResult read = ReadBounded(path, kMaxStateBytes, &before.bytes);
        if (read == ReadResult::kFailed || read == ReadResult::kTooLarge)
            return "cannot read " + path;
        before.existed = read == ReadResult::kOk;
        std::error_code ec;
        fs::create_directories(fs::path(path).parent_path(), ec);
        if (ec || !WriteFileAtomic(path, bytes)) return "cannot write " + path;
        done_.push_back(std::move(before));
        return std::nullopt;
    }

    void Revert() {
        for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
            std::error_code ec;
            if (it->existed) {
                (void)WriteFileAtomic(it->path, it->bytes);
            } else {
                fs::remove(it->path, ec);
            }
        }
        done_.clear();
    }

  private:
    struct Before {
        std::string path;
        bool existed;
        std::string bytes;
    };
    std::vector<Before> done_;
};

// Runs a tool found on PATH without a shell, its output discarded, and gives it a few seconds
// before it is killed. A missing tool or its failure only means a cache stays as it was.
void RunQuietly(std::vector<std::string> args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return;
    const auto deadline = std::chrono::steady_clock::now() + kToolTimeout;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) return;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void RefreshCaches(const XdgDirs& dirs) {
    RunQuietly({"update-desktop-database", dirs.data_home + "/applications"});
    // An existing user icon cache hides icons it does not list, so it must learn of ours; where
    // there is none GTK reads the folders, and none is started.
    const std::string hicolor = dirs.data_home + "/icons/hicolor";
    std::error_code ec;
    if (fs::exists(hicolor + "/icon-theme.cache", ec))
        RunQuietly({"gtk-update-icon-cache", "-q", "-f", "-t", hicolor});
}

std::optional<mimeapps::Undo> ReadState(const XdgDirs& dirs, std::string_view mime) {
    std::string text;
    if (ReadBounded(AssociationStatePath(dirs), kMaxStateBytes, &text) != ReadResult::kOk)
        return std::nullopt;
    return mimeapps::ParseUndo(text, mime);
}

std::string HomeDir() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return "";
}

std::string XdgDir(const char* variable, const std::string& home, const char* below_home) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    return home.empty() ? "" : home + below_home;
}

}  // namespace

XdgDirs XdgDirs::FromEnvironment() {
    const std::string home = HomeDir();
    return {XdgDir("XDG_DATA_HOME", home, "/.local/share"),
            XdgDir("XDG_CONFIG_HOME", home, "/.config")};
}

std::string DesktopEntryPath(const XdgDirs& dirs) {
    return dirs.data_home + "/applications/" + kDesktopFileId;
}

std::string MimeAppsListPath(const XdgDirs& dirs) {
    return dirs.config_home + "/mimeapps.list";
}

std::string AssociationStatePath(const XdgDirs& dirs) {
    return dirs.config_home + "/xinglan-vod/association.state";
}

std::string DesktopExecValue(const std::string& program_path) {
    // First the quoting of one argument, then the escapes every string value gets, and "%%"
    // for a literal percent sign, which would otherwise start a field code. (GLib 2.74 looks
    // the program up before it turns "%%" back into "%", so GLib desktops pass over an entry
    // whose path holds a percent sign; the entry is still what the format asks for.)
    std::string quoted = "\"";
    for (const char c : program_path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '%') {
            value += "%%";
        } else {
            value += c;
        }
    }
    return value + " %f";
}

AssociationResult AssociateExtension(const std::string& program_path, const std::string& extension,
                                     const std::string& icon_png_bytes, const XdgDirs& dirs) {
    const auto mime = MimeTypeOf(extension);
    if (!mime) return Fail("unknown file extension: " + extension);
    if (!IsUsableProgramPath(program_path))
        return Fail("program path is not an absolute UTF-8 path: " + program_path);
    if (!HasHome(dirs)) return Fail("no home folder for the desktop files");
    const auto icon_path = IconPath(dirs, icon_png_bytes);
    if (!icon_path) return Fail("the icon is no PNG image");

    // Whatever can refuse the change is read before anything is written.
    ListSource list;
    if (Error error = LoadList(MimeAppsListPath(dirs), &list)) return Fail(*error);
    mimeapps::ListFile edited(list.bytes);
    auto undo = mimeapps::MakeDefault(edited, *mime, kDesktopFileId);
    if (undo && list.read_only) return Fail("mimeapps.list is read-only: " + list.path);
    const auto remembered = ReadState(dirs, *mime);

    Journal journal;
    Error error = journal.Write(DesktopEntryPath(dirs), DesktopEntryText(program_path, *mime));
    if (!error) error = journal.Write(*icon_path, icon_png_bytes);
    // Associating again keeps the default remembered the first time instead of our own.
    if (!error && (undo || !remembered)) {
        if (undo) undo->created_file = !list.existed;
        error = journal.Write(AssociationStatePath(dirs),
                              mimeapps::FormatUndo(undo.value_or(mimeapps::Undo{}), *mime));
    }
    if (!error && undo) error = WriteList(list, edited.Bytes());
    if (error) {
        journal.Revert();
        return Fail(*error);
    }
    RefreshCaches(dirs);
    return {true, ""};
}

AssociationResult RemoveAssociation(const std::string& /*program_path*/,
                                    const std::string& extension, const XdgDirs& dirs) {
    // The desktop id is the program's, whichever copy of it registered; the path plays no part.
    const auto mime = MimeTypeOf(extension);
    if (!mime) return Fail("unknown file extension: " + extension);
    if (!HasHome(dirs)) return Fail("no home folder for the desktop files");

    ListSource list;
    if (Error error = LoadList(MimeAppsListPath(dirs), &list)) return Fail(*error);
    mimeapps::ListFile edited(list.bytes);
    const auto undo = ReadState(dirs, *mime).value_or(mimeapps::Undo{});
    if (mimeapps::RestoreDefault(edited, *mime, kDesktopFileId, undo)) {
        const Error error = undo.created_file && edited.empty() && !list.read_only
                                ? RemoveFile(list.path)
                                : WriteList(list, edited.Bytes());
        if (error) return Fail(*error);
    }

    Error error = RemoveFile(AssociationStatePath(dirs));
    std::error_code ignored;
    fs::remove(fs::path(AssociationStatePath(dirs)).parent_path(), ignored);  // only if empty
    bool removed = false;
    if (Error e = RemoveFile(DesktopEntryPath(dirs), &removed); e && !error) error = e;
    for (const uint32_t size : kIconSizes)
        if (Error e = RemoveFile(IconPathForSize(dirs, size), &removed); e && !error) error = e;
    if (removed) RefreshCaches(dirs);
    if (error) return Fail(*error);
    return {true, ""};
}

}  // namespace xl
