// Our own client of aMule's External Connections: one blocking TCP connection to the supervised
// amuled, logged in with its password, each request answered within a time bound.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/ed2k/ec_wire.h"
#include "platform/unique_fd.h"

namespace xl::cloud::ed2k {

// aMule's PS_* values for a download.
enum EcDownloadStatus : int {
    kPsReady = 0,           // downloading (or ready to), some parts verified
    kPsEmpty = 1,           // downloading, nothing verified yet
    kPsWaitingForHash = 2,  // finished, waiting to be hashed
    kPsHashing = 3,
    kPsError = 4,         // a disk error stopped it
    kPsInsufficient = 5,  // paused for lack of disk space
    kPsUnknown = 6,
    kPsPaused = 7,
    kPsCompleting = 8,  // being moved to Incoming
    kPsComplete = 9,    // in Incoming
    kPsAllocating = 10,
};

struct EcDownload {
    std::string hash;  // 32 lower-case hex digits
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t done = 0;  // bytes completed
    std::uint32_t rate = 0;  // bytes per second now
    int sources = 0;         // known sources
    int transferring = 0;    // sources sending now
    int status = 0;          // an EcDownloadStatus
    bool paused = false;     // paused or stopped
    int part_number = -1;    // NNN of Temp/NNN.part (EC_TAG_PARTFILE_PARTMETID)
};

struct EcStatus {
    std::uint32_t ed2k_id = 0;  // 0 unless connected to an ed2k server
    bool kad_running = false;
    bool kad_connected = false;
    std::uint32_t download_rate = 0, upload_rate = 0;  // bytes per second
};

// The answers read from their packets: plain functions, so they are tested on made packets.
[[nodiscard]] std::optional<std::vector<EcDownload>> DownloadsFromPacket(const EcPacket& answer,
                                                                         std::string* error);
[[nodiscard]] std::optional<std::vector<std::string>> SharedHashesFromPacket(const EcPacket& answer,
                                                                             std::string* error);
[[nodiscard]] std::optional<EcStatus> StatusFromPacket(const EcPacket& answer, std::string* error);
// The 16 bytes aMule expects for a password and the salt it sent:
// MD5(md5hex(password) + md5hex(salt in upper-case hex)), the hex in lower case.
std::string EcPasswordAnswer(std::string_view password, std::uint64_t salt);
// The 16 bytes of a 32-digit hex hash of either case; nothing for anything else.
std::optional<std::string> HashBytes(std::string_view hex);

// One logged-in connection. Not for several threads at once. After any failed exchange (no
// answer in time, a lost connection, a malformed or unexpected answer) the connection is
// broken: every later call fails at once and the caller connects anew. A refusal that aMule
// answers in form (a link already listed, an unknown hash) leaves it usable. LastError says
// what went wrong last.
class EcClient {
  public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

    // Connects to host:port and logs in with password (the plain text; the hashing is ours to
    // do as aMule expects). Nothing on failure, with a human-readable reason in *error
    // ("no answer", "wrong password", "not an aMule EC server", ...). The timeout bounds every
    // exchange, the login included.
    [[nodiscard]] static std::unique_ptr<EcClient> Connect(const std::string& host, int port,
                                                           const std::string& password,
                                                           std::chrono::milliseconds timeout,
                                                           std::string* error);

    [[nodiscard]] bool AddLink(std::string_view ed2k_link);
    [[nodiscard]] std::optional<std::vector<EcDownload>> Downloads();
    [[nodiscard]] std::optional<EcStatus> Status();
    // The hashes (32 lower-case hex digits) of the files it shares: finished downloads and
    // what its Incoming folder holds, once hashed.
    [[nodiscard]] std::optional<std::vector<std::string>> SharedHashes();
    [[nodiscard]] bool KadBootstrap(const std::string& ipv4, int port);
    [[nodiscard]] bool ConnectKad();                                  // start Kad (public mode)
    [[nodiscard]] bool AddServer(const std::string& host, int port);  // and connect to it
    [[nodiscard]] bool Pause(std::string_view hash);
    [[nodiscard]] bool Resume(std::string_view hash);
    [[nodiscard]] bool Cancel(std::string_view hash);
    // Asks the daemon to exit; true once it has agreed.
    [[nodiscard]] bool Shutdown();
    const std::string& LastError() const { return error_; }
    bool Broken() const { return broken_; }

    // The raw exchange: one request, its answer. Nothing when the connection breaks.
    [[nodiscard]] std::optional<EcPacket> Exchange(const EcPacket& request);

  private:
    EcClient(UniqueFd fd, std::chrono::milliseconds timeout);
    [[nodiscard]] bool Login(const std::string& password);
    // A request that aMule answers with NOOP when done and FAILED with a reason when not.
    [[nodiscard]] bool Command(const EcPacket& request);
    [[nodiscard]] bool FileCommand(std::uint8_t opcode, std::string_view hash);
    [[nodiscard]] bool Send(std::string_view bytes, std::chrono::steady_clock::time_point until);
    [[nodiscard]] bool Receive(std::size_t n, std::string& into,
                               std::chrono::steady_clock::time_point until);
    bool Break(std::string why);

    UniqueFd fd_;
    std::chrono::milliseconds timeout_;
    std::string error_;
    bool broken_ = false;
};

}  // namespace xl::cloud::ed2k
