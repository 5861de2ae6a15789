/*
 * Drives a running aMule over its EC protocol on one TCP connection, one request and one answer at
 * a time. Connect dials and logs in with a salted password hash, and only then hands out a client.
 * Requests go through Exchange, which sends the packet and reads the header and then the body
 * under a single deadline. A timeout, a lost connection or an answer that makes no sense ends in
 * Break, which closes the socket for good, because a late or half-read answer could otherwise be
 * taken for the answer to the next request. The FromPacket functions turn answers into plain
 * structs and never touch the connection.
 */
#include "cloud/ed2k/ec_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/hex.h"
#include "platform/md5.h"
#include "platform/text_util.h"

namespace xl::cloud::ed2k {
namespace {

using Clock = std::chrono::steady_clock;

// aMule 2.3.3's protocol version; it refuses any other.
constexpr std::uint16_t kProtocolVersion = 0x0204;

// Opcodes (ECCodes.h).
enum : std::uint8_t {
    kOpNoop = 0x01,
    kOpAuthReq = 0x02,
    kOpAuthFail = 0x03,
    kOpAuthOk = 0x04,
    kOpFailed = 0x05,
    kOpStrings = 0x06,
    kOpShutdown = 0x08,
    kOpAddLink = 0x09,
    kOpStatReq = 0x0A,
    kOpStats = 0x0C,
    kOpGetDloadQueue = 0x0D,
    kOpGetSharedFiles = 0x10,
    kOpSharedFiles = 0x22,
    kOpPause = 0x19,
    kOpResume = 0x1A,
    kOpDelete = 0x1D,
    kOpDloadQueue = 0x1F,
    kOpServerConnect = 0x2F,
    kOpServerAdd = 0x31,
    kOpKadStart = 0x48,
    kOpKadBootstrap = 0x4E,
    kOpAuthSalt = 0x4F,
    kOpAuthPasswd = 0x50,
};

// Tag names (ECCodes.h).
enum : std::uint16_t {
    kTagString = 0x0000,
    kTagPasswdHash = 0x0001,
    kTagProtocolVersion = 0x0002,
    kTagDetailLevel = 0x0004,
    kTagConnState = 0x0005,
    kTagEd2kId = 0x0006,
    kTagBootstrapIp = 0x0008,
    kTagBootstrapPort = 0x0009,
    kTagPasswdSalt = 0x000B,
    kTagClientName = 0x0100,
    kTagClientVersion = 0x0101,
    kTagUlSpeed = 0x0200,
    kTagDlSpeed = 0x0201,
    kTagPartFile = 0x0300,
    kTagKnownFile = 0x0400,
    kTagPartName = 0x0301,
    kTagPartMetId = 0x0302,
    kTagPartSizeFull = 0x0303,
    kTagPartSizeDone = 0x0306,
    kTagPartSpeed = 0x0307,
    kTagPartStatus = 0x0308,
    kTagPartSourceCount = 0x030A,
    kTagPartSourceXfer = 0x030D,
    kTagPartStopped = 0x0317,
    kTagPartHash = 0x031E,
    kTagServer = 0x0500,
    kTagServerName = 0x0501,
    kTagServerAddress = 0x0503,
};

constexpr std::uint64_t kDetailCmd = 0;  // the smallest answers that still name each file

// Connection state bits of EC_TAG_CONNSTATE.
constexpr std::uint64_t kStateEd2kConnected = 0x01;
constexpr std::uint64_t kStateKadConnected = 0x04;
constexpr std::uint64_t kStateKadRunning = 0x10;

// A missing child and one that holds no number both give otherwise, so a caller that must tell
// absent from zero has to look for the child itself.
std::uint64_t ChildNumber(const EcTag& tag, std::uint16_t name, std::uint64_t otherwise = 0) {
    const EcTag* child = tag.Child(name);
    if (!child) return otherwise;
    return child->AsNumber().value_or(otherwise);
}

// Caps before the cast, so a huge value cannot turn negative: 0x80000000 becomes 0x7FFFFFFF.
int Clamped(std::uint64_t v) {
    return static_cast<int>(std::min<std::uint64_t>(v, 0x7FFFFFFF));
}

// Caps instead of dropping the high bits: 0x100000000 becomes 0xFFFFFFFF, where a bare cast would
// give 0.
std::uint32_t Clamped32(std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFF));
}

