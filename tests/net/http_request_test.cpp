// The engine against real loopback servers that record the exact bytes of every request.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "net/cookie_store.h"
#include "net/http_request.h"
#include "testkit/ports.h"
#include "testkit/raw_http_server.h"
#include "testkit/wait.h"

namespace xl {
namespace {

using namespace std::chrono_literals;
using testkit::RawHttpServer;

const std::string kAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n";
const std::string kAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
const std::string kLanguage = "Accept-Language: zh-cn\r\n";
const std::string kForm = "Content-Type: application/x-www-form-urlencoded\r\n";

// Takes what stands between the first two blanks: "GET /a HTTP/1.1" gives "/a". In a text without
// blanks npos + 1 wraps to 0 and the whole text comes back.
std::string Target(const std::string& request) {
    const auto from = request.find(' ') + 1;
    return request.substr(from, request.find(' ', from) - from);
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text cannot loop for ever.
    for (auto at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// A loopback server that answers its one connection in pieces, one piece per gap: a server that
// keeps a request alive by sending a little now and then. It stops early when the client leaves.
class TrickleServer {
  public:
    TrickleServer(std::vector<std::string> pieces, std::chrono::milliseconds gap)
        : listen_fd_(testkit::ListenOnLoopback(&port_)),
          thread_([this, pieces = std::move(pieces), gap] { Serve(pieces, gap); }) {}
    // The order matters: raise the flag, wake the thread wherever it may be waiting, join it, and
    // only then close the socket it uses.
    ~TrickleServer() {
        {
            // The flag changes under the mutex that Serve waits with, so the wake-up cannot fall
            // between its check of the flag and its sleep.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stop_.notify_all();
        // Wakes a thread still blocked in accept because no client ever came; without this the
        // join would hang.
        shutdown(listen_fd_, SHUT_RDWR);
        thread_.join();
        // Closed after the join, so the descriptor number cannot be reused while the thread may
        // still call accept on it.
        close(listen_fd_);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    void Serve(const std::vector<std::string>& pieces, std::chrono::milliseconds gap) {
        const int fd = accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) return;
        std::string request;
        char buf[4096];
        // The request may arrive in several reads; the blank line ends its headers. A body is not
        // waited for.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        for (const auto& piece : pieces) {
            // Without MSG_NOSIGNAL, writing to a client that has left would raise SIGPIPE and end
            // the whole test program.
            if (send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
            std::unique_lock lock(mutex_);
            // This wait is both the gap and the stop check: it returns false after the full gap,
            // and true as soon as the destructor sets the flag. The gap follows the last piece
            // too, so the connection stays open that much longer.
            if (stop_.wait_for(lock, gap, [this] { return stopping_; })) break;
        }
        close(fd);
    }

    // Must stand before listen_fd_, whose initialiser writes the port here; declared later, its
    // own "= 0" would wipe the number out.
    int port_ = 0;
    int listen_fd_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    // Declared last, because the thread starts at once and uses the mutex, the condition variable
    // and the flag above.
    std::thread thread_;
};

// Bytes of every value, zero included, in an order that shows a misplaced piece.
std::string Pattern(std::size_t size) {
    std::string out(size, '\0');
    // The i / 251 term shifts the sequence, so it does not simply repeat every 256 bytes: byte 0
    // is 0, byte 256 is (1792 + 1) % 256 = 1.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 251) % 256);
    return out;
}

// A server that answers each path with a fixed answer, "ok" for any other.
class Engine : public testing::Test {
  protected:
    // The cookie store is shared by the whole process; a cookie left by another test would add a
    // line to requests that are compared byte for byte.
    void SetUp() override { cookies::Clear(); }
    // A pump left in place would still refer to local variables of the finished test.
    void TearDown() override { SetThreadPump({}); }

    // Declared before server_, whose handler reads it, so it is destroyed after the server. Tests
    // fill in an answer before they send the request for it.
    std::map<std::string, std::string> answers_;
    RawHttpServer server_{[this](const std::string& request) -> std::optional<std::string> {
        const auto it = answers_.find(Target(request));
        return it == answers_.end() ? RawHttpServer::Answer("ok") : it->second;
    }};
    std::string host_ = "127.0.0.1:" + std::to_string(server_.port());
    std::string base_ = server_.base();
};

// The port is not known until the fixture's server runs, but the case table is built before that,
// hence the placeholder.
struct FormCase {
    std::string address;  // {hp} stands for 127.0.0.1:<port>
    std::string request_line;
    std::string host;  // {hp} as above
};

std::string Printable(std::string_view text) {
    std::string out;
    // isalnum is undefined for negative values, which bytes such as 0xB0 have where char is
    // signed.
    for (const char c : text) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

void PrintTo(const FormCase& c, std::ostream* os) {
    *os << Printable(c.address);
}

class AddressForms : public Engine, public testing::WithParamInterface<FormCase> {};

TEST_P(AddressForms, SendExactGetRequest) {
    const auto address = Replace(GetParam().address, "{hp}", host_);
    EXPECT_EQ(HttpRequest(address), "ok");
    // Only the request line carries the encoded path. The Referer repeats the address as the
    // caller wrote it, so "/a b/" is sent as "/a%20b/" above and with its blank below.
    EXPECT_EQ(server_.last_request(),
              GetParam().request_line + "\r\nHost: " + Replace(GetParam().host, "{hp}", host_) +
                  "\r\n" + kAgent + kAccept + "Referer: " + address + "\r\n" + kLanguage + "\r\n");
}

// The fourth form shows that a query directly after the host, with no path, is not sent.
INSTANTIATE_TEST_SUITE_P(
    Requests, AddressForms,
    testing::Values(FormCase{"http://{hp}/a/b?c=1", "GET /a/b?c=1 HTTP/1.1", "{hp}"},
                    FormCase{"{hp}/a/b?c=1", "GET /a/b?c=1 HTTP/1.1", "{hp}"},
                    FormCase{"http://{hp}", "GET / HTTP/1.1", "{hp}"},
                    FormCase{"http://{hp}?q=1", "GET / HTTP/1.1", "{hp}"},
                    FormCase{"http://{hp}/a b/\xb0\xa1", "GET /a%20b/%B0%A1 HTTP/1.1", "{hp}"}));

TEST_F(Engine, SchemeAndHostInCapitalsConnectToTheLowerCaseHost) {
    const std::string port = std::to_string(server_.port());
    const std::string address = "HTTP://LocalHost:" + port + "/X";
    EXPECT_EQ(HttpRequest(address), "ok");
    // Just the host is put in lower case; the path keeps its capital X and the Referer keeps the
    // address as typed.
    EXPECT_EQ(server_.last_request(), "GET /X HTTP/1.1\r\nHost: localhost:" + port + "\r\n" +
                                          kAgent + kAccept + "Referer: " + address + "\r\n" +
                                          kLanguage + "\r\n");
}

TEST_F(Engine, CallersAcceptInAnyCaseReplacesTheDefault) {
    const std::string address = base_ + "/a";
    EXPECT_EQ(HttpRequest(address, {.extra_headers = "X-One: 1\r\naccept: text/html\r\n"}), "ok");
    // The caller's lines come ahead of the generated ones, in their own letter case, and the
    // default Accept line is gone.
    EXPECT_EQ(server_.last_request(), "GET /a HTTP/1.1\r\nHost: " + host_ + "\r\n" + kAgent +
                                          "X-One: 1\r\naccept: text/html\r\nReferer: " + address +
                                          "\r\n" + kLanguage + "\r\n");
}

struct VerbCase {
    std::string method;
    std::string body;
    // Two parts in one text, because the Host line and the common headers go out between them.
    std::string head;  // request line and what follows the common headers
    std::string sent_body;
};

void PrintTo(const VerbCase& c, std::ostream* os) {
    *os << Printable(c.method + "_" + c.body);
}

class Verbs : public Engine, public testing::WithParamInterface<VerbCase> {};

TEST_P(Verbs, SendExactRequest) {
    const std::string address = base_ + "/p";
    EXPECT_EQ(HttpRequest(address, {.method = GetParam().method, .body = GetParam().body}), "ok");
    const auto& c = GetParam();
    // The cut falls behind the first line end: for "POST /p HTTP/1.1\r\nContent-Length: 0\r\n"
    // that is position 18, so the length line lands after the common headers.
    const auto at = c.head.find("\r\n") + 2;
    EXPECT_EQ(server_.last_request(), c.head.substr(0, at) + "Host: " + host_ + "\r\n" + kAgent +
                                          kAccept + "Referer: " + address + "\r\n" + kLanguage +
                                          c.head.substr(at) + "\r\n" + c.sent_body);
}

// A method other than POST, the empty one included, goes out as GET and its body is not sent.
INSTANTIATE_TEST_SUITE_P(
    Methods, Verbs,
    testing::Values(
        VerbCase{"POST", "a=1", "POST /p HTTP/1.1\r\n" + kForm + "Content-Length: 3\r\n", "a=1"},
        VerbCase{"post", "a=1", "POST /p HTTP/1.1\r\n" + kForm + "Content-Length: 3\r\n", "a=1"},
        // No body: neither form line, but the zero length HTTP/1.1 expects of a POST.
        VerbCase{"Post", "", "POST /p HTTP/1.1\r\nContent-Length: 0\r\n", ""},
        VerbCase{"GET", "a=1", "GET /p HTTP/1.1\r\n", ""},
        VerbCase{"PUT", "a=1", "GET /p HTTP/1.1\r\n", ""},
        VerbCase{"", "a=1", "GET /p HTTP/1.1\r\n", ""}));

TEST_F(Engine, ZeroByteEndsTheTextButNotTheBytes) {
    // The explicit length is needed, as a string built from the literal alone would stop at the
    // zero byte.
    answers_["/z"] = RawHttpServer::Answer(std::string("ab\0cd", 5));
    EXPECT_EQ(HttpRequest(base_ + "/z"), "ab");
    EXPECT_EQ(HttpRequestBytes(base_ + "/z"), std::string("ab\0cd", 5));
}

TEST_F(Engine, ErrorStatusGivesItsBody) {
    answers_["/gone"] = RawHttpServer::Answer("no such page", "404 Not Found");
    // The caller gets the body of an error page just like any other; the status shows only in the
    // response headers.
    EXPECT_EQ(HttpRequest(base_ + "/gone"), "no such page");
}

TEST_F(Engine, ResponseHeadersAreTheRawBlockWhenItFitsTheBuffer) {
    // The block with an X-Pad line of n characters is 1024 - 1 - 1000 + n bytes long, so 1000
    // makes it 1023 bytes: with its terminating zero it just fits 1024 bytes.
    const std::string fixed = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n";
    auto block_with_pad = [&](std::size_t length) {
        const std::string pad_line = "X-Pad: ";
        // Solves for the padding: the fixed lines take 55 bytes, the name 7 and the two line ends
        // 4, so a block of 100 bytes needs 34. The subtraction is unsigned, so a length below 66
        // would wrap round.
        const std::size_t n = length - fixed.size() - pad_line.size() - 4;
        return fixed + pad_line + std::string(n, 'p') + "\r\n\r\n";
    };
    for (const std::size_t length : {100u, 1023u, 1024u, 3000u}) {
        const std::string block = block_with_pad(length);
        ASSERT_EQ(block.size(), length);
        answers_["/h"] = block + "body";
        Text headers = "old";
        EXPECT_EQ(HttpRequest(base_ + "/h", {.response_headers = &headers}), "body") << length;
        // A block too long for the buffer is not cut short: the output is emptied, the old text
        // included, while the body still arrives.
        EXPECT_EQ(headers, length < 1024 ? block : "") << length;
    }
}

TEST_F(Engine, ChunkedBodyIsJoinedAndItsTrailerIsNoHeader) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Two chunks of 3 and 2 bytes, then the zero chunk, then the trailer line. The header output
    // must end where the body begins, so the trailer may not show up in it.
    answers_["/c"] = head + "3\r\nabc\r\n2\r\nde\r\n0\r\nX-Trailer: 1\r\n\r\n";
    Text headers;
    EXPECT_EQ(HttpRequest(base_ + "/c", {.response_headers = &headers}), "abcde");
    EXPECT_EQ(headers, head);
}

TEST_F(Engine, RedirectGivesTheFinalAnswerAndDropsThePostBody) {
    answers_["/old"] = RawHttpServer::Answer("moved", "302 Found", "Location: /new\r\n");
    answers_["/new"] = RawHttpServer::Answer("new page", "200 OK", "X-Final: 1\r\n");
    Text headers;
    EXPECT_EQ(HttpRequest(base_ + "/old",
                          {.method = "POST", .body = "a=1", .response_headers = &headers}),
              "new page");
    // Only the final answer's headers are handed out; nothing of the 302 block remains.
    EXPECT_EQ(headers,
              "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\nX-Final: 1\r\n\r\n");
    const auto requests = server_.requests();
    // Asserted, because the checks below index the second request.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].starts_with("GET /new HTTP/1.1\r\n"));
    // A length without a body would leave the server waiting for bytes that never come.
    EXPECT_EQ(requests[1].find("Content-Length"), std::string::npos);
    EXPECT_TRUE(requests[1].ends_with("\r\n\r\n"));
}

TEST_F(Engine, CookieSetByOneAnswerGoesWithTheNextRequestFromAnotherThread) {
    answers_["/login"] = RawHttpServer::Answer("in", "200 OK", "Set-Cookie: sid=abc; Path=/\r\n");
    EXPECT_EQ(HttpRequest(base_ + "/login"), "in");
    // The store must not belong to one thread. The join ensures the request is over before the
    // server's record is read.
    std::thread([&] { EXPECT_EQ(HttpRequest(base_ + "/history"), "ok"); }).join();
    EXPECT_NE(server_.last_request().find("\r\nCookie: sid=abc\r\n"), std::string::npos)
        << server_.last_request();
}

TEST_F(Engine, CookieStoreListsAddsAndForgets) {
    // The store takes both forms: a tab-separated line as in a Netscape cookie file, and a
    // Set-Cookie header line.
    cookies::Add("127.0.0.1\tFALSE\t/\tFALSE\t0\tk1\tv1");
    cookies::Add("Set-Cookie: k2=v2; domain=127.0.0.1; path=/");
    const auto all = cookies::All();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(all[0].find("\tk1\tv1"), std::string::npos) << all[0];
    EXPECT_NE(all[1].find("\tk2\tv2"), std::string::npos) << all[1];
    EXPECT_EQ(HttpRequest(base_ + "/a"), "ok");
    EXPECT_NE(server_.last_request().find("\r\nCookie: "), std::string::npos);
    // Each cookie is looked for by itself, so their order within the Cookie line is left open.
    EXPECT_NE(server_.last_request().find("k1=v1"), std::string::npos);
    EXPECT_NE(server_.last_request().find("k2=v2"), std::string::npos);

    cookies::Clear();
    EXPECT_TRUE(cookies::All().empty());
    EXPECT_EQ(HttpRequest(base_ + "/a"), "ok");
    EXPECT_EQ(server_.last_request().find("Cookie:"), std::string::npos);
}

TEST_F(Engine, ProxyGetsTheWholeAddress) {
    // Names under .invalid never resolve, so an "ok" can only have come by way of the proxy.
    EXPECT_EQ(HttpRequest("http://far.invalid:8/x", {.proxy = host_}), "ok");
    EXPECT_TRUE(server_.last_request().starts_with(
        "GET http://far.invalid:8/x HTTP/1.1\r\nHost: far.invalid:8\r\n"))
        << server_.last_request();
}

TEST_F(Engine, RefusedConnectionGivesNothingAndLeavesTheHeaderOutput) {
    Text headers = "old";
    const std::string address = "http://127.0.0.1:" + std::to_string(testkit::UnusedPort()) + "/";
    EXPECT_EQ(HttpRequestBytes(address, {.response_headers = &headers}), "");
    // Where no connection came about, the caller's text stays. A server that accepts and then
    // fails leaves it empty instead, as the timeout tests show.
    EXPECT_EQ(headers, "old");
}

TEST_F(Engine, BodyAboveTheBoundGivesNothing) {
    // 128 MiB, that is 134,217,728 bytes. Both answers go one byte beyond it, and the announced
    // one sends a single byte of its body, so the announced length alone has to be enough to
    // refuse it.
    constexpr std::size_t kBound = std::size_t{128} << 20;
    // Announced up front, and sent without a length until the connection closes.
    answers_["/announced"] =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBound + 1) + "\r\n\r\n" + "x";
    answers_["/streamed"] =
        "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(kBound + 1, 'x');
    EXPECT_EQ(HttpRequestBytes(base_ + "/announced"), "");
    EXPECT_EQ(HttpRequestBytes(base_ + "/streamed"), "");
}

enum class Framing { kAnnounced, kUntilClose, kChunked };

// The name also becomes part of the test's name, so it may hold only letters and digits.
struct BoundCase {
    const char* name;
    Framing framing;
    std::size_t size;
    std::size_t bound;
    bool arrives;
};

void PrintTo(const BoundCase& c, std::ostream* os) {
    *os << c.name;
}

// Wraps the same body in one of three ways of marking its end: a length, the closing of the
// connection, or chunks.
std::string Framed(Framing framing, const std::string& body) {
    switch (framing) {
        case Framing::kAnnounced:
            return RawHttpServer::Answer(body);
        case Framing::kUntilClose:
            return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
        case Framing::kChunked: {
            std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
            // 3,000,007 bytes make 75 full chunks and one of 7 bytes; an empty body makes none and
            // leaves just the closing zero chunk.
            for (std::size_t at = 0; at < body.size(); at += 40000) {
                const auto piece = body.substr(at, 40000);
                char size[32];
                // Chunk sizes are hexadecimal: 40000 is sent as 9c40.
                std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                out += size + piece + "\r\n";
            }
            return out + "0\r\n\r\n";
        }
    }
    return {};
}

class CallersBound : public Engine, public testing::WithParamInterface<BoundCase> {};

// The body in full up to the caller's bound, and nothing one byte beyond it, however it is framed.
TEST_P(CallersBound, KeepsTheWholeBodyUpToTheBoundOnly) {
    const auto& c = GetParam();
    const std::string body = Pattern(c.size);
    answers_["/b"] = Framed(c.framing, body);
    // The pattern starts with a zero byte, so the text variant HttpRequest would return nothing
    // here even for a body that arrived.
    const Bytes got = HttpRequestBytes(base_ + "/b", {.max_body = c.bound});
    // Sizes first: a failed comparison of whole bodies would print megabytes.
    ASSERT_EQ(got.size(), c.arrives ? body.size() : 0);
    EXPECT_TRUE(got == (c.arrives ? body : ""));
}

INSTANTIATE_TEST_SUITE_P(
    Framings, CallersBound,
    testing::Values(BoundCase{"AnnouncedAtBound", Framing::kAnnounced, 1000, 1000, true},
                    BoundCase{"AnnouncedAbove", Framing::kAnnounced, 1001, 1000, false},
                    BoundCase{"UntilCloseAtBound", Framing::kUntilClose, 1000, 1000, true},
                    BoundCase{"UntilCloseAbove", Framing::kUntilClose, 1001, 1000, false},
                    BoundCase{"ChunkedAtBound", Framing::kChunked, 1000, 1000, true},
                    BoundCase{"ChunkedAbove", Framing::kChunked, 1001, 1000, false},
                    // Long enough to be gathered in several pieces that must join in order.
                    BoundCase{"UntilCloseInPieces", Framing::kUntilClose, 100'000, 1000'000, true},
                    BoundCase{"UntilCloseLong", Framing::kUntilClose, 3'000'007, 3'000'007, true},
                    BoundCase{"ChunkedLong", Framing::kChunked, 3'000'007, 4'000'000, true},
                    BoundCase{"ChunkedLongAbove", Framing::kChunked, 3'000'007, 3'000'006, false},
                    // No bound to reserve up to: the body stays in pieces to the end.
                    BoundCase{"UntilCloseLongUnbounded", Framing::kUntilClose, 3'000'007,
                              std::numeric_limits<std::size_t>::max(), true},
                    BoundCase{"AnnouncedLong", Framing::kAnnounced, 3'000'007, 3'000'007, true}),
    [](const testing::TestParamInfo<BoundCase>& param) { return std::string(param.param.name); });

TEST_F(Engine, AnswerThatSetsCookiesMovesTheStoreVersion) {
    answers_["/login"] = RawHttpServer::Answer("in", "200 OK", "Set-Cookie: sid=abc; Path=/\r\n");
    const auto before = cookies::Version();
    EXPECT_EQ(HttpRequest(base_ + "/plain"), "ok");
    // An answer without cookies must leave the version alone; otherwise the rise checked further
    // down would prove nothing.
    EXPECT_EQ(cookies::Version(), before);
    EXPECT_EQ(HttpRequest(base_ + "/login"), "in");
    const auto after = cookies::Version();
    EXPECT_GT(after, before);
    // Whoever sees the new version finds the cookie already stored.
    const auto all = cookies::All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_NE(all[0].find("\tsid\tabc"), std::string::npos) << all[0];
}

TEST_F(Engine, FewInterimAnswersGiveTheRealOneButEndlessOnesFail) {
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    answers_["/few"] = interim + "HTTP/1.1 102 Processing\r\n\r\n" + RawHttpServer::Answer("late");
    std::string many;
    // 1000 interim answers of 25 bytes each put 25,000 bytes in front of the real one.
    for (int i = 0; i < 1000; ++i) many += interim;
    answers_["/many"] = many + RawHttpServer::Answer("late");
    Text headers = "old";
    EXPECT_EQ(HttpRequest(base_ + "/few", {.response_headers = &headers}), "late");
    // The interim blocks are left out: the output begins with the status line of the real answer.
    EXPECT_TRUE(headers.starts_with("HTTP/1.1 200 OK\r\n")) << headers;
    EXPECT_EQ(HttpRequest(base_ + "/many", {.response_headers = &headers}), "");
    EXPECT_EQ(headers, "");
}

TEST(EngineTimeLimits, HeaderLinesTricklingPastTheIdleLimitFail) {
    // Each line comes well within the idle limit, the whole block far beyond it.
    std::vector<std::string> pieces{"HTTP/1.1 200 OK\r\n"};
    // The last piece follows 101 gaps of 20 ms, so the block takes about 2 s, five times the 400
    // ms limit used below.
    for (int i = 0; i < 100; ++i) pieces.push_back("X-Line: " + std::to_string(i) + "\r\n");
    pieces.push_back("Content-Length: 4\r\n\r\nlate");
    TrickleServer direct(pieces, 20ms);
    // A second server is needed, since each TrickleServer answers one connection only.
    TrickleServer redirected(pieces, 20ms);
    // The request a redirect leads to has the same limit as the first.
    RawHttpServer mover([&](const std::string&) {
        return RawHttpServer::Answer("", "302 Found", "Location: " + redirected.base() + "/\r\n");
    });
    for (const auto& address : {direct.base() + "/", mover.base() + "/"}) {
        // Set anew for each address, so an empty output shows that this very request cleared it.
        Text headers = "old";
        EXPECT_EQ(HttpRequest(address, {.response_headers = &headers, .idle_limit = 400ms}), "")
            << address;
        EXPECT_EQ(headers, "") << address;
    }
}

TEST(EngineTimeLimits, TimeSpentInThePumpIsNoSilenceOfTheServer) {
    // A handler inside the pump makes a request of its own that takes longer than the idle limit;
    // the outer server thinks a little longer still, well within the limit once reading resumes.
    std::atomic<bool> inner_done{false};
    RawHttpServer outer([&](const std::string&) {
        testkit::WaitUntil([&] { return inner_done.load(); });
        // Comes on top of the nested request: 100 ms of real silence, well below the 300 ms
        // allowed.
        std::this_thread::sleep_for(100ms);
        return RawHttpServer::Answer("outer");
    });
    std::vector<std::string> pieces{"HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\n"};
    // Thirty gaps of 25 ms make the nested request last about 750 ms, more than twice the outer
    // idle limit.
    for (int i = 0; i < 30; ++i) pieces.emplace_back("i");
    TrickleServer inner_server(pieces, 25ms);
    Text inner;
    bool busy = false;
    // The nested request pumps as well, so busy keeps the handler from entering itself, and a
    // filled inner keeps it from sending a second request.
    SetThreadPump([&] {
        // Once the outer request is out, so its idle clock runs.
        if (busy || !inner.empty() || outer.requests().empty()) return;
        busy = true;
        inner = HttpRequest(inner_server.base() + "/", {.idle_limit = 300ms});
        busy = false;
        inner_done = true;
    });
    EXPECT_EQ(HttpRequest(outer.base() + "/", {.idle_limit = 300ms}), "outer");
    // This test has no Engine fixture to remove the pump for it, and the pump refers to variables
    // that end with this scope.
    SetThreadPump({});
    EXPECT_EQ(inner, std::string(30, 'i'));
}

TEST(EngineTimeLimits, BodyTricklingPastTheIdleLimitArrives) {
    // Only a silence between two reads ends the body, however long it takes as a whole.
    std::vector<std::string> pieces{"HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n"};
    // The last byte comes after 40 gaps of 25 ms, about 1 s in all and twice the idle limit,
    // though no single silence gets near it.
    for (int i = 0; i < 40; ++i) pieces.emplace_back("b");
    TrickleServer server(pieces, 25ms);
    EXPECT_EQ(HttpRequest(server.base() + "/", {.idle_limit = 500ms}), std::string(40, 'b'));
}

TEST_F(Engine, PumpRunsWhileTheServerIsSilentAndMayRequestItself) {
    std::atomic<int> pumped{0};
    std::atomic<bool> inner_done{false};
    // Both requests go to this one server, so it has to answer /inner while its handler for /outer
    // is still waiting.
    RawHttpServer slow([&](const std::string& request) -> std::optional<std::string> {
        if (Target(request) == "/inner") return RawHttpServer::Answer("inner");
        // Answer only once the client has pumped several times and finished a nested request.
        for (int i = 0; i < 1000 && !(inner_done && pumped >= 3); ++i) {
            // At most 1000 rounds of 10 ms: if the pump never runs, the answer comes after about
            // 10 s and the checks below fail, instead of the test hanging.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return RawHttpServer::Answer("outer");
    });
    Text inner;
    bool busy = false;
    SetThreadPump([&] {
        if (busy) return;  // the nested request pumps too; count the outer one only
        ++pumped;
        // One nested request is enough; later calls just add to the count.
        if (!inner.empty()) return;
        busy = true;
        inner = HttpRequest(slow.base() + "/inner");
        inner_done = true;
        busy = false;
    });
    EXPECT_EQ(HttpRequest(slow.base() + "/outer"), "outer");
    EXPECT_EQ(inner, "inner");
    // Not redundant with the answer above, which also arrives when the handler's wait runs out.
    EXPECT_GE(pumped.load(), 3);
}

TEST_F(Engine, SilentServerTimesOutAndClearsTheHeaderOutput) {
    RawHttpServer silent([](const std::string&) { return std::nullopt; });
    Text headers = "old";
    EXPECT_EQ(HttpRequest(silent.base() + "/", {.response_headers = &headers, .idle_limit = 200ms}),
              "");
    // The server accepted the request and then said nothing, so the old text is cleared, unlike
    // after a refused connection.
    EXPECT_EQ(headers, "");
}

}  // namespace
}  // namespace xl
