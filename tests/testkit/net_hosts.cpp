/*
 * Builds groups of Linux network namespaces by running the ip tool as a child process, and removes
 * them again. The constructor checks the count, probes once whether namespaces can be made, sweeps
 * leftovers of dead processes, then builds. Every name starts with "xl" and the process's pid,
 * which is how a later run tells whose leftovers it sees. While building, error_ carries the
 * outcome: empty means the hosts are up, otherwise it holds the failed command and its output. The
 * namespaces noted in made_ are what the destructor deletes.
 */
#include "testkit/net_hosts.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <thread>

extern char** environ;

namespace xl::testkit {
namespace {

constexpr char kNetnsDir[] = "/run/netns";

struct RunResult {
    bool ok = false;
    std::string output;  // what it printed, both streams
};

// Runs ip with args, no shell, and gathers what it says.
RunResult RunIp(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"ip"};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers go into the strings of all, so all must be complete before this loop and stay
    // unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipe_fds[2];
    // With O_CLOEXEC the child keeps only the copies made as descriptors 1 and 2, so the pipe ends
    // when ip exits.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {false, "no pipe"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "ip", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    RunResult result;
    char buf[512];
    // Reads to end of file before waiting: a child blocked on a full pipe would never exit. The
    // end comes only because the parent has closed its own write end.
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        result.output.append(buf, static_cast<size_t>(n));
    }
    ::close(pipe_fds[0]);
    // Checked after the loop, which meets end of file at once when nothing was spawned; there is
    // no child to wait for then.
    if (rc != 0) return {false, "cannot run ip (package iproute2)"};
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

std::string Joined(const std::vector<std::string>& args) {
    std::string out = "ip";
    for (const auto& a : args) out += " " + a;
    return out;
}

// The pid in a name of ours, xl<pid><letter>; nothing for any other name.
std::optional<pid_t> PidOfName(const std::string& name) {
    // "xl1234a" has size 7, so the digits are the 4 characters from index 2, "1234". A link name
    // such as "xl1234vah" fails the digit check. Nine digits at most keep the value within pid_t.
    if (name.size() < 4 || name.compare(0, 2, "xl") != 0) return std::nullopt;
    const char last = name.back();
    if (last < 'a' || last > 'z') return std::nullopt;
    const std::string digits = name.substr(2, name.size() - 3);
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return static_cast<pid_t>(std::stol(digits));
}

bool PidGone(pid_t pid) {
    // Signal 0 only tests for existence. EPERM means the process lives under another user, so only
    // ESRCH counts as gone.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

void RemoveStaleNetHosts() {
    // With ec, a missing directory gives an empty loop instead of an exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(kNetnsDir, ec)) {
        const std::string name = entry.path().filename().string();
        const auto pid = PidOfName(name);
        if (pid && *pid != ::getpid() && PidGone(*pid)) (void)RunIp({"netns", "delete", name});
    }
}

bool NetHosts::Possible(std::string* why) {
    // Asked once: making a namespace is the only sure test that this process may.
    static const RunResult probe = [] {
        if (::geteuid() != 0) return RunResult{false, "network namespaces need root"};
        const std::string name = "xl" + std::to_string(::getpid()) + "t";
        RunResult made = RunIp({"netns", "add", name});
        if (made.ok) (void)RunIp({"netns", "delete", name});
        return made;
    }();
    if (!probe.ok && why) *why = "cannot make network namespaces: " + probe.output;
    return probe.ok;
}

NetHosts::NetHosts(int count) : count_(count), stem_("xl" + std::to_string(::getpid())) {
    // Pid 4660 gives 128 + 18 = 146 and 4660 % 256 = 52, hence "10.146.52.".
    const int pid = static_cast<int>(::getpid());
    // A /24 of its own per process, so test programs running side by side never share one.
    subnet_ = "10." + std::to_string(128 + (pid >> 8) % 64) + "." + std::to_string(pid % 256) + ".";
    // 25 hosts take the letters a to y; z is the hub's.
    if (count_ < 1 || count_ > 25) {
        error_ = "between 1 and 25 hosts";
        return;
    }
    if (!Possible(&error_)) return;
    RemoveStaleNetHosts();
    if (!Build() && error_.empty()) error_ = "cannot build the test hosts";
}

NetHosts::~NetHosts() {
    // Deleting a namespace takes its end of every veth pair with it, and so the other end.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) (void)RunIp({"netns", "delete", *it});
}

std::string NetHosts::Name(int i) const {
    return stem_ + static_cast<char>('a' + i);
}

std::string NetHosts::Hub() const {
    return stem_ + "z";
}

std::string NetHosts::Link(int i, char side) const {
    return stem_ + "v" + static_cast<char>('a' + i) + side;
}

std::string NetHosts::Address(int i) const {
    return subnet_ + std::to_string(i + 1);
}

std::vector<std::string> NetHosts::Prefix(int i) const {
    return {"ip", "netns", "exec", Name(i)};
}

// fn runs on another thread, so an exception leaving it ends the program. The join lets the caller
// read what fn wrote.
bool NetHosts::RunIn(int i, const std::function<void()>& fn) const {
    bool joined = false;
    std::thread worker([&] {
        // setns moves only this thread; it ends right after, so nothing else runs there.
        const int fd =
            ::open((std::string(kNetnsDir) + "/" + Name(i)).c_str(), O_RDONLY | O_CLOEXEC);
        joined = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0) ::close(fd);
        if (joined) fn();
    });
    worker.join();
    return joined;
}

