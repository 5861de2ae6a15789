/*
 * Tests the EC protocol code at three levels: packets as bytes, answers read out of decoded
 * packets, and EcClient talking to fake servers and to a real amuled. Be, Head and Framed build
 * the expected bytes without the encoder, so a mistake made alike in encoding and decoding still
 * shows. The live tests share one daemon with its networks off, so a test that adds a download
 * cancels it again. The last one starts a daemon of its own, because it turns the networks on and
 * then shuts the process down. Without amuled installed the live tests are skipped.
 */
#include "cloud/ed2k/ec_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cloud/ed2k/amule_config.h"
#include "cloud/ed2k/amule_daemon.h"
#include "cloud/ed2k/ec_wire.h"
#include "cloud/ed2k/part_met.h"
#include "cloud/process/child_process.h"
#include "platform/unique_fd.h"
#include "testkit/ports.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace xl::cloud::ed2k {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::WaitUntil;

// Writes the low bytes of v, highest first, and drops anything above them: Be(0x0204, 2) is 02 04.
std::string Be(std::uint64_t v, int bytes) {
    std::string out;
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
    return out;
}

// A header for a body, with the flags given.
std::string Framed(const std::string& body, std::uint32_t flags = 0x20) {
    // Flags and body length take four bytes each, which makes the 8-byte header. The length is
    // always right here, so cases that need a wrong one build their header by hand.
    return Be(flags, 4) + Be(body.size(), 4) + body;
}

// A tag head in plain numbers: name with its children bit, type, length.
std::string Head(std::uint16_t name, bool nested, std::uint8_t type, std::uint32_t length) {
    // Name 0x0300 with children is written as 0x0601. A head is 2 + 1 + 4 = 7 bytes, which is the
    // 7 in the length sums below.
    return Be((name << 1) | (nested ? 1 : 0), 2) + Be(type, 1) + Be(length, 4);
}

// Returns the reason for a refusal, or an empty string for a packet that was accepted. A refusal
// without a reason would look the same, so the hostile cases search for words in it.
std::string DecodeError(std::string_view bytes) {
    std::string error;
    const auto packet = DecodeEcPacket(bytes, &error);
    return packet ? "" : error;
}

// ---- The wire ----

TEST(EcWire, LayoutIsAmulesBigEndianTagTree) {
    // A login request's version tag, byte for byte as aMule's own client writes it.
    const auto hello = EncodeEcPacket({0x02, {EcTag::Number(0x0002, 0x0204)}});
    ASSERT_TRUE(hello);
    // Opcode, a two-byte tag count, then the tag. 0x0204 does not fit one byte, so the number goes
    // out as type 3 with length 2.
    EXPECT_EQ(*hello, Framed("\x02" + Be(1, 2) + Head(0x0002, false, 3, 2) + "\x02\x04"));

    // A parent's length counts its children's heads and values but not its own child count.
    EcTag parent = EcTag::Number(0x0300, 7);
    parent.children = {EcTag::Text(0x0301, "ab"), EcTag::Empty(0x0302)};
    const auto nested = EncodeEcPacket({0x1F, {parent}});
    ASSERT_TRUE(nested);
    // The parent's length is 18: 1 for its own value, 7 + 3 for the text child and 7 for the empty
    // one. Its own value, 07, comes after the children. The explicit size 3 keeps the text's
    // closing zero byte, which a plain literal would lose.
    const std::string expected = "\x1F" + Be(1, 2) + Head(0x0300, true, 2, 1 + 7 + 3 + 7) +
                                 Be(2, 2) + Head(0x0301, false, 6, 3) + std::string("ab\0", 3) +
                                 Head(0x0302, false, 1, 0) + "\x07";
    EXPECT_EQ(*nested, Framed(expected));
}

