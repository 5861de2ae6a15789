/*
 * Tests the code that configures, starts and supervises an amuled process, then the ed2k hashing
 * and the seed built on such a daemon. SettingsIn gives a daemon its own folder and ports; a test
 * may adjust them before handing the settings to WriteAmuleConf or AmuleDaemon. The daemon tests
 * call Start, let Tick bring a dead process back, and end with Stop or with the death of the
 * owner. Tests that run a real amuled skip when it is not installed, and those across two hosts
 * also skip when NetHosts cannot be set up.
 */
#include "cloud/ed2k/amule_daemon.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "amule_seed.h"
#include "cloud/ed2k/amule_config.h"
#include "platform/hex.h"
#include "platform/ini_file.h"
#include "testkit/net_hosts.h"
#include "testkit/ports.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace xl::cloud::ed2k {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::WaitUntil;

// Each call asks for new ports, so two daemons in one test do not share any. The conf test
// overwrites them with fixed numbers because it compares literal text.
AmuleSettings SettingsIn(const fs::path& dir) {
    AmuleSettings s;
    s.config_dir = dir / "amule";
    s.tcp_port = testkit::FreePort();
    s.udp_port = testkit::FreePort();
    s.ec_port = testkit::FreePort();
    s.ec_password = "not-a-secret";
    return s;
}

bool Installed() {
    return !FindProgram("amuled").empty();
}

// Gone, or a zombie nobody reaps yet: either way it runs no more.
bool ProcessGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // No stat file, or nothing readable in it, means the pid has already been reaped.
    if (!std::getline(stat, line)) return true;
    // The command name stands in parentheses and may itself hold spaces or ")", so only the last
    // ")" is a sure anchor. In "42 (a) b) Z 1" the state letter is two characters after it. The
    // size check in the return has to come before the indexing.
    const size_t paren = line.rfind(')');
    return paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] == 'Z' ||
           line[paren + 2] == 'X';
}

TEST(AmuleConfig, ConfHoldsWhatKeepsItLocalAndFast) {
    testkit::TempDir dir;
    AmuleSettings s = SettingsIn(dir.path());
    s.tcp_port = 14662;
    s.udp_port = 14672;
    s.ec_port = 14712;
    s.bind_address = "10.1.2.3";
    s.max_upload_kbs = 500;
    s.filter_lan_ips = false;
    ASSERT_TRUE(WriteAmuleConf(s, nullptr));
    const std::string conf = (s.config_dir / "amule.conf").string();
    struct Case {
        const char* section;
        const char* key;
        std::string value;
    };
    const Case cases[] = {
        {"eMule", "Port", "14662"},
        {"eMule", "UDPPort", "14672"},
        {"eMule", "Address", "10.1.2.3"},
        {"eMule", "MaxUpload", "500"},
        {"eMule", "FilterLanIPs", "0"},
        {"eMule", "PreviewPrio", "1"},
        {"eMule", "CreateSparseFiles", "1"},
        {"eMule", "FileBufferSizePref", "1"},
        {"eMule", "TempDir", (s.config_dir / "Temp").string()},
        {"eMule", "IncomingDir", (s.config_dir / "Incoming").string()},
        // Nothing reaches the internet unless asked.
        {"eMule", "ConnectToKad", "0"},
        {"eMule", "ConnectToED2K", "0"},
        {"eMule", "Autoconnect", "0"},
        {"eMule", "Ed2kServersUrl", ""},
        {"eMule", "KadNodesUrl", ""},
        {"eMule", "IPFilterAutoLoad", "0"},
        {"eMule", "UPnPEnabled", "0"},
        {"eMule", "NewVersionCheck", "0"},
        {"eMule", "Serverlist", "0"},
        {"eMule", "VerboseDebug", "0"},
        {"WebServer", "Enabled", "0"},
        {"ExternalConnect", "AcceptExternalConnections", "1"},
        {"ExternalConnect", "ECAddress", "127.0.0.1"},
        {"ExternalConnect", "ECPort", "14712"},
        // aMule's MD5 form, lower case: md5("not-a-secret").
        {"ExternalConnect", "ECPassword", AmulePasswordHash("not-a-secret")},
    };
    // The "<missing>" default tells an absent key from an empty one. Without it the two URL rows,
    // which expect an empty value, would also pass if the key had never been written.
    for (const Case& c : cases)
        EXPECT_EQ(ini::Read(conf, c.section, c.key, "<missing>"), c.value)
            << c.section << "/" << c.key;
    // The ECPassword row compares the hash function with itself, so this known MD5 of "abc" pins
    // the function independently.
    EXPECT_EQ(AmulePasswordHash("abc"), "9098b617171e5464c43a69093fed6963");
    EXPECT_TRUE(fs::is_directory(s.config_dir / "Temp"));
    EXPECT_TRUE(fs::exists(s.config_dir / "shareddir.dat"));

    // The second write goes over the existing conf: turning Kad on must flip Autoconnect as well,
    // while the ed2k server connection stays off.
    s.kad = true;
    ASSERT_TRUE(WriteAmuleConf(s, nullptr));
    EXPECT_EQ(ini::Read(conf, "eMule", "ConnectToKad", ""), "1");
    EXPECT_EQ(ini::Read(conf, "eMule", "Autoconnect", ""), "1");  // what starts Kad at launch
    EXPECT_EQ(ini::Read(conf, "eMule", "ConnectToED2K", ""), "0");
}

