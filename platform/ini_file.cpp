#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/bounded_read.h"
#include "platform/text_util.h"

namespace xl::ini {
namespace {

// pz.ini holds a few dozen one-line keys: a file past a mebibyte is no settings file of ours.
constexpr std::size_t kMaxIniBytes = std::size_t{1} << 20;

// Lines without their CR LF or LF ending.
std::vector<std::string> SplitLines(std::string_view bytes) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        const size_t nl = bytes.find('\n');
        std::string_view line = bytes.substr(0, nl);
        bytes.remove_prefix(nl == std::string_view::npos ? bytes.size() : nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
    }
    return lines;
}

// The file's lines; nothing when it is there but cannot be read whole. A missing file has none.
std::optional<std::vector<std::string>> ReadLines(const std::string& path) {
    const WholeFile file = ReadFile(path, kMaxIniBytes);
    if (file.error == ReadError::kMissing) return std::vector<std::string>{};
    if (file.error) return std::nullopt;
    return SplitLines(file.bytes);
}

// "[name]" gives name; anything else gives nullopt.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    const auto close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

// The key of a "key=value" line, if it is one.
std::optional<std::string_view> KeyOf(std::string_view line) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos || SectionName(line)) return std::nullopt;
    return Trim(line.substr(0, eq));
}

std::string_view ValueOf(std::string_view line) {
    std::string_view value = Trim(line.substr(line.find('=') + 1));
    // Like the Windows reader, a value in matching quotes is given without them.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

struct Location {
    std::optional<size_t> section;  // header line
    size_t end = 0;                 // one past the last non-empty line of the section
    std::optional<size_t> key;      // first line of the key in the section
};

Location Find(const std::vector<std::string>& lines, std::string_view section,
              std::string_view key) {
    Location at;
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto name = SectionName(lines[i])) {
            if (at.section && inside) break;  // the first matching section is the one used
            inside = EqualsNoCase(*name, section);
            if (inside) {
                at.section = i;
                at.end = i + 1;
            }
            continue;
        }
        if (!inside) continue;
        if (!Trim(lines[i]).empty()) at.end = i + 1;
        auto k = KeyOf(lines[i]);
        if (!at.key && k && EqualsNoCase(*k, key)) at.key = i;
    }
    return at;
}

// Holds the lock that serialises the read-modify-write of Write: a process-wide mutex for this
// process's threads, and flock on the file's directory for another process. The directory, not
// the file: the file is replaced by rename, so a lock on it would guard an inode that is already
// gone for the next writer; the directory outlives every rename and leaves no lock file behind.
class WriteLock {
  public:
    explicit WriteLock(const std::string& path) : guard_(Mutex()) {
        const auto dir = std::filesystem::path(path).parent_path();
        fd_ = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
        // A file system without flock leaves only the mutex: still no loss within the program.
    }
    ~WriteLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the flock
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

  private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }

    std::lock_guard<std::mutex> guard_;
    int fd_ = -1;
};

}  // namespace

Text Read(const std::string& path, const Text& section, const Text& key, const Text& def) {
    const auto lines = ReadLines(path);
    if (!lines) return def;
    const Location at = Find(*lines, section, key);
    if (!at.key) return def;
    return Text(ValueOf((*lines)[*at.key]));
}

bool Write(const std::string& path, const Text& section, const Text& key, const Text& value) {
    const WriteLock lock(path);
    // A file that cannot be read whole is left as it is rather than replaced by its part.
    auto read = ReadLines(path);
    if (!read) return false;
    auto& lines = *read;
    // A line break in a value would start a new key or section of its own.
    const Text clean = value.substr(0, value.find_first_of("\r\n"));
    const std::string entry = key + "=" + clean;
    const Location at = Find(lines, section, key);
    if (at.key) {
        lines[*at.key] = entry;
    } else if (at.section) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at.end), entry);
    } else {
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    }
    std::string content;
    for (const auto& line : lines) content += line + "\r\n";
    // The settings hold a password digest that logs in by itself: for the user alone.
    return WriteFileAtomic(path, content, 0600);
}

}  // namespace xl::ini
