// What the window's pump hook costs a request: the same loopback transfer without a hook, with a
// hook that does nothing, and with one that keeps the thread busy for a while each call (a window
// with work to do). The counter "pumps" is the number of hook calls per request.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "net/http_request.h"
#include "testkit/httplib_server.h"

namespace {

class Server {
  public:
    Server() {
        http_.server().Get("/body", [](const httplib::Request& req, httplib::Response& res) {
            static const std::string body(std::size_t{16} << 20, 'x');
            const auto size =
                std::min<std::size_t>(std::stoul(req.get_param_value("size")), body.size());
            res.set_content_provider(
                size, "application/octet-stream",
                [size](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    return sink.write(body.data() + offset, std::min(length, size - offset));
                });
        });
        http_.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            res.set_content("late", "text/plain");
        });
        http_.Start();
    }
    std::string Address(const std::string& path) const { return http_.base() + path; }

  private:
    xl::testkit::HttplibServer http_;
};

Server& TheServer() {
    static Server server;
    return server;
}

// range(0): hook kind (0 none, 1 empty, 2 busy 100 µs per call).
void SetHook(int kind, long& calls) {
    if (kind == 0) return xl::SetThreadPump({});
    xl::SetThreadPump([kind, &calls] {
        ++calls;
        if (kind != 2) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
        while (std::chrono::steady_clock::now() < until) {
        }
    });
}

void BM_Transfer(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(1));
    const std::string address = TheServer().Address("/body?size=" + std::to_string(size));
    long calls = 0;
    SetHook(static_cast<int>(state.range(0)), calls);
    for (auto _ : state) {
        const xl::Bytes body = xl::HttpRequestBytes(address);
        if (body.size() != size) state.SkipWithError("short body");
    }
    xl::SetThreadPump({});
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["pumps"] =
        benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Transfer)
    ->ArgNames({"hook", "bytes"})
    ->ArgsProduct({{0, 1, 2}, {4 << 10, 16 << 20}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The peer: the same request through a plain curl easy handle, no hook, no loop of ours.
std::size_t Append(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

void BM_CurlEasy(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string address = TheServer().Address("/body?size=" + std::to_string(size));
    for (auto _ : state) {
        std::string body;
        body.reserve(size);  // as the engine does from the announced length
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Append);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        if (body.size() != size) state.SkipWithError("short body");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_CurlEasy)
    ->ArgName("bytes")
    ->Arg(4 << 10)
    ->Arg(16 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A server that thinks for 200 ms: how often the hook runs while nothing arrives.
void BM_SilentServer(benchmark::State& state) {
    const std::string address = TheServer().Address("/slow");
    long calls = 0;
    SetHook(static_cast<int>(state.range(0)), calls);
    for (auto _ : state) benchmark::DoNotOptimize(xl::HttpRequest(address));
    xl::SetThreadPump({});
    state.counters["pumps"] =
        benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SilentServer)
    ->ArgName("hook")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
