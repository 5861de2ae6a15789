// The service's media addresses as one typed value: which strings are sources, the address each
// is written back as, its key, and what the book knows of its bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cloud/direct/direct_link.h"
#include "cloud/ftp/ftp_link.h"
#include "cloud/library/media_library.h"
#include "cloud/source/media_source.h"
#include "cloud/source/source_book.h"
#include "cloud/swarm/swarm.h"
#include "platform/text_util.h"
#include "platform/torrent_reader.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace xl::cloud {
namespace {

namespace fs = std::filesystem;

// Forty hex digits, the same in both constants apart from case, so a test can hand in one spelling
// and expect the other back.
const std::string kHash = "0123456789ABCDEF0123456789ABCDEF01234567";
const std::string kLowerHash = "0123456789abcdef0123456789abcdef01234567";

// Grows an address to exactly size bytes by giving it a parameter the parser skips, so just the
// length limit is under test. With the 36-byte http_u and a size of 4096, "&pad=" brings it to 41
// bytes and 4055 blanks of 'x' fill the rest. A size below the address's own length would cut the
// link instead.
std::string Padded(std::string address, std::size_t size) {
    address += "&pad=";
    address.resize(size, 'x');
    return address;
}

// Each row goes through parse, compare, write and parse again. Rows with an empty written field
// must come back byte for byte; the others show what is normalised: hash case, leading zeros,
// escaping and foreign parameters.
TEST(MediaSource, AddressesTheServiceWritesAreSources) {
    struct Case {
        std::string address;
        MediaSource expected;
        std::string written;  // Address(); empty: the address itself
    };
    const std::string http_u = "/http-media?u=http%3A%2F%2Fh%2Fa.mp4";
    const std::vector<Case> cases = {
        {"/media/" + kHash + "/3", TorrentFileSource(kHash, 3), ""},
        {"/media/" + kHash + "/0", TorrentFileSource(kHash, 0), ""},
        {"/media/" + kHash + "/999999999", TorrentFileSource(kHash, 999999999), ""},
        // Either case reads; the address is written in upper case, as the pages always did.
        {"/media/" + kLowerHash + "/12", TorrentFileSource(kHash, 12), "/media/" + kHash + "/12"},
        {"/media/" + kHash + "/000000007", TorrentFileSource(kHash, 7), "/media/" + kHash + "/7"},
        {FtpMediaAddress("ftp://example.org/pub/a b.mkv"),
         *FtpSource("ftp://example.org/pub/a%20b.mkv"), ""},
        {FtpMediaAddress("ftps://example.org/影片.mkv"), *FtpSource("ftps://example.org/影片.mkv"),
         ""},
        {HttpMediaAddress("https://example.org/v.mp4?k=1&t=2#frag"),
         *HttpSource("https://example.org/v.mp4?k=1&t=2"), ""},
        // A private address is still a source: whether it is fetched is the proxy's policy.
        {HttpMediaAddress("http://127.0.0.1:8080/a.mp4"),
         *HttpSource("http://127.0.0.1:8080/a.mp4"), ""},
        {HttpMediaAddress("http://10.0.0.1/a.mp4"), *HttpSource("http://10.0.0.1/a.mp4"), ""},
        // Read as the proxy reads its "u" parameter: unescaped, "+" a blank, other names skipped.
        {"/http-media?u=http://h/a.mp4", *HttpSource("http://h/a.mp4"), http_u},
        {"/http-media?x=1&u=http%3A%2F%2Fh%2Fa+b.mp4", *HttpSource("http://h/a b.mp4"),
         "/http-media?u=http%3A%2F%2Fh%2Fa%2520b.mp4"},
        {Padded(http_u, 4096), *HttpSource("http://h/a.mp4"), http_u},
    };
    for (const auto& c : cases) {
        const auto source = ParseMediaSource(c.address);
        // An assertion that ends the test, because the lines below dereference the optional.
        ASSERT_TRUE(source) << c.address;
        EXPECT_EQ(*source, c.expected) << c.address;
        const std::string written = c.written.empty() ? c.address : c.written;
        EXPECT_EQ(source->Address(), written) << c.address;
        // Compares two optionals, so an address that no longer parses fails here instead of being
        // dereferenced. It also shows that the written form is stable after one pass.
        EXPECT_EQ(ParseMediaSource(source->Address()), source) << c.address;
    }
    // The table builds its expected values with FtpSource and HttpSource, so a wrong kind set
    // there would match on both sides. These two lines name the kind outright.
    EXPECT_EQ(ParseMediaSource(FtpMediaAddress("ftp://h/a.mkv"))->kind, SourceKind::kFtp);
    EXPECT_EQ(ParseMediaSource(HttpMediaAddress("http://h/a.mkv"))->kind, SourceKind::kHttp);
}

TEST(MediaSource, AnythingElseIsNoSource) {
    // Escaped twice: reading the parameter turns %250A into %0A, so the line feed is still hidden
    // inside the link and has to be found there.
    const std::string escaped_control = "/ftp-media?u=ftp%3A%2F%2Fh%2Fa%250Ab.mkv";
    // Several rows sit one step past an accepted one: ten index digits where nine are read, 39 or
    // 41 hash digits instead of 40, 4097 bytes instead of 4096. The row with a NUL gives its
    // length, 3, since a plain literal would end at the NUL and become the valid "/1".
    const std::vector<std::string> cases = {
        "",
        "/etc/passwd",
        "/media/" + kHash + "/../x",
        "/media/" + kHash + "/",
        "/media/" + kHash,
        "/media/" + kHash + "/1234567890",
        "/media/" + kHash + "/-1",
        "/media/" + kHash + "/+1",
        "/media/" + kHash + "/1/2",
        "/media/" + kHash + "/1?x=1",
        "/media/" + kHash.substr(1) + "/1",
        "/media/" + kHash + "8/1",
        "/media/G" + kHash.substr(1) + "/1",
        "/media//" + kHash + "/1",
        "/MEDIA/" + kHash + "/1",
        "media/" + kHash + "/1",
        // Blanks and control bytes, raw or escaped inside the link.
        "/media/" + kHash + "/1 ",
        " /media/" + kHash + "/1",
        "/media/" + kHash + "/1\n",
        "/media/" + kHash + std::string("/1\0", 3),
        "/http-media?u=http://h/a\x01.mp4",
        "/http-media?u=http://h/a b.mp4",
        "/http-media?u=http%3A%2F%2Fh%2Fa%00.mp4",
        escaped_control,
        // Links the proxies refuse: another scheme, no host, a folder, no link at all.
        "/ftp-media?u=" + std::string("http%3A%2F%2Fh%2Fa.mkv"),
        "/ftp-media?u=ftp%3A%2F%2Fh%2Fpub%2F",
        "/ftp-media?u=ftp%3A%2F%2F%2Fa.mkv",
        "/http-media?u=ftp%3A%2F%2Fh%2Fa.mkv",
        "/http-media?u=http%3A%2F%2F",
        "/http-media?u=",
        "/http-media?v=http%3A%2F%2Fh%2Fa.mp4",
        "/http-media",
        "/ftp-media",
        "/other-media?u=http%3A%2F%2Fh%2Fa.mp4",
        "ed2k://|file|a.mkv|100|0123456789ABCDEF0123456789ABCDEF|/",
        // Bounds: the whole address, and the link it carries.
        Padded("/http-media?u=http%3A%2F%2Fh%2Fa.mp4", 4097),
        "/http-media?u=http%3A%2F%2Fh%2F" + std::string(kMaxSourceLink, 'a'),
    };
    for (const auto& address : cases) EXPECT_FALSE(ParseMediaSource(address)) << address;
}

// Sources can be built by hand with values the parser would refuse. Address() then gives an empty
// string, so callers can't pass on an address that would not read back.
TEST(MediaSource, NoAddressForWhatNoParserGives) {
    EXPECT_EQ(MediaSource{}.Address(), "");
    EXPECT_EQ(TorrentFileSource(kHash, -1).Address(), "");
    EXPECT_EQ(TorrentFileSource("0123", 1).Address(), "");
    EXPECT_FALSE(FtpSource("ftp://h/" + std::string(kMaxSourceLink, 'a')));
}

// An ed2k link travels checked and in one form: two spellings of one link are one source.
TEST(MediaSource, Ed2kLinksTravelInOneForm) {
    // Upper-case hash and an extra h= field: two things in which spellings of the same link may
    // differ.
    const auto source = Ed2kSource(
        "ed2k://|file|%E5%BD%B1%E7%89%87.mkv|100|0123456789ABCDEF0123456789ABCDEF|h=X|/");
    ASSERT_TRUE(source);
    // The hash is lowered and the h= field dropped, while the name keeps its percent escapes.
    EXPECT_EQ(source->link,
              "ed2k://|file|%E5%BD%B1%E7%89%87.mkv|100|"
              "0123456789abcdef0123456789abcdef|/");
    // The link's own percent signs are escaped again, so %E5 becomes %25E5; unescaping once gives
    // the link back unchanged.
    EXPECT_EQ(source->Address(),
              "/ed2k-media?u=ed2k%3A%2F%2F%7Cfile%7C%25E5%25BD%25B1%25E7%2589%2587.mkv%7C100%7C"
              "0123456789abcdef0123456789abcdef%7C%2F");
    EXPECT_EQ(ParseMediaSource(source->Address()), source);
    // A slash in the file name and, below, a size of 0 are refused, whether the link comes
    // directly or inside an address.
    EXPECT_FALSE(Ed2kSource("ed2k://|file|a/b.mkv|100|0123456789ABCDEF0123456789ABCDEF|/"));
    EXPECT_FALSE(
        ParseMediaSource("/ed2k-media?u=ed2k%3A%2F%2F%7Cfile%7Ca.mkv%7C0%7C"
                         "0123456789abcdef0123456789abcdef%7C%2F"));
}

// The keys probe and subtitle files of earlier runs are named by: MD5 of the address, lower
// case, as md5sum prints it.
TEST(MediaSource, KeyIsTheMd5OfTheAddress) {
    // Fixed digests rather than computed ones: a change in how Address() writes a source changes
    // its key, and files named by the old key would no longer be found.
    EXPECT_EQ(TorrentFileSource(kHash, 3).Key(), "5fd8c130e5b5e0a57c72afbfc10bb401");
    // The lower-case spelling gives the same key because the hash is written in upper case before
    // it is digested.
    EXPECT_EQ(ParseMediaSource("/media/" + kLowerHash + "/3")->Key(),
              "5fd8c130e5b5e0a57c72afbfc10bb401");
    EXPECT_EQ(FtpSource("ftp://example.org/pub/a b.mkv")->Key(),
              "c1ea2a8ce52c4c03831f38fd201cad2a");
}

// Loads a real library from a temporary folder holding one video and one text file, so the book is
// asked about files that exist on disk.
class SourceBookTest : public ::testing::Test {
  protected:
    SourceBookTest() {
        // The content is just 1234 letters, so the type the book reports can't come from the
        // bytes, and the size is easy to recognise.
        dir_.Write("lib/剧集/第1集.webm", std::string(1234, 'v'));
        dir_.Write("lib/剧集/说明.txt", "text");
        library_ = MediaLibrary::Load(dir_.path() / "lib", dir_.path() / "cache", &log_);
    }