// The reason aMule gave with a refusal, or the fallback.
std::string Reason(const EcPacket& answer, std::string fallback) {
    const EcTag* text = answer.Tag(kTagString);
    if (text) {
        if (auto s = text->AsText(); s && !s->empty()) return *s;
    }
    return fallback;
}

// Only the hash is required, since pause, resume and cancel name a file by it. Any other field
// that is missing reads as zero or empty, and the download is still reported.
std::optional<EcDownload> DownloadFromTag(const EcTag& file) {
    const EcTag* hash = file.Child(kTagPartHash);
    if (!hash || hash->type != EcType::kHash16) return std::nullopt;
    EcDownload d;
    d.hash = HexEncode(hash->value, false);
    if (const EcTag* name = file.Child(kTagPartName)) d.name = name->AsText().value_or("");
    d.size = ChildNumber(file, kTagPartSizeFull);
    d.done = ChildNumber(file, kTagPartSizeDone);
    d.rate = Clamped32(ChildNumber(file, kTagPartSpeed));
    d.sources = Clamped(ChildNumber(file, kTagPartSourceCount));
    d.transferring = Clamped(ChildNumber(file, kTagPartSourceXfer));
    d.status = Clamped(ChildNumber(file, kTagPartStatus));
    // A stopped file counts as paused whatever its status number says.
    d.paused = d.status == kPsPaused || ChildNumber(file, kTagPartStopped) != 0;
    // ChildNumber's 0 would look like a real part number, so without the tag the field keeps its
    // default.
    if (file.Child(kTagPartMetId)) d.part_number = Clamped(ChildNumber(file, kTagPartMetId));
    return d;
}

bool ParseIpv4(const std::string& text, std::uint32_t* address) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
    *address = ntohl(parsed.s_addr);
    return true;
}

// Port 0 is refused and 65535 is the last one accepted, so a later cast to 16 bits loses nothing.
bool ValidPort(int port) {
    return port > 0 && port <= 0xFFFF;
}

// Never negative, because poll() takes a negative timeout as "wait for ever". Once the deadline
// has passed this gives 0, and poll() merely looks once.
int RemainingMs(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 0x7FFFFFFF));
}

// True when fd is ready for events before until.
bool WaitFor(int fd, short events, Clock::time_point until) {
    // After a signal the remaining time is worked out anew, so repeated interruptions cannot
    // stretch the wait. A positive result may also mean an error or hang-up on the socket; the
    // caller finds that out from its next call on fd.
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, RemainingMs(until));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

// A non-blocking TCP connection to host:port made within the timeout.
UniqueFd Dial(const std::string& host, int port, std::chrono::milliseconds timeout,
              std::string* error) {
    // Both IPv4 and IPv6 addresses are asked for, and the port is passed as digits, so no service
    // name is looked up.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        *error = "unknown host " + host;
        return {};
    }
    // The clock starts after the name lookup, which the timeout does not bound. All addresses
    // share this one deadline: with 5 s in total, a first address that uses up 4 s leaves 1 s for
    // the rest.
    const auto until = Clock::now() + timeout;
    *error = "no answer";
    for (addrinfo* a = found; a; a = a->ai_next) {
        // The socket stays non-blocking for the life of the connection. Send and Receive rely on
        // that: they wait in poll(), where the deadline holds, and not inside send() or recv().
        // Each continue below closes the socket through UniqueFd.
        UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd.Valid()) continue;
        if (::connect(fd.Get(), a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            *error = std::string("cannot connect: ") + std::strerror(errno);
            continue;
        }
        if (!WaitFor(fd.Get(), POLLOUT, until)) {
            *error = "no answer";
            continue;
        }
        // Writable only means that the attempt is over. SO_ERROR tells whether it succeeded or,
        // say, was refused.
        int so_error = 0;
        socklen_t len = sizeof(so_error);
        ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &so_error, &len);
        if (so_error != 0) {
            *error = std::string("cannot connect: ") + std::strerror(so_error);
            continue;
        }
        ::freeaddrinfo(found);
        return fd;
    }
    ::freeaddrinfo(found);
    return {};
}

}  // namespace

