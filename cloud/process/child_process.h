// A helper program (ffmpeg, ffprobe) run as a supervised child: no shell, its own process
// group, killed with the service however the service ends, and reaped by its owner.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace xl::cloud {

struct ChildLimits {
    std::uint64_t address_space = std::uint64_t{3} << 30;  // a hostile file cannot eat the host
    int nice = 10;  // conversions yield to the event threads that serve everybody else
};

class ChildProcess {
  public:
    // argv[0] is looked up on PATH. Standard output goes to out_path, standard error to
    // err_path (each /dev/null when empty); standard input is /dev/null. Nothing on failure,
    // with the reason in error.
    [[nodiscard]] static std::unique_ptr<ChildProcess> Spawn(const std::vector<std::string>& argv,
                                                             const std::string& out_path,
                                                             const std::string& err_path,
                                                             const ChildLimits& limits,
                                                             std::string* error);
    ~ChildProcess();  // kills the whole group and reaps it
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // Readable once the child has ended, for an event loop; -1 where the kernel has none.
    int PidFd() const { return pidfd_; }
    // Reaps the child when it has ended: then its exit code (128 + signal when killed).
    std::optional<int> Ended();
    void Kill();
    // Stops and continues the whole group: a held conversion keeps its work and its place.
    void Hold();
    void Release();

  private:
    explicit ChildProcess(pid_t pid);
    pid_t pid_;
    int pidfd_ = -1;
    std::optional<int> exit_code_;
};

// Where a program is found on PATH; empty when it is not.
std::string FindProgram(const std::string& name);

}  // namespace xl::cloud