TEST(EcWire, EveryTypeSurvivesARoundTrip) {
    // The values are picked for their edges: a size beyond 32 bits, a custom value with a zero
    // byte in it, children that carry their parent's name, and an empty text under name 0.
    EcTag file = EcTag::Number(0x0300, 0x12345678);
    EcTag comments = EcTag::Empty(0x0316);
    comments.children = {EcTag::Text(0x0316, "gut"), EcTag::Number(0x0316, 5)};
    file.children = {EcTag::Hash(0x031E, std::string(16, '\xAB')),
                     EcTag::Number(0x0303, 5ull << 30),
                     EcTag::Number(0x0307, 300),
                     EcTag::Ipv4(0x0500, 0x0A4D0001, 4661),
                     EcTag::Custom(0x0312, std::string("\0\1\2", 3)),
                     comments};
    const EcPacket packet{0x1F, {file, EcTag::Text(0x0000, "")}};
    const auto bytes = EncodeEcPacket(packet);
    ASSERT_TRUE(bytes);
    std::string error;
    const auto back = DecodeEcPacket(*bytes, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, packet);
    EXPECT_EQ(back->tags[0].Child(0x0303)->AsNumber(), 5ull << 30);
    // Number takes its type from the value: 5 GiB needs 64 bits, while 300 fits in 16.
    EXPECT_EQ(back->tags[0].Child(0x0303)->type, EcType::kU64);
    EXPECT_EQ(back->tags[0].Child(0x0307)->type, EcType::kU16);
    EXPECT_EQ(back->tags[1].AsText(), "");
    // A hash is not a number, so asking for one gives no value instead of a misread one.
    EXPECT_FALSE(back->tags[0].Child(0x031E)->AsNumber());
}

// What aMule sends a peer that offered UTF-8 numbers: every count, name, type and length as
// one UTF-8 code point, values still raw.
TEST(EcWire, Utf8NumbersAreRead) {
    // Name 0x0501 << 1 = 0x0A02 needs three bytes: 1110 0000, 10 101000, 10 000010.
    const std::string body =
        std::string("\x04\x01") + "\xE0\xA8\x82" + "\x06" + "\x06" + std::string("2.3.3\0", 6);
    std::string error;
    const auto packet = DecodeEcPacket(Framed(body, 0x22), &error);
    ASSERT_TRUE(packet) << error;
    EXPECT_EQ(packet->opcode, 0x04);
    ASSERT_EQ(packet->tags.size(), 1u);
    // The lowest bit of 0x0A02 is the children bit, here 0, and the rest is the name: 0x0A02 >> 1
    // = 0x0501.
    EXPECT_EQ(packet->tags[0].name, 0x0501);
    EXPECT_EQ(packet->tags[0].AsText(), "2.3.3");
}

TEST(EcWire, EveryCutOfAPacketIsRefused) {
    EcTag file = EcTag::Number(0x0300, 1);
    file.children = {EcTag::Text(0x0301, "name.mkv"), EcTag::Number(0x0303, 1000)};
    const auto bytes = EncodeEcPacket({0x1F, {file}});
    ASSERT_TRUE(bytes);
    // The header is cut off and the body decoder called directly. Through DecodeEcPacket, the
    // length in the header would no longer match and the cuts would be refused before a tag was
    // read.
    const std::string body = bytes->substr(kEcHeaderSize);
    for (size_t n = 0; n < body.size(); ++n) {
        std::string error;
        EXPECT_FALSE(DecodeEcBody(0x20, body.substr(0, n), &error)) << n;
        EXPECT_FALSE(error.empty()) << n;
    }
}

// Builds the tree from the inside out; depth must be at least 1, and 1 gives a single empty tag.
std::string Nested(int depth) {
    // depth tags each holding the next, the innermost empty.
    std::string inner = Head(1, false, 1, 0);
    std::uint32_t length = 0;
    bool nested = false;
    for (int i = 1; i < depth; ++i) {
        // Each level adds its child's 7-byte head, and 2 more if that child has a child count of
        // its own. For depth 3 the lengths are 7 for the middle tag and 7 + 7 + 2 = 16 for the
        // outer one.
        length += 7 + (nested ? 2 : 0);
        inner = Head(1, true, 1, length) + Be(1, 2) + inner;
        nested = true;
    }
    return "\x01" + Be(1, 2) + inner;
}