// All or nothing: one entry without a hash fails the whole list, so a caller never takes a partial
// queue for the full one. An empty list means an empty queue; nullopt means the answer was not a
// queue.
std::optional<std::vector<EcDownload>> DownloadsFromPacket(const EcPacket& answer,
                                                           std::string* error) {
    // An empty queue may come back as a plain NOOP.
    if (answer.opcode == kOpNoop && answer.tags.empty()) return std::vector<EcDownload>{};
    if (answer.opcode != kOpDloadQueue) {
        if (error) *error = Reason(answer, "unexpected answer to the download queue request");
        return std::nullopt;
    }
    std::vector<EcDownload> out;
    for (const EcTag& tag : answer.tags) {
        if (tag.name != kTagPartFile) continue;
        auto d = DownloadFromTag(tag);
        if (!d) {
            if (error) *error = "a download without its hash";
            return std::nullopt;
        }
        out.push_back(std::move(*d));
    }
    return out;
}

// Unlike the download queue, an entry without a usable hash is passed over and the others are
// still returned.
std::optional<std::vector<std::string>> SharedHashesFromPacket(const EcPacket& answer,
                                                               std::string* error) {
    if (answer.opcode == kOpNoop && answer.tags.empty()) return std::vector<std::string>{};
    if (answer.opcode != kOpSharedFiles) {
        if (error) *error = Reason(answer, "unexpected answer to the shared files request");
        return std::nullopt;
    }
    std::vector<std::string> hashes;
    for (const EcTag& tag : answer.tags) {
        const EcTag* hash = tag.name == kTagKnownFile ? tag.Child(kTagPartHash) : nullptr;
        if (hash && hash->type == EcType::kHash16) hashes.push_back(HexEncode(hash->value, false));
    }
    return hashes;
}

// The speeds are optional and keep their defaults when absent. The connection state is required,
// since without it "not connected" could not be told from "not known".
std::optional<EcStatus> StatusFromPacket(const EcPacket& answer, std::string* error) {
    if (answer.opcode != kOpStats) {
        if (error) *error = Reason(answer, "unexpected answer to the status request");
        return std::nullopt;
    }
    EcStatus status;
    if (const EcTag* up = answer.Tag(kTagUlSpeed))
        status.upload_rate = Clamped32(up->AsNumber().value_or(0));
    if (const EcTag* down = answer.Tag(kTagDlSpeed))
        status.download_rate = Clamped32(down->AsNumber().value_or(0));
    const EcTag* state = answer.Tag(kTagConnState);
    if (!state) {
        if (error) *error = "status without the connection state";
        return std::nullopt;
    }
    // Each bit stands alone: 0x14 is 0x10 | 0x04, Kad running and connected with no ed2k server.
    // The id is read only when the ed2k bit is set; otherwise it keeps its default.
    const std::uint64_t bits = state->AsNumber().value_or(0);
    status.kad_running = (bits & kStateKadRunning) != 0;
    status.kad_connected = (bits & kStateKadConnected) != 0;
    if (bits & kStateEd2kConnected) status.ed2k_id = Clamped32(ChildNumber(*state, kTagEd2kId));
    return status;
}

