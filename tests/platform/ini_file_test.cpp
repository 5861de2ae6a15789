#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/ini_file.h"
#include "testkit/temp_dir.h"
#include "testkit/unprivileged.h"
#include "testkit/wait.h"

namespace xl::ini {
namespace {

TEST(IniFile, CreatesSectionAndKeysInOrderOfFirstWrite) {
    testkit::TempDir dir;
    const std::string path = dir.str() + "/pz.ini";
    EXPECT_EQ(Read(path, "s", "k", "def"), "def");
    EXPECT_TRUE(Write(path, "s", "b", "1"));
    EXPECT_TRUE(Write(path, "s", "a", "2"));
    EXPECT_TRUE(Write(path, "s", "b", "3"));
    EXPECT_EQ(dir.Read("pz.ini"), "[s]\r\nb=3\r\na=2\r\n");
    EXPECT_EQ(Read(path, "S", "B", ""), "3");  // names ignore ASCII case
    EXPECT_EQ(Read(path, "s", "c", "none"), "none");
}

// The settings hold a digest that logs in by itself: only the user may read them, also when an
// older file was readable by all.
TEST(IniFile, TheFileIsForTheUserAlone) {
    testkit::TempDir dir;
    const std::string path = dir.str() + "/pz.ini";
    using std::filesystem::perms;
    EXPECT_TRUE(Write(path, "s", "k", "v"));
    EXPECT_EQ(std::filesystem::status(path).permissions(), perms::owner_read | perms::owner_write);
    std::filesystem::permissions(
        path, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    EXPECT_TRUE(Write(path, "s", "k", "w"));
    EXPECT_EQ(std::filesystem::status(path).permissions(), perms::owner_read | perms::owner_write);
}

TEST(IniFile, KeepsEverythingElseAndReadsLooseFormats) {
    testkit::TempDir dir;
    const std::string path =
        dir.Write("pz.ini",
                  "; comment\n[other]\nk=x\n\n[s]\n  k = spaced value  \nk=dup\nq=\"quoted\"\n\n"
                  "[tail]\nz=1");
    EXPECT_EQ(Read(path, "s", "k", ""), "spaced value");  // first of duplicates
    EXPECT_EQ(Read(path, "s", "q", ""), "quoted");
    EXPECT_EQ(Read(path, "other", "k", ""), "x");
    EXPECT_TRUE(Write(path, "s", "new", "v"));
    EXPECT_TRUE(Write(path, "tail", "z", "2"));
    EXPECT_EQ(dir.Read("pz.ini"),
              "; comment\r\n[other]\r\nk=x\r\n\r\n[s]\r\n  k = spaced value  \r\nk=dup\r\n"
              "q=\"quoted\"\r\nnew=v\r\n\r\n[tail]\r\nz=2\r\n");
}

TEST(IniFile, GarbageAndLongLines) {
    testkit::TempDir dir;
    const std::string long_value(100000, 'v');
    const std::string path =
        dir.Write("pz.ini", "no section=1\n\x01\x02garbage\n[s\nk=" + long_value + "\n[s]\nk=ok\n");
    EXPECT_EQ(Read(path, "s", "k", ""), "ok");
    EXPECT_EQ(Read(path, "", "no section", "d"), "d");
    EXPECT_TRUE(Write(path, "s", "k", long_value));
    EXPECT_EQ(Read(path, "s", "k", ""), long_value);
}

TEST(IniFile, ValueWithLineBreakCannotInjectKeys) {
    testkit::TempDir dir;
    const std::string path = dir.str() + "/pz.ini";
    EXPECT_TRUE(Write(path, "s", "user", "bob\r\nmonitor=on"));
    EXPECT_EQ(Read(path, "s", "user", ""), "bob");
    EXPECT_EQ(Read(path, "s", "monitor", "off"), "off");
}

TEST(IniFile, ReadOnlyDirectoryFailsQuietlyAndKeepsTheFile) {
    testkit::TempDir dir;
    const std::string path = dir.Write("pz.ini", "[s]\r\nk=old\r\n");
    using std::filesystem::perms;
    std::filesystem::permissions(dir.path(), perms::owner_read | perms::owner_exec |
                                                 perms::others_read | perms::others_exec);
    std::filesystem::permissions(path, perms::owner_read | perms::others_read);
    EXPECT_FALSE(testkit::RunAsUnprivileged([&] { return Write(path, "s", "k", "new"); }));
    // The same child writes fine where it may, so the failure above is the directory's doing.
    testkit::TempDir open_dir;
    std::filesystem::permissions(open_dir.path(), perms::all);
    EXPECT_TRUE(testkit::RunAsUnprivileged(
        [&] { return Write(open_dir.str() + "/pz.ini", "s", "k", "v"); }));
    EXPECT_EQ(Read(path, "s", "k", ""), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(IniFile, UnwritablePlacesFailQuietly) {
    EXPECT_FALSE(Write("/proc/self/pz.ini", "s", "k", "v"));  // read-only even for root
    EXPECT_FALSE(Write("/nonexistent-dir/pz.ini", "s", "k", "v"));
    EXPECT_EQ(Read("/nonexistent-dir/pz.ini", "s", "k", "d"), "d");
}

// Each writer adds its own keys, one write per key. A write that starts from a file read before
// another writer's rename puts that file back and loses the other's key, so every key must be
// there at the end.
constexpr int kKeysPerWriter = 100;

void WriteOwnKeys(const std::string& path, const std::string& writer) {
    for (int i = 0; i < kKeysPerWriter; ++i)
        if (!Write(path, "s", writer + std::to_string(i), std::to_string(i))) return;
}

void ExpectAllKeys(const std::string& path, const std::vector<std::string>& writers) {
    int missing = 0;
    for (const auto& writer : writers)
        for (int i = 0; i < kKeysPerWriter; ++i)
            if (Read(path, "s", writer + std::to_string(i), "") != std::to_string(i)) ++missing;
    EXPECT_EQ(missing, 0);
}

TEST(IniFile, WritesFromTwoThreadsLoseNothing) {
    testkit::TempDir dir;
    const std::string path = dir.str() + "/pz.ini";
    std::thread other(WriteOwnKeys, path, "a");
    WriteOwnKeys(path, "b");
    other.join();
    ExpectAllKeys(path, {"a", "b"});
}

// A second process shares no lock in memory with this one: only a lock on the file system holds.
TEST(IniFile, WritesFromTwoProcessesLoseNothing) {
    testkit::TempDir dir;
    const std::string path = dir.str() + "/pz.ini";
    const pid_t child = fork();
    if (child == 0) {
        WriteOwnKeys(path, "child");
        _exit(0);
    }
    WriteOwnKeys(path, "parent");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ExpectAllKeys(path, {"child", "parent"});
}

std::set<std::string> Names(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(StaleTempFiles, OnlyTheWritersTemporaryFilesGo) {
    testkit::TempDir dir;
    for (const char* name :
         {".pz.ini.tmp-a1B2c3", ".1.torrent.tmp-XyZ_09", "pz.ini", ".pz.ini", ".pz.ini.tmp-abc",
          "pz.ini.tmp-abcdef", ".tmp-abcdef", ".hidden", ".pz.ini.tmp-abcdef.bak"})
        dir.Write(name, "x");
    std::filesystem::create_directory(dir.path() / ".dir.tmp-abcdef");
    RemoveStaleTempFiles(dir.str());
    EXPECT_EQ(Names(dir.path()),
              (std::set<std::string>{"pz.ini", ".pz.ini", ".pz.ini.tmp-abc", "pz.ini.tmp-abcdef",
                                     ".tmp-abcdef", ".hidden", ".pz.ini.tmp-abcdef.bak",
                                     ".dir.tmp-abcdef"}));
    RemoveStaleTempFiles(dir.str() + "/missing");  // nothing to do, nothing thrown
}

// Writers killed in the middle of a write may leave their temporary file; the clean-up at start
// takes every one away, and pz.ini itself is always a whole file.
TEST(StaleTempFiles, KilledWritersLeaveNothingAfterTheCleanUp) {
    testkit::TempDir dir;
    const std::string path = dir.str() + "/pz.ini";
    for (int round = 0; round < 20; ++round) {
        std::string mark = "r";  // appended: g++ 12 at -O3 misreads "literal" + temporary
        mark += std::to_string(round);
        const pid_t child = fork();
        if (child == 0) {
            for (int i = 0; i < 100000; ++i)
                if (!Write(path, "s", "k", mark + "-" + std::to_string(i))) _exit(1);
            _exit(0);
        }
        // Killed once it is busy writing, mostly in the middle of one of its writes.
        EXPECT_TRUE(
            testkit::WaitUntil([&] { return Read(path, "s", "k", "").starts_with(mark + "-"); }));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        EXPECT_TRUE(dir.Read("pz.ini").ends_with("\r\n"));
    }
    RemoveStaleTempFiles(dir.str());
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"pz.ini"});
    EXPECT_TRUE(Read(path, "s", "k", "").starts_with("r19-"));
}

}  // namespace
}  // namespace xl::ini
