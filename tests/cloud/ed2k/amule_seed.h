// A seeding aMule for download tests: on one test host, sharing one file, reachable from the
// other hosts by an ed2k link that names it as the source.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "cloud/ed2k/amule_daemon.h"
#include "testkit/net_hosts.h"

namespace xl::testkit {

// The 16 raw bytes of the MD4 digest of bytes (RFC 1320), which ed2k hashes are made of.
std::string Md4(std::string_view bytes);

// The ed2k hash of a file as 32 upper-case hexadecimal digits; empty when it cannot be read.
// Parts of 9,728,000 bytes are hashed one by one, then their hashes together; a file of one
// part shorter than that has its own MD4 as its hash. As in aMule, a file whose size is a
// multiple of the part size has one more part: an empty one.
std::string Ed2kFileHash(const std::filesystem::path& file);

// The hash of bytes held in memory, by the same rule.
std::string Ed2kHashOfBytes(std::string_view bytes);

struct AmuleSeedOptions {
    int host = 0;     // which of the NetHosts
    bool kad = true;  // so a downloader's Kad bootstrap to it succeeds
    int tcp_port = 4662;
    int udp_port = 4672;
    int ec_port = 4712;
};

// An amuled on one host that shares a copy of file from its Incoming folder. Check ok(). It is
// ready once its EC port answers and it has hashed the file, so what it shares can be asked for
// at once.
class AmuleSeed {
  public:
    AmuleSeed(const NetHosts& hosts, const std::filesystem::path& file,
              const std::filesystem::path& work_dir, AmuleSeedOptions options = {});
    ~AmuleSeed();
    AmuleSeed(const AmuleSeed&) = delete;
    AmuleSeed& operator=(const AmuleSeed&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& Name() const { return name_; }
    std::uint64_t Size() const { return size_; }
    const std::string& Hash() const { return hash_; }
    std::string Address() const;
    int TcpPort() const { return options_.tcp_port; }
    int UdpPort() const { return options_.udp_port; }
    // ed2k://|file|NAME|SIZE|HASH|/|sources,ADDRESS:PORT|/
    std::string Link() const;
    cloud::ed2k::AmuleDaemon& daemon() { return *daemon_; }

  private:
    bool Start(const std::filesystem::path& file, const std::filesystem::path& work_dir);
    bool Fail(std::string why);

    const NetHosts& hosts_;
    AmuleSeedOptions options_;
    std::string name_;
    std::uint64_t size_ = 0;
    std::string hash_;
    std::unique_ptr<cloud::ed2k::AmuleDaemon> daemon_;
    std::string error_;
};

}  // namespace xl::testkit
