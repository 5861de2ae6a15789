/*
 * Runs helper programs, one to an object. Spawn prepares the arguments and files and forks; the
 * child sets its own limits and then becomes the program. It leads a process group, so the signals
 * of Kill, Hold and Release also reach processes it started there. The stored exit code is what
 * the methods share: once it is set the child has been reaped and its pid may belong to another
 * process, so the signalling methods then do nothing.
 */
#include "cloud/process/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace xl::cloud {
namespace {

int OpenOr(const std::string& path, int flags) {
    // Close-on-exec keeps the descriptor out of programs other threads start meanwhile; the dup2
    // copies in the child do not carry the flag.
    return ::open(path.empty() ? "/dev/null" : path.c_str(), flags | O_CLOEXEC, 0600);
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void BecomeChild(const char* program, char* const* argv, int in, int out, int err,
                              pid_t parent, const ChildLimits& limits) {
    ::setpgid(0, 0);
    // Dies with the service, kill -9 included; the check closes the race with a parent that
    // died before the request was made.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    ::close_range(3, ~0U, 0);
    ::setpriority(PRIO_PROCESS, 0, limits.nice);
    const rlimit as{limits.address_space, limits.address_space};
    ::setrlimit(RLIMIT_AS, &as);
    const rlimit core{0, 0};
    ::setrlimit(RLIMIT_CORE, &core);
    // A blocked signal mask survives exec, so without this the helper would inherit whatever the
    // forking thread had blocked.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(program, argv);
    ::_exit(127);
}

}  // namespace

std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        // Without a further colon the entry ends with the string. "/a::/b" tries "/a", skips the
        // empty entry at 3, tries "/b", and start becomes 7, past the size of 6.
        const size_t colon = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, colon - start) + "/" + name;
        if (colon > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = colon + 1;
    }
    return {};
}

std::unique_ptr<ChildProcess> ChildProcess::Spawn(const std::vector<std::string>& argv,
                                                  const std::string& out_path,
                                                  const std::string& err_path,
                                                  const ChildLimits& limits, std::string* error) {
    const std::string program = argv.empty() ? "" : FindProgram(argv[0]);
    if (program.empty()) {
        if (error) *error = (argv.empty() ? std::string("no program") : argv[0]) + " not found";
        return nullptr;
    }
    // Everything the child needs is made before fork: it may not allocate afterwards.
    std::vector<char*> args;
    // The pointers borrow the strings of argv, which stay alive until the fork has copied them.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int in = OpenOr("", O_RDONLY);
    const int out = OpenOr(out_path, O_WRONLY | O_CREAT | O_TRUNC);
    const int err = OpenOr(err_path, O_WRONLY | O_CREAT | O_TRUNC);
    const pid_t parent = ::getpid();
    pid_t pid = -1;
    if (in >= 0 && out >= 0 && err >= 0) pid = ::fork();
    if (pid == 0) BecomeChild(program.c_str(), args.data(), in, out, err, parent, limits);
    // Saved first, since the closes below may overwrite errno.
    const int fork_errno = errno;
    for (const int fd : {in, out, err})
        if (fd >= 0) ::close(fd);
    if (pid < 0) {
        if (error)
            *error = std::string("cannot start ") + argv[0] + ": " + std::strerror(fork_errno);
        return nullptr;
    }
    ::setpgid(pid, pid);  // also from here, so a kill right away reaches the group
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

ChildProcess::ChildProcess(pid_t pid) : pid_(pid) {
    // Gives -1 on failure; the child is not reaped yet, so the pid still means this child.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

ChildProcess::~ChildProcess() {
    if (pidfd_ >= 0) ::close(pidfd_);
    if (exit_code_) return;
    Kill();
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

std::optional<int> ChildProcess::Ended() {
    if (exit_code_) return exit_code_;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        // Exit status 3 gives 3; death by SIGKILL, signal 9, gives 137.
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        ::kill(-pid_, SIGKILL);  // whatever it left behind in its group
    }
    return exit_code_;
}

void ChildProcess::Kill() {
    if (exit_code_) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
}

void ChildProcess::Hold() {
    // A stopped group can still be killed, so Kill and the destructor need no Release first.
    if (!exit_code_) ::kill(-pid_, SIGSTOP);
}

void ChildProcess::Release() {
    if (!exit_code_) ::kill(-pid_, SIGCONT);
}

}  // namespace xl::cloud
