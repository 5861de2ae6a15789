// The service's HTTP layer: one event loop on a few threads serves every site's port. Each
// connection is a coroutine on a strand of its own, so a slow client, a flood or a stream that
// waits for data never holds a thread.
#pragma once

#include <memory>
#include <string>

#include "cloud/http/http_limits.h"
#include "cloud/http/router.h"

namespace xl::cloud {

class HttpServer {
  public:
    explicit HttpServer(HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on address:port (0 picks a free port) for router, which must outlive the
    // server. Gives the port, or 0 with the reason in error. Call before Start.
    [[nodiscard]] int Listen(const std::string& address, int port, const Router& router,
                             std::string* error);
    // Starts the event threads; requests are answered from now on.
    void Start();
    // Stops serving and closes every connection; safe to call twice.
    void Stop();

    const HttpLimits& Limits() const;
    int OpenConnections() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace xl::cloud
