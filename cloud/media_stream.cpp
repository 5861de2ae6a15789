#include "cloud/media_stream.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "cloud/byte_range.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

// Bytes read from disk and handed to the socket per step.
constexpr size_t kChunk = 256 * 1024;

// An open file and its read buffer, shared by the copies httplib makes of the provider; it
// counts as an open stream until httplib lets go of the answer.
struct OpenFile {
    OpenFile(int descriptor, StreamCounters& stream_counters)
        : fd(descriptor), buffer(kChunk), counters(stream_counters) {
        ++counters.open_streams;
    }
    ~OpenFile() {
        ::close(fd);
        --counters.open_streams;
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd;
    std::vector<char> buffer;
    StreamCounters& counters;
};

// httplib 0.11 applies the request's ranges to the provider without checking them against the
// length; it is handed the one range checked here, or none for a whole or refused answer.
void SetServedRange(const httplib::Request& req, const ByteRange& range) {
    auto& ranges = const_cast<httplib::Request&>(req).ranges;
    ranges.clear();
    if (range.kind == ByteRange::kPart)
        ranges.emplace_back(static_cast<ssize_t>(range.first),
                            static_cast<ssize_t>(range.first + range.length - 1));
}

}  // namespace

void IgnoreRange(const httplib::Request& req) {
    SetServedRange(req, {});
}

std::string MediaType(const std::string& name) {
    static const std::map<std::string, std::string> types = {
        {"webm", "video/webm"},      {"mp4", "video/mp4"},   {"m4v", "video/mp4"},
        {"mkv", "video/x-matroska"}, {"ogv", "video/ogg"},   {"ogg", "audio/ogg"},
        {"opus", "audio/ogg"},       {"mp3", "audio/mpeg"},  {"m4a", "audio/mp4"},
        {"wav", "audio/wav"},        {"flac", "audio/flac"},
    };
    std::string ext = ToLowerAscii(name.substr(std::min(name.rfind('.'), name.size())));
    if (!ext.empty()) ext.erase(0, 1);
    const auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

void StreamFile(const std::filesystem::path& path, const std::string& name,
                const httplib::Request& req, httplib::Response& res, StreamCounters& counters) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        SetServedRange(req, {});
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
    }
    auto file = std::make_shared<OpenFile>(fd, counters);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const ByteRange range = ResolveByteRange(req.get_header_value("Range"), size);
    SetServedRange(req, range);
    res.set_header("Accept-Ranges", "bytes");
    if (range.kind == ByteRange::kUnsatisfiable) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        res.set_content("range not satisfiable\n", "text/plain");
        return;
    }
    res.status = range.kind == ByteRange::kPart ? 206 : 200;
    // Each call sends one chunk; a failed write (the client went away) ends the answer at once.
    res.set_content_provider(
        size, MediaType(name), [file](size_t offset, size_t length, httplib::DataSink& sink) {
            const size_t want = std::min(length, file->buffer.size());
            const ssize_t got =
                ::pread(file->fd, file->buffer.data(), want, static_cast<off_t>(offset));
            if (got <= 0) return false;
            file->counters.bytes_read += static_cast<std::uint64_t>(got);
            return sink.write(file->buffer.data(), static_cast<size_t>(got));
        });
}

}  // namespace xl::cloud
