// A client that drops a media answer midway (a video element on pause or seek) must leave the
// service reading no more of the file; a client that reads to the end gets every byte.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cloud_fixture.h"
#include "testkit/wait.h"

namespace xl::cloud::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kFileSize = 64 * kMiB;
// What the socket buffers between the service and a client that stopped reading may hold, and
// then some; a stream that kept going would read the whole file.
constexpr std::uint64_t kMostReadAfterDrop = 16 * kMiB;

// Sends a GET for path with the extra header lines, reads the header block and a few KiB of the
// body, then closes the connection with the rest unread. Gives the status line.
std::string FetchAndDrop(int port, const std::string& path, const std::string& headers) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "no socket";
    // A fixed receive buffer: autotuning could otherwise let loopback hold many MiB.
    const int receive_buffer = 64 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request =
            "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            while (got.find("\r\n\r\n") == std::string::npos || got.size() < 8192) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                got.append(buffer, static_cast<size_t>(n));
            }
        }
    }
    ::close(fd);
    return got.substr(0, got.find("\r\n"));
}

// One large file, sparse so it costs no disk.
class CloudStreamDropTest : public CloudTest {
  protected:
    void SetUp() override {
        const fs::path library = data_.path() / "library";
        fs::create_directories(library);
        std::ofstream(library / "长片.webm").close();
        fs::resize_file(library / "长片.webm", kFileSize);
        config_.library_dir = library.string();
        Start();
    }

    std::string MediaPath() const { return "/media/" + Item("长片.webm").info_hash + "/0"; }

    // Waits, within a generous bound, until no media answer holds its file open.
    bool AllStreamsFinished() const {
        return testkit::WaitUntil([this] { return service_->Streams().open_streams.load() == 0; });
    }
    std::uint64_t BytesRead() const { return service_->Streams().bytes_read.load(); }
};

TEST_F(CloudStreamDropTest, ADroppedClientStopsTheFileReads) {
    struct Case {
        std::string headers;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"Range: bytes=0-\r\n", "HTTP/1.1 206 Partial Content"},
        {"Range: bytes=" + std::to_string(kFileSize / 2) + "-\r\n", "HTTP/1.1 206 Partial Content"},
        {"", "HTTP/1.1 200 OK"},
    };
    for (const auto& c : cases) {
        const std::uint64_t before = BytesRead();
        EXPECT_EQ(FetchAndDrop(service_->WebPort(), MediaPath(), c.headers), c.status) << c.headers;
        ASSERT_TRUE(AllStreamsFinished()) << c.headers;
        const std::uint64_t read = BytesRead() - before;
        EXPECT_GT(read, 0u) << c.headers;
        EXPECT_LT(read, kMostReadAfterDrop) << c.headers;
    }
}

// The counter the drop test relies on: a fetch read to the end counts exactly its range.
TEST_F(CloudStreamDropTest, ACompleteFetchReadsTheWholeRange) {
    struct Case {
        std::string range;
        std::uint64_t length;
    };
    const std::vector<Case> cases = {
        {"bytes=0-", kFileSize},
        {"bytes=1000-1048575", 1048576 - 1000},
        {"bytes=-5000", 5000},
    };
    for (const auto& c : cases) {
        const std::uint64_t before = BytesRead();
        const Answer a = Fetch(Web(MediaPath()), "Range: " + c.range + "\r\n");
        EXPECT_EQ(a.status, 206) << c.range;
        EXPECT_EQ(a.body.size(), c.length) << c.range;
        ASSERT_TRUE(AllStreamsFinished()) << c.range;
        EXPECT_EQ(BytesRead() - before, c.length) << c.range;
    }
}

}  // namespace
}  // namespace xl::cloud::testing
