// The torrent cache folder shared by services that start at once: whatever the writers do at the
// same moment, the cached torrent is always a whole one and no writer fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "cloud/library/media_library.h"
#include "platform/text_util.h"
#include "platform/torrent_reader.h"
#include "testkit/temp_dir.h"

namespace xl::cloud {
namespace {

namespace fs = std::filesystem;

// A library holding one file of the given size under a name both libraries share, so their
// torrents differ but go to the same cache file.
fs::path MakeLibrary(const testkit::TempDir& dir, const std::string& folder, std::size_t size) {
    dir.Write(folder + "/影片.webm", std::string(size, folder.back()));
    return dir.path() / folder;
}

std::vector<fs::path> FilesIn(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
    return files;
}

TEST(CloudTorrentCache, WritersAtOnceLeaveOneWholeTorrent) {
    const testkit::TempDir dir;
    // One small torrent and one with many pieces, so a mix of the two could not pass for either.
    const fs::path libraries[] = {MakeLibrary(dir, "a", 1000), MakeLibrary(dir, "b", 4 << 20)};
    constexpr int kRounds = 20;
    constexpr int kWriters = 8;
    for (int round = 0; round < kRounds; ++round) {
        const fs::path cache = dir.path() / ("cache" + std::to_string(round));
        std::vector<std::string> logs(kWriters), hashes(kWriters);
        std::latch start(kWriters);
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                start.arrive_and_wait();
                const MediaLibrary library = MediaLibrary::Load(libraries[w % 2], cache, &logs[w]);
                if (library.Items().size() == 1) hashes[w] = library.Items()[0].info_hash;
            });
        }
        for (auto& writer : writers) writer.join();
        for (int w = 0; w < kWriters; ++w) {
            EXPECT_EQ(logs[w], "") << "round " << round << " writer " << w;
            ASSERT_EQ(hashes[w].size(), 40u) << "round " << round << " writer " << w;
        }
        const auto files = FilesIn(cache);
        ASSERT_EQ(files.size(), 1u) << "round " << round << ": no temporary file stays behind";
        const Text cached = ToUpperAscii(TorrentFile::Open(files[0].string()).InfoHash());
        EXPECT_TRUE(cached == hashes[0] || cached == hashes[1])
            << "round " << round << ": the cached torrent is torn (" << cached << ")";
    }
}

}  // namespace
}  // namespace xl::cloud
