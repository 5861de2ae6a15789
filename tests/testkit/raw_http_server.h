// A loopback HTTP server on an ephemeral port, written on plain sockets so a test sees exactly the
// bytes a client sent. Each connection carries one request and gets its own thread, so a client
// may open a second request while the first is still waiting for its answer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testkit/ports.h"  // UnusedPort, for the tests that reach a closed port

namespace xl::testkit {

class RawHttpServer {
  public:
    // Gets the request's bytes; gives the whole answer (status line, headers, body), or nullopt to
    // keep the connection open without a word until the server stops.
    using Handler = std::function<std::optional<std::string>(const std::string& request)>;

    explicit RawHttpServer(Handler handler);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string base() const;
    // Every request received so far, in order of arrival.
    std::vector<std::string> requests() const;
    std::string last_request() const;

    // "HTTP/1.1 <status>", Content-Length, the extra header lines (each ended by CR LF), the body.
    static std::string Answer(const std::string& body, const std::string& status = "200 OK",
                              const std::string& extra_headers = "");

  private:
    void AcceptLoop();
    void Serve(int fd);

    Handler handler_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::vector<std::string> requests_;
    std::vector<int> open_fds_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace xl::testkit
