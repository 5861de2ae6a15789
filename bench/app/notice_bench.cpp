// Decoding a server notice of bars: the program's split against a split that keeps every field.
// Run: build-*/bench/app/bench_notice (sizes from 64 KiB to 64 MiB of decoded notice).
#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "app/server_notice.h"
#include "links/codecs.h"

namespace {

xl::Text PageOfBars(std::size_t size) {
    return "<html>((" + xl::Base64Encode(xl::Text(size, '|')) + "))</html>";
}

// The split without a field limit, for comparison.
std::vector<xl::Text> SplitEveryBar(const xl::Text& notice) {
    std::vector<xl::Text> fields;
    std::string_view rest = notice;
    for (auto bar = rest.find('|'); bar != std::string_view::npos; bar = rest.find('|')) {
        fields.emplace_back(rest.substr(0, bar));
        rest.remove_prefix(bar + 1);
    }
    fields.emplace_back(rest);
    return fields;
}

template <class Split>
void Decode(benchmark::State& state, Split split) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const xl::Text page = PageOfBars(size);
    std::size_t fields = 0;
    for (auto _ : state) {
        const auto list = split(xl::DecodeServerNotice(page, ""));
        fields = list.size();
        // What the field list alone holds beyond the notice text.
        state.counters["list_bytes"] = static_cast<double>(list.capacity() * sizeof(xl::Text));
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["fields"] = static_cast<double>(fields);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_NoticeOfBars(benchmark::State& state) {
    Decode(state, xl::SplitServerNotice);
}
void BM_NoticeOfBarsEveryField(benchmark::State& state) {
    Decode(state, SplitEveryBar);
}

BENCHMARK(BM_NoticeOfBars)
    ->RangeMultiplier(8)
    ->Range(64 << 10, 64 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoticeOfBarsEveryField)
    ->RangeMultiplier(8)
    ->Range(64 << 10, 64 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
