/*
 * Sends one file from disk as the answer to a request and keeps the stream counters current.
 * StreamFile opens and checks the file, then lets AnswerRange choose the range and ask for a body
 * through the callback. That body is a CountedFile, whose lifetime is what open_streams measures.
 */
#include "cloud/library/media_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

#include "cloud/http/range_answer.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

// The open file of one answer; it counts as an open stream until the answer lets go of it.
class CountedFile : public FileBody {
  public:
    CountedFile(int fd, std::uint64_t first, std::uint64_t length, StreamCounters& counters)
        : FileBody(fd, first, length), counters_(counters) {
        ++counters_.open_streams;
    }
    ~CountedFile() override { --counters_.open_streams; }
    void Sent(std::uint64_t bytes) override { counters_.bytes_read += bytes; }

  private:
    StreamCounters& counters_;
};

}  // namespace

std::string MediaType(const std::string& name) {
    static const std::map<std::string, std::string> types = {
        {"webm", "video/webm"},      {"mp4", "video/mp4"},   {"m4v", "video/mp4"},
        {"mkv", "video/x-matroska"}, {"ogv", "video/ogg"},   {"ogg", "audio/ogg"},
        {"opus", "audio/ogg"},       {"mp3", "audio/mpeg"},  {"m4a", "audio/mp4"},
        {"wav", "audio/wav"},        {"flac", "audio/flac"},
    };
    // Without a dot rfind gives npos, which min turns into the name's length, so the extension is
    // empty and the default type applies. "Clip.MP4" gives ".MP4", then ".mp4", and "mp4" once the
    // dot is erased.
    std::string ext = ToLowerAscii(name.substr(std::min(name.rfind('.'), name.size())));
    if (!ext.empty()) ext.erase(0, 1);
    const auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

void StreamFile(const std::filesystem::path& path, const std::string& name, const Request& request,
                Response& response, StreamCounters& counters) {
    // The path comes already resolved, so a symlink as its last component means the file was
    // swapped since; O_NOFOLLOW makes the open fail and the answer 404.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    // Checked on the descriptor, not the path, so type and size belong to the very file that is
    // sent.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        response.status = 404;
        response.SetContent("not found\n", "text/plain");
        return;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    bool handed = false;  // the descriptor belongs to the answer's file body from then on
    // An open file always gives its range.
    (void)AnswerRange(
        request, response, {size, MediaType(name)}, [&](std::uint64_t first, std::uint64_t length) {
            handed = true;
            return RangeBody{std::make_shared<CountedFile>(fd, first, length, counters), nullptr};
        });
    // When AnswerRange never asks for a body, as for a bad range, nobody else holds the
    // descriptor.
    if (!handed) ::close(fd);
}

}  // namespace xl::cloud
