// Direct http and https links played through the service: real origins on loopback (nginx,
// which seeks, and Python's http.server, which does not), the proxy on the real HTTP layer with
// one event thread, read by a raw client and by ffprobe, the converter's own reader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "cloud/direct/direct_link.h"
#include "cloud/direct/direct_proxy.h"
#include "cloud/fetch/fetch_tally.h"
#include "cloud/http/http_server.h"
#include "http_origins.h"
#include "platform/percent.h"
#include "raw_answer.h"
#include "raw_client.h"
#include "testkit/ports.h"
#include "testkit/raw_http_server.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace xl::cloud::testing {
namespace {

using namespace std::chrono_literals;

// Several cases spell this size out as 2999999, 3000000 or 2999500, so a change here means
// changing them too. It also has to stay well above the 1 MiB max_skip of the refusal test, which
// asks for offset 2,000,000.
constexpr std::uint64_t kFilmBytes = 3'000'000;
// That is 268,435,456 bytes. The test that reads from the middle starts at 134217728, exactly half
// of it.
constexpr std::uint64_t kBigBytes = 256ull << 20;  // sparse: more than every buffer between

// SetUp starts both origins, but not the proxy: its limits are given at construction, so each test
// calls Serve with the limits it needs and only then sends requests.
class DirectProxyTest : public ::testing::Test {
  protected:
    // A skip or a failed assertion in here keeps the test body from running, so the tests may use
    // nginx_ and python_ without a null check.
    void SetUp() override {
        const std::vector<std::string> tools = {Program({"/usr/sbin/nginx"}, "nginx"), "python3",
                                                "ffmpeg", "ffprobe"};
        for (const auto& tool : tools)
            if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed";
        film_ = Noise(kFilmBytes);
        // The same bytes lie under three names, so a different Content-Type for one of them cannot
        // come from the content.
        for (const char* name : {"film.webm", "film.mkv", "clip.dat"}) folder_.Write(name, film_);
        // Write makes an empty file and resize_file stretches it without writing data. What was
        // added reads back as zeros, which a later test relies on.
        std::filesystem::resize_file(folder_.Write("big.bin", ""), kBigBytes);
        // nginx's workers may run as another user.
        ::chmod(folder_.str().c_str(), 0755);
        nginx_ = HttpOrigin::Nginx(folder_.str(), scratch_.str() + "/nginx");
        python_ = HttpOrigin::Python(folder_.str(), scratch_.str() + "/python.log");
        ASSERT_NE(nginx_->Port(), 0) << "nginx did not come up";
        ASSERT_NE(python_->Port(), 0) << "python3 -m http.server did not come up";
    }
    // The origins are on loopback.
    static DirectProxyLimits Loopback() {
        DirectProxyLimits limits;
        limits.allow_private_targets = true;
        return limits;
    }
    // Call this once in a test, before Fetch, Proxied or StalledStream, which all need port_. The
    // proxy puts its routes into router_ before the server starts to listen with that router.
    void Serve(DirectProxyLimits limits = Loopback()) {
        proxy_ = std::make_unique<DirectProxy>(limits);
        proxy_->Mount(router_);
        HttpLimits http;
        http.threads = 1;  // a stream that held its thread would stall every other request
        server_ = std::make_unique<HttpServer>(http);
        std::string error;
        // Port 0 lets the system pick a free port, so test runs side by side do not collide. The
        // port really taken comes back, or 0 with the reason in error.
        port_ = server_->Listen("127.0.0.1", 0, router_, &error);
        ASSERT_NE(port_, 0) << error;
        server_->Start();
    }
    // Outside programs such as ffprobe need the full address, while Fetch takes only the path and
    // query and connects to port_ by itself.
    std::string Proxied(const std::string& link) const {
        return "http://127.0.0.1:" + std::to_string(port_) + HttpMediaAddress(link);
    }
    Answer Fetch(const std::string& target, const std::string& range = {},
                 const std::string& method = "GET") const {
        RawClient client(port_);
        client.Send(Request(target, range, method));
        // Reading goes on until the server closes or 30 seconds pass. ServerClosed is therefore
        // asked only after the read: it tells an answer that ended from one that merely ran out of
        // time.
        const std::string& raw = client.ReadToClose(30s);
        return Parse(raw, client.ServerClosed());
    }
    // A fetch may outlast the answer by a moment, so the count is polled for up to 15 seconds
    // instead of being read once.
    bool FetchesStop() const {
        return testkit::WaitUntil([this] { return proxy_->ActiveFetches() == 0; }, 15s);
    }
    // Starts a whole-file stream of big.bin from nginx and reads a little, then stops reading.
    std::unique_ptr<RawClient> StalledStream() const {
        auto client = std::make_unique<RawClient>(port_);
        client->Send(Request(HttpMediaAddress(nginx_->Url("big.bin"))));
        // Stops after a little more than 1 MiB of the 256 MiB. The rest cannot fit into the
        // buffers on the way, so the fetch stays active for as long as the caller keeps the
        // returned client open.
        client->ReadUntil([](const std::string& s) { return s.size() > (1u << 20); }, 30s);
        return client;
    }

