/*
 * Starts a helper program through posix_spawnp, then polls it with a non-blocking waitpid until it
 * ends or the deadline passes. A tool that overruns is killed and reaped, and no outcome reaches
 * the caller.
 */
#include "platform/run_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace xl {
namespace {

// How often the wait looks whether the tool has ended.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

// Spawns the tool with quiet standard streams, the signal mask cleared and SIGPIPE at its
// default; -1 when it could not be started.
pid_t SpawnQuiet(std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without these two flags the spawn ignores the mask and the default set prepared above.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The pointers lead into the strings of args, which must stay unchanged until the spawn
    // returns; the list must end in a null pointer.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

}  // namespace

void RunToolQuietly(std::vector<std::string> args, std::chrono::milliseconds timeout) {
    if (args.empty()) return;
    const pid_t pid = SpawnQuiet(args);
    if (pid < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // waitpid gives 0 while the tool still runs. An error other than EINTR means there is
        // nothing left to wait for, so the pid must not be killed either.
        if (done == pid || (done < 0 && errno != EINTR)) return;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kPollInterval);
    }
    ::kill(pid, SIGKILL);
    // Reaps the killed child so that no zombie stays behind; a signal that interrupts the wait
    // only repeats it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace xl
