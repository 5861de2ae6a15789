#include <openssl/evp.h>

#include <array>

#include "links/codecs.h"

namespace xl {
namespace {

// How many input bytes Base64Decode works through between two calls of the pump.
constexpr size_t kPumpEvery = 64 * 1024;

// Value of each alphabet byte; -1 for bytes outside it. The URL-safe "-" and "_" read as "+"
// and "/", so a link copied from such a source still decodes.
constexpr std::array<int, 256> MakeTable() {
    std::array<int, 256> t{};
    t.fill(-1);
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
    t['-'] = 62;
    t['_'] = 63;
    return t;
}
constexpr auto kValues = MakeTable();

void EmitGroup(Bytes& out, const int v[4], int count) {
    if (count >= 2) out += static_cast<char>((v[0] << 2 | v[1] >> 4) & 0xFF);
    if (count >= 3) out += static_cast<char>((v[1] << 4 | v[2] >> 2) & 0xFF);
    if (count >= 4) out += static_cast<char>((v[2] << 6 | v[3]) & 0xFF);
}

}  // namespace

Text Base64Encode(std::string_view bytes) {
    if (bytes.empty()) return {};
    Text out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Spaces and CR LF pairs are removed; "=" ends the input; any other byte outside the alphabet
// (a lone CR or LF, say) is skipped.
Bytes Base64Decode(std::string_view text, const PumpHook& pump) {
    Bytes out;
    out.reserve(text.size() / 4 * 3 + 3);
    int group[4];
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (pump && i % kPumpEvery == kPumpEvery - 1) pump();
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '=') break;
        const int value = kValues[c];
        if (value < 0) continue;
        group[count++] = value;
        if (count == 4) {
            EmitGroup(out, group, 4);
            count = 0;
        }
    }
    EmitGroup(out, group, count);
    return out;
}

}  // namespace xl