// A grandparent counts two bytes more for a child that has children of its own.
TEST(EcWire, DeepTreesAreLaidOutAsAmuleCountsThem) {
    EcTag inner = EcTag::Empty(1);
    // Three wraps around the innermost tag give four levels, to match Nested(4).
    for (int i = 1; i < 4; ++i) {
        EcTag outer = EcTag::Empty(1);
        outer.children = {inner};
        inner = outer;
    }
    const auto bytes = EncodeEcPacket({0x01, {inner}});
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, Framed(Nested(4)));
}

// This makes 4 * 65536 = 262,144 tags in about 1.8 MB. That is well under the 16 MiB body limit,
// so it is the tag limit that has to refuse it. 65535 is the most a two-byte count can hold.
std::string ManyTags() {
    // Four tags each with 65535 empty children: more tags than any real answer.
    std::string body = "\x1F" + Be(4, 2);
    for (int i = 0; i < 4; ++i) {
        body += Head(0x0300, true, 1, 65535u * 7) + Be(65535, 2);
        for (int c = 0; c < 65535; ++c) body += Head(0x0301, false, 1, 0);
    }
    return body;
}

TEST(EcWire, HostilePacketsGiveAReasonNotACrash) {
    // A well-formed tag, so that the cases using it fail for what is around it. In the one with a
    // length short of its children, the parent claims 3 bytes while this child takes 7 + 2 = 9.
    const std::string ok_tag = Head(2, false, 3, 2) + "\x02\x04";
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;  // words the error must hold
    } cases[] = {
        {"short header", "\0\0\0\x20", "8 bytes"},
        {"flags without 0x20", Framed("\x01" + Be(0, 2), 0x00), "flags"},
        {"an unknown flag", Framed("\x01" + Be(0, 2), 0x28), "flags"},
        {"a body over 16 MiB", Be(0x20, 4) + Be(16u * 1024 * 1024 + 1, 4), "16 MiB"},
        {"a length that is not the body's", Be(0x20, 4) + Be(10, 4) + "\x01", "length"},
        {"compressed", Framed("x\x9c", 0x21), "compressed"},
        {"a count with no tags behind it", Framed("\x01" + Be(0xFFFF, 2)), "end"},
        {"a length short of its children",
         Framed("\x01" + Be(1, 2) + Head(5, true, 1, 3) + Be(1, 2) + ok_tag), "children"},
        {"a value past the end", Framed("\x01" + Be(1, 2) + Head(5, false, 1, 0xFFFFFFF)), "end"},
        {"a number of the wrong size", Framed("\x01" + Be(1, 2) + Head(5, false, 4, 3) + "abc"),
         "size"},
        {"an unknown type", Framed("\x01" + Be(1, 2) + Head(5, false, 11, 0)), "unknown"},
        {"bytes after the last tag", Framed("\x01" + Be(1, 2) + ok_tag + "zz"), "left"},
        {"nesting too deep", Framed(Nested(kEcMaxDepth + 1)), "deep"},
        {"too many tags", Framed(ManyTags()), "too many"},
        {"a broken UTF-8 number", Framed("\x01\xC4\x41", 0x22), "UTF-8"},
        {"an overlong UTF-8 number", Framed("\x01\xC0\x81", 0x22), "overlong"},
        {"an opcode over 255", Framed("\xC4\x80\x00", 0x22), "range"},
    };
    // Looking for the reason, and not just for a failure, shows that each packet got as far as the
    // check it was made for.
    for (const Case& c : cases) {
        const std::string error = DecodeError(c.bytes);
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    // The limit itself is still accepted; the case above is one level deeper.
    EXPECT_EQ(DecodeError(Framed(Nested(kEcMaxDepth))), "");
}

// ---- Answers read from packets ----

