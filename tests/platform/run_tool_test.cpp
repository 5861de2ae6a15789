// Helper tools that hang are killed at their time-out and reaped; missing ones are no error.
#include "platform/run_tool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <string>

#include "testkit/temp_dir.h"

namespace xl {
namespace {

TEST(RunToolQuietly, AToolThatHangsIsKilledAndReaped) {
    testkit::TempDir dir;
    const std::string pid_file = dir.str() + "/pid";
    // The shell notes its pid and becomes the sleep, so the pid is the tool's.
    RunToolQuietly({"sh", "-c", "echo $$ > '" + pid_file + "'; exec sleep 1000"},
                   std::chrono::seconds(1));
    // On a machine too busy to start the shell within the second there is no pid to look at;
    // the return alone was the test then.
    const std::string noted = dir.Read("pid");
    if (noted.empty()) GTEST_SKIP() << "the tool was killed before it noted its pid";
    const pid_t pid = std::stoi(noted);
    EXPECT_EQ(::kill(pid, 0), -1);  // no process, not even a zombie
    EXPECT_EQ(errno, ESRCH);
}

TEST(RunToolQuietly, FinishedAndMissingToolsReturn) {
    testkit::TempDir dir;
    RunToolQuietly({"sh", "-c", "echo done > '" + dir.str() + "/out'"}, std::chrono::seconds(30));
    EXPECT_EQ(dir.Read("out"), "done\n");
    RunToolQuietly({"no-such-tool-anywhere"}, std::chrono::seconds(30));
    RunToolQuietly({}, std::chrono::seconds(30));
}

}  // namespace
}  // namespace xl
