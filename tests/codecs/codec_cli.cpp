// Reads hex-encoded inputs, one a line, applies the codec named by argv[1] and writes the
// hex-encoded results, so a script can compare them with another implementation.
#include <iostream>
#include <string>

#include "links/codecs.h"
#include "platform/hex.h"
#include "platform/text_util.h"

namespace {

std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(xl::HexDigitValue(hex[i]) * 16 + xl::HexDigitValue(hex[i + 1]));
    return out;
}

std::string Apply(const std::string& op, const std::string& in) {
    if (op == "UrlEncode") return xl::UrlEncode(in);
    if (op == "UrlEncodeAnsi") return xl::UrlEncodeAnsi(in);
    if (op == "UrlDecode") return xl::UrlDecode(in);
    if (op == "UrlDecodeUtf8") return xl::UrlDecodeUtf8(in);
    if (op == "Base64Encode") return xl::Base64Encode(in);
    if (op == "Base64Decode") return xl::Base64Decode(in);
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::string line;
    while (std::getline(std::cin, line))
        std::cout << xl::HexEncode(Apply(argv[1], FromHex(line)), false) << '\n';
    return 0;
}
