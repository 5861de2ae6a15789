// What the swarm tests play against: a real seeder (transmission-cli, loopback only) holding a
// generated file, torrents written by hand for hostile cases, and a client that can hang up.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testkit/ports.h"
#include "testkit/spawn.h"
#include "testkit/temp_dir.h"
#include "testkit/torrent_maker.h"
#include "testkit/wait.h"

namespace xl::cloud::testing {

// Bytes no two offsets of which look alike, so a wrong range shows.
inline std::string PatternBytes(std::size_t size, std::uint32_t seed) {
    std::string out(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

// One file seeded by transmission-cli on loopback, with DHT, local discovery, peer exchange
// and port mapping off: nothing leaves the machine.
class Seeder {
  public:
    static constexpr const char* kNoTracker = "http://127.0.0.1:9/announce";

    // announce: the torrent's tracker (none that answers by default); ready learns the info
    // hash before the seeder starts.
    Seeder(const std::string& name, std::size_t size, std::uint32_t seed = 1,
           const std::string& announce = kNoTracker,
           const std::function<void(const std::string&)>& ready = {})
        : Seeder(name, PatternBytes(size, seed), 0, announce, ready) {}
    // Seeds content as it is given, a generated media file say, at most up_limit_kb kB a
    // second when that is not 0 (the service's own limit leaves loopback peers alone).
    Seeder(const std::string& name, std::string content, int up_limit_kb = 0,
           const std::string& announce = kNoTracker,
           const std::function<void(const std::string&)>& ready = {})
        : content_(std::move(content)) {
        dir_.Write("data/" + name, content_);
        const std::string torrent = (dir_.path() / "file.torrent").string();
        // 32 KiB pieces: a few MB make a hundred pieces, so order and ranges matter.
        const std::string cmd = "mktorrent -l 15 -a '" + announce + "' -o '" + torrent + "' '" +
                                (dir_.path() / "data" / name).string() + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("mktorrent failed");
        const std::string bytes = dir_.Read("file.torrent");
        const std::size_t info = bytes.find("4:infod");
        hash_ = testkit::UpperHexSha1(
            std::string_view(bytes).substr(info + 6, bytes.size() - info - 7));
        const std::string up_limit =
            up_limit_kb > 0 ? "true, \"speed-limit-up\": " + std::to_string(up_limit_kb) : "false";
        dir_.Write("config/settings.json",
                   R"({"dht-enabled": false, "lpd-enabled": false, "pex-enabled": false,
                       "port-forwarding-enabled": false, "utp-enabled": false,
                       "speed-limit-up-enabled": )" +
                       up_limit + R"(, "alt-speed-enabled": false,
                       "bind-address-ipv4": "127.0.0.1", "bind-address-ipv6": "::1"})");
        if (ready) ready(hash_);
        port_ = testkit::FreePort();
        const std::string log = (dir_.path() / "seeder.log").string();
        std::vector<std::string> args = {"transmission-cli",
                                         "-w",
                                         (dir_.path() / "data").string(),
                                         "-g",
                                         (dir_.path() / "config").string(),
                                         "-p",
                                         std::to_string(port_),
                                         "-M",
                                         torrent};
        pid_ = testkit::SpawnLogged(std::move(args), log);
        if (pid_ < 0) throw std::runtime_error("cannot start transmission-cli");
        // It reports seeding (or an announce) once it has checked the file.
        if (!testkit::WaitUntil(
                [&] {
                    const std::string said = dir_.Read("seeder.log");
                    return said.find("Seeding") != std::string::npos ||
                           said.find("tracker") != std::string::npos;
                },
                std::chrono::seconds(30)))
            throw std::runtime_error("the seeder did not start");
    }
    ~Seeder() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Seeder(const Seeder&) = delete;
    Seeder& operator=(const Seeder&) = delete;

    const std::string& Hash() const { return hash_; }
    const std::string& Content() const { return content_; }
    std::string Peer() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    testkit::TempDir dir_;
    std::string content_;
    std::string hash_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// opentracker on loopback. Debian builds it to serve only the info hashes of its whitelist,
// so it starts once it knows them.
class OpenTracker {
  public:
    OpenTracker() : port_(testkit::FreePort()) {}
    ~OpenTracker() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    OpenTracker(const OpenTracker&) = delete;
    OpenTracker& operator=(const OpenTracker&) = delete;

    std::string Announce() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/announce";
    }

    // Serves hash (40 hex digits) from now on; true once the tracker accepts connections.
    bool Start(const std::string& hash) {
        // It reads the whitelist from where it starts, and gives up root for nobody inside its
        // folder, which must stay readable.
        std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
        std::string lower = hash;  // it reads lower-case hex only
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ::chmod(dir_.Write("whitelist", lower + "\n").c_str(), 0644);
        const std::string port = std::to_string(port_);
        pid_ = testkit::SpawnLogged({"opentracker", "-i", "127.0.0.1", "-p", port, "-P", port, "-d",
                                     dir_.path().string(), "-w", "whitelist"},
                                    (dir_.path() / "tracker.log").string(), dir_.path().string());
        return pid_ > 0 && testkit::WaitUntil([&] { return testkit::LoopbackAccepts(port_); },
                                              std::chrono::seconds(10));
    }

  private:
    testkit::TempDir dir_;
    int port_;
    pid_t pid_ = -1;
};

// A peer that answers every connection with the right handshake for hash and then garbage: a
// message that claims 2 GiB and bytes that mean nothing. It stops with the test.
class GarbagePeer {
  public:
    explicit GarbagePeer(const std::string& hash) {
        std::string reply = "\x13";
        reply += "BitTorrent protocol";
        reply.append(8, '\0');
        for (std::size_t i = 0; i + 1 < hash.size(); i += 2)
            reply += static_cast<char>(std::stoi(hash.substr(i, 2), nullptr, 16));
        reply += "-GB0001-garbagepeer0";
        reply.append("\x7f\xff\xff\xff", 4);
        reply += PatternBytes(64 << 10, 3);
        fd_ = testkit::ListenOnLoopback(&port_);
        thread_ = std::thread([this, reply] { Serve(reply); });
    }
    ~GarbagePeer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    GarbagePeer(const GarbagePeer&) = delete;
    GarbagePeer& operator=(const GarbagePeer&) = delete;

