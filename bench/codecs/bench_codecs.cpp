// Codecs on 1 MiB inputs, each beside a peer built from well-kept libraries in the same run:
// OpenSSL's Base64 for ours, one iconv pass plus curl_easy_escape for UrlEncode, and
// curl_easy_unescape plus one iconv pass for UrlDecodeUtf8. The Bad_* cases feed conversions
// nothing but input they cannot convert; each must stay well under 50 ms per MiB.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <iconv.h>
#include <openssl/evp.h>

#include <random>
#include <string>

#include "links/codecs.h"
#include "platform/codepage.h"

namespace {

constexpr size_t kSize = 1 << 20;

// Mixed ASCII and GBK double-byte characters, as pasted links with Chinese names look. The
// characters are all assigned (GB2312 rows 16 to 54), so the peers' single iconv pass converts
// the whole text.
std::string MixedText() {
    std::mt19937 rng(936);
    std::string s;
    while (s.size() < kSize) {
        if (rng() % 3 == 0) {
            s += static_cast<char>(0xB0 + rng() % 0x27);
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

std::string Repeat(std::string_view unit, size_t size = kSize) {
    std::string s;
    s.reserve(size + unit.size());
    while (s.size() < size) s += unit;
    return s;
}

// One iconv pass over the whole input into a buffer sized for the worst case, as a plain
// program would convert a text it knows to be clean.
class IconvPass {
  public:
    IconvPass(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvPass() { iconv_close(cd_); }
    IconvPass(const IconvPass&) = delete;
    IconvPass& operator=(const IconvPass&) = delete;
    std::string Run(std::string_view in, size_t factor) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out(in.size() * factor + 4, '\0');
        char* src = const_cast<char*>(in.data());
        size_t src_left = in.size();
        char* dst = out.data();
        size_t dst_left = out.size();
        if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) return {};
        out.resize(out.size() - dst_left);
        return out;
    }

  private:
    iconv_t cd_;
};

void SetBytes(benchmark::State& state, size_t size) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_UrlEncode(benchmark::State& state) {
    const std::string in = MixedText();
    for (auto _ : state) benchmark::DoNotOptimize(xl::UrlEncode(in));
    SetBytes(state, in.size());
}

void BM_Peer_IconvThenCurlEscape(benchmark::State& state) {
    const std::string in = MixedText();
    IconvPass conv("UTF-8", "CP936");
    CURL* curl = curl_easy_init();
    if (conv.Run(in, 2).empty()) state.SkipWithError("the text does not convert cleanly");
    for (auto _ : state) {
        const std::string utf8 = conv.Run(in, 2);
        char* escaped = curl_easy_escape(curl, utf8.data(), static_cast<int>(utf8.size()));
        benchmark::DoNotOptimize(std::string(escaped));
        curl_free(escaped);
    }
    curl_easy_cleanup(curl);
    SetBytes(state, in.size());
}

void BM_UrlDecodeUtf8(benchmark::State& state) {
    const std::string in = xl::UrlEncode(MixedText());
    for (auto _ : state) benchmark::DoNotOptimize(xl::UrlDecodeUtf8(in));
    SetBytes(state, in.size());
}

void BM_Peer_CurlUnescapeThenIconv(benchmark::State& state) {
    const std::string in = xl::UrlEncode(MixedText());
    IconvPass conv("CP936", "UTF-8");
    CURL* curl = curl_easy_init();
    for (auto _ : state) {
        int n = 0;
        char* raw = curl_easy_unescape(curl, in.data(), static_cast<int>(in.size()), &n);
        benchmark::DoNotOptimize(conv.Run(std::string_view(raw, static_cast<size_t>(n)), 1));
        curl_free(raw);
    }
    curl_easy_cleanup(curl);
    SetBytes(state, in.size());
}

void BM_Base64Encode(benchmark::State& state) {
    const std::string in = RandomBytes();
    for (auto _ : state) benchmark::DoNotOptimize(xl::Base64Encode(in));
    SetBytes(state, in.size());
}

void BM_Base64Decode(benchmark::State& state) {
    const std::string in = xl::Base64Encode(RandomBytes());
    for (auto _ : state) benchmark::DoNotOptimize(xl::Base64Decode(in));
    SetBytes(state, in.size());
}

void BM_Base64Decode_WithPump(benchmark::State& state) {
    const std::string in = xl::Base64Encode(RandomBytes());
    int pumps = 0;
    const xl::PumpHook pump = [&] { benchmark::DoNotOptimize(++pumps); };
    for (auto _ : state) benchmark::DoNotOptimize(xl::Base64Decode(in, pump));
    SetBytes(state, in.size());
}

void BM_OpenSsl_EncodeBlock(benchmark::State& state) {
    const std::string in = RandomBytes();
    std::string out(4 * (kSize + 2) / 3 + 1, '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                 reinterpret_cast<const unsigned char*>(in.data()),
                                                 static_cast<int>(in.size())));
    SetBytes(state, in.size());
}

void BM_OpenSsl_DecodeBlock(benchmark::State& state) {
    const std::string in = xl::Base64Encode(RandomBytes());
    std::string out(in.size(), '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                 reinterpret_cast<const unsigned char*>(in.data()),
                                                 static_cast<int>(in.size())));
    SetBytes(state, in.size());
}

// 1 MiB of input that the conversions cannot convert, one case per kind of failure.
void BM_Bad_Utf8ToAnsi_InvalidBytes(benchmark::State& state) {
    const std::string in(kSize, '\xFF');
    for (auto _ : state) benchmark::DoNotOptimize(xl::Utf8ToAnsi(in));
    SetBytes(state, in.size());
}

void BM_Bad_Utf8ToAnsi_NotInGbk(benchmark::State& state) {
    const std::string in = Repeat("\xF0\x9F\x98\x80");  // an emoji: a surrogate pair
    for (auto _ : state) benchmark::DoNotOptimize(xl::Utf8ToAnsi(in));
    SetBytes(state, in.size());
}

void BM_Bad_Utf8ToAnsi_Random(benchmark::State& state) {
    std::string in = RandomBytes();
    for (char& c : in) c = c ? c : '\x01';  // the text would end at a zero byte
    for (auto _ : state) benchmark::DoNotOptimize(xl::Utf8ToAnsi(in));
    SetBytes(state, in.size());
}

void BM_Bad_UrlDecodeUtf8_PercentFF(benchmark::State& state) {
    const std::string in = Repeat("%FF", 3 * kSize);  // 1 MiB of decoded bytes
    for (auto _ : state) benchmark::DoNotOptimize(xl::UrlDecodeUtf8(in));
    SetBytes(state, in.size());
}

void BM_Bad_AnsiToUtf8_InvalidBytes(benchmark::State& state) {
    const std::string in = Repeat("\xFF\x81\x7F");  // no lead byte, a lead with a bad trail
    for (auto _ : state) benchmark::DoNotOptimize(xl::AnsiToUtf8(in));
    SetBytes(state, in.size());
}

void BM_Bad_UrlEncode_InvalidBytes(benchmark::State& state) {
    const std::string in(kSize, '\xFF');
    for (auto _ : state) benchmark::DoNotOptimize(xl::UrlEncode(in));
    SetBytes(state, in.size());
}

// Euro signs: each byte is a character of its own with three UTF-8 bytes, nine output bytes
// for every input byte, the most UrlEncode writes.
void BM_Bad_UrlEncode_Euros(benchmark::State& state) {
    const std::string in(kSize, '\x80');
    for (auto _ : state) benchmark::DoNotOptimize(xl::UrlEncode(in));
    SetBytes(state, in.size());
}

void BM_Bad_UrlEncode_LeadsBeforeAscii(benchmark::State& state) {
    const std::string in = Repeat("\x81 ");  // two bytes that make no character
    for (auto _ : state) benchmark::DoNotOptimize(xl::UrlEncode(in));
    SetBytes(state, in.size());
}

void BM_Bad_WideToAnsi_LoneSurrogates(benchmark::State& state) {
    const std::string in = Repeat(std::string("\x00\xD8\x41\x00", 4));  // U+D800 "A"
    for (auto _ : state) benchmark::DoNotOptimize(xl::WideToAnsi(in));
    SetBytes(state, in.size());
}

void BM_Bad_WideToAnsi_NotInGbk(benchmark::State& state) {
    const std::string in = Repeat(std::string("\x3D\xD8\x00\xDE", 4));  // an emoji
    for (auto _ : state) benchmark::DoNotOptimize(xl::WideToAnsi(in));
    SetBytes(state, in.size());
}

void BM_Bad_Utf16ToUtf8_LoneSurrogates(benchmark::State& state) {
    const std::u16string in(kSize / 2, u'\xDC00');
    for (auto _ : state) benchmark::DoNotOptimize(xl::codepage::Utf16ToUtf8(in));
    SetBytes(state, in.size() * 2);
}

BENCHMARK(BM_UrlEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_IconvThenCurlEscape)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UrlDecodeUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_CurlUnescapeThenIconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSsl_EncodeBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode_WithPump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSsl_DecodeBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bad_Utf8ToAnsi_InvalidBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bad_Utf8ToAnsi_NotInGbk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bad_Utf8ToAnsi_Random)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bad_UrlDecodeUtf8_PercentFF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bad_AnsiToUtf8_InvalidBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bad_UrlEncode_InvalidBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bad_UrlEncode_Euros)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bad_UrlEncode_LeadsBeforeAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bad_WideToAnsi_LoneSurrogates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bad_WideToAnsi_NotInGbk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bad_Utf16ToUtf8_LoneSurrogates)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
