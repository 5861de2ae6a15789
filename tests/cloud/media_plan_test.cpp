// The media engine's decisions without ffmpeg: where conversions run, which are held near the
// cache's cap, the least recently used segment going first, variant names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "cloud/media/cache_holder.h"
#include "cloud/media/hls_plan.h"
#include "cloud/media/job_planner.h"
#include "cloud/media/play_way.h"
#include "cloud/media/segment_cache.h"
#include "cloud/media/status_page.h"
#include "cloud/media/variant.h"
#include "testkit/temp_dir.h"

namespace xl::cloud {
namespace {

bool Has(const std::vector<int>& ids, int id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST(JobPlannerTest, ViewersWaitNearAConversionAndGetTheirOwnFarFromIt) {
    const std::vector<JobView> jobs = {{1, "k-a1", 0, 10, 1, false, 0},
                                       {2, "k-a1", 100, 104, 0, false, 2},
                                       {3, "k-a2", 0, 10, 0, false, 0}};
    struct Case {
        std::string stream;
        int n, max;
        PlanKind kind;
        int job;
    };
    for (const Case& c : {
             Case{"k-a1", 12, 4, PlanKind::kWaitOn, 1},   // three past its head: it comes soon
             Case{"k-a1", 10, 4, PlanKind::kWaitOn, 1},   // the segment it makes now
             Case{"k-a1", 106, 4, PlanKind::kWaitOn, 2},  // the nearer of two
             Case{"k-a1", 14, 4, PlanKind::kStart, -1},   // too far ahead of it
             Case{"k-a1", 99, 4, PlanKind::kStart, -1},   // behind where one started
             Case{"k-a1", 5, 4, PlanKind::kStart, -1},    // made already, and dropped since
             Case{"k-a3", 0, 4, PlanKind::kStart, -1},    // another audio track
             // Every slot taken: one nobody waits on gives way, the furthest ahead first.
             Case{"k-a3", 0, 3, PlanKind::kReplace, 2},
         }) {
        const PlanDecision d = PlanSegment(jobs, c.stream, c.n, c.max);
        EXPECT_EQ(d.kind, c.kind) << c.stream << " " << c.n;
        EXPECT_EQ(d.job, c.job) << c.stream << " " << c.n;
    }
    // A held conversion gives way before a running one; none gives way while every one serves a
    // waiting viewer.
    std::vector<JobView> held = jobs;
    held[2].held = true;
    EXPECT_EQ(PlanSegment(held, "k-a3", 0, 3).job, 3);
    std::vector<JobView> waited = jobs;
    for (auto& j : waited) j.waiters = 1;
    EXPECT_EQ(PlanSegment(waited, "k-a3", 0, 3).kind, PlanKind::kBusy);
    // ...unless a conversion of its stream is a little behind it: then it waits for that one.
    EXPECT_EQ(PlanSegment(waited, "k-a1", 30, 3).job, 1);
    EXPECT_EQ(PlanSegment(waited, "k-a1", 31, 3).kind, PlanKind::kBusy);
}

TEST(CacheHolderTest, ConversionsStayWithinTheCapAndAheadOfTheirViewers) {
    const std::uint64_t mib = 1 << 20;
    // Room for everyone: all run, nothing is evicted.
    HoldPlan roomy = PlanHolds({100 * mib, 10 * mib, 10 * mib},
                               {{1, 0, 2 * mib, 2, false, false}, {2, 0, 2 * mib, 0, true, false}});
    EXPECT_TRUE(Has(roomy.run, 1) && Has(roomy.run, 2));
    EXPECT_EQ(roomy.free_cold + roomy.free_warm, 0u);
    // Far ahead of its viewers: held, and it goes on only once they come close again.
    EXPECT_TRUE(Has(PlanHolds({100 * mib, 0, 0}, {{1, 0, mib, kHoldLead, false, false}}).hold, 1));
    EXPECT_TRUE(
        Has(PlanHolds({100 * mib, 0, 0}, {{1, 0, mib, kResumeLead + 1, false, true}}).hold, 1));
    EXPECT_TRUE(Has(PlanHolds({100 * mib, 0, 0}, {{1, 0, mib, kResumeLead, false, true}}).run, 1));
    // At the cap: a conversion made ahead of time makes room only of what nobody plays next, and
    // is held when that is not enough; a waited one takes what viewers play next too.
    HoldPlan full = PlanHolds({10 * mib, 10 * mib, 1 * mib},
                              {{1, 0, 2 * mib, 3, false, false}, {2, 0, 2 * mib, 1, true, false}});
    EXPECT_TRUE(Has(full.run, 2));
    EXPECT_TRUE(Has(full.hold, 1));
    EXPECT_EQ(full.free_cold, 1 * mib);
    EXPECT_EQ(full.free_warm, 1 * mib);
    // What a held conversion wrote of its segment counts against the cap, and one made ahead
    // of time leaves room for a segment more: 4 + 3 written, 2 more for the second and 2 of
    // room after it make 11 of 10.
    HoldPlan partial =
        PlanHolds({10 * mib, 4 * mib, 4 * mib},
                  {{1, 3 * mib, 2 * mib, 1, false, true}, {2, 0, 2 * mib, 2, false, false}});
    EXPECT_TRUE(Has(partial.run, 1) && Has(partial.run, 2));
    EXPECT_EQ(partial.free_cold, 1 * mib);
    // A cap too small for one segment still lets the first waited conversion run.
    EXPECT_TRUE(Has(PlanHolds({mib, 0, 0}, {{1, 0, 4 * mib, 0, true, false}}).run, 1));
}

TEST(SegmentCacheTest, LeastRecentlyUsedGoesFirstAndProtectedStay) {
    testkit::TempDir dir;
    SegmentCache cache((dir.path() / "cache").string());
    const auto make = [&](int n, size_t size) {
        const std::string file = (dir.path() / ("in" + std::to_string(n))).string();
        std::ofstream(file) << std::string(size, 'x');
        return file;
    };
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(cache.Adopt({"k-a1", n}, make(n, 100 + n)));
    EXPECT_EQ(cache.Bytes(), 303u);
    EXPECT_EQ(cache.LargestOf("k-a1"), 102u);
    // A second copy of a cached segment is dropped, the first kept.
    const std::string again = make(9, 50);
    ASSERT_TRUE(cache.Adopt({"k-a1", 1}, again));
    EXPECT_FALSE(std::filesystem::exists(again));
    EXPECT_EQ(cache.Bytes(), 303u);
    ASSERT_TRUE(cache.Find({"k-a1", 0}));  // used: now the newest
    const auto keep_two = [](const SegmentId& id) { return id.n == 2; };
    EXPECT_EQ(cache.EvictOne(keep_two), 101u);  // 1, the least recently used
    EXPECT_EQ(cache.EvictOne(keep_two), 100u);
    EXPECT_FALSE(cache.EvictOne(keep_two));
    EXPECT_FALSE(cache.Find({"k-a1", 0}));
    const auto left = cache.Find({"k-a1", 2});
    ASSERT_TRUE(left);
    EXPECT_EQ(std::filesystem::file_size(*left), 102u);
    cache.DropStream("k-a1");
    EXPECT_EQ(cache.Bytes(), 0u);
    EXPECT_FALSE(std::filesystem::exists(*left));
}

// A length no film has (any swarm or http file can claim one) lays out no playlist and is
// refused with a reason; the longest real one gives a playlist of about a megabyte.
TEST(HlsPlanTest, ClaimedLengthsOfYearsAreRefused) {
    for (const double absurd : {2e7, 4.3e9, 1e300, std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(), -5.0})
        EXPECT_EQ(SegmentCount(absurd), 0) << absurd;
    EXPECT_EQ(SegmentCount(kMaxDurationSeconds), static_cast<int>(kMaxDurationSeconds / 2));
    EXPECT_LT(VodPlaylist(kMaxDurationSeconds).size(), size_t{2} << 20);
    MediaProbe probe;
    probe.container = "matroska,webm";
    probe.duration = 2e7;
    probe.video_stream = 0;
    probe.video_codec = "hevc";
    probe.pix_fmt = "yuv420p";
    probe.width = 320;
    probe.height = 240;
    probe.fps = 25;
    const WayChoice way = ChooseWay(probe, -1);
    EXPECT_EQ(way.way, PlayWay::kNone);
    EXPECT_FALSE(way.reason.empty());
}

TEST(VariantTest, NamesReadBackAndNothingElseParses) {
    for (const Variant v : {Variant{1, -1}, Variant{-1, -1}, Variant{12, 3}, Variant{-1, 4}})
        EXPECT_EQ(ParseVariant(VariantName(v)), v) << VariantName(v);
    EXPECT_EQ(VariantName({1, 3}), "a1s3");
    EXPECT_EQ(VariantName({-1, -1}), "an");
    for (const char* bad : {"", "a", "b1", "a1s", "a-1", "a+1", "a123456", "a1s3x", "an1", "as1"})
        EXPECT_FALSE(ParseVariant(bad)) << bad;
}

}  // namespace
// A stream still watched after its conversion ended has no speed: the page shows none, and
// the status page says it plays from the cache; a running or held one keeps its own words.
TEST(StatusPageTest, OnlyRunningConversionsHaveASpeed) {
    ConversionStatus done;
    done.name = "done.mkv";
    done.clients = 1;
    ConversionStatus running = done;
    running.name = "running.mkv";
    running.converting = true;
    running.speed = 2.5;
    ConversionStatus held = running;
    held.name = "held.mkv";
    held.paused = true;
    const std::vector<ConversionStatus> list = {done, running, held};
    const auto j = nlohmann::json::parse(ConversionsJson(list, 4, CacheStatus{}));
    ASSERT_EQ(j["conversions"].size(), 3u);
    EXPECT_FALSE(j["conversions"][0]["converting"].get<bool>());
    EXPECT_TRUE(j["conversions"][1]["converting"].get<bool>());
    const std::string body = ConversionsBody(list, 4, CacheStatus{});
    EXPECT_NE(body.find("已转换完，从缓存播放"), std::string::npos) << body;
    EXPECT_NE(body.find("2.50×"), std::string::npos) << body;
    EXPECT_NE(body.find("已领先，暂停"), std::string::npos) << body;
    EXPECT_EQ(body.find("0.00×"), std::string::npos) << body;
}

}  // namespace xl::cloud
