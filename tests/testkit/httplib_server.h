// A cpp-httplib server on an ephemeral 127.0.0.1 port for tests: the caller adds its routes to
// server(), Start() binds and waits (with a deadline) until the accept loop runs, and the
// destructor stops it and joins its thread. Header-only, since only the tests that link
// cpp-httplib themselves include it.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "testkit/wait.h"

namespace xl::testkit {

class HttplibServer {
  public:
    HttplibServer() = default;
    ~HttplibServer() { Stop(); }
    HttplibServer(const HttplibServer&) = delete;
    HttplibServer& operator=(const HttplibServer&) = delete;

    // Where the routes go, before Start().
    httplib::Server& server() { return server_; }

    // Binds a free loopback port and serves on a thread of its own; throws when no port can be
    // had. stop() only reaches a running accept loop, so Start() waits for it; a loop that does
    // not come up within limit could be neither stopped nor joined, so the test run ends there.
    void Start(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("no loopback port for the test server");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        if (!WaitUntil([this] { return server_.is_running(); }, limit)) {
            std::fputs("the loopback test server did not start in time\n", stderr);
            std::abort();
        }
    }

    // Stops serving and joins the thread; safe to call twice.
    void Stop() {
        if (!thread_.joinable()) return;
        server_.stop();
        thread_.join();
    }

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace xl::testkit