EcTag FileTag(const std::string& hash, std::uint64_t status, bool stopped) {
    // hash must be 32 hexadecimal digits, because the result of HashBytes is dereferenced
    // unchecked. status and stopped are set apart since either one can make a download count as
    // paused.
    EcTag file = EcTag::Number(0x0300, 1);
    file.children = {EcTag::Text(0x0301, "film.mkv"),
                     EcTag::Hash(0x031E, *HashBytes(hash)),
                     EcTag::Number(0x0303, 5ull << 30),
                     EcTag::Number(0x0306, 1000),
                     EcTag::Number(0x0307, 2048),
                     EcTag::Number(0x030A, 3),
                     EcTag::Number(0x030D, 1),
                     EcTag::Number(0x0308, status),
                     EcTag::Number(0x0317, stopped ? 1 : 0)};
    return file;
}

TEST(EcAnswers, DownloadQueueNamesEachFile) {
    const std::string hash = "00112233445566778899aabbccddeeff";
    EcTag first = FileTag(hash, kPsEmpty, false);
    // The first file alone gets a part number, so the others can show that a missing one is read
    // as -1.
    first.children.push_back(EcTag::Number(0x0302, 12));
    const EcPacket answer{0x1F,
                          {first, FileTag(hash, kPsPaused, false), FileTag(hash, kPsEmpty, true)}};
    std::string error;
    const auto downloads = DownloadsFromPacket(answer, &error);
    ASSERT_TRUE(downloads) << error;
    ASSERT_EQ(downloads->size(), 3u);
    const EcDownload& d = (*downloads)[0];
    EXPECT_EQ(d.hash, hash);
    EXPECT_EQ(d.name, "film.mkv");
    EXPECT_EQ(d.size, 5ull << 30);
    EXPECT_EQ(d.done, 1000u);
    EXPECT_EQ(d.rate, 2048u);
    EXPECT_EQ(d.sources, 3);
    EXPECT_EQ(d.transferring, 1);
    EXPECT_EQ(d.status, kPsEmpty);
    EXPECT_FALSE(d.paused);
    EXPECT_EQ(d.part_number, 12);
    // The second file is paused by its status, the third by its stopped flag although its status
    // is kPsEmpty.
    EXPECT_TRUE((*downloads)[1].paused);
    EXPECT_TRUE((*downloads)[2].paused);
    EXPECT_EQ((*downloads)[1].part_number, -1);

    // An answer with opcode 0x01 and no tags means an empty queue, not an error.
    EXPECT_EQ(DownloadsFromPacket({0x01, {}}, &error)->size(), 0u);
    // This file tag has no children, so it has no hash either, and the whole answer is refused
    // instead of the file being left out.
    EcTag nameless = EcTag::Number(0x0300, 1);
    EXPECT_FALSE(DownloadsFromPacket({0x1F, {nameless}}, &error));
    // An answer with opcode 0x05 is a failure, and its text becomes the error.
    EXPECT_FALSE(DownloadsFromPacket({0x05, {EcTag::Text(0, "nope")}}, &error));
    EXPECT_EQ(error, "nope");
}

TEST(EcAnswers, StatusReadsRatesAndConnectionBits) {
    // These bits together must yield an id, kad_running and kad_connected. The second state below
    // has 0x02 alone and yields neither an id nor kad_running.
    EcTag state = EcTag::Number(0x0005, 0x01 | 0x04 | 0x10);
    state.children = {EcTag::Number(0x0006, 0x01020304), EcTag::Number(0x000A, 99)};
    std::string error;
    // The rates differ in width on purpose: 10 fits one byte and 70000 needs more than two, so the
    // reader has to take numbers of different types.
    auto status = StatusFromPacket(
        {0x0C, {EcTag::Number(0x0200, 10), EcTag::Number(0x0201, 70000), state}}, &error);
    ASSERT_TRUE(status) << error;
    EXPECT_EQ(status->upload_rate, 10u);
    EXPECT_EQ(status->download_rate, 70000u);
    EXPECT_EQ(status->ed2k_id, 0x01020304u);
    EXPECT_TRUE(status->kad_running);
    EXPECT_TRUE(status->kad_connected);

    // Connecting: aMule sends 0xFFFFFFFF as the id, which is no id yet.
    state = EcTag::Number(0x0005, 0x02);
    state.children = {EcTag::Number(0x0006, 0xFFFFFFFF)};
    status = StatusFromPacket({0x0C, {state}}, &error);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->ed2k_id, 0u);
    EXPECT_FALSE(status->kad_running);
    // Missing rates are tolerated, as in the packet before, but a status without the connection
    // state is refused.
    EXPECT_FALSE(StatusFromPacket({0x0C, {}}, &error));
}

