// The engine against real loopback servers that record the exact bytes of every request.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <thread>

#include "net/cookie_store.h"
#include "net/http_request.h"
#include "testkit/raw_http_server.h"

namespace xl {
namespace {

using testkit::RawHttpServer;

// The fixed request lines, each with its own CRLF, are joined into expected requests that are
// compared byte for byte, so a changed space or order fails the tests. Host comes before them and
// the Referer line sits between the accept and language lines.
const std::string kAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n";
const std::string kAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
const std::string kLanguage = "Accept-Language: zh-cn\r\n";
const std::string kForm = "Content-Type: application/x-www-form-urlencoded\r\n";

// The text between the first two spaces: "GET /a HTTP/1.1" gives from = 4 and "/a". A text without
// a space comes back whole, since npos + 1 wraps to 0.
std::string Target(const std::string& request) {
    const auto from = request.find(' ') + 1;
    return request.substr(from, request.find(' ', from) - from);
}

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty: it would match at every position and the loop
// would not end.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (auto at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// A server that answers each path with a fixed answer, "ok" for any other.
class Engine : public testing::Test {
  protected:
    // Cookies outlive a single request, and one left by an earlier test would add a Cookie line to
    // the requests compared in full.
    void SetUp() override { cookies::Clear(); }
    // A pump may hold references to locals of the test that set it, so it must not outlast that
    // test.
    void TearDown() override { SetThreadPump({}); }

