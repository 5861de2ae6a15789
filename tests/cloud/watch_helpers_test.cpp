// The pieces behind the play page's resume and next episode: the natural order of numbered
// names, and what an account may keep of its positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cloud/web/episode_list.h"
#include "cloud/web/watch_board.h"
#include "platform/natural_order.h"

namespace xl {
namespace {

TEST(NaturalOrder, NumbersByValueTheRestByBytes) {
    // Letters before the bytes of Chinese text, as their encodings compare.
    const std::vector<std::string> expected = {"S01E02.mkv",
                                               "s01e10.mkv",
                                               "S02E01.mkv",
                                               "x99999999999999999999.mp4",
                                               "x100000000000000000000.mp4",
                                               "剧/第9集.mp4",
                                               "剧/第12集.mp4",
                                               "第1集.mp4",
                                               "第2集.mp4",
                                               "第10集.mp4",
                                               "第010集.mp4",
                                               "第11集.mp4"};
    // Starting from the reverse order makes the sort do real work. std::sort isn't stable, so the
    // comparator itself must settle equal numbers.
    std::vector<std::string> names(expected.rbegin(), expected.rend());
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
    EXPECT_EQ(names, expected);
    // std::sort requires that no name is less than itself; breaking this is undefined behaviour.
    for (const auto& n : expected) EXPECT_FALSE(NaturalLess(n, n)) << n;
    EXPECT_TRUE(NaturalLess("第2集", "第2集.mp4"));
}

TEST(EpisodeNames, OnlyVideosCount) {
    for (const char* video : {"a.mp4", "B.MKV", "c.rmvb", "d.webm", "e.ts"})
        EXPECT_TRUE(cloud::IsVideoName(video)) << video;
    // A bare "mp4" has no extension, and only the last one counts in "d.mp4.txt".
    for (const char* other : {"a.srt", "b.ass", "c.nfo", "mp4", "d.mp4.txt"})
        EXPECT_FALSE(cloud::IsVideoName(other)) << other;
}

TEST(WatchBoard, RecentPlaysOfMediaAddressesOnly) {
    cloud::WatchBoard board;
    const std::string hash(40, 'A');
    // Times are passed in, so expiry is tested without sleeping.
    const auto t0 = cloud::WatchBoard::Clock::time_point{};
    board.Note("/media/" + hash + "/3", t0);
    board.Note("/media/" + std::string(40, 'a') + "/1", t0);
    for (const std::string& other : std::vector<std::string>{
             "/media/" + hash + "/x", "/media/" + hash + "/-1", "/direct?u=x", "/media/" + hash})
        board.Note(other, t0);
    // The play noted under the lower-case hash is found under the upper-case one, and indices come
    // back ascending although 3 was noted first.
    EXPECT_EQ(board.Watched(hash, t0 + std::chrono::seconds(1)), (std::vector<int>{1, 3}));
    EXPECT_TRUE(board.Watched(hash, t0 + cloud::WatchBoard::kRecent * 2).empty());
    // A thousand different files at one instant: expiry can't thin them out, so the size limit
    // must.
    for (int i = 0; i < 1000; ++i)
        board.Note("/media/" + std::string(40, 'B') + "/" + std::to_string(i), t0);
    EXPECT_LE(board.Watched(std::string(40, 'B'), t0).size(), cloud::WatchBoard::kKept);
}

}  // namespace
}  // namespace xl