    const LibraryItem& Item() const { return library_.Items().at(0); }
    // Matches by the end of the name and returns a reference into library_, valid as long as the
    // fixture. A missing file throws, which gtest reports as a failure of the test.
    const LibraryFile& FileNamed(const std::string& name) const {
        for (const auto& f : Item().files)
            if (f.name.ends_with(name)) return f;
        throw std::runtime_error("no file " + name);
    }

    // Declared first, so the folder exists before the library is loaded from it and is removed
    // after the library is gone.
    testkit::TempDir dir_;
    std::string log_;
    MediaLibrary library_;
};

TEST_F(SourceBookTest, LibraryFileIsLocal) {
    // Anything logged while loading would make the checks below hard to interpret, so the test
    // ends here.
    ASSERT_EQ(log_, "");
    const SourceBook book(library_, nullptr);
    const LibraryFile& video = FileNamed("第1集.webm");
    // The hash is handed over in lower case, so finding the torrent must not depend on its
    // spelling.
    const auto facts =
        book.Describe(TorrentFileSource(ToLowerAscii(Item().info_hash), video.index));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->size, 1234u);
    EXPECT_EQ(facts->name, "第1集.webm");
    EXPECT_EQ(facts->type, "video/webm");
    EXPECT_FALSE(facts->arriving);
    // The expected path is resolved with canonical, so the comparison holds even when the
    // temporary folder is reached through a symlink.
    EXPECT_EQ(fs::path(facts->local_path),
              fs::canonical(dir_.path() / "lib" / "剧集" / "第1集.webm"));
    // The torrent is known here but the index is not, unlike the next lookup, where the torrent
    // itself is unknown.
    EXPECT_EQ(book.Describe(TorrentFileSource(Item().info_hash, 99)), std::nullopt);
    // A torrent the library lacks is unknown without a swarm.
    EXPECT_EQ(book.Describe(TorrentFileSource(kHash, 0)), std::nullopt);
    MediaSource ed2k;
    ed2k.kind = SourceKind::kEd2k;
    EXPECT_EQ(book.Describe(ed2k), std::nullopt);
}

