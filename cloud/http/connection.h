// One accepted client connection, served until it closes: requests read within their limits,
// answered in order (pipelined ones too), kept alive while the client wants.
#pragma once

#include <utility>  // Boost 1.74's asio uses std::exchange without including it

#include <boost/asio/ip/tcp.hpp>
#include <memory>

#include "cloud/http/connection_caps.h"
#include "cloud/http/http_limits.h"
#include "cloud/http/router.h"

namespace xl::cloud {

// Starts serving socket on its own executor (a strand) and returns at once. router and limits
// must outlive the server; slot is released when the connection closes.
void ServeConnection(boost::asio::ip::tcp::socket socket, const Router& router,
                     const HttpLimits& limits, std::unique_ptr<ConnectionCaps::Slot> slot);

}  // namespace xl::cloud