TEST(AmuleConfig, EcPasswordIsPrivateMadeOnceAndRefusedWhenOthersCanRead) {
    testkit::TempDir dir;
    const fs::path file = dir.path() / "keys" / "ec-password";
    const auto made = LoadOrMakeEcPassword(file);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->size(), 32u);
    EXPECT_EQ(made->find_first_not_of("0123456789abcdef"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permissions
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(LoadOrMakeEcPassword(file), made);
    EXPECT_NE(LoadOrMakeEcPassword(dir.path() / "other"), made);

    // The file now holds a good password that others can read. Loading must fail, and the reason
    // must name the mode that is required.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    std::string why;
    EXPECT_FALSE(LoadOrMakeEcPassword(file, &why));
    EXPECT_NE(why.find("0600"), std::string::npos) << why;

    const fs::path junk = dir.path() / "junk";
    // Mode 0600 rules out the permissions as the cause of the refusal. A failed open is caught
    // too, since closing -1 does not return 0.
    ASSERT_EQ(::close(::open(junk.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    EXPECT_FALSE(LoadOrMakeEcPassword(junk));  // an empty file is no password
}

TEST(AmuleDaemonBackoff, DoublesFromOneSecondUpToAMinute) {
    // The delay is two to the power of the failures, capped at 60: five give 32, six would give 64
    // and so get 60. Forty checks that the cap holds where a 32-bit shift would overflow.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 2}, {2, 4}, {5, 32}, {6, 60}, {40, 60}};
    for (const auto& [failures, seconds] : cases)
        EXPECT_EQ(RestartDelay(failures).count(), seconds) << failures;
}

TEST(AmuleDaemon, MissingAmuledNamesTheDebianPackage) {
    testkit::TempDir dir;
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", dir.str().c_str(), 1);
    AmuleDaemon daemon(SettingsIn(dir.path()));
    // The result is kept and checked only after PATH is back, so the rest of the run does not
    // inherit the empty folder as its search path.
    const bool started = daemon.Start();
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(started);
    const AmuleStatus status = daemon.Status();
    EXPECT_FALSE(status.running);
    EXPECT_NE(status.reason.find("not installed"), std::string::npos) << status.reason;
    EXPECT_NE(status.reason.find("amule-daemon"), std::string::npos) << status.reason;
}

class LiveAmuled : public testing::Test {
  protected:
    void SetUp() override {
        if (!Installed()) GTEST_SKIP() << NotInstalledReason("amuled");
    }
    // A fixture member outlives the locals of the test body, so the folder is still there while a
    // daemon declared in the test shuts down.
    testkit::TempDir dir_;
};

TEST_F(LiveAmuled, AnswersOnEcAndComesBackAfterKill9) {
    AmuleSettings s = SettingsIn(dir_.path());
    // A lock left by a killed aMule whose pid now belongs to somebody else (us).
    fs::create_directories(s.config_dir);
    // The temporary stream closes at the end of this statement, so the pid is on disk before Start
    // looks at the folder.
    std::ofstream(s.config_dir / "muleLock") << ::getpid() << "\n";
    AmuleDaemon daemon(s);
    ASSERT_TRUE(daemon.Start()) << daemon.Status().reason;
    EXPECT_TRUE(TcpAccepts("127.0.0.1", s.ec_port));
    const pid_t first = daemon.Pid();

    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // The back-off of a first death is a second; a restarted aMule answers within some more.
    ASSERT_TRUE(WaitUntil(
        [&] {
            daemon.Tick();
            // The pid must differ as well, so that an answer credited to the killed process cannot
            // end the wait.
            return daemon.Ready() && daemon.Pid() != first;
        },
        60s))
        << daemon.Status().reason;
    EXPECT_EQ(daemon.Status().restarts, 1);
    EXPECT_TRUE(TcpAccepts("127.0.0.1", s.ec_port));

    const pid_t second = daemon.Pid();
    daemon.Stop();
    // Checked without waiting: by the time Stop returns, the process must already have ended.
    EXPECT_TRUE(ProcessGone(second));
    // It was asked, not killed: aMule saved its state on the way out.
    std::ifstream log(s.config_dir / "logfile");
    const std::string text{std::istreambuf_iterator<char>(log), {}};
    EXPECT_NE(text.find("shutdown completed"), std::string::npos) << text;
    EXPECT_FALSE(TcpAccepts("127.0.0.1", s.ec_port));
    daemon.Tick();  // a stopped daemon stays stopped
    EXPECT_FALSE(daemon.Status().running);
}

TEST_F(LiveAmuled, KilledOwnerLeavesNoAmuledBehind) {
    const AmuleSettings s = SettingsIn(dir_.path());
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t owner = ::fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        ::close(fds[0]);
        AmuleDaemon daemon(s);
        const pid_t pid = daemon.Start() ? daemon.Pid() : -1;
        // The pid, or -1 after a failed start, goes to the parent through the pipe. _exit leaves
        // without running the test program's own exit handlers in this forked copy.
        if (::write(fds[1], &pid, sizeof pid) != sizeof pid) ::_exit(1);
        // The owner stays here until SIGKILL, so the daemon's destructor never runs and cannot be
        // what ends amuled.
        for (;;) ::pause();
    }
    ::close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    pid_t amuled = -1;
    // The time limit keeps a hanging owner from blocking the run. If the owner exits without
    // writing, poll still returns 1 but read gives 0, so told stays false.
    const bool told = ::poll(&p, 1, 60000) == 1 && ::read(fds[0], &amuled, sizeof amuled) > 0;
    ::close(fds[0]);
    ::kill(owner, SIGKILL);
    ::waitpid(owner, nullptr, 0);
    // Asserted only after the owner has been killed and reaped, so a failure here leaves no paused
    // child behind.
    ASSERT_TRUE(told && amuled > 0) << "the owner did not start amuled";
    EXPECT_TRUE(WaitUntil([&] { return ProcessGone(amuled); }, 20s));
    if (!ProcessGone(amuled)) ::kill(amuled, SIGKILL);
}

TEST_F(LiveAmuled, OnTwoHostsOneReachesTheOther) {
    std::string why;
    if (!testkit::NetHosts::Possible(&why)) GTEST_SKIP() << why;
    testkit::NetHosts hosts(2);
    ASSERT_TRUE(hosts.ok()) << hosts.error();
    // Declared after hosts and therefore destroyed first: the daemons end while their network
    // namespaces still exist.
    std::vector<std::unique_ptr<AmuleDaemon>> daemons;
    for (int i = 0; i < 2; ++i) {
        AmuleSettings s = SettingsIn(dir_.path() / hosts.Name(i));
        s.bind_address = hosts.Address(i);
        s.filter_lan_ips = false;
        AmuleDaemonOptions o;
        o.netns = hosts.Name(i);
        daemons.push_back(std::make_unique<AmuleDaemon>(s, o));
        ASSERT_TRUE(daemons.back()->Start()) << daemons.back()->Status().reason;
    }
    const int a_port = daemons[0]->settings().tcp_port;
    // The third argument names the host the connection is made from; without it the attempt starts
    // in the test's own network.
    EXPECT_TRUE(TcpAccepts(hosts.Address(0), a_port, hosts.Name(1)));
    // Host A is not on our own network: nothing leaks into the namespace we run in.
    EXPECT_FALSE(TcpAccepts(hosts.Address(0), a_port));
    bool reached = false;
    ASSERT_TRUE(hosts.RunIn(1, [&] { reached = TcpAccepts(hosts.Address(0), a_port); }));
    EXPECT_TRUE(reached);
}

}  // namespace
}  // namespace xl::cloud::ed2k

namespace xl::testkit {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(Ed2kHash, Md4MatchesTheReferenceDigests) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "31D6CFE0D16AE931B73C59D7E0C089C0"},
        {"a", "BDE52CB31DE33E46245E05FBDBD6FB24"},
        {"abc", "A448017AAF21D8525FC10AE87AA6729D"},
        {"message digest", "D9130A8164549FE818874806E1C7014B"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "E33B4DDC9C38F2199C3E7B164FCC0536"},
    };
    // Md4 returns raw bytes, hence the hex step. The last input has 80 characters, so it also
    // covers a message longer than one 64-byte MD4 block.
    for (const auto& [text, digest] : cases) EXPECT_EQ(HexEncode(Md4(text), true), digest) << text;
}