TEST(EcAnswers, HashBytesTakesOnlyThirtyTwoHexDigits) {
    EXPECT_EQ(HashBytes("00112233445566778899AABBCCDDEEFF"),
              std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16));
    // This one is a digit short, 31 instead of 32; the next has the right length but ends in a g.
    EXPECT_FALSE(HashBytes("00112233445566778899aabbccddeef"));
    EXPECT_FALSE(HashBytes("00112233445566778899aabbccddeefg"));
}

// ---- Servers that are not aMule ----

// Accepts one connection, answers with reply (if any) and keeps it open until the end.
class FakeServer {
  public:
    // The thread starts in the body, when the members it uses are already built.
    explicit FakeServer(std::string reply) : listener_(testkit::ListenOnLoopback(&port_)) {
        thread_ = std::thread([this, reply] {
            UniqueFd peer(::accept(listener_.Get(), nullptr, nullptr));
            // accept fails once the destructor shuts the listener down, so the thread also ends
            // when no client ever came.
            if (!peer.Valid()) return;
            if (!reply.empty()) (void)!::send(peer.Get(), reply.data(), reply.size(), 0);
            // Holding the connection open makes the client face silence rather than a close, which
            // would end its wait early. peer is closed when the thread returns.
            WaitUntil([&] { return done_.load(); }, 60s);
        });
    }
    ~FakeServer() {
        // done_ ends the wait after a reply and the shutdown wakes a thread still blocked in
        // accept. Both must come before join, or it could hang.
        done_ = true;
        ::shutdown(listener_.Get(), SHUT_RDWR);
        thread_.join();
    }
    int port() const { return port_; }

  private:
    // port_ must stay declared before listener_. Members are initialised in this order, so the
    // other way round the = 0 would wipe the port that ListenOnLoopback has just stored.
    int port_ = 0;
    UniqueFd listener_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST(EcClientRefused, ServersThatAreNotAmuleFailWithinTheBound) {
    struct Case {
        const char* what;
        std::string reply;
        const char* reason;
    } cases[] = {
        {"silent", "", "no answer"},
        {"a web server", "HTTP/1.1 400 Bad Request\r\n\r\n", "not an aMule EC server"},
        {"half a header", std::string("\0\0\0\x20", 4), "no answer"},
    };
    for (const Case& c : cases) {
        // A new server for each case, since one accepts a single connection.
        FakeServer server(c.reply);
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(EcClient::Connect("127.0.0.1", server.port(), "pw", 300ms, &error));
        // Generous: the point is that it returns, instead of waiting for ever.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    std::string error;
    // With nobody listening, the error has to name the connect step, unlike the timeouts above.
    EXPECT_FALSE(EcClient::Connect("127.0.0.1", testkit::UnusedPort(), "pw", 300ms, &error));
    EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
}

// ---- A real amuled on loopback ----

constexpr std::uint64_t kFileSize = 30u << 20;  // several ed2k parts
// In lower case, because Find and the part.met checks compare hashes as plain strings.
const std::string kFileHash = "31d6cfe0d16ae931b73c59d7e0c089c0";
// The %20 must come back as a space in the listed name. The link names no source, so the download
// stays at zero bytes. kFileHash has to be defined above it, as both are built at run time in file
// order.
const std::string kLink =
    "ed2k://|file|ec%20test.mkv|" + std::to_string(kFileSize) + "|" + kFileHash + "|/";

// Starting amuled once per suite saves a start for each test. The daemon and its folder are plain
// pointers so that TearDownTestSuite decides when they go, not the end of the program.
class EcLive : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Leaves both pointers null when amuled is missing; SetUp then skips each test before it
        // could use them.
        if (FindProgram("amuled").empty()) return;
        dir_ = new testkit::TempDir;
        daemon_ = StartAmuled(dir_->path() / "amule");
    }
    static void TearDownTestSuite() {
        // The daemon goes first because its configuration lives in dir_. Both deletes do nothing
        // if the suite never started one.
        delete daemon_;
        daemon_ = nullptr;
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (FindProgram("amuled").empty()) GTEST_SKIP() << NotInstalledReason("amuled");
        // A daemon that failed to start still leaves an object here, so Ready() is checked as well
        // as the pointer.
        ASSERT_TRUE(daemon_ && daemon_->Ready()) << (daemon_ ? daemon_->Status().reason : "");
    }

