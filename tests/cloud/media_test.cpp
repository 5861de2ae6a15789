// Library media streamed by hash and index with ranges; nothing else on disk ever served.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cloud_fixture.h"

namespace xl::cloud::testing {
namespace {

namespace fs = std::filesystem;

// Reads the file in binary mode, so the bytes compare one to one with a response body. A file that
// cannot be opened gives empty bytes rather than an error.
Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CloudMediaTest : public CloudTest {
  protected:
    // The address holds only the item's info hash and a file index; no file name ever goes into
    // it.
    Text Media(const std::string& item, int index) const {
        return Web("/media/" + Item(item).info_hash + "/" + std::to_string(index));
    }
    // The expected bytes come straight from disk. This file must be the series' index 0, because
    // the range test compares it with what that index serves.
    Bytes Episode1() const {
        return ReadFile(fs::path(DefaultLibraryDir()) / kSeries / "第1集.webm");
    }
};

TEST_F(CloudMediaTest, RangesAnswerTheRightBytes) {
    const Bytes file = Episode1();
    const auto size = file.size();
    const std::string total = "/" + std::to_string(size);
    struct Case {
        std::string range;
        int status;
        std::string content_range;
        Bytes body;
    };
    const std::vector<Case> cases = {
        {"", 200, "", file},
        {"bytes=0-9", 206, "bytes 0-9" + total, file.substr(0, 10)},
        {"bytes=100-", 206, "bytes 100-" + std::to_string(size - 1) + total, file.substr(100)},
        {"bytes=-50", 206,
         "bytes " + std::to_string(size - 50) + "-" + std::to_string(size - 1) + total,
         file.substr(size - 50)},
        {"bytes=10-99999999", 206, "bytes 10-" + std::to_string(size - 1) + total, file.substr(10)},
        {"bytes=" + std::to_string(size) + "-", 416, "bytes */" + std::to_string(size), ""},
        {"bytes=-0", 416, "bytes */" + std::to_string(size), ""},
        {"bytes=9-3", 416, "", ""},
        {"bytes=abc", 416, "", ""},
    };
    for (const auto& c : cases) {
        // The header line brings its own CR LF, since Fetch takes raw header text here.
        const Answer a =
            Fetch(Media(kSeries, 0), c.range.empty() ? "" : "Range: " + c.range + "\r\n");
        EXPECT_EQ(a.status, c.status) << c.range;
        if (c.status != 416) {
            EXPECT_EQ(a.body, c.body) << c.range;
            EXPECT_TRUE(a.HasHeader("Accept-Ranges: bytes")) << c.range;
            EXPECT_TRUE(a.HasHeader("Content-Type: video/webm")) << c.range;
        }
        if (!c.content_range.empty()) {
            EXPECT_TRUE(a.HasHeader("Content-Range: " + c.content_range)) << c.range << a.headers;
        }
    }
}

TEST_F(CloudMediaTest, OnlyHashAndIndexReachTheLibrary) {
    const Text secret = "TOP-SECRET-BYTES";
    data_.Write("secret.txt", secret);
    const std::string hash = Item(kSeries).info_hash;
    // The escapes %2e and %2f stand for "." and "/", so the traversals are tried both plain and
    // encoded. The later rows ask for an index past the item's files, a hash of no item and
    // absolute paths.
    const std::vector<std::string> paths = {
        "/media/../secret.txt",
        "/media/%2e%2e/%2e%2e/etc/passwd",
        "/../../../../etc/passwd",
        "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
        "/media/" + hash + "/0/../../../secret.txt",
        "/media/" + hash + "/..%2f..%2fsecret.txt",
        "/media/" + hash + "/9",
        "/media/" + std::string(40, '0') + "/0",
        "/" + (data_.path() / "secret.txt").string(),
        "/media/" + (data_.path() / "secret.txt").string(),
        "/torrents/" + hash + ".torrent",
    };
    for (const auto& path : paths) {
        const Answer a = Fetch(Web(path));
        EXPECT_GE(a.status, 400) << path;
        EXPECT_LT(a.status, 500) << path;
        EXPECT_EQ(a.body.find(secret), Bytes::npos) << path;
        EXPECT_EQ(a.body.find("root:"), Bytes::npos) << path;
    }
}

// A library of its own, with a symlink that leads out of it.
class CloudOwnLibraryTest : public CloudTest {
  protected:
    // The link's target lies beside the library, not in it: both are under the test's data folder.
    // Files and link must exist before Start(), and library_dir must be set by then too.
    void SetUp() override {
        library_ = data_.path() / "library";
        fs::create_directories(library_);
        fs::copy_file(fs::path(DefaultLibraryDir()) / kMovie, library_ / kMovie);
        outside_ = data_.Write("outside/secret.webm", "TOP-SECRET-BYTES");
        fs::create_symlink(outside_, library_ / "外链.webm");
        config_.library_dir = library_.string();
        Start();
    }
    fs::path library_;
    std::string outside_;
};

TEST_F(CloudOwnLibraryTest, SymlinksOutOfTheLibraryAreNeverShared) {
    ASSERT_EQ(service_->Library().Items().size(), 1u);
    EXPECT_EQ(service_->Library().Items()[0].name, kMovie);
    // A file swapped for such a symlink after start is refused too.
    const Text address = Web("/media/" + Item(kMovie).info_hash + "/0");
    // The 200 proves that the address worked before the swap, so the later 404 can only come from
    // the link.
    EXPECT_EQ(Fetch(address).status, 200);
    // The old file has to go first, as create_symlink fails on a name that exists.
    fs::remove(library_ / kMovie);
    fs::create_symlink(outside_, library_ / kMovie);
    const Answer a = Fetch(address);
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.body.find("TOP-SECRET"), Bytes::npos);
}

TEST_F(CloudMediaTest, PlayEventsAreKeptAndAnswered) {
    const std::string src = "/media/" + Item(kSeries).info_hash + "/0";
    EXPECT_EQ(Fetch(Web("/event?kind=playing&src=" + src + "&t=1.50")).status, 204);
    EXPECT_EQ(Fetch(Web("/event?kind=error&src=http%3A%2F%2Fe.com%2Fa%20b.webm&t=0")).status, 204);
    EXPECT_EQ(Fetch(Web("/event?kind=Playing%0A&src=x&t=1")).status, 400);
    EXPECT_EQ(Fetch(Web("/event?kind=playing&src=x&t=now")).status, 400);
    // The exact text shows that the two refused events left no line, that the time is kept as sent
    // ("1.50"), and that a blank in a source stays %20, so blanks still divide the three fields.
    EXPECT_EQ(HttpRequest(Web("/events")),
              "playing " + src + " 1.50\nerror http://e.com/a%20b.webm 0\n");
}

TEST_F(CloudMediaTest, PlayEventsKeepOnlyTheLatest) {
    // Of the times 0 to 204 the first five drop out, which leaves 200 lines from 5 to 204, oldest
    // first.
    for (int i = 0; i < 205; ++i) Fetch(Web("/event?kind=playing&src=/m&t=" + std::to_string(i)));
    const Text lines = HttpRequest(Web("/events"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 200);
    EXPECT_TRUE(lines.starts_with("playing /m 5\n"));
    EXPECT_TRUE(lines.ends_with("playing /m 204\n"));
}

}  // namespace
}  // namespace xl::cloud::testing
