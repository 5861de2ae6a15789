// Codecs on 1 MiB inputs, with OpenSSL's Base64 beside ours for comparison.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>

#include "links/codecs.h"

namespace {

// Times the URL and Base64 codecs over inputs built before the timed loop starts, so generating or
// encoding the test data is not measured. The generators use fixed seeds, which gives every case
// and every run the same bytes. Each case reports its rate over the bytes it reads, so both
// decoders are rated by the length of the Base64 text and can be compared directly.
constexpr size_t kSize = 1 << 20;

// Mixed ASCII and GBK double-byte characters, as pasted links with Chinese names look.
std::string MixedText() {
    // The result can be one byte over kSize, because a double-byte character may start at the last
    // free position and is never cut in half.
    std::mt19937 rng(936);
    std::string s;
    while (s.size() < kSize) {
        if (rng() % 3 == 0) {
            // Lead bytes run from 0xB0 to 0xDF and trail bytes from 0xA1 to 0xFE, so each pair is
            // a two-byte GBK code.
            s += static_cast<char>(0xB0 + rng() % 0x30);
            s += static_cast<char>(0xA1 + rng() % 0x5E);
        } else {
            s += static_cast<char>(0x21 + rng() % 0x5E);
        }
    }
    return s;
}

std::string RandomBytes() {
    std::mt19937 rng(1);
    std::string s(kSize, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

void BM_UrlEncode(benchmark::State& state) {
    const std::string in = MixedText();
    for (auto _ : state) benchmark::DoNotOptimize(xl::UrlEncode(in));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_UrlDecodeUtf8(benchmark::State& state) {
    const std::string in = xl::UrlEncode(MixedText());
    for (auto _ : state) benchmark::DoNotOptimize(xl::UrlDecodeUtf8(in));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_Base64Encode(benchmark::State& state) {
    const std::string in = RandomBytes();
    for (auto _ : state) benchmark::DoNotOptimize(xl::Base64Encode(in));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_Base64Decode_WithPump(benchmark::State& state) {
    const std::string in = xl::Base64Encode(RandomBytes());
    // Gives the hook a visible effect, so its calls cannot be optimised away.
    int pumps = 0;
    const xl::PumpHook pump = [&] { benchmark::DoNotOptimize(++pumps); };
    for (auto _ : state) benchmark::DoNotOptimize(xl::Base64Decode(in, pump));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_OpenSsl_EncodeBlock(benchmark::State& state) {
    const std::string in = RandomBytes();
    // EVP_EncodeBlock writes 4 characters per started group of 3 bytes, plus a closing NUL. For
    // 1048576 bytes that is 349526 groups, 1398104 characters and 1398105 bytes in all.
    std::string out(4 * (kSize + 2) / 3 + 1, '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                 reinterpret_cast<const unsigned char*>(in.data()),
                                                 static_cast<int>(in.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_OpenSsl_DecodeBlock(benchmark::State& state) {
    const std::string in = xl::Base64Encode(RandomBytes());
    // Decoding yields at most 3 bytes per 4 characters, so a buffer as long as the input is always
    // enough.
    std::string out(in.size(), '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                 reinterpret_cast<const unsigned char*>(in.data()),
                                                 static_cast<int>(in.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

BENCHMARK(BM_UrlEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UrlDecodeUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSsl_EncodeBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode_WithPump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSsl_DecodeBlock)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