    // networks: Kad and ed2k servers on, private addresses allowed; otherwise all off.
    static AmuleDaemon* StartAmuled(const fs::path& config_dir, bool networks = false) {
        AmuleSettings s;
        s.kad = networks;
        s.ed2k_servers = networks;
        // The tests use 10.77.0.x addresses, which are private, so the filter has to be off where
        // they should be accepted.
        s.filter_lan_ips = !networks;
        s.config_dir = config_dir;
        // Free ports keep this daemon clear of others on the same machine.
        s.tcp_port = testkit::FreePort();
        s.udp_port = testkit::FreePort();
        s.ec_port = testkit::FreePort();
        s.ec_password = "ec test password";
        auto* daemon = new AmuleDaemon(s);
        // A failed start is reported but the daemon is returned all the same, so its status can
        // still be read. The caller owns it.
        if (!daemon->Start()) ADD_FAILURE() << daemon->Status().reason;
        return daemon;
    }

    static std::unique_ptr<EcClient> Login(const AmuleDaemon& daemon) {
        std::string error;
        auto client = EcClient::Connect("127.0.0.1", daemon.settings().ec_port,
                                        daemon.settings().ec_password, 5s, &error);
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
        // Callers must check for null themselves.
        EXPECT_TRUE(client) << error;
        return client;
    }

    // Gives nothing both when the hash is not listed and when the query itself fails, so a test
    // waiting for a file to vanish must also check Broken().
    static std::optional<EcDownload> Find(EcClient& client, const std::string& hash) {
        const auto downloads = client.Downloads();
        if (!downloads) return std::nullopt;
        for (const EcDownload& d : *downloads)
            if (d.hash == hash) return d;
        return std::nullopt;
    }

    static fs::path PartMetPath(int part_number) {
        char name[32];
        // Numbers are padded to three digits: 7 gives 007.part.met. The path is that of the shared
        // daemon.
        std::snprintf(name, sizeof name, "%03d.part.met", part_number);
        return daemon_->settings().TempDir() / name;
    }

    static testkit::TempDir* dir_;
    static AmuleDaemon* daemon_;
};

testkit::TempDir* EcLive::dir_ = nullptr;
AmuleDaemon* EcLive::daemon_ = nullptr;

TEST_F(EcLive, LogsInAndAnswersStatus) {
    auto client = Login(*daemon_);
    ASSERT_TRUE(client);
    const auto status = client->Status();
    ASSERT_TRUE(status) << client->LastError();
    EXPECT_EQ(status->ed2k_id, 0u);  // no server configured
    EXPECT_FALSE(status->kad_connected);
    EXPECT_FALSE(client->Broken());
}

