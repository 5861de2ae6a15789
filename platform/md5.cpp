/*
 * Hashes the bytes in one OpenSSL call and writes out as hexadecimal the size bytes it reports
 * filled.
 */
#include "platform/md5.h"

#include <openssl/evp.h>

#include "platform/hex.h"

namespace xl {

Text Md5Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    return HexEncode(std::string_view(reinterpret_cast<const char*>(digest), size), true);
}

}  // namespace xl