TEST(Ed2kHash, FileOfOnePartIsItsMd4AndAFullPartGetsAnEmptyOneMore) {
    TempDir dir;
    constexpr size_t kPart = 9728000;
    const std::string empty_md4 = Md4("");
    struct Case {
        size_t size;
        std::string expected;
    };
    std::string data(2 * kPart + 1, '\0');
    // 9728000 is a multiple of 256, so i * 7 alone would make both full parts identical. The i /
    // 4096 term shifts the second part by 2375, which is 71 modulo 256, so swapped or repeated
    // parts change the hash.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
    const auto part = [&](size_t n, size_t at = 0) {
        return Md4(std::string_view(data).substr(at, n));
    };
    // Below one part the hash is the MD4 of the data itself. From one full part on it is the MD4
    // of the joined raw part digests, and an exact multiple adds the empty digest: 2 * kPart
    // hashes three digests, 48 bytes.
    const Case cases[] = {
        {0, HexEncode(empty_md4, true)},
        {kPart - 1, HexEncode(part(kPart - 1), true)},
        {kPart, HexEncode(Md4(part(kPart) + empty_md4), true)},
        {kPart + 1, HexEncode(Md4(part(kPart) + part(1, kPart)), true)},
        {2 * kPart, HexEncode(Md4(part(kPart) + part(kPart, kPart) + empty_md4), true)},
    };
    for (const Case& c : cases) {
        const std::string path = dir.Write("f" + std::to_string(c.size), data.substr(0, c.size));
        EXPECT_EQ(Ed2kFileHash(path), c.expected) << c.size;
        EXPECT_EQ(Ed2kHashOfBytes(std::string_view(data).substr(0, c.size)), c.expected) << c.size;
    }
    // A file that cannot be read gives an empty string, which differs from the hash of an empty
    // file.
    EXPECT_EQ(Ed2kFileHash(dir.path() / "missing"), "");
}