TEST_F(SourceBookTest, OutsideLinksArriveWithoutPath) {
    const SourceBook book(library_, nullptr);
    // The link stores its blanks as %20, yet the name comes back unescaped, ready to be shown.
    const auto ftp = book.Describe(*FtpSource("ftp://example.org/pub/第 2 集.mkv"));
    ASSERT_TRUE(ftp);
    EXPECT_EQ(ftp->local_path, "");
    EXPECT_TRUE(ftp->arriving);
    // Nothing has been fetched, so the size stays 0 and must not be taken for an empty file.
    EXPECT_EQ(ftp->size, 0u);
    EXPECT_EQ(ftp->name, "第 2 集.mkv");
    EXPECT_EQ(ftp->type, "video/x-matroska");
    // The query takes no part in the name or the type: "a.mp4?token=1" gives "a.mp4".
    const auto http = book.Describe(*HttpSource("http://127.0.0.1/v/a.mp4?token=1"));
    ASSERT_TRUE(http);
    EXPECT_EQ(http->local_path, "");
    EXPECT_TRUE(http->arriving);
    EXPECT_EQ(http->name, "a.mp4");
    EXPECT_EQ(http->type, "video/mp4");
}

// A swarm torrent whose file lies in the cache as mktorrent made it, and one with a byte of
// it changed: libtorrent checks both on start, and only the whole one is read by path.
TEST(SourceBookSwarm, OnlyACompleteFileHasALocalPath) {
    // Declared before the swarm, so the swarm is destroyed first and its files are still there
    // while it shuts down.
    const testkit::TempDir dir;
    const fs::path cache = dir.path() / "swarm";
    // Makes a torrent from the good bytes, then lays the file and its metadata in the cache under
    // the hash. The bytes come by value, so spoiling them leaves the caller's copy intact for the
    // next call.
    auto kept = [&](const std::string& name, std::string bytes, bool spoil) {
        const std::string made = dir.Write("made/" + name, bytes);
        const std::string torrent = (dir.path() / (name + ".torrent")).string();
        // -l 15 means pieces of 2^15 bytes, so 300,000 bytes make ten pieces, the last one short.
        const std::string cmd = "mktorrent -l 15 -a http://127.0.0.1:9/announce -o '" + torrent +
                                "' '" + made + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("mktorrent failed");
        const std::string hash = ToUpperAscii(TorrentFile::Open(torrent).InfoHash());
        // After mktorrent has run, so the torrent still describes the good bytes. The changed byte
        // is number 150,000, in piece 4 counted from 0; the other nine pieces still match.
        if (spoil) bytes[bytes.size() / 2] ^= 0x55;
        dir.Write("swarm/data/" + hash + "/" + name, bytes);
        dir.Write("swarm/meta/" + hash + ".torrent", dir.Read(name + ".torrent"));
        return hash;
    };
    std::string bytes(300'000, '\0');
    // i * 7 alone repeats every 256 bytes, which would make all full pieces identical; i / 251
    // shifts the pattern so they differ.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    const std::string whole = kept("whole.webm", bytes, false);
    const std::string spoilt = kept("spoilt.mkv", bytes, true);
    ASSERT_EQ(whole.size(), 40u);

    SwarmConfig config;
    config.listen_port = 0;
    Swarm swarm(config, "127.0.0.1", cache);
    swarm.Start(whole);
    swarm.Start(spoilt);
    // Empty, so whatever the book knows below comes from the swarm.
    const MediaLibrary library;
    const SourceBook book(library, &swarm);
    // A done count above 0 shows that the check has found good pieces. The spoilt torrent gets
    // there too, through its undamaged pieces.
    const auto checked = [&](const std::string& hash) {
        for (const auto& t : swarm.Status())
            if (t.hash == hash && t.done > 0) return true;
        return false;
    };
    // Without this wait the spoilt file could lack a path merely because its check had not run
    // yet.
    ASSERT_TRUE(testkit::WaitUntil([&] { return checked(whole) && checked(spoilt); },
                                   std::chrono::seconds(20)));
    // A done count above 0 does not yet mean the whole file, so completeness is awaited
    // separately.
    ASSERT_TRUE(testkit::WaitUntil([&] { return swarm.CompleteFilePath(whole, 0).has_value(); },
                                   std::chrono::seconds(20)));

    const auto facts = book.Describe(TorrentFileSource(whole, 0));
    ASSERT_TRUE(facts);
    EXPECT_EQ(fs::path(facts->local_path), cache / "data" / whole / "whole.webm");
    EXPECT_FALSE(facts->arriving);
    EXPECT_EQ(facts->size, bytes.size());
    EXPECT_EQ(facts->name, "whole.webm");

    // The size and type of an incomplete file are known in full; just the path is withheld, as a
    // reader going by path would meet the bad piece.
    const auto partial = book.Describe(TorrentFileSource(spoilt, 0));
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->local_path, "");
    EXPECT_TRUE(partial->arriving);
    EXPECT_EQ(partial->size, bytes.size());
    EXPECT_EQ(partial->type, "video/x-matroska");
    EXPECT_FALSE(swarm.CompleteFilePath(spoilt, 0));
    // The torrent holds a single file, so index 1 is past its end even though the torrent is
    // complete.
    EXPECT_FALSE(swarm.CompleteFilePath(whole, 1));
    EXPECT_EQ(book.Describe(TorrentFileSource(whole, 1)), std::nullopt);
}

}  // namespace
}  // namespace xl::cloud