// The MD5 is taken over 64 lower-case digits: the password's MD5, then the MD5 of the salt's text.
// That text is upper-case hexadecimal without leading zeros, so a salt of 0xAB is hashed as "AB".
// Case, order and padding all change the result, and a login with a different result is refused.
// The buffer fits the longest salt, 16 digits and the terminator.
std::string EcPasswordAnswer(std::string_view password, std::uint64_t salt) {
    char salt_hex[17];
    std::snprintf(salt_hex, sizeof salt_hex, "%" PRIX64, salt);
    const std::string answer =
        ToLowerAscii(Md5Hex(ToLowerAscii(Md5Hex(password)) + ToLowerAscii(Md5Hex(salt_hex))));
    // An MD5 in hexadecimal is 32 digits, so HashBytes has a value here.
    return *HashBytes(answer);
}

// Turns 32 hexadecimal digits into 16 raw bytes, high digit first: "1f" is 1 << 4 | 15, which is
// 31. Any other length or a character that is no digit gives nullopt.
std::optional<std::string> HashBytes(std::string_view hex) {
    if (hex.size() != 32) return std::nullopt;
    std::string out(16, '\0');
    for (std::size_t i = 0; i < 16; ++i) {
        const int hi = HexDigitValue(hex[2 * i]);
        const int lo = HexDigitValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<char>(hi << 4 | lo);
    }
    return out;
}

// Expects a connected, non-blocking socket and takes ownership of it. The timeout is for each
// exchange, not for the client's whole life.
EcClient::EcClient(UniqueFd fd, std::chrono::milliseconds timeout)
    : fd_(std::move(fd)), timeout_(timeout) {}

// Returns a client only after a successful login. On failure the result is null and the reason
// goes to error if one was given; on success error is left untouched.
std::unique_ptr<EcClient> EcClient::Connect(const std::string& host, int port,
                                            const std::string& password,
                                            std::chrono::milliseconds timeout, std::string* error) {
    std::string why;
    std::unique_ptr<EcClient> client;
    if (!ValidPort(port)) {
        why = "bad port";
    } else if (UniqueFd fd = Dial(host, port, timeout, &why); fd.Valid()) {
        client.reset(new EcClient(std::move(fd), timeout));
        if (!client->Login(password)) {
            // The reason is copied out first, because the reset destroys the client that holds it.
            why = client->LastError();
            client.reset();
        }
    }
    if (!client && error) *error = why;
    return client;
}

// Two exchanges: the greeting brings back a salt, and the second packet proves knowledge of the
// password without sending it. Every failure leaves the client broken, with the reason in error_.
bool EcClient::Login(const std::string& password) {
    EcPacket hello{
        kOpAuthReq,
        {EcTag::Text(kTagClientName, "xinglan-cloud"), EcTag::Text(kTagClientVersion, "1"),
         EcTag::Number(kTagProtocolVersion, kProtocolVersion)}};
    // Neither compression nor UTF-8 numbers are offered, so aMule sends neither.
    auto salted = Exchange(hello);
    if (!salted) {
        // Only messages that begin with "EC " are reworded. A timeout or a lost connection keeps
        // its own text, as it does not show what is listening on the port.
        if (error_.rfind("EC ", 0) == 0) error_ = "not an aMule EC server (" + error_ + ")";
        return false;
    }
    if (salted->opcode == kOpAuthFail)
        return Break("login refused: " + Reason(*salted, "no reason given"));
    const EcTag* salt = salted->Tag(kTagPasswdSalt);
    if (salted->opcode != kOpAuthSalt || !salt || !salt->AsNumber())
        return Break("not an aMule EC server (no salt in its answer)");
    auto verdict = Exchange(
        EcPacket{kOpAuthPasswd,
                 {EcTag::Hash(kTagPasswdHash, EcPasswordAnswer(password, *salt->AsNumber()))}});
    if (!verdict) return false;
    if (verdict->opcode == kOpAuthOk) return true;
    const std::string reason = Reason(*verdict, "");
    if (reason.find("wrong password") != std::string::npos) return Break("wrong password");
    return Break("login refused: " + (reason.empty() ? "no reason given" : reason));
}

