#include "net/http_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "net/body_buffer.h"
#include "net/cookie_store.h"
#include "net/curl_shared.h"
#include "net/header_block.h"
#include "platform/text_util.h"

namespace xl::net {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
// How often the window's pump runs while waiting; without a pump only the time limits need a
// wake, a few times within the idle limit.
constexpr milliseconds kPumpInterval{50};
constexpr milliseconds kLimitCheckInterval{1000};
constexpr long kMaxRedirects = 10;
// Interim (1xx) answers a request may get before its real one; a server that keeps sending them
// would otherwise hold the request forever.
constexpr int kMaxInterimAnswers = 4;
// Large reads: a big body arrives in a few dozen reads instead of thousands of 16 KiB ones.
constexpr long kReceiveBuffer = 2048L << 10;

struct Progress {
    explicit Progress(const TransferRequest& request)
        : body(request.max_body), idle_limit(request.idle_limit) {}

    CURL* easy = nullptr;
    BodyBuffer body;
    milliseconds idle_limit;
    bool too_large = false;
    bool connected = false;
    curl_off_t uploaded = 0;
    Clock::time_point last_activity = Clock::now();
    // The request that is out, until the end of its real answer's header block.
    bool awaiting_answer = false;
    Clock::time_point answer_wait_from{};
    int interim_answers = 0;
    // The header block being read.
    std::string headers;
    bool headers_done = false;
    bool headers_overflow = false;
    bool interim = false;
    bool sets_cookie = false;
};

std::size_t AnnouncedLength(CURL* easy) {
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& p = *static_cast<Progress*>(user);
    const size_t n = size * count;
    p.last_activity = Clock::now();
    if (p.body.size() == 0) p.body.Expect(AnnouncedLength(p.easy));
    if (!p.body.Append({data, n})) {
        p.too_large = true;
        return 0;  // anything short of n aborts the transfer
    }
    return n;
}

// "HTTP/1.1 100 Continue" and the like: the real answer is still to come.
bool IsInterimStatus(std::string_view status_line) {
    const auto blank = status_line.find(' ');
    return blank != std::string_view::npos && blank + 1 < status_line.size() &&
           status_line[blank + 1] == '1';
}

// False when the answer must be refused: one interim answer too many.
bool StartHeaderBlock(Progress& p, std::string_view status_line) {
    p.headers.clear();
    p.headers_done = p.headers_overflow = p.sets_cookie = false;
    p.interim = IsInterimStatus(status_line);
    return !p.interim || ++p.interim_answers <= kMaxInterimAnswers;
}

void EndHeaderBlock(Progress& p) {
    p.headers_done = true;
    // Lets the browser side pick up what this answer set before it loads its next page.
    if (p.sets_cookie) cookies::NoteChanged();
    if (!p.interim) p.awaiting_answer = false;
}

// Keeps the header block of the latest answer only: redirects and interim answers start anew.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& p = *static_cast<Progress*>(user);
    const size_t n = size * count;
    p.last_activity = Clock::now();
    std::string_view line(data, n);
    if (line.starts_with("HTTP/") && !StartHeaderBlock(p, line)) return 0;
    // Trailers of a chunked body come later through the same callback; the block has ended.
    if (p.headers_done) return n;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (StartsWithNoCase(line, "Set-Cookie:")) p.sets_cookie = true;
    if (!p.headers_overflow) {
        p.headers.append(line).append("\r\n");
        if (p.headers.size() >= kHeaderBufferBytes) {
            p.headers_overflow = true;
            p.headers.clear();
        }
    }
    if (line.empty()) EndHeaderBlock(p);
    return n;
}

// Called once a connection stands, just before each request (a redirect's too) goes out.
int OnConnected(void* user, char*, char*, int, int) {
    auto& p = *static_cast<Progress*>(user);
    p.connected = true;
    p.last_activity = p.answer_wait_from = Clock::now();
    p.awaiting_answer = true;
    p.interim_answers = 0;
    return CURL_PREREQFUNC_OK;
}

