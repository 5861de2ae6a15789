// ResolveBt on a 1000-file listing served from loopback: from the listing request to the filled
// selector. FillSelector alone shows how much of that is parsing and decoding.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "links/bt_resolver.h"
#include "links/bt_selector.h"
#include "links/main_controls.h"

namespace xl {
namespace {

// Times filling the selector from a generated listing, once through ResolveBt with an HTTP request
// to a local server and once through FillBtSelector alone. The server answers from its own thread,
// while ListControls collects the inserted entries in memory so that each pass can be checked.
// Both cases rate themselves by the size of the same listing, so their figures can be compared
// directly.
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
        // The position must lie between 0 and the current count. Inserting at 0 shifts all entries
        // already held, so 1000 such inserts move 499500 entries.
        entries.insert(entries.begin() + position, {text, value});
    }
    int SelectorCount() const override { return static_cast<int>(entries.size()); }
    void SetSelectorCurrent(int) override {}
    void SetSelectorEnabled(bool) override {}

    Text last_address;
    std::vector<std::pair<Text, int>> entries;
};

// 1000 files with long, percent-encoded UTF-8 names, as the service sends them.
std::string BigListing() {
    std::string files;
    for (int i = 0; i < 1000; ++i) {
        if (i) files += ", ";
        files += R"({"index": )" + std::to_string(i) + R"(, "url_hash": "5D0E6C7B", "name": ")";
        // Each round adds 28 characters that decode to 10 bytes, three Chinese characters and a
        // hyphen, so 20 rounds turn 560 characters into 200 bytes.
        for (int k = 0; k < 20; ++k) files += "%E7%AC%AC%E4%B8%80%E9%9B%86-";
        files += std::to_string(i) + R"(.mkv", "file_size": 1073741824})";
    }
    return R"({"ret": 0, "subfile_list": [)" + files + R"(], "record_num": 1000})";
}

class ListingServer {
  public:
    explicit ListingServer(const std::string& body) {
        // The handler keeps its own copy of the body, so it does not depend on the caller's
        // string.
        server_.Get(".*", [body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "text/plain");
        });
        // Binding comes before the thread starts, so the port is known by the time Base() can be
        // called.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // The thread uses this object's server, and the constructor returns only once that server
        // is running, so the first request finds it listening.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ListingServer() {
        // Stopping must come first, since listen_after_bind returns only then and join would
        // otherwise wait forever.
        server_.stop();
        thread_.join();
    }
    Text Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

void BM_ResolveBt1000Files(benchmark::State& st) {
    const std::string listing = BigListing();
    ListingServer server(listing);
    LinkState state;
    state.ServerList.Set({"http://127.0.0.1:9/play.html"});
    ListControls ui;
    for (auto _ : st) {
        state.CurrentBtSource.Set(kHash);
        ResolveBt(state, ui, server.Base());
        // The list outlives the passes, so this also shows that each fill cleared it first;
        // otherwise the second pass would end with 2000 entries.
        if (ui.entries.size() != 1000) st.SkipWithError("selector not filled");
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * listing.size()));
}
BENCHMARK(BM_ResolveBt1000Files)->Unit(benchmark::kMillisecond);

void BM_FillSelector1000Files(benchmark::State& st) {
    const std::string listing = BigListing();
    LinkState state;
    ListControls ui;
    for (auto _ : st) {
        // Stored again inside the loop, so the cost of Set is part of the measured time.
        state.BtListing.Set(listing);
        FillBtSelector(state, ui);
        if (ui.entries.size() != 1000) st.SkipWithError("selector not filled");
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * listing.size()));
}
BENCHMARK(BM_FillSelector1000Files)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace xl

BENCHMARK_MAIN();
