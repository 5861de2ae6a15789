/*
 * Computes ed2k file hashes with its own MD4, and runs an aMule daemon on a test host to share one
 * file. Constructing an AmuleSeed does the whole job: it hashes the file, copies it into the
 * daemon's Incoming folder, starts the daemon in that host's network namespace and polls its EC
 * port until the hash is listed. A failure on the way is kept in error_, which ok() reads, so
 * check that before using Link() or daemon(). The disk and memory hashes must split parts alike,
 * and share their last step.
 */
#include "amule_seed.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <system_error>
#include <utility>

#include "cloud/ed2k/ec_client.h"
#include "platform/hex.h"
#include "platform/text_util.h"
#include "testkit/wait.h"

namespace xl::testkit {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace {

constexpr std::uint64_t kPartSize = 9728000;

// s must be from 1 to 31, since shifting a 32-bit value by 32 is undefined; the tables below hold
// 3 to 19. Rotl(0x80000001, 3) is 0x8 | 0x4 = 0xC.
std::uint32_t Rotl(std::uint32_t x, int s) {
    return (x << s) | (x >> (32 - s));
}

// One 64-byte block into the state, as RFC 1320 lays out the three rounds.
void Md4Block(std::array<std::uint32_t, 4>& state, const unsigned char* block) {
    // Words are little-endian: bytes 01 02 03 04 become 0x04030201.
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = std::uint32_t{block[4 * i]} | std::uint32_t{block[4 * i + 1]} << 8 |
               std::uint32_t{block[4 * i + 2]} << 16 | std::uint32_t{block[4 * i + 3]} << 24;
    // These are copies, so state still holds the old values that are added back after the rounds.
    auto [a, b, c, d] = state;
    const auto f = [](std::uint32_t p, std::uint32_t q, std::uint32_t r) {
        return (p & q) | (~p & r);
    };
    const auto g = [](std::uint32_t p, std::uint32_t q, std::uint32_t r) {
        return (p & q) | (p & r) | (q & r);
    };
    const auto h = [](std::uint32_t p, std::uint32_t q, std::uint32_t r) { return p ^ q ^ r; };
    static constexpr int kOrder2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    static constexpr int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    static constexpr int kShift1[4] = {3, 7, 11, 19};
    static constexpr int kShift2[4] = {3, 5, 9, 13};
    static constexpr int kShift3[4] = {3, 9, 11, 15};
    // Each step works on the four words in turn: a, d, c, b.
    std::uint32_t* const words[4] = {&a, &d, &c, &b};
    // w is the word being replaced, and p, q, r are the three after it in the circle a, b, c, d.
    // Step 0 updates a from b, c, d; step 1 updates d from the new a, then b, c.
    for (int i = 0; i < 16; ++i) {
        std::uint32_t &w = *words[i % 4], &p = *words[(i + 3) % 4], &q = *words[(i + 2) % 4],
                      &r = *words[(i + 1) % 4];
        w = Rotl(w + f(p, q, r) + x[i], kShift1[i % 4]);
    }
    for (int i = 0; i < 16; ++i) {
        std::uint32_t &w = *words[i % 4], &p = *words[(i + 3) % 4], &q = *words[(i + 2) % 4],
                      &r = *words[(i + 1) % 4];
        w = Rotl(w + g(p, q, r) + x[kOrder2[i]] + 0x5A827999u, kShift2[i % 4]);
    }
    for (int i = 0; i < 16; ++i) {
        std::uint32_t &w = *words[i % 4], &p = *words[(i + 3) % 4], &q = *words[(i + 2) % 4],
                      &r = *words[(i + 1) % 4];
        w = Rotl(w + h(p, q, r) + x[kOrder3[i]] + 0x6ED9EBA1u, kShift3[i % 4]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// One part gives its own digest; more give the MD4 of their 16-byte digests joined in file order.
std::string HashOfPartHashes(const std::string& part_hashes, size_t parts,
                             const std::string& only) {
    return HexEncode(parts == 1 ? only : Md4(part_hashes), true);
}

}  // namespace

std::string Md4(std::string_view bytes) {
    std::array<std::uint32_t, 4> state = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    size_t at = 0;
    for (; at + 64 <= bytes.size(); at += 64)
        Md4Block(state, reinterpret_cast<const unsigned char*>(bytes.data() + at));
    // The tail, a one bit, zeros and the length in bits, to a whole number of blocks.
    std::string tail(bytes.substr(at));
    // A tail of 55 bytes still fits one block: 55 + 1 + 8 = 64. One of 56 has no room left for the
    // length and is padded to 128.
    tail += '\x80';
    while (tail.size() % 64 != 56) tail += '\0';
    const std::uint64_t bits = std::uint64_t{bytes.size()} * 8;
    for (int i = 0; i < 8; ++i) tail += static_cast<char>((bits >> (8 * i)) & 0xFF);
    for (size_t i = 0; i < tail.size(); i += 64)
        Md4Block(state, reinterpret_cast<const unsigned char*>(tail.data() + i));
    std::string out(16, '\0');
    for (int i = 0; i < 16; ++i) out[i] = static_cast<char>((state[i / 4] >> (8 * (i % 4))) & 0xFF);
    return out;
}

std::string Ed2kHashOfBytes(std::string_view bytes) {
    std::string hashes;
    std::string last;
    size_t parts = 0;
    // size / part + 1 parts: the last one may be empty, and counts.
    for (size_t at = 0;; at += kPartSize) {
        last = Md4(bytes.substr(at, kPartSize));
        hashes += last;
        ++parts;
        // A view of exactly 9,728,000 bytes does not stop here on the first pass; the second
        // hashes an empty view and ends with two parts. at never passes the size, so neither
        // substr nor the subtraction can go wrong.
        if (bytes.size() - at < kPartSize) break;
    }
    return HashOfPartHashes(hashes, parts, last);
}

std::string Ed2kFileHash(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string hashes;
    std::string last;
    size_t parts = 0;
    std::string part(kPartSize, '\0');
    for (;;) {
        in.read(part.data(), static_cast<std::streamsize>(part.size()));
        const auto got = static_cast<size_t>(in.gcount());
        // A short read at the end of the file sets eof and fail but not bad, so this catches real
        // read errors alone.
        if (in.bad()) return {};
        // The buffer is reused, so the cut to got keeps bytes of the previous part out of a
        // shorter last one.
        last = Md4(std::string_view(part).substr(0, got));
        hashes += last;
        ++parts;
        if (got < kPartSize) break;
    }
    return HashOfPartHashes(hashes, parts, last);
}

// hosts is kept by reference and must outlive the seed.
AmuleSeed::AmuleSeed(const NetHosts& hosts, const fs::path& file, const fs::path& work_dir,
                     AmuleSeedOptions options)
    : hosts_(hosts), options_(options) {
    if (!Start(file, work_dir) && error_.empty()) error_ = "the seed did not start";
}

AmuleSeed::~AmuleSeed() = default;

bool AmuleSeed::Fail(std::string why) {
    error_ = std::move(why);
    return false;
}

std::string AmuleSeed::Address() const {
    return hosts_.Address(options_.host);
}

std::string AmuleSeed::Link() const {
    return "ed2k://|file|" + name_ + "|" + std::to_string(size_) + "|" + hash_ + "|/|sources," +
           Address() + ":" + std::to_string(options_.tcp_port) + "|/";
}

bool AmuleSeed::Start(const fs::path& file, const fs::path& work_dir) {
    if (!hosts_.ok()) return Fail("no test hosts: " + hosts_.error());
    std::error_code ec;
    name_ = file.filename().string();
    size_ = fs::file_size(file, ec);
    hash_ = Ed2kFileHash(file);
    if (ec || hash_.empty()) return Fail("cannot read " + file.string());
    cloud::ed2k::AmuleSettings s;
    // The host's name in the folder keeps seeds on different hosts apart under one work_dir.
    s.config_dir = work_dir / ("seed-" + hosts_.Name(options_.host));
    s.tcp_port = options_.tcp_port;
    s.udp_port = options_.udp_port;
    s.ec_port = options_.ec_port;
    s.ec_password = "seed";
    s.bind_address = Address();
    s.kad = options_.kad;
    s.filter_lan_ips = false;  // its peers are on the test hosts' private net
    fs::create_directories(s.IncomingDir(), ec);
    // Without an overwrite option copy_file fails when the target exists, so a work_dir cannot be
    // reused for the same host and file name.
    if (ec || !fs::copy_file(file, s.IncomingDir() / name_, ec))
        return Fail("cannot copy " + file.string() + ": " + ec.message());
    cloud::ed2k::AmuleDaemonOptions o;
    o.netns = hosts_.Name(options_.host);
    daemon_ = std::make_unique<cloud::ed2k::AmuleDaemon>(s, o);
    if (!daemon_->Start()) return Fail("seed amuled: " + daemon_->Status().reason);
    // Shared once aMule lists it, not before: a downloader that asks earlier is told the seed
    // has no such file and keeps it as a dead source for the rest of the test.
    const std::string wanted = ToLowerAscii(hash_);
    const auto shared = [&] {
        bool listed = false;
        (void)hosts_.RunIn(options_.host, [&] {
            std::string why;
            auto client = cloud::ed2k::EcClient::Connect("127.0.0.1", s.ec_port, s.ec_password,
                                                         std::chrono::seconds(5), &why);
            const auto hashes = client ? client->SharedHashes() : std::nullopt;
            listed = hashes && std::find(hashes->begin(), hashes->end(), wanted) != hashes->end();
        });
        return listed;
    };
    if (!WaitUntil(shared, 90s)) return Fail("the seed did not share " + name_);
    return true;
}

}  // namespace xl::testkit
