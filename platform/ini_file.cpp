#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace xl::ini {
namespace {

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Lines without their CR LF or LF ending.
std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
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
            inside = EqualsIgnoreCase(*name, section);
            if (inside) {
                at.section = i;
                at.end = i + 1;
            }
            continue;
        }
        if (!inside) continue;
        if (!Trim(lines[i]).empty()) at.end = i + 1;
        auto k = KeyOf(lines[i]);
        if (!at.key && k && EqualsIgnoreCase(*k, key)) at.key = i;
    }
    return at;
}

bool WriteAtomically(const std::string& path, const std::string& content) {
    const auto dir = std::filesystem::path(path).parent_path();
    std::string temp = (dir / ".pz-XXXXXX").string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool ok = done == content.size() && ::fsync(fd) == 0;
    ::fchmod(fd, 0644);
    ::close(fd);
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

Text Read(const std::string& path, const Text& section, const Text& key, const Text& def) {
    const auto lines = ReadLines(path);
    const Location at = Find(lines, section, key);
    if (!at.key) return def;
    return Text(ValueOf(lines[*at.key]));
}

bool Write(const std::string& path, const Text& section, const Text& key, const Text& value) {
    auto lines = ReadLines(path);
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
    return WriteAtomically(path, content);
}

}  // namespace xl::ini