    // Declared before the server so that it outlives it: the handler reads this map. No lock
    // guards it, so tests fill it before they send the request.
    std::map<std::string, std::string> answers_;
    // The lookup uses the exact target, query included, and a stored answer goes out as it stands,
    // status line and headers too.
    RawHttpServer server_{[this](const std::string& request) -> std::optional<std::string> {
        const auto it = answers_.find(Target(request));
        return it == answers_.end() ? RawHttpServer::Answer("ok") : it->second;
    }};
    // Both strings are built from the running server, so they must stay declared after it.
    std::string host_ = "127.0.0.1:" + std::to_string(server_.port());
    std::string base_ = server_.base();
};

// The cases are built before any server exists, so its port is not known yet; the placeholder is
// filled in when the test runs.
struct FormCase {
    std::string address;  // {hp} stands for 127.0.0.1:<port>
    std::string request_line;
    std::string host;  // {hp} as above
};

std::string Printable(std::string_view text) {
    std::string out;
    for (const char c : text) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FormCase; otherwise the raw bytes of the object are printed.
void PrintTo(const FormCase& c, std::ostream* os) {
    *os << Printable(c.address);
}

class AddressForms : public Engine, public testing::WithParamInterface<FormCase> {};

TEST_P(AddressForms, SendExactGetRequest) {
    // This filled-in address is also the expected Referer: it goes out as the caller gave it, with
    // no scheme added and no escaping, even where the request line is escaped.
    const auto address = Replace(GetParam().address, "{hp}", host_);
    EXPECT_EQ(HttpRequest(address), "ok");
    EXPECT_EQ(server_.last_request(),
              GetParam().request_line + "\r\nHost: " + Replace(GetParam().host, "{hp}", host_) +
                  "\r\n" + kAgent + kAccept + "Referer: " + address + "\r\n" + kLanguage + "\r\n");
}

// An address may lack its scheme or its path. Without a path the target is "/", and a query that
// directly follows the host is dropped. Spaces and bytes above 0x7F are percent-encoded one byte
// at a time, so B0 A1 becomes %B0%A1.
INSTANTIATE_TEST_SUITE_P(
    Requests, AddressForms,
    testing::Values(FormCase{"http://{hp}/a/b?c=1", "GET /a/b?c=1 HTTP/1.1", "{hp}"},
                    FormCase{"{hp}/a/b?c=1", "GET /a/b?c=1 HTTP/1.1", "{hp}"},
                    FormCase{"http://{hp}", "GET / HTTP/1.1", "{hp}"},
                    FormCase{"http://{hp}?q=1", "GET / HTTP/1.1", "{hp}"},
                    FormCase{"http://{hp}/a b/\xb0\xa1", "GET /a%20b/%B0%A1 HTTP/1.1", "{hp}"}));

TEST_F(Engine, SchemeAndHostInCapitalsConnectToTheLowerCaseHost) {
    const std::string port = std::to_string(server_.port());
    // Only the Host line turns to lower case; the path keeps its capital X and the Referer keeps
    // the whole address as typed.
    const std::string address = "HTTP://LocalHost:" + port + "/X";
    EXPECT_EQ(HttpRequest(address), "ok");
    EXPECT_EQ(server_.last_request(), "GET /X HTTP/1.1\r\nHost: localhost:" + port + "\r\n" +
                                          kAgent + kAccept + "Referer: " + address + "\r\n" +
                                          kLanguage + "\r\n");
}

TEST_F(Engine, CallersAcceptInAnyCaseReplacesTheDefault) {
    const std::string address = base_ + "/a";
    // The extra lines go out together, in their order and spelling, in the place where the default
    // accept line would stand, before the Referer.
    HttpRequest(address, {.extra_headers = "X-One: 1\r\naccept: text/html\r\n"});
    EXPECT_EQ(server_.last_request(), "GET /a HTTP/1.1\r\nHost: " + host_ + "\r\n" + kAgent +
                                          "X-One: 1\r\naccept: text/html\r\nReferer: " + address +
                                          "\r\n" + kLanguage + "\r\n");
}

// One method and body as the caller passes them, with the request they must produce.
struct VerbCase {
    std::string method;
    std::string body;
    std::string head;  // request line and what follows the common headers
    std::string sent_body;
};

void PrintTo(const VerbCase& c, std::ostream* os) {
    *os << Printable(c.method + "_" + c.body);
}

class Verbs : public Engine, public testing::WithParamInterface<VerbCase> {};

TEST_P(Verbs, SendExactRequest) {
    const std::string address = base_ + "/p";
    HttpRequest(address, {.method = GetParam().method, .body = GetParam().body});
    const auto& c = GetParam();
    // Splits the head behind its first CRLF to fit the common headers in between. "POST /p
    // HTTP/1.1" has 16 characters, so at is 18; for a bare GET line at equals the size and the
    // second part is empty.
    const auto at = c.head.find("\r\n") + 2;
    EXPECT_EQ(server_.last_request(), c.head.substr(0, at) + "Host: " + host_ + "\r\n" + kAgent +
                                          kAccept + "Referer: " + address + "\r\n" + kLanguage +
                                          c.head.substr(at) + "\r\n" + c.sent_body);
}

// The method is matched in any case and sent in capitals. Whatever is not POST, PUT and the empty
// method included, goes out as a GET and its body is dropped.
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
    // The explicit length 5 keeps the zero byte and what follows; the literal alone would end at
    // "ab".
    answers_["/z"] = RawHttpServer::Answer(std::string("ab\0cd", 5));
    EXPECT_EQ(HttpRequest(base_ + "/z"), "ab");
    EXPECT_EQ(HttpRequestBytes(base_ + "/z"), std::string("ab\0cd", 5));
}

TEST_F(Engine, ErrorStatusGivesItsBody) {
    // An error status is not a failed request: the caller gets the page the server sent with it.
    answers_["/gone"] = RawHttpServer::Answer("no such page", "404 Not Found");
    EXPECT_EQ(HttpRequest(base_ + "/gone"), "no such page");
}

TEST_F(Engine, ResponseHeadersAreTheRawBlockWhenItFitsTheBuffer) {
    // The block with an X-Pad line of n characters is 1024 - 1 - 1000 + n bytes long, so 1000
    // makes it 1023 bytes: with its terminating zero it just fits 1024 bytes.
    const std::string fixed = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n";
    // The fixed lines take 55 bytes, the pad name 7 and the two closing line ends 4, so length 100
    // needs 34 pad characters. A length below 66 would wrap around.
    auto block_with_pad = [&](std::size_t length) {
        const std::string pad_line = "X-Pad: ";
        const std::size_t n = length - fixed.size() - pad_line.size() - 4;
        return fixed + pad_line + std::string(n, 'p') + "\r\n\r\n";
    };
    for (const std::size_t length : {100u, 1023u, 1024u, 3000u}) {
        const std::string block = block_with_pad(length);
        ASSERT_EQ(block.size(), length);
        answers_["/h"] = block + "body";
        Text headers = "old";
        EXPECT_EQ(HttpRequest(base_ + "/h", {.response_headers = &headers}), "body") << length;
        // From 1024 bytes on the output is emptied rather than cut short or left at "old", while
        // the body still arrives whole.
        EXPECT_EQ(headers, length < 1024 ? block : "") << length;
    }
}

TEST_F(Engine, ChunkedBodyIsJoinedAndItsTrailerIsNoHeader) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Chunks of 3 and 2 bytes, then the zero chunk that ends the body. The trailer comes after it
    // and must not reach the header output.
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
    // Only the last answer's block is kept, nothing of the 302. The length 8 is that of "new
    // page".
    EXPECT_EQ(headers,
              "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\nX-Final: 1\r\n\r\n");
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].starts_with("GET /new HTTP/1.1\r\n"));
    // A length without a body would leave the server waiting for bytes that never come.
    EXPECT_EQ(requests[1].find("Content-Length"), std::string::npos);
    EXPECT_TRUE(requests[1].ends_with("\r\n\r\n"));
}

TEST_F(Engine, CookieSetByOneAnswerGoesWithTheNextRequestFromAnotherThread) {
    answers_["/login"] = RawHttpServer::Answer("in", "200 OK", "Set-Cookie: sid=abc; Path=/\r\n");
    EXPECT_EQ(HttpRequest(base_ + "/login"), "in");
    // A fresh thread shows that the cookies are not kept per thread; the join makes sure its
    // request is over before the server's record is read.
    std::thread([&] { HttpRequest(base_ + "/history"); }).join();
    EXPECT_NE(server_.last_request().find("\r\nCookie: sid=abc\r\n"), std::string::npos)
        << server_.last_request();
}

