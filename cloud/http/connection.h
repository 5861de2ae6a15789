// One accepted client connection, served until it closes: requests read within their limits,
// answered in order (pipelined ones too), kept alive while the client wants.
#pragma once

#include <utility>  // Boost 1.74's asio uses std::exchange without including it

#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <mutex>

#include "cloud/http/connection_caps.h"
#include "cloud/http/http_limits.h"
#include "cloud/http/router.h"

namespace xl::cloud {

// Whether the server's event loop still exists. A waker called from another thread (a
// conversion's, a download's) looks at it under its lock and lets go of the connection before
// it unlocks: so no such thread can be the last owner of a connection, and run its destructor,
// while the loop is being destroyed.
struct ServerLife {
    std::mutex mu;
    bool alive = true;  // guarded by mu
};

// Starts serving socket on its own executor (a strand) and returns at once. router and limits
// must outlive the server; slot is released when the connection closes.
void ServeConnection(boost::asio::ip::tcp::socket socket, const Router& router,
                     const HttpLimits& limits, std::unique_ptr<ConnectionCaps::Slot> slot,
                     std::shared_ptr<ServerLife> life);

}  // namespace xl::cloud