// Gives nullopt on any failure, with error_ already set, so callers simply return. An answer that
// arrives whole is returned even if it is a refusal; judging the opcode is left to the caller.
std::optional<EcPacket> EcClient::Exchange(const EcPacket& request) {
    // After a break nothing is sent, and error_ is not overwritten here.
    if (broken_) return std::nullopt;
    const auto bytes = EncodeEcPacket(request);
    if (!bytes) {
        Break("request too large for EC");
        return std::nullopt;
    }
    // One deadline covers sending, header and body together, so a daemon that trickles bytes
    // cannot restart the timeout with each of them.
    const auto until = Clock::now() + timeout_;
    std::string head;
    if (!Send(*bytes, until) || !Receive(kEcHeaderSize, head, until)) return std::nullopt;
    std::string why;
    const auto header = ParseEcHeader(head, &why);
    if (!header) {
        Break(why);
        return std::nullopt;
    }
    std::string body;
    if (!Receive(header->body_length, body, until)) return std::nullopt;
    auto answer = DecodeEcBody(header->flags, body, &why);
    if (!answer) Break(why);
    return answer;
}

// send() may take only part of the bytes, so the view shrinks by what went out until it is empty.
// MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would by default
// end the whole process.
bool EcClient::Send(std::string_view bytes, Clock::time_point until) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(fd_.Get(), POLLOUT, until)) return Break("no answer");
        } else {
            return Break(std::string("connection lost: ") + std::strerror(errno));
        }
    }
    return true;
}

bool EcClient::Receive(std::size_t n, std::string& into, Clock::time_point until) {
    // Grows with what arrives, so a header's promise alone allocates little.
    char chunk[64 * 1024];
    // Bytes already in into count towards n, so callers pass an empty string. A read never asks
    // for more than is still missing, which leaves the bytes of the next part in the socket: for n
    // = 100000 the first read asks for at most 65536, and after a full one the next asks for
    // 34464.
    while (into.size() < n) {
        const std::size_t want = std::min(sizeof chunk, n - into.size());
        const ssize_t got = ::recv(fd_.Get(), chunk, want, 0);
        if (got > 0) {
            into.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0) {
            // An orderly close gives 0 and does not set errno, so it has to be told apart before
            // errno is looked at.
            return Break("connection closed by the daemon");
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitFor(fd_.Get(), POLLIN, until)) return Break("no answer");
        } else {
            return Break(std::string("connection lost: ") + std::strerror(errno));
        }
    }
    return true;
}

// Always returns false, so that a bool method can fail with return Break(...). There is no way
// back: the socket is closed, and a new client must be connected.
bool EcClient::Break(std::string why) {
    error_ = std::move(why);
    broken_ = true;
    fd_.Reset();
    return false;
}

// Has three outcomes: done, refused with the connection still usable, or broken. A caller can tell
// the last two apart only by what follows, since both return false with a reason in error_.
bool EcClient::Command(const EcPacket& request) {
    const auto answer = Exchange(request);
    if (!answer) return false;
    // Text that comes back with kOpStrings is not kept; the opcode alone counts as success.
    if (answer->opcode == kOpNoop || answer->opcode == kOpStrings) return true;
    if (answer->opcode == kOpFailed) {
        // A refusal is a whole exchange: the connection stays usable.
        error_ = Reason(*answer, "refused");
        return false;
    }
    // An opcode that fits no command suggests that requests and answers are out of step, so the
    // connection is not used again.
    return Break("unexpected answer " + std::to_string(answer->opcode));
}

// A malformed hash fails before anything is sent, so the connection stays usable.
bool EcClient::FileCommand(std::uint8_t opcode, std::string_view hash) {
    const auto bytes = HashBytes(hash);
    if (!bytes) {
        error_ = "not a file hash";
        return false;
    }
    return Command(EcPacket{opcode, {EcTag::Hash(kTagPartFile, *bytes)}});
}

