// Real torrent files made by mktorrent, with their info hash worked out independently of the
// program's torrent reader (SHA-1 of the bencoded info dictionary). Header-only; a test that
// includes it links OpenSSL's libcrypto.
#pragma once

#include <openssl/evp.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/hex.h"
#include "testkit/temp_dir.h"

namespace xl::testkit {

struct MadeTorrent {
    std::string bytes;
    std::string hash;  // 40 upper-case hex digits
};

inline std::string UpperHexSha1(std::string_view data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha1(), nullptr);
    return HexEncode(std::string_view(reinterpret_cast<const char*>(md), len), true);
}

// A torrent of one small file, named after name so two torrents differ.
inline MadeTorrent MakeTorrent(const TempDir& dir, const std::string& name) {
    dir.Write("content/" + name + "/" + name + ".bin", std::string(40000, 'x') + name);
    const std::string out = (dir.path() / (name + "-made.torrent")).string();
    const std::string cmd = "mktorrent -a http://127.0.0.1:9/announce -o '" + out + "' '" +
                            (dir.path() / "content" / name).string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("mktorrent failed");
    MadeTorrent made{dir.Read(name + "-made.torrent"), {}};
    // mktorrent writes the keys in sorted order, so "info" is the last one of the outer dictionary.
    const size_t info = made.bytes.find("4:infod");
    if (info == std::string::npos || made.bytes.back() != 'e') throw std::runtime_error("layout");
    made.hash =
        UpperHexSha1(std::string_view(made.bytes).substr(info + 6, made.bytes.size() - info - 7));
    return made;
}

}  // namespace xl::testkit
