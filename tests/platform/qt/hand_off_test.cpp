// The single-instance hand-off between real processes (hand_off_peer), each test under a title
// of its own so parallel runs never meet.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/qt/single_instance.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace xl {
namespace {

using namespace std::chrono_literals;

// Built on the first call and never destroyed. argc and argv are static because QCoreApplication
// keeps using them for as long as it lives.
QCoreApplication& Core() {
    static int argc = 1;
    static char name[] = "hand_off_test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

// Every peer is a real child process, and peers meet only through the name InstanceName() makes
// from their title. pids holds the children not yet collected: Start() adds one, Exit() takes it
// out, and the destructor kills what is left.
class HandOffTest : public ::testing::Test {
  protected:
    HandOffTest() {
        Core();
        // The process id separates parallel runs of this binary, the test name separates the tests
        // within one run.
        title = "hand-off-test " + std::to_string(::getpid()) + " " +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    ~HandOffTest() override {
        // The children die before their socket and lock file are removed, so none can recreate
        // them afterwards.
        for (pid_t pid : pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        // title + "x" is the second title used in AnotherTitleIsAnotherProgram. A peer ended by
        // SIGKILL had no chance to clean up after itself.
        for (const std::string& t : {title, title + "x"}) {
            const QString name =
                qt::InstanceName(QStringLiteral("XinglanVodWindow"), QString::fromStdString(t));
            QLocalServer::removeServer(name);
            QFile::remove(QDir::tempPath() + "/" + name + ".lock");
        }
    }

    // Returns right after the fork, so callers wait for "ready" before they rely on the peer. A
    // peer that cannot be executed shows up as exit code 127.
    pid_t Start(const std::string& peer_title, const std::string& log,
                const std::vector<std::string>& texts = {}) {
        std::vector<std::string> args{HAND_OFF_PEER, peer_title, log};
        args.insert(args.end(), texts.begin(), texts.end());
        const pid_t pid = ::fork();
        if (pid == 0) {
            // argv only points into the strings of args, which therefore have to stay unchanged
            // until execv, and the list has to end with a null pointer.
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        pids.push_back(pid);
        return pid;
    }

    // The exit code, or -1 when the process still runs after the wait.
    int Exit(pid_t pid, std::chrono::milliseconds wait = 15s) {
        int status = 0;
        // WNOHANG keeps the poll from blocking. After a time-out the pid stays in pids, so the
        // destructor still ends that process.
        if (!testkit::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, wait))
            return -1;
        std::erase(pids, pid);
        // 128 stands for any end by a signal, whichever it was.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }

    // Reads the whole file anew on each call. A log that does not exist yet gives no lines, so it
    // can be polled before the peer has written.
    std::vector<std::string> Lines(const std::string& log) const {
        std::ifstream in(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    bool WaitForLine(const std::string& log, const std::string& line) const {
        return testkit::WaitUntil([&] { return std::ranges::count(Lines(log), line) > 0; }, 15s);
    }

    // Lets the running instance that writes log finish handling text ("*": every text).
    static void Release(const std::string& log, const std::string& text) {
        // Appends to the file the peer polls. It may be written before the text arrives, or before
        // the peer even starts; the handler then returns at its first check.
        std::ofstream(log + ".go", std::ios::app) << text << '\n' << std::flush;
    }

    // waitpid gives 0 only while the child still runs. For one that has ended it collects the
    // status, which leaves nothing for a later Exit().
    static bool Alive(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

    testkit::TempDir dir;
    std::string title;
    std::vector<pid_t> pids;
    std::string first_log = (dir.path() / "first.log").string();
};

TEST_F(HandOffTest, SecondStartHandsOverItsFirstArgumentAndWaits) {
    const pid_t first = Start(title, first_log);
    ASSERT_TRUE(WaitForLine(first_log, "ready"));
    // The peer passes on argv[3] alone, so "ignored" must not appear in the log.
    const pid_t sender = Start(title, first_log, {"C:/a b.torrent", "ignored"});
    ASSERT_TRUE(WaitForLine(first_log, "begin C:/a b.torrent"));
    EXPECT_TRUE(Alive(sender)) << "the sender waits while the handler runs";
    Release(first_log, "C:/a b.torrent");
    EXPECT_EQ(Exit(sender), 0);
    EXPECT_EQ(Lines(first_log),
              (std::vector<std::string>{"ready", "begin C:/a b.torrent", "end C:/a b.torrent"}));

    // Without an argument a later start ends at once and leaves the running one alone.
    EXPECT_EQ(Exit(Start(title, first_log), 5s), 0);
    // Still "ready", "begin" and "end": a fourth line would mean the start without a text had
    // delivered something.
    EXPECT_EQ(Lines(first_log).size(), 3u);
    EXPECT_TRUE(Alive(first));
}

TEST_F(HandOffTest, TextsInARowAreHandledOneAfterTheOther) {
    Start(title, first_log);
    ASSERT_TRUE(WaitForLine(first_log, "ready"));
    const pid_t one = Start(title, first_log, {"one"});
    ASSERT_TRUE(WaitForLine(first_log, "begin one"));
    const pid_t two = Start(title, first_log, {"two"});
    // Waiting for this line before the release proves that both texts were pending together;
    // otherwise "two" might arrive after "one" had ended and the order would prove nothing.
    ASSERT_TRUE(WaitForLine(first_log, "queued 1")) << "two arrives while one is handled";
    Release(first_log, "*");
    EXPECT_EQ(Exit(one), 0);
    EXPECT_EQ(Exit(two), 0);
    EXPECT_EQ(Lines(first_log), (std::vector<std::string>{"ready", "begin one", "queued 1",
                                                          "end one", "begin two", "end two"}));
}

TEST_F(HandOffTest, AnotherTitleIsAnotherProgram) {
    Start(title, first_log);
    ASSERT_TRUE(WaitForLine(first_log, "ready"));
    const std::string other_log = (dir.path() / "other.log").string();
    // Had the titles been taken for the same, this peer would have handed "hash" over and never
    // logged "ready".
    const pid_t other = Start(title + "x", other_log, {"hash"});
    EXPECT_TRUE(WaitForLine(other_log, "ready")) << "it became a running instance itself";
    EXPECT_TRUE(Alive(other));
    EXPECT_EQ(Lines(first_log).size(), 1u);
}

TEST_F(HandOffTest, KilledInstanceDoesNotBlockTheNextStart) {
    const pid_t first = Start(title, first_log);
    ASSERT_TRUE(WaitForLine(first_log, "ready"));
    ::kill(first, SIGKILL);
    EXPECT_EQ(Exit(first), 128);
    // Its lock file and socket are still there.
    const std::string next_log = (dir.path() / "next.log").string();
    // A peer that becomes the running instance does not handle its own argument, so only "after"
    // is begun in this log.
    Start(title, next_log, {"ignored"});
    ASSERT_TRUE(WaitForLine(next_log, "ready"));
    Release(next_log, "after");
    EXPECT_EQ(Exit(Start(title, next_log, {"after"})), 0);
    EXPECT_TRUE(WaitForLine(next_log, "end after"));
}

TEST_F(HandOffTest, BrokenSendersAreDropped) {
    // Released in advance, so the handler never holds the long text sent at the end.
    Release(first_log, "*");
    Start(title, first_log);
    ASSERT_TRUE(WaitForLine(first_log, "ready"));
    const QString name =
        qt::InstanceName(QStringLiteral("XinglanVodWindow"), QString::fromStdString(title));
    {
        // A length far beyond the bound: the instance hangs up without handling anything.
        QLocalSocket socket;
        socket.connectToServer(name);
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(QByteArray("\xff\xff\xff\xff", 4));
        socket.waitForBytesWritten(5000);
        // False covers both a hang-up and five silent seconds; either way no byte of an answer
        // came.
        EXPECT_FALSE(socket.waitForReadyRead(5000));
    }
    {
        // Half a message, then gone.
        QLocalSocket socket;
        socket.connectToServer(name);
        ASSERT_TRUE(socket.waitForConnected(5000));
        // The prefix announces 16 bytes, but only the 4 of "half" follow before the socket is
        // destroyed at the end of the block.
        socket.write(QByteArray("\0\0\0\x10half", 8));
        socket.waitForBytesWritten(5000);
    }
    qt::SingleInstance sender(name);
    // One byte over the bound is refused, exactly the bound goes through.
    EXPECT_FALSE(sender.HandOver(Text(qt::kMaxHandOffBytes + 1, 'x'), 1s, 1s));
    EXPECT_TRUE(sender.HandOver(Text(qt::kMaxHandOffBytes, 'y'), 5s, 30s));
    // "ready", then "begin" and "end" of the accepted text: neither the broken senders nor the
    // oversized text reached the handler.
    EXPECT_EQ(Lines(first_log).size(), 3u);
    EXPECT_EQ(Lines(first_log)[1], "begin " + std::string(qt::kMaxHandOffBytes, 'y'));
}

}  // namespace
}  // namespace xl