bool EcClient::AddLink(std::string_view ed2k_link) {
    return Command(EcPacket{kOpAddLink, {EcTag::Text(kTagString, ed2k_link)}});
}

// An empty vector means that nothing is queued, nullopt that the queue is unknown. Unlike in
// Command, any answer that is not a queue, a refusal included, breaks the connection. SharedHashes
// and Status do the same.
std::optional<std::vector<EcDownload>> EcClient::Downloads() {
    const auto answer =
        Exchange(EcPacket{kOpGetDloadQueue, {EcTag::Number(kTagDetailLevel, kDetailCmd)}});
    if (!answer) return std::nullopt;
    std::string why;
    auto downloads = DownloadsFromPacket(*answer, &why);
    if (!downloads) Break(why);
    return downloads;
}

std::optional<std::vector<std::string>> EcClient::SharedHashes() {
    const auto answer =
        Exchange(EcPacket{kOpGetSharedFiles, {EcTag::Number(kTagDetailLevel, kDetailCmd)}});
    if (!answer) return std::nullopt;
    std::string why;
    auto hashes = SharedHashesFromPacket(*answer, &why);
    if (!hashes) Break(why);
    return hashes;
}

std::optional<EcStatus> EcClient::Status() {
    const auto answer =
        Exchange(EcPacket{kOpStatReq, {EcTag::Number(kTagDetailLevel, kDetailCmd)}});
    if (!answer) return std::nullopt;
    std::string why;
    auto status = StatusFromPacket(*answer, &why);
    if (!status) Break(why);
    return status;
}

// Host names are not resolved here. Bad arguments set error_ without sending anything, so the
// client stays usable.
bool EcClient::KadBootstrap(const std::string& ipv4, int port) {
    std::uint32_t address = 0;
    if (!ParseIpv4(ipv4, &address) || !ValidPort(port)) {
        error_ = "not an IPv4 address and port";
        return false;
    }
    // aMule wants the address as a number in host order: a.b.c.d is a<<24 | ... | d.
    return Command(EcPacket{kOpKadBootstrap,
                            {EcTag::Number(kTagBootstrapIp, address),
                             EcTag::Number(kTagBootstrapPort, static_cast<std::uint64_t>(port))}});
}

bool EcClient::ConnectKad() {
    return Command(EcPacket{kOpKadStart, {}});
}

// Sends two commands, adding the server and then connecting. If the first is refused the second is
// not sent; if only the second fails the result is false although the server was added.
bool EcClient::AddServer(const std::string& host, int port) {
    // Host and port are joined with a colon below, so a host that holds one, such as an IPv6
    // address, is refused.
    if (!ValidPort(port) || host.empty() || host.find(':') != std::string::npos) {
        error_ = "not a server address";
        return false;
    }
    const std::string address = host + ":" + std::to_string(port);
    if (!Command(EcPacket{
            kOpServerAdd,
            {EcTag::Text(kTagServerAddress, address), EcTag::Text(kTagServerName, address)}}))
        return false;
    // A server named by its IPv4 address is dialled at once; a host name by "any server".
    std::uint32_t ip = 0;
    EcPacket connect{kOpServerConnect, {}};
    if (ParseIpv4(host, &ip))
        connect.tags.push_back(EcTag::Ipv4(kTagServer, ip, static_cast<std::uint16_t>(port)));
    return Command(connect);
}

bool EcClient::Pause(std::string_view hash) {
    return FileCommand(kOpPause, hash);
}

bool EcClient::Resume(std::string_view hash) {
    return FileCommand(kOpResume, hash);
}

bool EcClient::Cancel(std::string_view hash) {
    return FileCommand(kOpDelete, hash);
}

// True means that aMule acknowledged the request, not that it has exited. If it closes the
// connection before answering, this returns false.
bool EcClient::Shutdown() {
    return Command(EcPacket{kOpShutdown, {}});
}

}  // namespace xl::cloud::ed2k
