/*
 * Compares the info hash of freshly made torrents with the one another program reports, then
 * checks which problem is given for paths that hold no usable torrent. MakeTorrent() drives two
 * command line tools through Run(), so both must be installed. The bad inputs are written by hand,
 * and for each of them Open() has to return normally with an empty hash.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "platform/torrent_reader.h"
#include "testkit/temp_dir.h"

namespace xl {
namespace {

// Returns what the command printed and drops its exit status, so a missing tool looks like empty
// output.
std::string Run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buf{};
    while (size_t n = fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
    pclose(pipe);
    return out;
}

// Makes a torrent with mktorrent and asks transmission-show for its hash.
struct MadeTorrent {
    std::string path;
    std::string hash;
};

MadeTorrent MakeTorrent(const testkit::TempDir& dir, bool multi_file) {
    dir.Write("payload/a.bin", std::string(70000, 'a'));
    if (multi_file) dir.Write("payload/sub/b.bin", std::string(1234, 'b'));
    const std::string source = multi_file ? dir.str() + "/payload" : dir.str() + "/payload/a.bin";
    const std::string torrent = dir.str() + (multi_file ? "/multi.torrent" : "/single.torrent");
    // The tracker address is only stored in the torrent; nothing connects to it. The quotes keep
    // paths with spaces whole.
    Run("mktorrent -a http://127.0.0.1:1/announce -o '" + torrent + "' '" + source +
        "' >/dev/null 2>&1");
    const std::string shown = Run("transmission-show '" + torrent + "' 2>/dev/null");
    const auto at = shown.find("Hash: ");
    // "Hash: " has 6 characters, and a SHA-1 in hex has 40.
    return {torrent, at == std::string::npos ? "" : shown.substr(at + 6, 40)};
}

TEST(TorrentReader, InfoHashAgreesWithAnotherTool) {
    testkit::TempDir dir;
    for (const bool multi : {false, true}) {
        const MadeTorrent t = MakeTorrent(dir, multi);
        // Stops here when a tool is missing, since two empty hashes would otherwise agree.
        ASSERT_EQ(t.hash.size(), 40u) << "mktorrent/transmission-show missing?";
        EXPECT_EQ(TorrentFile::Open(t.path).InfoHash(), t.hash);
    }
}

TEST(TorrentReader, BadFilesGiveAnEmptyHash) {
    testkit::TempDir dir;
    const MadeTorrent t = MakeTorrent(dir, false);
    const std::string whole = dir.Read("single.torrent");
    using P = TorrentProblem;
    // The entries are evaluated in order, so empty.torrent already exists when the path below it
    // is tried: a path through a regular file counts as missing. The 100000 nested lists would
    // exhaust the stack of a parser that recursed without a bound.
    const std::pair<std::string, P> cases[] = {
        {dir.Write("truncated.torrent", whole.substr(0, whole.size() / 2)), P::kNotTorrent},
        {dir.Write("empty.torrent", ""), P::kEmpty},
        {dir.Write("text.torrent", "this is not a torrent"), P::kNotTorrent},
        {dir.Write("list.torrent", "l4:spami42ee"), P::kNotTorrent},
        {dir.Write("deep.torrent", std::string(100000, 'l')), P::kNotTorrent},
        {dir.Write("noinfo.torrent", "d8:announce3:urle"), P::kNotTorrent},
        {dir.str() + "/missing.torrent", P::kMissing},
        {dir.str() + "/empty.torrent/below.torrent", P::kMissing},
        {dir.str(), P::kUnreadable},  // a directory
    };
    for (const auto& [path, problem] : cases) {
        const TorrentFile file = TorrentFile::Open(path);
        EXPECT_EQ(file.InfoHash(), "") << path;
        EXPECT_EQ(file.Problem(), problem) << path;
    }
    EXPECT_EQ(TorrentFile::Open(t.path).Problem(), P::kNone);
}

TEST(TorrentReader, NeverBlocksOrReadsHugeFiles) {
    testkit::TempDir dir;
    const std::string fifo = dir.str() + "/fifo.torrent";
    // A plain open for reading would wait here for a writer that never comes.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(TorrentFile::Open(fifo).InfoHash(), "");
    EXPECT_EQ(TorrentFile::Open(fifo).Problem(), TorrentProblem::kUnreadable);
    const std::string huge = dir.Write("huge.torrent", "d4:info");
    // Grows the 7 bytes written to the full size without filling the disk, so only a size check
    // made before reading avoids loading it all.
    std::filesystem::resize_file(huge, 1ull << 33);  // sparse, 8 GiB
    EXPECT_EQ(TorrentFile::Open(huge).InfoHash(), "");
    EXPECT_EQ(TorrentFile::Open(huge).Problem(), TorrentProblem::kTooBig);
}

}  // namespace
}  // namespace xl