    std::string film_;
    // Members are destroyed in reverse order, so the folders stand before the origins: nginx and
    // Python are gone before the files they serve and their logs are removed.
    testkit::TempDir folder_;
    testkit::TempDir scratch_;
    std::unique_ptr<HttpOrigin> nginx_;
    std::unique_ptr<HttpOrigin> python_;
    Router router_;
    std::unique_ptr<DirectProxy> proxy_;
    std::unique_ptr<HttpServer> server_;  // last: it goes first
    int port_ = 0;
};

TEST_F(DirectProxyTest, ServesRangesFromOriginsThatSeekAndOriginsThatDoNot) {
    Serve();
    struct Case {
        std::string range, method;
        int status;
        std::string content_range;
        std::string body;
    };
    const std::string size = "/" + std::to_string(kFilmBytes);
    // A suffix range counts from the end: "bytes=-500" of 3,000,000 starts at 2,999,500 and ends
    // at 2,999,999. Offset 3000000 is the first one past the end, hence the 416, whose
    // Content-Range gives only the size.
    const std::vector<Case> cases = {
        {"", "GET", 200, "", film_},
        {"bytes=1000000-1099999", "GET", 206, "bytes 1000000-1099999" + size,
         film_.substr(1'000'000, 100'000)},
        {"bytes=2999000-", "GET", 206, "bytes 2999000-2999999" + size, film_.substr(2'999'000)},
        {"bytes=-500", "GET", 206, "bytes 2999500-2999999" + size, film_.substr(kFilmBytes - 500)},
        {"bytes=0-0", "GET", 206, "bytes 0-0" + size, film_.substr(0, 1)},
        {"bytes=3000000-", "GET", 416, "bytes */3000000", "range not satisfiable\n"},
        {"", "HEAD", 200, "", ""},
    };
    // Both origins must give the same answers. Python ignores the Range header and sends the whole
    // file, so the proxy has to drop the front itself; the default max_skip must therefore allow
    // at least 2,999,500 bytes here.
    for (const HttpOrigin* origin : {nginx_.get(), python_.get()}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(origin->Url("film.webm") + " " + c.method + " " + c.range);
            const Answer a = Fetch(HttpMediaAddress(origin->Url("film.webm")), c.range, c.method);
            EXPECT_EQ(a.status, c.status) << a.head << a.body.substr(0, 200);
            EXPECT_EQ(a.Header("Content-Range"), c.content_range);
            // Compared with == inside EXPECT_TRUE so that a failure prints a size and not
            // megabytes of binary data.
            EXPECT_TRUE(a.body == c.body) << a.body.size() << " bytes";
            EXPECT_EQ(a.Header("Accept-Ranges"), "bytes");
            if (c.status != 416) {
                EXPECT_EQ(a.Header("Content-Type"), "video/webm");
            }
        }
    }
    // The origin's audio or video type wins; otherwise the file name's.
    EXPECT_EQ(Fetch(HttpMediaAddress(nginx_->Url("clip.dat")), "bytes=0-9").Header("Content-Type"),
              "video/mp4");
    EXPECT_EQ(Fetch(HttpMediaAddress(nginx_->Url("film.mkv")), "bytes=0-9").Header("Content-Type"),
              "video/x-matroska");
    EXPECT_TRUE(FetchesStop());
}

TEST_F(DirectProxyTest, RefusesWhatItCannotPlayWithAClearStatus) {
    DirectProxyLimits limits = Loopback();
    // 1,048,576 bytes. On the origin that cannot seek, a start at 2,000,000 is past this and
    // refused, while the start at 1,000,000 near the end of the test still passes.
    limits.max_skip = 1 << 20;
    // Kept short because the /silent case waits this long before it gets its 504.
    limits.probe_timeout = 1500ms;
    Serve(limits);
    // Redirects: a loop, one to ftp, one to the film; and an origin that never answers.
    testkit::RawHttpServer other([&](const std::string& request) -> std::optional<std::string> {
        const auto redirect = [](const std::string& to) {
            return testkit::RawHttpServer::Answer("", "302 Found", "Location: " + to + "\r\n");
        };
        // The space after the path is part of the match, so only exactly this path is caught and
        // not a longer one that begins with it.
        if (request.starts_with("GET /loop ")) return redirect("/loop");
        if (request.starts_with("GET /to-ftp ")) return redirect("ftp://127.0.0.1/film.webm");
        if (request.starts_with("GET /moved ")) return redirect(nginx_->Url("film.webm"));
        return std::nullopt;
    });
    // Escaped by hand, because HttpMediaAddress gives no address for a link this long and the
    // request would never reach the proxy's own length check.
    const std::string escaped_long = "http%3A%2F%2F127.0.0.1%2F" + std::string(3000, 'a');
    struct Case {
        std::string target, range;
        int status;
        std::string words;  // in the answer's text
    };
    // The failures of an origin are told apart: a port where nobody listens gives 502 at once, an
    // origin that connects but stays silent gives 504, and the origin's own 404 is passed on as
    // 404.
    const std::vector<Case> cases = {
        {"/http-media", "", 400, "http"},
        {"/http-media?u=" + PercentEscape("ftp://127.0.0.1/film.webm", IsUnreserved), "", 400, ""},
        {"/http-media?u=" + PercentEscape("file:///etc/passwd", IsUnreserved), "", 400, ""},
        {"/http-media?u=" + PercentEscape("http:///film.webm", IsUnreserved), "", 400, ""},
        {"/http-media?u=" + PercentEscape(nginx_->Url("a\r\nX: y"), IsUnreserved), "", 400, ""},
        {"/http-media?u=" + PercentEscape(nginx_->Url("a%0D%0Ab"), IsUnreserved), "", 400, ""},
        {"/http-media?u=" + escaped_long, "", 414, "2048"},
        {HttpMediaAddress(nginx_->Url("missing.webm")), "", 404, "no such file"},
        {HttpMediaAddress(python_->Url("missing.webm")), "", 404, "no such file"},
        {HttpMediaAddress("http://127.0.0.1:" + std::to_string(testkit::UnusedPort()) + "/a.mp4"),
         "", 502, "could not be read"},
        {HttpMediaAddress(other.base() + "/loop"), "", 502, "redirects too often"},
        {HttpMediaAddress(other.base() + "/to-ftp"), "", 502, "not http or https"},
        {HttpMediaAddress(other.base() + "/silent"), "", 504, "in time"},
        // An origin that cannot seek is read from its start only up to max_skip.
        {HttpMediaAddress(python_->Url("film.webm")), "bytes=2000000-", 502, "1 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.substr(0, 100));
        const Answer a = Fetch(c.target, c.range);
        EXPECT_EQ(a.status, c.status) << a.head << a.body;
        EXPECT_TRUE(a.closed);
        EXPECT_FALSE(a.body.empty());
        EXPECT_NE(a.body.find(c.words), std::string::npos) << a.body;
    }
    // Followed redirects land on the film; a range within max_skip of an origin that cannot
    // seek is cut from the whole file.
    const Answer moved = Fetch(HttpMediaAddress(other.base() + "/moved"), "bytes=10-19");
    EXPECT_EQ(moved.status, 206);
    EXPECT_EQ(moved.body, film_.substr(10, 10));
    const Answer skipped = Fetch(HttpMediaAddress(python_->Url("film.webm")), "bytes=1000000-");
    // Python sends all 3,000,000 bytes, the proxy throws away the first 1,000,000 and the client
    // gets the other 2,000,000.
    EXPECT_TRUE(skipped.body == film_.substr(1'000'000)) << skipped.head;
    EXPECT_TRUE(FetchesStop());
}

TEST(HttpMediaAddressTest, LinksTheProxyRefusesGetNoAddress) {
    // The space is escaped twice: first to %20 as part of the link, then its percent sign to %25
    // when the whole link becomes a query value, which gives %2520. The fragment after # is
    // dropped, as it is never sent to a server.
    EXPECT_EQ(HttpMediaAddress("http://h/a b.mp4#t=10"),
              "/http-media?u=http%3A%2F%2Fh%2Fa%2520b.mp4");
    // The scheme is accepted in capitals and kept as written. The link's own ? and = are escaped,
    // so its query cannot mix with the proxy's.
    EXPECT_EQ(HttpMediaAddress("HTTPS://h:8443/v?id=1"),
              "/http-media?u=HTTPS%3A%2F%2Fh%3A8443%2Fv%3Fid%3D1");
    const std::vector<std::string> refused = {"ftp://h/a.mp4",
                                              "file:///a.mp4",
                                              "http://",
                                              "https:///a.mp4",
                                              "http://h/a\nb.mp4",
                                              "http://h/a%00b.mp4",
                                              "javascript:alert(1)",
                                              "http://h/" + std::string(3000, 'a')};
    for (const auto& link : refused) EXPECT_EQ(HttpMediaAddress(link), "") << link;
}

TEST_F(DirectProxyTest, FfprobeReadsAnMp4ThroughTheProxy) {
    Serve();
    // moov at the end (no faststart), so the reader has to seek.
    const std::string mp4 = folder_.str() + "/probe.mp4";
    // mpeg4 and aac are encoders built into ffmpeg, so no extra codec library is needed. The file
    // goes into the folder both origins already serve.
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i testsrc=duration=2:size=160x120:rate=10"
        " -f lavfi -i sine=frequency=440:duration=2 -c:v mpeg4 -c:a aac "
        "-shortest '" +
        mp4 + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    ::chmod(mp4.c_str(), 0644);
    for (const HttpOrigin* origin : {nginx_.get(), python_.get()}) {
        SCOPED_TRACE(origin->Url("probe.mp4"));
        const std::string report = scratch_.str() + "/probe.txt";
        // The single quotes keep the shell from treating the ? in the address as a wildcard. The
        // report is overwritten on each round, so the second origin cannot pass on the first one's
        // result.
        const std::string probe =
            "ffprobe -v error -show_entries format=duration:stream=codec_type -of default=nw=1 '" +
            Proxied(origin->Url("probe.mp4")) + "' > '" + report + "'";
        ASSERT_EQ(std::system(probe.c_str()), 0);
        std::stringstream text;
        text << std::ifstream(report).rdbuf();
        EXPECT_NE(text.str().find("codec_type=video"), std::string::npos) << text.str();
        EXPECT_NE(text.str().find("codec_type=audio"), std::string::npos) << text.str();
        // Only the whole seconds are compared, since audio frames rarely end exactly at two
        // seconds.
        EXPECT_NE(text.str().find("duration=2."), std::string::npos) << text.str();
    }
    EXPECT_TRUE(FetchesStop());
}

TEST_F(DirectProxyTest, AClientThatLeavesStopsItsFetchAndFreesItsShare) {
    DirectProxyLimits limits = Loopback();
    // The test's clients all connect from one address, so the single stalled stream uses up the
    // whole share and the next request gets a 503.
    limits.share_per_address = 1;
    Serve(limits);
    auto first = StalledStream();
    EXPECT_EQ(proxy_->ActiveFetches(), 1);
    // Answered at once on the one event thread, which the stalled stream does not hold.
    const Answer refused = Fetch(HttpMediaAddress(nginx_->Url("film.webm")));
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.Header("Retry-After"), "5");
    first->Close();
    // This has to be an assertion: while the old fetch still holds the share, the request below
    // would be refused as well.
    ASSERT_TRUE(FetchesStop());
    // Both ends of a range count: 134217737 - 134217728 + 1 = 10 bytes, all zero because nothing
    // was ever written there.
    const Answer a = Fetch(HttpMediaAddress(nginx_->Url("big.bin")), "bytes=134217728-134217737");
    EXPECT_EQ(a.status, 206);
    EXPECT_EQ(a.body, std::string(10, '\0'));
}

TEST_F(DirectProxyTest, AnOriginThatStallsMidStreamEndsTheAnswerShort) {
    DirectProxyLimits limits = Loopback();
    limits.stall_timeout = 500ms;
    Serve(limits);
    // Tells the size, then never sends a byte of the file.
    testkit::RawHttpServer stalling([](const std::string& request) -> std::optional<std::string> {
        // The proxy first asks for one byte to learn the size, here 1,000,000 from Content-Range.
        // The request for the file itself does not carry this range and so gets no answer.
        if (request.find("Range: bytes=0-0") == std::string::npos) return std::nullopt;
        return testkit::RawHttpServer::Answer("x", "206 Partial Content",
                                              "Content-Range: bytes 0-0/1000000\r\n");
    });
    const Answer a = Fetch(HttpMediaAddress(stalling.base() + "/a.mp4"));
    // The status and length have gone out before the stall shows, so it can no longer become an
    // error status. The client learns of it only from a connection closed before the promised
    // 1,000,000 bytes.
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.Header("Content-Length"), "1000000");
    EXPECT_TRUE(a.closed);
    EXPECT_TRUE(a.body.empty());
    EXPECT_TRUE(FetchesStop());
}

TEST_F(DirectProxyTest, LoopbackOriginsAndRedirectsToThemAreRefusedUnlessAllowed) {
    DirectProxyLimits limits;
    limits.probe_timeout = 1500ms;
    Serve(limits);
    // These links are well formed and pass the check of the address, so the refusal is a 502 and
    // not a 400. The nginx link tells most: that origin is up and plays in the other tests.
    for (const std::string& link :
         {nginx_->Url("film.webm"), std::string("http://[::1]/a.mp4"),
          std::string("http://192.168.1.1/a.mp4"), std::string("http://localhost/a.mp4")}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(Fetch(HttpMediaAddress(link)).status, 502);
    }
    EXPECT_EQ(proxy_->ActiveFetches(), 0);
}

TEST(FetchTallyTest, CapsAllAndEachAddress) {
    const auto tally = std::make_shared<FetchTally>(3, 2);
    auto a1 = tally->Take("10.0.0.1");
    auto a2 = tally->Take("10.0.0.1");
    EXPECT_TRUE(a1 && a2);
    EXPECT_FALSE(tally->Take("10.0.0.1"));  // its share
    auto b1 = tally->Take("10.0.0.2");
    EXPECT_TRUE(b1);
    EXPECT_FALSE(tally->Take("10.0.0.3"));  // the cap
    a1.reset();
    const auto again = tally->Take("10.0.0.1");
    EXPECT_TRUE(again);
    EXPECT_EQ(tally->Active(), 3);
}

TEST(FetchTallyTest, AtTheCapTheLongestStalledSlotOfAnotherAddressIsTakenBack) {
    // A window of zero: every slot that has not just moved its bytes counts as stalled.
    const auto tally =
        std::make_shared<FetchTally>(2, 2, StallRule{100, std::chrono::milliseconds(0)});
    auto a1 = tally->Take("10.0.0.1");
    auto a2 = tally->Take("10.0.0.1");
    ASSERT_TRUE(a1 && a2);
    int stopped = 0;
    a1->OnRevoke([&] { ++stopped; });
    EXPECT_FALSE(tally->Take("10.0.0.1"));  // never for the same address
    // The tally is full with a1 and a2, so the older a1 loses its slot to the newcomer. The a1
    // object stays valid for its holder, who learns of the loss through the callback or Revoked.
    auto b = tally->Take("10.0.0.2");
    ASSERT_TRUE(b);
    EXPECT_TRUE(a1->Revoked());
    EXPECT_FALSE(a2->Revoked());
    EXPECT_EQ(stopped, 1);
    a1->OnRevoke([&] { ++stopped; });  // too late: called at once
    EXPECT_EQ(stopped, 2);
    // Its slot was passed on to b, so dropping a1 must not lower the count again: a2 and b remain,
    // which makes 2.
    a1.reset();  // was given back already
    EXPECT_EQ(tally->Active(), 2);
    b.reset();
    a2.reset();
    EXPECT_EQ(tally->Active(), 0);

    // With a window of one hour a slot taken just now cannot count as stalled, so even another
    // address is refused at the cap.
    const auto patient = std::make_shared<FetchTally>(1, 1, StallRule{100, std::chrono::hours(1)});
    const auto busy = patient->Take("10.0.0.1");
    EXPECT_FALSE(patient->Take("10.0.0.2"));  // not stalled yet
}

}  // namespace
}  // namespace xl::cloud::testing