TEST_F(EcLive, WrongPasswordIsRefusedWithItsReason) {
    std::string error;
    EXPECT_FALSE(EcClient::Connect("127.0.0.1", daemon_->settings().ec_port, "not it", 5s, &error));
    EXPECT_EQ(error, "wrong password");
    // The daemon takes the right one afterwards all the same.
    EXPECT_TRUE(Login(*daemon_));
}

TEST_F(EcLive, AddedLinkIsListedWithItsPartMetUntilCancelled) {
    auto client = Login(*daemon_);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->AddLink(kLink)) << client->LastError();
    // A link aMule cannot read is refused in form, and the connection stays usable.
    EXPECT_FALSE(client->AddLink("ed2k://|file|broken|"));
    EXPECT_NE(client->LastError().find("Invalid link"), std::string::npos) << client->LastError();
    EXPECT_FALSE(client->Broken()) << client->LastError();

    std::optional<EcDownload> d;
    // The condition stores each poll's result in d, so after the wait it holds the entry that was
    // found.
    ASSERT_TRUE(WaitUntil([&] { return (d = Find(*client, kFileHash)).has_value(); }, 10s))
        << client->LastError();
    EXPECT_EQ(d->name, "ec test.mkv");
    EXPECT_EQ(d->size, kFileSize);
    EXPECT_EQ(d->done, 0u);
    EXPECT_FALSE(d->paused);
    // -1 would mean that no number was sent, and the path below is built from it.
    ASSERT_GE(d->part_number, 1);

    const fs::path met_path = PartMetPath(d->part_number);
    std::optional<PartMet> met;
    // The file may not be there or complete at once, so a failed read is tried again.
    ASSERT_TRUE(WaitUntil([&] { return (met = ReadPartMet(met_path.string())).has_value(); }, 10s))
        << met_path;
    EXPECT_EQ(met->hash, kFileHash);
    EXPECT_EQ(met->size, kFileSize);
    EXPECT_EQ(met->name, "ec test.mkv");
    // One gap over the whole file means nothing has arrived, which is why no byte is ready from
    // offset 0.
    EXPECT_EQ(met->gaps, (std::vector<ByteRange>{{0, kFileSize}}));
    EXPECT_EQ(ReadyFrom(*met, 0), 0u);

    ASSERT_TRUE(client->Pause(kFileHash)) << client->LastError();
    // A yes to the command is not enough here; the test waits until the queue itself shows the
    // change.
    ASSERT_TRUE(WaitUntil([&] { return Find(*client, kFileHash)->paused; }, 10s));
    ASSERT_TRUE(client->Resume(kFileHash)) << client->LastError();
    ASSERT_TRUE(WaitUntil([&] { return !Find(*client, kFileHash)->paused; }, 10s));

    ASSERT_TRUE(client->Cancel(kFileHash)) << client->LastError();
    // Broken() is part of the condition because a lost connection would also make Find return
    // nothing.
    EXPECT_TRUE(WaitUntil([&] { return !Find(*client, kFileHash) && !client->Broken(); }, 10s));
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(met_path); }, 10s));
    // An unknown hash is refused in form.
    EXPECT_FALSE(client->Cancel(kFileHash));
    EXPECT_FALSE(client->Broken()) << client->LastError();
    EXPECT_FALSE(client->Pause("not a hash"));
}

