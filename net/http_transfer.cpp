#include "net/http_transfer.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>

#include "net/curl_shared.h"
#include "net/header_block.h"

namespace xl::net {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
constexpr long kConnectTimeoutMs = 18000;
// Sending and receiving fail after this long without a byte moving either way.
constexpr auto kIdleLimit = std::chrono::milliseconds(18000);
// How often the window's pump runs while waiting; without a pump only the idle check needs a wake.
constexpr int kPumpIntervalMs = 50;
constexpr int kIdleCheckMs = 1000;
constexpr long kMaxRedirects = 10;

struct Progress {
    CURL* easy = nullptr;
    Bytes body;
    bool too_large = false;
    std::string headers;
    bool headers_done = false;
    bool headers_overflow = false;
    bool connected = false;
    curl_off_t uploaded = 0;
    Clock::time_point last_activity = Clock::now();
};

void ReserveForLength(Progress& p) {
    curl_off_t length = -1;
    curl_easy_getinfo(p.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0 && static_cast<std::size_t>(length) <= kMaxBodyBytes) {
        p.body.reserve(static_cast<std::size_t>(length));
    }
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& p = *static_cast<Progress*>(user);
    const size_t n = size * count;
    p.last_activity = Clock::now();
    if (p.body.size() + n > kMaxBodyBytes) {
        p.too_large = true;
        return 0;  // anything short of n aborts the transfer
    }
    if (p.body.empty()) ReserveForLength(p);
    p.body.append(data, n);
    return n;
}

// Keeps the header block of the latest answer only: redirects and interim answers start anew.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& p = *static_cast<Progress*>(user);
    const size_t n = size * count;
    p.last_activity = Clock::now();
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        p.headers.clear();
        p.headers_done = p.headers_overflow = false;
    }
    // Trailers of a chunked body come later through the same callback; the block has ended.
    if (p.headers_done) return n;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (!p.headers_overflow) {
        p.headers.append(line).append("\r\n");
        if (p.headers.size() >= kHeaderBufferBytes) {
            p.headers_overflow = true;
            p.headers.clear();
        }
    }
    if (line.empty()) p.headers_done = true;
    return n;
}

// Called once a connection stands, just before the request goes out.
int OnConnected(void* user, char*, char*, int, int) {
    auto& p = *static_cast<Progress*>(user);
    p.connected = true;
    p.last_activity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

void NoteUpload(Progress& p) {
    curl_off_t uploaded = 0;
    curl_easy_getinfo(p.easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    if (uploaded != p.uploaded) {
        p.uploaded = uploaded;
        p.last_activity = Clock::now();
    }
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
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &p);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &p);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &p);
    if (request.post) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    }
}

bool IdleTooLong(const Progress& p) {
    return p.connected && Clock::now() - p.last_activity > kIdleLimit;
}

// Runs the transfer to its end; true when curl finished it without error.
bool Drive(CURL* easy, Progress& p, const PumpHook& pump) {
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                                curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return false;
    int running = 1;
    bool idle = false;
    while (curl_multi_perform(multi.get(), &running) == CURLM_OK && running) {
        NoteUpload(p);
        if ((idle = IdleTooLong(p))) break;
        if (pump) pump();
        curl_multi_poll(multi.get(), nullptr, 0, pump ? kPumpIntervalMs : kIdleCheckMs, nullptr);
    }
    int left = 0;
    bool ok = false;
    while (const CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
        if (msg->msg == CURLMSG_DONE) ok = msg->data.result == CURLE_OK;
    }
    curl_multi_remove_handle(multi.get(), easy);
    return ok && !idle && !running;
}

}  // namespace

TransferResult RunTransfer(const TransferRequest& request, const PumpHook& pump) {
    SharedHandle();  // curl is initialised before the first handle
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) return {};
    Progress p;
    p.easy = easy.get();
    const auto headers = CurlHeaders(request.header_lines);
    SetOptions(easy.get(), request, headers.get(), p);
    const bool ok = Drive(easy.get(), p, pump);

    TransferResult result;
    result.connected = p.connected;
    result.complete = ok && !p.too_large;
    if (result.complete) result.body = std::move(p.body);
    if (p.headers_done && !p.headers_overflow) result.headers = std::move(p.headers);
    return result;
}

}  // namespace xl::net