    std::string Peer() const { return "127.0.0.1:" + std::to_string(port_); }
    int Served() const { return served_; }

  private:
    void Serve(const std::string& reply) {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            (void)!::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(client);
            ++served_;
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> served_{0};
    std::thread thread_;
};

// A bencoded string.
inline std::string Ben(const std::string& s) {
    return std::to_string(s.size()) + ":" + s;
}

// The info dictionary of a multi-file torrent whose files are given by their path parts, each
// of size bytes; piece hashes are zero (nothing of it is ever downloaded).
inline std::string InfoDictionary(const std::string& name,
                                  const std::vector<std::vector<std::string>>& files,
                                  std::uint64_t size) {
    std::string list;
    for (const auto& parts : files) {
        std::string path;
        for (const auto& p : parts) path += Ben(p);
        list += "d6:lengthi" + std::to_string(size) + "e4:pathl" + path + "ee";
    }
    constexpr std::uint64_t kPiece = 16384;
    const std::uint64_t total = size * files.size();
    const std::uint64_t pieces = (total + kPiece - 1) / kPiece;
    return "d5:filesl" + list + "e4:name" + Ben(name) + "12:piece lengthi" +
           std::to_string(kPiece) + "e6:pieces" + Ben(std::string(pieces * 20, '\0')) + "e";
}

// Puts metadata where the service keeps what swarms told it; gives the info hash.
inline std::string StoreMetadata(const std::string& data_dir, const std::string& info) {
    const std::string hash = testkit::UpperHexSha1(info);
    std::filesystem::create_directories(data_dir + "/swarm/meta");
    std::ofstream(data_dir + "/swarm/meta/" + hash + ".torrent", std::ios::binary)
        << "d4:info" << info << "e";
    return hash;
}

// A raw HTTP client that sends one request and can hang up in the middle of the answer.
class RawClient {
  public:
    RawClient(int port, const std::string& request) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::send(fd_, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
            throw std::runtime_error("cannot reach the service");
    }
    ~RawClient() { HangUp(); }
    void HangUp() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

}  // namespace xl::cloud::testing
