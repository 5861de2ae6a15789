#include "cloud/ed2k/amule_daemon.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/bounded_read.h"
#include "platform/text_util.h"
#include "platform/unique_fd.h"

namespace xl::cloud::ed2k {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace {

constexpr auto kMaxRestartDelay = 60s;
// A child that stayed up this long died of something new: its back-off starts afresh.
constexpr auto kStableRun = 60s;
constexpr auto kPoll = 50ms;
// aMule's last line before its event loop runs. A SIGTERM that comes earlier is lost (its
// handler asks a loop that is not running yet to end), so until then it is not ready.
constexpr std::string_view kLoopMarker = "amuled: OnInit - starting timer";
constexpr size_t kLogScan = 1 << 20;

bool ConnectWithin(const std::string& host, int port, int timeout_ms) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return false;
    const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.Get() < 0) return false;
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return true;
    if (errno != EINPROGRESS) return false;
    pollfd p{fd.Get(), POLLOUT, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return false;
    int err = 0;
    socklen_t len = sizeof err;
    return ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

// setns() moves only the calling thread, so the connection is made from a thread of its own.
bool ConnectFromNamespace(const std::string& netns, const std::string& host, int port) {
    bool ok = false;
    std::thread worker([&] {
        const UniqueFd ns(::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC));
        if (ns.Get() >= 0 && ::setns(ns.Get(), CLONE_NEWNET) == 0)
            ok = ConnectWithin(host, port, 1000);
    });
    worker.join();
    return ok;
}

// The pid written in aMule's single-instance lock file, or -1.
pid_t LockOwner(const fs::path& lock) {
    const WholeFile whole = ReadFile(lock.string(), 64);
    if (!whole.ok()) return -1;
    const std::string_view text = Trim(whole.bytes, " \t\r\n");
    if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return -1;
    return static_cast<pid_t>(std::stol(std::string(text)));
}

bool IsLiveAmuled(pid_t pid) {
    if (pid <= 0 || ::kill(pid, 0) != 0) return false;
    const WholeFile comm = ReadFile("/proc/" + std::to_string(pid) + "/comm", 64);
    return comm.ok() && Trim(comm.bytes, " \n") == "amuled";
}

std::string Exited(int code) {
    return code > 128 ? "amuled was killed by signal " + std::to_string(code - 128)
                      : "amuled exited with code " + std::to_string(code);
}

bool LogShowsLoop(const fs::path& log) {
    const auto head = ReadFilePrefix(log.string(), kLogScan);
    return head && head->bytes.find(kLoopMarker) != std::string::npos;
}

}  // namespace

std::chrono::seconds RestartDelay(int failures) {
    if (failures <= 0) return 1s;
    if (failures >= 6) return kMaxRestartDelay;  // 2^6 s would pass the cap
    return std::chrono::seconds(1 << failures);
}

bool TcpAccepts(const std::string& host, int port, const std::string& netns) {
    return netns.empty() ? ConnectWithin(host, port, 1000)
                         : ConnectFromNamespace(netns, host, port);
}

std::string NotInstalledReason(const std::string& program) {
    return program +
           " is not installed: ed2k links need aMule's daemon (Debian package "
           "amule-daemon)";
}

AmuleDaemon::AmuleDaemon(AmuleSettings settings, AmuleDaemonOptions options)
    : settings_(std::move(settings)), options_(std::move(options)) {}

AmuleDaemon::~AmuleDaemon() {
    Stop();
}

bool AmuleDaemon::Start() {
    stopped_ = false;
    if (child_ || !Spawn()) return child_ && ready_;
    return WaitReady();
}

void AmuleDaemon::Tick() {
    if (stopped_) return;
    const auto now = std::chrono::steady_clock::now();
    if (child_) {
        if (const auto code = child_->Ended()) {
            Reap(*code);
        } else if (!ready_ && Answers()) {
            ready_ = true;
            reason_.clear();
            Publish();
        }
        return;
    }
    if (now < next_start_) return;
    if (Spawn()) {
        ++restarts_;
        Publish();
        return;
    }
    next_start_ = now + RestartDelay(failures_++);
}

