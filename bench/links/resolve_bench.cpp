// ResolveBt on a 1000-file listing served from loopback: from the listing request to the filled
// selector, beside a peer that fills the same entries with plain libcurl, std::string::find,
// curl_easy_unescape and one iconv pass per name. FillSelector alone shows how much of that is
// parsing and decoding. The Memory case fills the selector from a listing of the largest size
// the listing request accepts, made of the smallest file objects the pattern matches, and reports
// the peak of heap bytes in use during the fill as a multiple of the listing's size.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <iconv.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <new>
#include <thread>

#include "links/bt_resolver.h"
#include "links/bt_selector.h"
#include "links/link_texts.h"
#include "links/main_controls.h"
#include "testkit/httplib_server.h"

// Heap bytes in use and their peak, for the memory case. Counting costs every case the same.
// The replaced operators pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long long> g_in_use{0};
std::atomic<long long> g_peak{0};

void* Counted(void* p) {
    if (!p) throw std::bad_alloc();
    const long long now = g_in_use.fetch_add(static_cast<long long>(malloc_usable_size(p)),
                                             std::memory_order_relaxed) +
                          static_cast<long long>(malloc_usable_size(p));
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return p;
}
void Uncounted(void* p) {
    if (!p) return;
    g_in_use.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) {
    return Counted(std::malloc(n ? n : 1));
}
void* operator new[](std::size_t n) {
    return Counted(std::malloc(n ? n : 1));
}
void operator delete(void* p) noexcept {
    Uncounted(p);
}
void operator delete[](void* p) noexcept {
    Uncounted(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Uncounted(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Uncounted(p);
}

namespace xl {
namespace {

const Text kHash = "0123456789ABCDEF0123456789ABCDEF01234567";

// Keeps what a real drop-down list keeps, without a window.
class ListControls : public MainControls {
  public:
    Text LinkText() const override { return {}; }
    void SetLinkText(const Text&) override {}
    void Navigate(const Text& address) override { last_address = address; }
    Text PinCaption() const override { return {}; }
    void SetAlwaysOnTop(bool) override {}
    void ClearSelector() override { entries.clear(); }
    void InsertSelectorEntry(int position, const Text& text, int value) override {
        entries.insert(entries.begin() + position, {text, value});
    }
    int SelectorCount() const override { return static_cast<int>(entries.size()); }
    void SetSelectorCurrent(int) override {}
    void SetSelectorEnabled(bool) override {}

    Text last_address;
    std::vector<std::pair<Text, int>> entries;
};

// The same with constant-time inserts at the top, for listings of very many objects.
class DequeControls : public ListControls {
  public:
    void ClearSelector() override { front.clear(); }
    void InsertSelectorEntry(int position, const Text& text, int value) override {
        front.insert(front.begin() + position, {text, value});
    }
    int SelectorCount() const override { return static_cast<int>(front.size()); }
    std::deque<std::pair<Text, int>> front;
};

// 1000 files with long, percent-encoded UTF-8 names, as the service sends them.
std::string BigListing() {
    std::string files;
    for (int i = 0; i < 1000; ++i) {
        if (i) files += ", ";
        files += R"({"index": )" + std::to_string(i) + R"(, "url_hash": "5D0E6C7B", "name": ")";
        for (int k = 0; k < 20; ++k) files += "%E7%AC%AC%E4%B8%80%E9%9B%86-";
        files += std::to_string(i) + R"(.mkv", "file_size": 1073741824})";
    }
    return R"({"ret": 0, "subfile_list": [)" + files + R"(], "record_num": 1000})";
}

class ListingServer {
  public:
    explicit ListingServer(const std::string& body) {
        http_.server().Get(".*", [body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "text/plain");
        });
        http_.Start();
    }
    Text Base() const { return http_.base(); }

  private:
    xl::testkit::HttplibServer http_;
};

