// Real http origins for tests, serving one folder on a loopback port: nginx (answers Range with
// 206) and Python's http.server (no Range support: always the whole file). Header-only.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testkit/ports.h"
#include "testkit/spawn.h"
#include "testkit/wait.h"

namespace xl::cloud::testing {

// The first of candidates that exists, else the bare name for a PATH lookup.
inline std::string Program(const std::vector<std::string>& candidates, const std::string& name) {
    for (const auto& path : candidates)
        if (::access(path.c_str(), X_OK) == 0) return path;
    return name;
}

// True when name runs (looked up in PATH).
inline bool Installed(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

class HttpOrigin {
  public:
    ~HttpOrigin() { Kill(); }
    HttpOrigin(const HttpOrigin&) = delete;
    HttpOrigin& operator=(const HttpOrigin&) = delete;

    // 0 when the server did not come up.
    int Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
    }

    // nginx with a minimal configuration of its own below prefix; .mp4 and .webm have their
    // media types, .dat is called video/mp4, anything else application/octet-stream.
    // server_extra goes into its server block (a slow location, say).
    static std::unique_ptr<HttpOrigin> Nginx(const std::string& root, const std::string& prefix,
                                             const std::string& server_extra = "") {
        auto origin = std::unique_ptr<HttpOrigin>(new HttpOrigin);
        origin->port_ = testkit::FreePort();
        std::filesystem::create_directories(prefix);
        const std::string conf = prefix + "/nginx.conf";
        std::ofstream(conf) << "worker_processes 1;\n"
                            << "pid " << prefix << "/nginx.pid;\n"
                            << "error_log " << prefix << "/error.log;\n"
                            << "events { worker_connections 64; }\n"
                            << "http {\n"
                            << "    access_log off;\n"
                            << "    client_body_temp_path " << prefix << "/body;\n"
                            << "    proxy_temp_path " << prefix << "/proxy;\n"
                            << "    fastcgi_temp_path " << prefix << "/fastcgi;\n"
                            << "    uwsgi_temp_path " << prefix << "/uwsgi;\n"
                            << "    scgi_temp_path " << prefix << "/scgi;\n"
                            << "    types { video/webm webm; video/mp4 mp4 dat; }\n"
                            << "    default_type application/octet-stream;\n"
                            << "    server { listen 127.0.0.1:" << origin->port_ << "; root "
                            << root << "; " << server_extra << " }\n"
                            << "}\n";
        origin->Spawn({Program({"/usr/sbin/nginx"}, "nginx"), "-p", prefix, "-e",
                       prefix + "/error.log", "-c", conf, "-g", "daemon off;"},
                      prefix + "/nginx.out");
        return origin;
    }

    // python3 -m http.server on root.
    static std::unique_ptr<HttpOrigin> Python(const std::string& root, const std::string& log) {
        auto origin = std::unique_ptr<HttpOrigin>(new HttpOrigin);
        origin->port_ = testkit::FreePort();
        origin->Spawn({Program({"/usr/bin/python3"}, "python3"), "-m", "http.server",
                       std::to_string(origin->port_), "--bind", "127.0.0.1", "--directory", root},
                      log);
        return origin;
    }

  private:
    HttpOrigin() = default;

    void Spawn(std::vector<std::string> args, const std::string& log) {
        pid_ = testkit::SpawnLogged(std::move(args), log);
        if (pid_ < 0 || !testkit::WaitUntil([this] { return testkit::LoopbackAccepts(port_); })) {
            Kill();
            port_ = 0;
        }
    }
    // nginx's master takes its workers with it on SIGTERM; waited for, so no port lingers.
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace xl::cloud::testing