// Over 4 GiB aMule writes the 0xE2 form with 64-bit values; the name is UTF-8 in both.
TEST_F(EcLive, LargeFileWithAUtf8NameIsReadFromBothSides) {
    // 5 GiB is 5,368,709,120 bytes, past the 4,294,967,296 that 32 bits can count.
    const std::uint64_t size = 5ull << 30;
    const std::string hash = "5d41402abc4b2a76b9719d911017c592";
    // Three characters of three bytes each, put into the link raw, where kLink uses
    // percent-encoding.
    const std::string name = "\xE5\xA4\xA7\xE6\x96\x87\xE4\xBB\xB6.mkv";
    auto client = Login(*daemon_);
    ASSERT_TRUE(client);
    ASSERT_TRUE(
        client->AddLink("ed2k://|file|" + name + "|" + std::to_string(size) + "|" + hash + "|/"))
        << client->LastError();
    std::optional<EcDownload> d;
    ASSERT_TRUE(WaitUntil([&] { return (d = Find(*client, hash)).has_value(); }, 10s));
    EXPECT_EQ(d->name, name);
    EXPECT_EQ(d->size, size);
    std::optional<PartMet> met;
    ASSERT_TRUE(WaitUntil(
        [&] { return (met = ReadPartMet(PartMetPath(d->part_number).string())).has_value(); },
        10s));
    // The same size and name are now read from the file on disk, after the check over EC.
    EXPECT_EQ(met->size, size);
    EXPECT_EQ(met->name, name);
    EXPECT_EQ(met->gaps, (std::vector<ByteRange>{{0, size}}));
    // Leaves the shared daemon's queue as it was found.
    EXPECT_TRUE(client->Cancel(hash)) << client->LastError();
}

TEST_F(EcLive, NetworksOffInTheConfAreRefusedInForm) {
    auto client = Login(*daemon_);
    ASSERT_TRUE(client);
    // A private address with ed2k off and private addresses filtered.
    EXPECT_FALSE(client->AddServer("10.77.0.9", 4661));
    EXPECT_EQ(client->LastError(), "Server not added");
    EXPECT_FALSE(client->AddServer("10.77.0.9:1", 4661));
    EXPECT_FALSE(client->ConnectKad());
    EXPECT_NE(client->LastError().find("Kad"), std::string::npos) << client->LastError();
    EXPECT_FALSE(client->KadBootstrap("10.77.0.2", 4672));
    EXPECT_FALSE(client->KadBootstrap("not an address", 4672));
    // After five refusals in a row the same connection must still work: a refused request is an
    // answer, not a protocol failure.
    EXPECT_FALSE(client->Broken()) << client->LastError();
}

// Gone, or a zombie its owner has not reaped yet.
bool ProcessEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // No readable stat line means the process is gone.
    if (!std::getline(stat, line)) return true;
    // The line reads like "42 (amuled) Z 1". The name in brackets may itself hold spaces or a
    // closing bracket, so the search runs from the end, and the state letter is two places further
    // on.
    const size_t paren = line.rfind(')');
    return paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] == 'Z' ||
           line[paren + 2] == 'X';
}

TEST_F(EcLive, WithNetworksOnItTakesKadAndAServerAndShutsDown) {
    // Declared before the daemon, so it is destroyed after it and the folder outlives the process
    // using it.
    testkit::TempDir dir;
    std::unique_ptr<AmuleDaemon> daemon(StartAmuled(dir.path() / "amule", /*networks=*/true));
    ASSERT_TRUE(daemon->Ready()) << daemon->Status().reason;
    auto client = Login(*daemon);
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->ConnectKad()) << client->LastError();
    // A node nobody answers from: aMule takes the address and keeps trying on its own.
    EXPECT_TRUE(client->KadBootstrap("10.77.0.2", 4672)) << client->LastError();
    // Likewise a server nobody runs: added to the list and dialled.
    EXPECT_TRUE(client->AddServer("10.77.0.9", 4661)) << client->LastError();
    std::optional<EcStatus> status;
    // status is assigned first and then tested, so a failed query counts as not running yet and is
    // tried again.
    EXPECT_TRUE(WaitUntil([&] { return (status = client->Status()) && status->kad_running; }, 10s))
        << client->LastError();

    // Taken before the shutdown, while the process is still known to run.
    const pid_t pid = daemon->Pid();
    ASSERT_TRUE(client->Shutdown()) << client->LastError();
    // The yes to Shutdown comes while the process is still alive to send it, so its end is waited
    // for separately.
    EXPECT_TRUE(WaitUntil([&] { return ProcessEnded(pid); }, 30s));
}

}  // namespace
}  // namespace xl::cloud::ed2k
