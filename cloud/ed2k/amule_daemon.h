// The one amuled the service drives: its conf written, started, watched, restarted when it dies
// and stopped with the service.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cloud/ed2k/amule_config.h"
#include "cloud/process/child_process.h"
#include "platform/guarded.h"

namespace xl::cloud::ed2k {

struct AmuleDaemonOptions {
    std::string program = "amuled";  // looked up on PATH
    // A named network namespace (ip netns) to run it in; empty: ours.
    std::string netns;
    std::chrono::milliseconds ready_limit = std::chrono::seconds(30);
    std::chrono::milliseconds stop_grace = std::chrono::seconds(10);
};

// What other threads (the status page) may read at any time.
struct AmuleStatus {
    bool running = false;
    // Its EC port accepted a connection and its event loop runs (a SIGTERM before that is
    // lost). As of the last Start(), Tick() or Stop(): a death is seen at the next Tick().
    bool ready = false;
    pid_t pid = -1;
    int restarts = 0;
    std::string reason;  // why it is not running or was restarted; empty when all is well
};

// How long to wait before the next start after failures deaths in a row: 1 s, 2 s, 4 s ... 60 s.
std::chrono::seconds RestartDelay(int failures);

// True when a TCP connection to host:port is accepted within a second, made from inside the
// named network namespace when one is given.
bool TcpAccepts(const std::string& host, int port, const std::string& netns = {});

// The message shown when amuled cannot be found.
std::string NotInstalledReason(const std::string& program);

// Start(), Tick() and the destructor must all run on one long-lived thread: the child gets its
// parent-death signal from the thread that forked it, so a child started from a short-lived
// worker would be killed when that worker ends. Status() may be read from any thread.
class AmuleDaemon {
  public:
    explicit AmuleDaemon(AmuleSettings settings, AmuleDaemonOptions options = {});
    ~AmuleDaemon();  // Stop()
    AmuleDaemon(const AmuleDaemon&) = delete;
    AmuleDaemon& operator=(const AmuleDaemon&) = delete;

    // Writes the conf and starts amuled, then waits (bounded) until its EC port answers. False
    // with Status().reason when it is not installed, cannot start, dies or stays deaf; the
    // owner keeps calling Tick() all the same, which restarts it.
    [[nodiscard]] bool Start();
    // The owner calls this every second or so: reaps a dead amuled, starts it again once its
    // back-off has passed, and notices when a started one begins to answer.
    void Tick();
    // SIGTERM, so aMule saves its part files, then SIGKILL after stop_grace. No restart follows.
    void Stop();

    AmuleStatus Status() const { return status_.Get(); }
    bool Ready() const { return Status().ready; }
    pid_t Pid() const { return Status().pid; }
    const AmuleSettings& settings() const { return settings_; }

  private:
    bool Spawn();
    bool WaitReady();
    bool ClearStaleLock();
    void Reap(int code);
    bool Answers() const;
    void Publish();
    void Fail(std::string reason);

    AmuleSettings settings_;
    AmuleDaemonOptions options_;
    std::unique_ptr<ChildProcess> child_;
    bool stopped_ = false;
    bool ready_ = false;
    int failures_ = 0;  // deaths in a row, for the back-off
    int restarts_ = 0;
    std::string reason_;
    std::chrono::steady_clock::time_point started_at_{};
    std::chrono::steady_clock::time_point next_start_{};
    Guarded<AmuleStatus> status_;
};

}  // namespace xl::cloud::ed2k