// The seed shares its copy once hashed, under the hash our own code gives the file (a size of
// exactly one part, where ed2k hashing is easy to get wrong), at the address its link names.
TEST(AmuleSeed, SharesTheFileAtTheAddressItsLinkNames) {
    if (cloud::FindProgram("amuled").empty())
        GTEST_SKIP() << cloud::ed2k::NotInstalledReason("amuled");
    std::string why;
    if (!NetHosts::Possible(&why)) GTEST_SKIP() << why;
    NetHosts hosts(2);
    ASSERT_TRUE(hosts.ok()) << hosts.error();
    TempDir dir;
    std::string data(9728000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 12));
    const std::string file = dir.Write("film one.bin", data);
    AmuleSeed seed(hosts, file, dir.path());
    ASSERT_TRUE(seed.ok()) << seed.error();
    EXPECT_EQ(seed.Hash(), Ed2kHashOfBytes(data));
    // The link carries the name with its blank unescaped, the size in bytes, the hash, and host 0
    // with port 4662 as the source.
    EXPECT_EQ(seed.Link(), "ed2k://|file|film one.bin|9728000|" + seed.Hash() + "|/|sources," +
                               hosts.Address(0) + ":4662|/");
    EXPECT_EQ(dir.Read("seed-" + hosts.Name(0) + "/Incoming/film one.bin"), data);
    EXPECT_TRUE(cloud::ed2k::TcpAccepts(seed.Address(), seed.TcpPort(), hosts.Name(1)));
    EXPECT_TRUE(seed.daemon().Ready());
}

}  // namespace
}  // namespace xl::testkit