size_t Append(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// The peer: what a plain program does with libcurl, std::string::find, curl_easy_unescape and
// iconv to fill the same entries from the same answer.
void PeerResolve(const Text& base, ListControls& ui, iconv_t cd) {
    CURL* curl = curl_easy_init();
    std::string body;
    const std::string address = ListingAddress(base, kHash);
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(curl);
    ui.ClearSelector();
    static const std::string kIndex = R"("index": )", kHashKey = R"(, "url_hash": ")",
                             kName = R"(", "name": ")";
    const Text prefix = BtEntryPrefix();
    size_t pos = 0;
    int n = 0;
    std::string name(256, '\0');
    while ((pos = body.find(kIndex, pos)) != std::string::npos) {
        const size_t index = pos + kIndex.size();
        const size_t hash = body.find(kHashKey, index);
        const size_t key = hash == std::string::npos ? hash : body.find(kName, hash);
        const size_t end = key == std::string::npos ? key : body.find('"', key + kName.size());
        if (end == std::string::npos) break;
        const size_t from = key + kName.size();
        int len = 0;
        char* once =
            curl_easy_unescape(curl, body.data() + from, static_cast<int>(end - from), &len);
        char* utf8 = once;
        if (std::string_view(once, static_cast<size_t>(len)).find('%') != std::string_view::npos)
            utf8 = curl_easy_unescape(curl, once, len, &len);
        if (name.size() < static_cast<size_t>(len) * 2 + 4)
            name.resize(static_cast<size_t>(len) * 2 + 4);
        char* src = utf8;
        size_t src_left = static_cast<size_t>(len);
        char* dst = name.data();
        size_t dst_left = name.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        iconv(cd, &src, &src_left, &dst, &dst_left);
        ui.InsertSelectorEntry(
            0,
            prefix + std::to_string(++n) + ":" + std::string(name.data(), name.size() - dst_left),
            std::atoi(body.c_str() + index));
        if (utf8 != once) curl_free(utf8);
        curl_free(once);
        pos = end;
    }
    curl_easy_cleanup(curl);
}

void BM_ResolveBt1000Files(benchmark::State& st) {
    const std::string listing = BigListing();
    ListingServer server(listing);
    LinkState state;
    state.ServerList.Set({"http://127.0.0.1:9/play.html"});
    ListControls ui;
    for (auto _ : st) {
        state.CurrentBtSource.Set(kHash);
        ResolveBt(state, ui, server.Base());
        if (ui.entries.size() != 1000) st.SkipWithError("selector not filled");
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * listing.size()));
}
BENCHMARK(BM_ResolveBt1000Files)->Unit(benchmark::kMillisecond);

void BM_Peer_CurlFindUnescapeIconv1000Files(benchmark::State& st) {
    const std::string listing = BigListing();
    ListingServer server(listing);
    iconv_t cd = iconv_open("CP936", "UTF-8");
    ListControls ui;
    {
        // The peer must fill exactly what ResolveBt fills.
        LinkState state;
        state.CurrentBtSource.Set(kHash);
        ListControls ours;
        ResolveBt(state, ours, server.Base());
        PeerResolve(server.Base(), ui, cd);
        if (ours.entries != ui.entries) st.SkipWithError("peer entries differ");
    }
    for (auto _ : st) {
        PeerResolve(server.Base(), ui, cd);
        if (ui.entries.size() != 1000) st.SkipWithError("selector not filled");
    }
    iconv_close(cd);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * listing.size()));
}
BENCHMARK(BM_Peer_CurlFindUnescapeIconv1000Files)->Unit(benchmark::kMillisecond);

void BM_FillSelector1000Files(benchmark::State& st) {
    const std::string listing = BigListing();
    LinkState state;
    ListControls ui;
    for (auto _ : st) {
        state.BtListing.Set(listing);
        FillBtSelector(state, ui);
        if (ui.entries.size() != 1000) st.SkipWithError("selector not filled");
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * listing.size()));
}
BENCHMARK(BM_FillSelector1000Files)->Unit(benchmark::kMillisecond);

// Peak heap in use while the selector is filled from an 8 MiB listing of minimal file objects,
// counted from before the listing is stored, so the listing itself counts once.
void BM_Memory_FillSelectorSmallObjects8MiB(benchmark::State& st) {
    std::string listing;
    const std::string object = R"({"index": 1, "url_hash": "", "name": "a"}, )";
    while (listing.size() + object.size() <= (size_t{8} << 20)) listing += object;
    double ratio = 0;
    for (auto _ : st) {
        LinkState state;
        DequeControls ui;
        const long long base = g_in_use.load();
        g_peak.store(base);
        state.BtListing.Set(listing);
        FillBtSelector(state, ui);
        ratio = static_cast<double>(g_peak.load() - base) / static_cast<double>(listing.size());
        benchmark::DoNotOptimize(ui.front.size());
    }
    st.counters["peak_per_input_byte"] = ratio;
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * listing.size()));
}
BENCHMARK(BM_Memory_FillSelectorSmallObjects8MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace xl

BENCHMARK_MAIN();
