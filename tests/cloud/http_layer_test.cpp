// The HTTP layer under clients an HTTP library would never be: pipelined, half-closed,
// trickling, flooding, over the caps; and answers that wait for their data without a thread.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "cloud/http/client_rate.h"
#include "cloud/http/http_server.h"
#include "cloud/http/trusted_front.h"
#include "raw_client.h"
#include "testkit/wait.h"

namespace xl::cloud::testing {
namespace {

using namespace std::chrono_literals;

// Makes one more chunk ready on every tick of a timer thread and wakes the answer.
class TickingSource : public BodySource {
  public:
    // Each source adds itself to alive, so the tests can tell when the server has let go of it. A
    // tick of 0 makes no chunk ready, which leaves the reader waiting until the source is
    // destroyed.
    TickingSource(int chunks, std::chrono::milliseconds tick, std::atomic<int>& alive)
        : chunks_(chunks), alive_(alive) {
        ++alive_;
        // Started in the constructor body, when the mutex, condition variable and counters that
        // Tick uses are already built.
        timer_ = std::thread([this, tick] { Tick(tick); });
    }
    // The timer thread is joined before the count drops, so alive_ back at 0 means the thread has
    // ended too. The last reference must not be dropped on the timer thread itself, which cannot
    // join itself.
    ~TickingSource() override {
        {
            // stop_ changes under the lock, so Tick cannot check it, miss the change and then
            // sleep through the notify.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        timer_.join();
        --alive_;
    }
    static std::string Chunk(int i) { return "chunk-" + std::to_string(i) + "\n"; }
    static std::string Body(int chunks) {
        std::string body;
        for (int i = 0; i < chunks; ++i) body += Chunk(i);
        return body;
    }

    // Hands out at most one chunk per call and ignores the size hint. The end is tested first, so
    // a source with nothing left reports kEnd instead of waiting for a tick that will not come.
    Pull Read(std::string& out, std::size_t, const Waker& wake) override {
        std::lock_guard lock(mutex_);
        if (served_ == chunks_) return Pull::kEnd;
        if (served_ < ready_) {
            out += Chunk(served_++);
            return Pull::kData;
        }
        // Stored under the same lock that guards ready_: either this call sees the new chunk or
        // the next tick sees the waker, so no wake-up falls between the two.
        waker_ = wake;
        return Pull::kWait;
    }

  private:
    // Ends by itself once the last chunk is ready, or early when the destructor sets stop_.
    void Tick(std::chrono::milliseconds tick) {
        std::unique_lock lock(mutex_);
        while (ready_ < chunks_ && tick.count() > 0) {
            // True means stop_ was set; false means a full tick passed and a chunk is due.
            if (changed_.wait_for(lock, tick, [this] { return stop_; })) return;
            ++ready_;
            // The waker is copied and the lock released before the call, because waking may lead
            // straight to Read, which takes the same non-recursive mutex. waker_ is not cleared,
            // so later ticks may call it again even if no read is waiting.
            const Waker wake = waker_;
            lock.unlock();
            if (wake) wake();
            lock.lock();
        }
    }

    const int chunks_;
    // Belongs to the fixture, which must outlive the source.
    std::atomic<int>& alive_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    // served_ <= ready_ <= chunks_ holds throughout: ready_ grows in Tick, served_ follows in
    // Read, both under mutex_.
    int ready_ = 0;
    int served_ = 0;
    Waker waker_;
    std::thread timer_;
};

// Ten chunks of 8 bytes make a body of 80 bytes; at 20 ms a tick the stream takes at least 200 ms.
constexpr int kChunks = 10;

class HttpLayerTest : public ::testing::Test {
  protected:
    // Short timeouts, one event thread: whatever held the thread would stall every test.
    static HttpLimits Short() {
        HttpLimits limits;
        limits.request_timeout = 300ms;
        limits.idle_timeout = 300ms;
        limits.send_timeout = 60s;
        limits.threads = 1;
        return limits;
    }
    // Registers the routes but starts nothing, so that each test can change the limits before it
    // calls Start.
    void SetUp() override {
        router_.Get("/hello",
                    [](const Request&, Response& res) { res.SetContent("hello", "text/plain"); });
        router_.Post("/echo", [](const Request& req, Response& res) {
            res.SetContent(req.method + " " + req.body, "text/plain");
        });
        router_.Get("/ticking", [this](const Request&, Response& res) {
            res.stream = std::make_shared<TickingSource>(kChunks, 20ms, alive_);
            // Must equal what the source will deliver, here 80 bytes, since it is announced as
            // Content-Length before the chunks exist.
            res.stream_length = TickingSource::Body(kChunks).size();
        });
        router_.Get("/later", [this](const Request&, Response& res) {
            // The handler returns without an answer. The shared pointer is kept for the test
            // thread, under a lock because the handler runs on a server thread.
            res.later = std::make_shared<LaterAnswer>();
            std::lock_guard lock(later_mutex_);
            later_ = res.later;
        });
        router_.Get("/peer", [](const Request& req, Response& res) {
            res.SetContent(ClientKey(req.peer), "text/plain");
        });
        router_.Get("/never", [this](const Request&, Response& res) {
            // With a tick of 0 the timer thread ends at once and the promised 100 bytes do not
            // come, so the stream stays suspended until its connection goes.
            res.stream = std::make_shared<TickingSource>(1, 0ms, alive_);
            res.stream_length = 100;
        });
    }
    // Port 0 leaves the choice of a free port to the system; port_ then holds the one in use. A
    // restart passes the old number instead.
    void Start(const HttpLimits& limits = Short(), int port = 0) {
        server_ = std::make_unique<HttpServer>(limits);
        std::string error;
        port_ = server_->Listen("127.0.0.1", port, router_, &error);
        ASSERT_NE(port_, 0) << error;
        server_->Start();
    }
    // One request on a connection of its own, read to the server's close.
    std::string Fetch(const std::string& path) const {
        RawClient client(port_);
        // Connection: close makes the end of the answer visible as a close; without it the read
        // would last until the idle timeout.
        client.Send("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        return client.ReadToClose();
    }

    // The answer /later leaves to be given, once a request has asked for it.
    std::shared_ptr<LaterAnswer> Later() {
        std::shared_ptr<LaterAnswer> later;
        // Polls because the request may be sent well before the handler runs. The result is null
        // when the wait times out, and later_ keeps its value, so a second round must reset it
        // first.
        testkit::WaitUntil([&] {
            std::lock_guard lock(later_mutex_);
            later = later_;
            return later != nullptr;
        });
        return later;
    }

    // Declared before server_, hence destroyed after it: sources the server still holds can count
    // themselves out.
    std::atomic<int> alive_{0};
    std::mutex later_mutex_;
    std::shared_ptr<LaterAnswer> later_;
    Router router_;
    std::unique_ptr<HttpServer> server_;  // after the router: it goes first
    int port_ = 0;
};

// Stops short of the blank line that ends the head, so a test can compare the whole head by adding
// it.
const char kHelloHead[] = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n";

TEST_F(HttpLayerTest, PipelinedRequestsAreAnsweredInOrder) {
    Start();
    RawClient client(port_);
    // One write carries three requests. The second body is 3 bytes and the next request line
    // follows it directly, so the server has to split them by Content-Length.
    client.Send(
        "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"
        "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
        "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string got = client.ReadToClose();
    EXPECT_EQ(Count(got, "HTTP/1.1 200 OK"), 3u) << got;
    const auto echo = got.find("POST abc");
    EXPECT_NE(echo, std::string::npos);
    EXPECT_LT(got.find("hello"), echo);
    // Searching from the echo onwards finds the second hello, which shows the order hello, echo,
    // hello.
    EXPECT_NE(got.find("hello", echo), std::string::npos);
    EXPECT_TRUE(client.ServerClosed());
}

TEST_F(HttpLayerTest, AHalfClosedRequestIsAnswered) {
    Start();
    RawClient client(port_);
    client.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
    client.ShutdownWrite();
    const std::string got = client.ReadToClose();
    EXPECT_TRUE(got.starts_with(kHelloHead)) << got;
    EXPECT_TRUE(got.ends_with("\r\n\r\nhello")) << got;
    EXPECT_TRUE(client.ServerClosed());
}

TEST_F(HttpLayerTest, KeepAliveHeadAndIdleClose) {
    Start();
    RawClient client(port_);
    // The head announces 5 bytes that a HEAD answer must not carry; the exact comparison would
    // show a stray body that arrived with it.
    client.Send("HEAD /hello HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(client.ReadUntil([](const std::string& s) { return s.ends_with("\r\n\r\n"); }),
              std::string(kHelloHead) + "\r\n");
    // A second request on the same connection shows that the first answer left it open.
    client.Send("GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n");
    client.ReadUntil([](const std::string& s) { return s.ends_with("not found\n"); });
    // Kept alive until the idle timeout, then closed by the server.
    const std::string got = client.ReadToClose();
    EXPECT_NE(got.find("HTTP/1.1 404 Not Found\r\n"), std::string::npos) << got;
    EXPECT_TRUE(client.ServerClosed());
}

TEST_F(HttpLayerTest, ExpectContinueGetsItsInterimAnswer) {
    Start();
    RawClient client(port_);
    client.Send(
        "POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n"
        "Connection: close\r\n\r\n");
    // The body is held back until a blank line ends the interim answer, as a client that asked to
    // be told would do.
    client.ReadUntil([](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; });
    client.Send("body");
    const std::string got = client.ReadToClose();
    EXPECT_TRUE(got.starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n")) << got;
    EXPECT_TRUE(got.ends_with("POST body")) << got;
}

TEST_F(HttpLayerTest, RequestsPastTheLimitsAreRefused) {
    Start();
    // Lines of 212 or 213 bytes, 21290 bytes in all, none of them long by itself: it is their sum
    // that is refused.
    const std::string lines = [] {
        std::string s;
        for (int i = 0; i < 100; ++i)
            s += "X-Line-" + std::to_string(i) + ": " + std::string(200, 'a') + "\r\n";
        return s;
    }();
    struct Case {
        std::string request;
        std::string status;
    };
    // The 413 case sends no body, so the refusal must come from the declared length alone.
    const std::vector<Case> cases = {
        {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "414"},
        {"GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "414"},
        {"GET /hello HTTP/1.1\r\nHost: x\r\n" + lines + "\r\n", "431"},
        {"POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n", "413"},
        {"NOT HTTP AT ALL\r\n\r\n", "400"},
        {"GET /hello HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", "400"},
    };
    for (const auto& c : cases) {
        RawClient client(port_);
        client.Send(c.request);
        const std::string got = client.ReadToClose();
        EXPECT_TRUE(got.starts_with("HTTP/1.1 " + c.status + " ")) << c.status << ": " << got;
        EXPECT_NE(got.find("Connection: close\r\n"), std::string::npos) << c.status;
        EXPECT_TRUE(client.ServerClosed()) << c.status;
    }
    EXPECT_TRUE(Fetch("/hello").ends_with("hello"));
}

TEST_F(HttpLayerTest, ATricklingClientIsCutOffWhileOthersAreServed) {
    Start();
    RawClient slow(port_);
    const std::string request =
        "GET /hello HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(100, 'a');
    // Even sent whole, these 138 bytes lack the blank line that ends a header. At 20 ms a byte
    // they would take about 2.8 s against a request timeout of 300 ms, while no gap comes near the
    // idle timeout.
    size_t sent = 0;
    // One byte every 20 ms keeps the connection busy but never finishes the header.
    while (sent < request.size() && slow.Send(request.substr(sent, 1))) {
        ++sent;
        // A condition that is never met turns this into a 20 ms pause that still notices the
        // server's close.
        slow.ReadUntil([](const std::string&) { return false; }, 20ms);
        if (slow.ServerClosed()) break;
        // About 60 ms in, well before the cut-off, so the slow connection is still open while
        // another is served.
        if (sent == 3) {
            EXPECT_TRUE(Fetch("/hello").ends_with("hello"));
        }
    }
    EXPECT_TRUE(slow.ServerClosed()) << "sent " << sent;
    EXPECT_LT(sent, request.size());
    EXPECT_EQ(slow.ReadToClose().find("200 OK"), std::string::npos);
}

TEST_F(HttpLayerTest, AHeaderFloodIsCutOffWhileOthersAreServed) {
    Start();
    std::atomic<bool> cut{false};
    std::atomic<size_t> flooded{0};
    std::thread flood([&] {
        RawClient client(port_);
        bool ok = client.Send("GET /hello HTTP/1.1\r\nHost: x\r\n");
        const std::string line = "X-Flood: " + std::string(1000, 'a') + "\r\n";
        // The 256 MiB bound ends the loop against a server that would read forever; cut then stays
        // false and the test fails.
        while (ok && flooded < (256u << 20)) {
            ok = client.Send(line);
            flooded += line.size();
        }
        cut = !ok;
    });
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(Fetch("/hello").ends_with("hello"));
    // Joined before cut is read and before the locals the thread refers to go away.
    flood.join();
    EXPECT_TRUE(cut) << flooded;
}

TEST_F(HttpLayerTest, ASuspendedStreamHoldsNoThreadAndResumes) {
    Start();
    RawClient stream(port_);
    stream.Send("GET /ticking HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // Two chunks have arrived and eight are still to come, so the stream is between ticks when the
    // other request is made.
    stream.ReadUntil([](const std::string& s) { return s.find("chunk-1\n") != std::string::npos; });
    // The only event thread is free while the stream waits for its next chunk.
    const std::string other = Fetch("/hello");
    EXPECT_TRUE(other.ends_with("hello")) << other;
    const std::string got = stream.ReadToClose();
    const std::string body = TickingSource::Body(kChunks);
    EXPECT_NE(got.find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos);
    EXPECT_TRUE(got.ends_with("\r\n\r\n" + body)) << got;
    // Polled, since the client can see the close before the server thread has released the source.
    EXPECT_TRUE(testkit::WaitUntil([this] { return alive_ == 0; }));
}

TEST_F(HttpLayerTest, AClientLeavingASuspendedStreamReleasesItsSource) {
    Start();  // the send timeout is a minute: only noticing the close ends it sooner
    RawClient client(port_);
    client.Send("GET /never HTTP/1.1\r\nHost: x\r\n\r\n");
    client.ReadUntil([](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; });
    // The head has arrived, so the handler has run and its source must exist.
    EXPECT_EQ(alive_, 1);
    client.Close();
    EXPECT_TRUE(testkit::WaitUntil([this] { return alive_ == 0; }));
    EXPECT_TRUE(testkit::WaitUntil([this] { return server_->OpenConnections() == 0; }));
}

// An answer decided later, from another thread, holds no event thread meanwhile; one whose
// client has gone is dropped.
TEST_F(HttpLayerTest, ALaterAnswerHoldsNoThreadAndArrivesWhole) {
    Start();
    RawClient waiting(port_);
    waiting.Send("GET /later HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::shared_ptr<LaterAnswer> later = Later();
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(Fetch("/hello").ends_with("hello"));
    std::thread([later] {
        Response answer;
        answer.status = 404;
        answer.SetContent("decided", "text/plain");
        later->Give(std::move(answer));
    }).join();
    const std::string got = waiting.ReadToClose();
    EXPECT_TRUE(got.starts_with("HTTP/1.1 404 Not Found\r\n")) << got;
    EXPECT_TRUE(got.ends_with("\r\n\r\ndecided")) << got;

    {
        // Without the reset, Later() would return the first request's answer again instead of
        // waiting for the second.
        std::lock_guard lock(later_mutex_);
        later_.reset();
    }
    RawClient leaving(port_);
    leaving.Send("GET /later HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::shared_ptr<LaterAnswer> orphan = Later();
    ASSERT_NE(orphan, nullptr);
    leaving.Close();
    // Makes sure the server has noticed the close, so that Give really meets a connection that is
    // gone.
    EXPECT_TRUE(testkit::WaitUntil([this] { return server_->OpenConnections() == 0; }));
    Response too_late;
    too_late.SetContent("nobody", "text/plain");
    orphan->Give(std::move(too_late));
    EXPECT_TRUE(Fetch("/hello").ends_with("hello"));
}

TEST_F(HttpLayerTest, ConnectionsOverTheCapHearBusy) {
    HttpLimits limits = Short();
    limits.max_per_address = 3;
    // With the short idle timeout the silent connections would be closed after 300 ms and free
    // their places under the cap.
    limits.idle_timeout = 60s;
    Start(limits);
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<RawClient>(port_));
    // A connect can succeed before the server has accepted it, so the test waits until all three
    // are counted.
    ASSERT_TRUE(testkit::WaitUntil([this] { return server_->OpenConnections() == 3; }));
    EXPECT_TRUE(Fetch("/hello").starts_with("HTTP/1.1 503 Service Unavailable\r\n"));
    held.pop_back();
    ASSERT_TRUE(testkit::WaitUntil([this] { return server_->OpenConnections() < 3; }));
    EXPECT_TRUE(Fetch("/hello").ends_with("hello"));
}

// Several event threads: each connection keeps its order while others run beside it.
TEST_F(HttpLayerTest, ManyClientsOnSeveralThreads) {
    HttpLimits limits = Short();
    limits.threads = 3;
    Start(limits);
    std::vector<std::thread> clients;
    std::atomic<int> good{0};
    // Even numbers end with a plain answer, odd ones with a stream, so 12 streams run beside 12
    // short exchanges. i is captured by value because the loop moves on.
    for (int i = 0; i < 24; ++i)
        clients.emplace_back([this, i, &good] {
            RawClient client(port_);
            const std::string last = i % 2 ? "GET /ticking" : "GET /hello";
            client.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n" + last +
                        " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
            const std::string got = client.ReadToClose();
            const std::string tail = i % 2 ? TickingSource::Body(kChunks) : "hello";
            if (Count(got, "HTTP/1.1 200 OK") == 2 && got.ends_with(tail)) ++good;
        });
    for (auto& c : clients) c.join();
    EXPECT_EQ(good, 24);
    EXPECT_TRUE(testkit::WaitUntil([this] { return alive_ == 0; }));
}

TEST_F(HttpLayerTest, ARestartBindsTheSamePortAtOnce) {
    Start();
    // The server closes first, so its side of the port lingers in TIME_WAIT.
    EXPECT_TRUE(Fetch("/hello").ends_with("hello"));
    // Start overwrites port_, so the old number is kept for the comparison.
    const int port = port_;
    server_.reset();
    // A plain bind is refused while old connections linger on the port; this one has to allow
    // address reuse.
    Start(Short(), port);
    EXPECT_EQ(port_, port);
    EXPECT_TRUE(Fetch("/hello").ends_with("hello"));
}

// Behind a trusted front the client is the one it names; anyone else's X-Real-IP is a claim
// nobody checked, and a front's header that names no address leaves the front as the client.
TEST_F(HttpLayerTest, ATrustedFrontNamesTheClient) {
    HttpLimits limits = Short();
    ASSERT_TRUE(AddTrustedFronts("::1, 127.0.0.1", limits.trusted_fronts));
    Start(limits);
    struct Case {
        const char* from;
        std::string headers;
        std::string client;
    };
    const Case cases[] = {
        {"127.0.0.1", "X-Real-IP: 203.0.113.7\r\n", "203.0.113.7"},
        {"127.0.0.1", "x-real-ip:  2001:db8:1:2:3:4:5:6 \r\n", "2001:db8:1:2::/64"},
        {"127.0.0.1", "X-Real-IP: ::ffff:198.51.100.4\r\n", "198.51.100.4"},
        {"127.0.0.1", "", "127.0.0.1"},
        {"127.0.0.1", "X-Real-IP: 203.0.113.7, 10.0.0.1\r\n", "127.0.0.1"},
        {"127.0.0.1", "X-Real-IP: nginx.example\r\n", "127.0.0.1"},
        {"127.0.0.1", "X-Real-IP: 203.0.113.7\r\nX-Real-IP: 203.0.113.8\r\n", "127.0.0.1"},
        {"127.0.0.2", "X-Real-IP: 203.0.113.7\r\n", "127.0.0.2"},
    };
    for (const auto& c : cases) {
        RawClient client(port_, c.from);
        client.Send("GET /peer HTTP/1.1\r\nHost: x\r\n" + c.headers + "Connection: close\r\n\r\n");
        const std::string got = client.ReadToClose();
        EXPECT_TRUE(got.ends_with("\r\n\r\n" + c.client)) << c.from << " " << c.headers << got;
    }
}

TEST(TrustedFrontTest, OnlyListsOfAddressesAreTaken) {
    std::vector<std::string> fronts;
    ASSERT_TRUE(AddTrustedFronts("10.0.0.1,::ffff:10.0.0.2, fe80::1 ", fronts));
    EXPECT_EQ(fronts, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "fe80::1"}));
    // Some of these start with a valid address, yet a refused list must add nothing: the size
    // stays 3.
    for (const char* bad : {"", "10.0.0.3,", "nginx", "10.0.0.0/8", "10.0.0.3,,10.0.0.4"})
        EXPECT_FALSE(AddTrustedFronts(bad, fronts)) << bad;
    EXPECT_EQ(fronts.size(), 3u);
}

TEST(HttpRequestTest, HeadersAndQueryParameters) {
    Request request;
    // Names are decoded as well as values (%6Bey is key), a plus is a space, broken escapes such
    // as %zz stay as written, and the first of two equal names wins. A missing name reads the same
    // as an empty value.
    request.query = "a=1&src=http%3A%2F%2Fe.com%2Fa%20b&kind=x+y&empty=&bad=%zz%4&%6Bey=v&a=2";
    // Stored in lower case and asked for as Range: header names match regardless of case.
    request.headers = {{"range", "bytes=0-"}, {"Host", "x"}};
    const std::vector<std::pair<std::string, std::string>> params = {
        {"a", "1"},       {"src", "http://e.com/a b"},
        {"kind", "x y"},  {"empty", ""},
        {"bad", "%zz%4"}, {"key", "v"},
        {"none", ""},
    };
    for (const auto& [name, value] : params) EXPECT_EQ(request.Param(name), value) << name;
    EXPECT_EQ(request.Header("Range"), "bytes=0-");
    EXPECT_EQ(request.Header("HOST"), "x");
    EXPECT_EQ(request.Header("Cookie"), "");
}

}  // namespace
}  // namespace xl::cloud::testing
