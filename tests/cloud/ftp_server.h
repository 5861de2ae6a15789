// A real ftp server for tests: Python's pyftpdlib, anonymous and read-only, serving one folder
// on a loopback port. Header-only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testkit/ports.h"
#include "testkit/spawn.h"
#include "testkit/wait.h"

namespace xl::cloud::testing {

// The first interpreter that has pyftpdlib; empty when none has.
inline std::string PythonWithPyftpdlib() {
    for (const std::string python : {"/usr/bin/python3", "python3"}) {
        const std::string probe = python + " -c 'import pyftpdlib' >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) return python;
    }
    return {};
}

class FtpServer {
  public:
    // Serves folder; Port() is 0 when the server did not come up. log receives its output.
    FtpServer(const std::string& python, const std::string& folder, const std::string& log) {
        port_ = testkit::FreePort();
        const std::string port = std::to_string(port_);
        std::vector<std::string> args = {python, "-m", "pyftpdlib", "-i",  "127.0.0.1",
                                         "-p",   port, "-d",        folder};
        pid_ = testkit::SpawnLogged(std::move(args), log);
        if (pid_ < 0) {
            port_ = 0;
            return;
        }
        if (!testkit::WaitUntil([this] { return testkit::LoopbackAccepts(port_); })) {
            Kill();
            port_ = 0;
        }
    }
    ~FtpServer() { Kill(); }
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "ftp://127.0.0.1:" + std::to_string(port_) + "/" + path;
    }
    // Ends the server at once, as a crash would.
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace xl::cloud::testing