void AmuleDaemon::Stop() {
    stopped_ = true;
    if (!child_) return;
    // aMule writes its .part.met files and its conf on SIGTERM. One that never got ready has
    // no loop to hear it, nor anything new to save: it is killed at once.
    if (ready_) ::kill(child_->Pid(), SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + (ready_ ? options_.stop_grace : 0ms);
    while (!child_->Ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kPoll);
    child_.reset();  // SIGKILL to whatever is left of its group, and reaped
    ready_ = false;
    Publish();
}

bool AmuleDaemon::Spawn() {
    const std::string amuled = FindProgram(options_.program);
    if (amuled.empty()) {
        Fail(NotInstalledReason(options_.program));
        return false;
    }
    std::string error;
    if (!WriteAmuleConf(settings_, &error)) {
        Fail(error);
        return false;
    }
    if (!ClearStaleLock()) return false;
    std::vector<std::string> argv;
    if (!options_.netns.empty()) argv = {"ip", "netns", "exec", options_.netns};
    // env execs it in place, so the pid stays amuled's. Untranslated messages keep the loop
    // marker findable; UTF-8 keeps file names with Chinese in them intact.
    argv.insert(argv.end(), {"env", "LC_ALL=C.UTF-8", "LANGUAGE=", amuled});
    // Without --full-daemon it stays in the foreground, our child. Its own log is "logfile" in
    // the config folder, kept small by the conf and moved to logfile.bak at each start; what
    // it says before that log opens (a crash at start) goes to amuled.err, new each start.
    argv.push_back("--config-dir=" + settings_.config_dir.string());
    ChildLimits limits;
    limits.address_space = std::uint64_t{64} << 30;  // its many threads reserve much, use little
    limits.nice = 0;
    child_ = ChildProcess::Spawn(argv, "", (settings_.config_dir / "amuled.err").string(), limits,
                                 &error);
    if (!child_) {
        Fail(error);
        return false;
    }
    started_at_ = std::chrono::steady_clock::now();
    ready_ = false;
    Publish();
    return true;
}

bool AmuleDaemon::WaitReady() {
    const auto deadline = std::chrono::steady_clock::now() + options_.ready_limit;
    while (child_) {
        if (const auto code = child_->Ended()) {
            Reap(*code);
            return false;
        }
        if (Answers()) {
            ready_ = true;
            reason_.clear();
            Publish();
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kPoll);
    }
    Fail("amuled does not answer on its EC port " + std::to_string(settings_.ec_port));
    return false;
}

// A killed amuled leaves muleLock behind; aMule would take a new process with the same pid for
// itself and refuse to start. Only a live amuled in the lock keeps it.
bool AmuleDaemon::ClearStaleLock() {
    const fs::path lock = settings_.config_dir / "muleLock";
    const pid_t owner = LockOwner(lock);
    if (IsLiveAmuled(owner)) {
        Fail("another amuled (pid " + std::to_string(owner) + ") uses " +
             settings_.config_dir.string());
        return false;
    }
    std::error_code ec;
    fs::remove(lock, ec);
    return true;
}

void AmuleDaemon::Reap(int code) {
    const auto ran = std::chrono::steady_clock::now() - started_at_;
    child_.reset();
    ready_ = false;
    if (ran >= kStableRun) failures_ = 0;
    next_start_ = std::chrono::steady_clock::now() + RestartDelay(failures_);
    ++failures_;
    Fail(Exited(code));
}

bool AmuleDaemon::Answers() const {
    const std::string host = settings_.ec_address.empty() ? "127.0.0.1" : settings_.ec_address;
    // aMule moves the last run's log aside before it listens: once the port answers, the log
    // it has is this run's.
    return TcpAccepts(host, settings_.ec_port, options_.netns) &&
           LogShowsLoop(settings_.config_dir / "logfile");
}

void AmuleDaemon::Publish() {
    AmuleStatus status;
    status.running = child_ != nullptr;
    status.ready = ready_;
    status.pid = child_ ? child_->Pid() : -1;
    status.restarts = restarts_;
    status.reason = reason_;
    status_.Set(std::move(status));
}

void AmuleDaemon::Fail(std::string reason) {
    reason_ = std::move(reason);
    Publish();
}

}  // namespace xl::cloud::ed2k