void NoteUpload(Progress& p) {
    curl_off_t uploaded = 0;
    curl_easy_getinfo(p.easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    if (uploaded != p.uploaded) {
        p.uploaded = uploaded;
        p.last_activity = Clock::now();
        // The wait for the answer starts once the request has gone out.
        if (p.awaiting_answer) p.answer_wait_from = p.last_activity;
    }
}

// A silence longer than the idle limit, or a header block that trickles in for longer: a
// server sending a line now and then must not hold the request forever.
bool Stalled(const Progress& p) {
    const auto now = Clock::now();
    if (p.connected && now - p.last_activity > p.idle_limit) return true;
    return p.awaiting_answer && now - p.answer_wait_from > p.idle_limit;
}

using SlistPtr = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Our header lines, minus the Content-Length line that curl writes itself from the body size
// (and leaves out when a redirect turns the POST into a GET). The empty entries stop curl from
// adding headers of its own: its "Accept: */*", its form Content-Type, "Expect: 100-continue".
SlistPtr CurlHeaders(const std::vector<std::string>& lines) {
    curl_slist* list = nullptr;
    for (const auto& line : lines) {
        if (!HasHeaderName(line, "Content-Length")) list = curl_slist_append(list, line.c_str());
    }
    for (const char* suppressed : {"Accept:", "Content-Type:", "Expect:", "Proxy-Connection:"}) {
        list = curl_slist_append(list, suppressed);
    }
    return SlistPtr(list, curl_slist_free_all);
}

curl_off_t CurlSize(std::size_t size) {
    return static_cast<curl_off_t>(
        std::min<std::size_t>(size, std::numeric_limits<curl_off_t>::max()));
}

void SetLimits(CURL* easy, const TransferRequest& request) {
    // 0 would be curl's own default of five minutes.
    const auto connect_ms = std::max<long>(1, static_cast<long>(request.idle_limit.count()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
    // Refuses an announced length above the bound before any of the body comes; 0 would mean
    // no bound at all to curl, and OnBody refuses the first byte then.
    if (request.max_body > 0) {
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, CurlSize(request.max_body));
    }
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
}

void SetOptions(CURL* easy, const TransferRequest& request, curl_slist* headers, Progress& p) {
    curl_easy_setopt(easy, CURLOPT_SHARE, SharedHandle());
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kAgent);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // An empty proxy turns off the environment's proxy settings: configuration is ours alone.
    const std::string proxy = request.proxy.empty() ? "" : "http://" + request.proxy;
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    SetLimits(easy, request);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &p);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &p);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &p);
    if (request.post) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, CurlSize(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    }
}

// While the pump runs nothing is read, so that time is no silence of the server's: a handler
// inside it may take long (a nested request, a message box) without failing this request.
void RunPump(const PumpHook& pump, Progress& p) {
    const auto start = Clock::now();
    pump();
    const auto spent = Clock::now() - start;
    p.last_activity += spent;
    p.answer_wait_from += spent;
}

int WakeIntervalMs(const Progress& p, bool pumping) {
    const milliseconds check = std::clamp(p.idle_limit / 4, milliseconds(1), kLimitCheckInterval);
    return static_cast<int>((pumping ? std::min(check, kPumpInterval) : check).count());
}

// Runs the transfer to its end; true when curl finished it without error.
bool Drive(CURL* easy, Progress& p, const PumpHook& pump) {
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                                curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return false;
    const int wake_ms = WakeIntervalMs(p, static_cast<bool>(pump));
    int running = 1;
    bool stalled = false;
    while (curl_multi_perform(multi.get(), &running) == CURLM_OK && running) {
        NoteUpload(p);
        if ((stalled = Stalled(p))) break;
        if (pump) RunPump(pump, p);
        curl_multi_poll(multi.get(), nullptr, 0, wake_ms, nullptr);
    }
    int left = 0;
    bool ok = false;
    while (const CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
        if (msg->msg == CURLMSG_DONE) ok = msg->data.result == CURLE_OK;
    }
    curl_multi_remove_handle(multi.get(), easy);
    return ok && !stalled && !running;
}

}  // namespace

TransferResult RunTransfer(const TransferRequest& request, const PumpHook& pump) {
    SharedHandle();  // curl is initialised before the first handle
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) return {};
    Progress p(request);
    p.easy = easy.get();
    const auto headers = CurlHeaders(request.header_lines);
    SetOptions(easy.get(), request, headers.get(), p);
    const bool ok = Drive(easy.get(), p, pump);

    TransferResult result;
    result.connected = p.connected;
    result.complete = ok && !p.too_large;
    if (result.complete) result.body = p.body.Take();
    if (p.headers_done && !p.headers_overflow && !p.interim) result.headers = std::move(p.headers);
    return result;
}

}  // namespace xl::net