// Cleanup calls RunIp directly instead, since a failure recorded here turns ok() false.
bool NetHosts::Ip(const std::vector<std::string>& args) {
    const RunResult r = RunIp(args);
    if (!r.ok) error_ = Joined(args) + ": " + r.output;
    return r.ok;
}

bool NetHosts::Build() {
    const auto add_ns = [this](const std::string& name) {
        if (std::filesystem::exists(std::string(kNetnsDir) + "/" + name))
            (void)RunIp({"netns", "delete", name});  // ours from a pid used before
        // Noted right after the add, so the destructor also removes a namespace whose later setup
        // failed.
        if (!Ip({"netns", "add", name})) return false;
        made_.push_back(name);
        return Ip({"-n", name, "link", "set", "lo", "up"});
    };
    // One end of a fresh veth pair into a namespace, up (with an address on a host's end).
    const auto place = [this](const std::string& link, const std::string& ns,
                              const std::string& address) {
        // The move comes first: it takes the link down and drops its addresses, and afterwards
        // only commands with -n ns can reach it.
        if (!Ip({"link", "set", link, "netns", ns})) return false;
        if (!address.empty() && !Ip({"-n", ns, "addr", "add", address + "/24", "dev", link}))
            return false;
        return Ip({"-n", ns, "link", "set", link, "up"});
    };
    for (int i = 0; i < count_; ++i)
        if (!add_ns(Name(i))) return false;
    // A single host has nobody to be joined to and gets lo only.
    if (count_ == 1) return true;
    if (count_ == 2) {
        return Ip({"link", "add", Link(0, 'n'), "type", "veth", "peer", "name", Link(1, 'n')}) &&
               place(Link(0, 'n'), Name(0), Address(0)) && place(Link(1, 'n'), Name(1), Address(1));
    }
    if (!add_ns(Hub()) || !Ip({"-n", Hub(), "link", "add", "br0", "type", "bridge"}) ||
        !Ip({"-n", Hub(), "link", "set", "br0", "up"}))
        return false;
    // For pid 1234, host 0 gets "xl1234van" in its own namespace and "xl1234vah" goes to the hub.
    // The hub's end needs no address as a bridge port, and must be in the hub before br0 can
    // become its master.
    for (int i = 0; i < count_; ++i) {
        if (!Ip({"link", "add", Link(i, 'n'), "type", "veth", "peer", "name", Link(i, 'h')}) ||
            !place(Link(i, 'n'), Name(i), Address(i)) || !place(Link(i, 'h'), Hub(), "") ||
            !Ip({"-n", Hub(), "link", "set", Link(i, 'h'), "master", "br0"}))
            return false;
    }
    return true;
}

}  // namespace xl::testkit