TEST_F(Engine, CookieStoreListsAddsAndForgets) {
    // Both accepted forms: first the tab-separated line of a Netscape cookie file, where expiry 0
    // marks a session cookie, then a Set-Cookie header line.
    cookies::Add("127.0.0.1\tFALSE\t/\tFALSE\t0\tk1\tv1");
    cookies::Add("Set-Cookie: k2=v2; domain=127.0.0.1; path=/");
    const auto all = cookies::All();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(all[0].find("\tk1\tv1"), std::string::npos) << all[0];
    EXPECT_NE(all[1].find("\tk2\tv2"), std::string::npos) << all[1];
    HttpRequest(base_ + "/a");
    EXPECT_NE(server_.last_request().find("\r\nCookie: "), std::string::npos);
    // The pairs are looked for separately, so their order within the Cookie line is left open.
    EXPECT_NE(server_.last_request().find("k1=v1"), std::string::npos);
    EXPECT_NE(server_.last_request().find("k2=v2"), std::string::npos);

    cookies::Clear();
    EXPECT_TRUE(cookies::All().empty());
    HttpRequest(base_ + "/a");
    EXPECT_EQ(server_.last_request().find("Cookie:"), std::string::npos);
}

TEST_F(Engine, ProxyGetsTheWholeAddress) {
    // Names under .invalid never resolve, so the "ok" can only have come through the proxy.
    EXPECT_EQ(HttpRequest("http://far.invalid:8/x", {.proxy = host_}), "ok");
    EXPECT_TRUE(server_.last_request().starts_with(
        "GET http://far.invalid:8/x HTTP/1.1\r\nHost: far.invalid:8\r\n"))
        << server_.last_request();
}

TEST_F(Engine, RefusedConnectionGivesNothingAndLeavesTheHeaderOutput) {
    Text headers = "old";
    const std::string address = "http://127.0.0.1:" + std::to_string(testkit::UnusedPort()) + "/";
    EXPECT_EQ(HttpRequestBytes(address, {.response_headers = &headers}), "");
    // Without a connection the output keeps its old value, unlike the timeout in the last test,
    // which empties it.
    EXPECT_EQ(headers, "old");
}

TEST_F(Engine, BodyAboveTheBoundGivesNothing) {
    // 128 MiB, or 134,217,728 bytes; both answers go over it by a single byte.
    constexpr std::size_t kBound = std::size_t{128} << 20;
    // Announced up front, and sent without a length until the connection closes.
    answers_["/announced"] =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBound + 1) + "\r\n\r\n" + "x";
    // With no length given, the excess shows only as the bytes arrive, so this answer really
    // carries them all.
    answers_["/streamed"] =
        "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(kBound + 1, 'x');
    EXPECT_EQ(HttpRequestBytes(base_ + "/announced"), "");
    EXPECT_EQ(HttpRequestBytes(base_ + "/streamed"), "");
}

TEST_F(Engine, PumpRunsWhileTheServerIsSilentAndMayRequestItself) {
    // Atomic because the server's handler reads them while the client's pump writes them; inner
    // and busy are not touched by the handler.
    std::atomic<int> pumped{0};
    std::atomic<bool> inner_done{false};
    RawHttpServer slow([&](const std::string& request) -> std::optional<std::string> {
        // Answered while the handler for /outer is still waiting, so the server must serve both
        // connections at once.
        if (Target(request) == "/inner") return RawHttpServer::Answer("inner");
        // Answer only once the client has pumped several times and finished a nested request.
        for (int i = 0; i < 1000 && !(inner_done && pumped >= 3); ++i) {
            // At most 1000 waits of 10 ms, about ten seconds; after that the answer goes out
            // anyway, so a missing pump fails the checks below instead of hanging the test.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return RawHttpServer::Answer("outer");
    });
    Text inner;
    bool busy = false;
    SetThreadPump([&] {
        if (busy) return;  // the nested request pumps too; count the outer one only
        ++pumped;
        // The nested request is made once; later calls only add to the count.
        if (!inner.empty()) return;
        // Set before the nested request, whose own pumping would otherwise start yet another one
        // inside it.
        busy = true;
        inner = HttpRequest(slow.base() + "/inner");
        inner_done = true;
        busy = false;
    });
    EXPECT_EQ(HttpRequest(slow.base() + "/outer"), "outer");
    EXPECT_EQ(inner, "inner");
    EXPECT_GE(pumped.load(), 3);
}

TEST_F(Engine, SilentServerTimesOutAndClearsTheHeaderOutput) {
    // No value means the request is read but never answered, so only the client's own timeout can
    // end the call.
    RawHttpServer silent([](const std::string&) { return std::nullopt; });
    Text headers = "old";
    EXPECT_EQ(HttpRequest(silent.base() + "/", {.response_headers = &headers}), "");
    EXPECT_EQ(headers, "");
}

}  // namespace
}  // namespace xl
