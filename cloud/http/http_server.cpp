#include "cloud/http/http_server.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <thread>
#include <vector>

#include "cloud/http/connection.h"

namespace xl::cloud {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Descriptors kept back for files, the torrent session and the listeners.
constexpr int kSpareDescriptors = 64;

// The event threads only shuttle: sendfile moves the bytes in the kernel, and the players are
// on the same machine. Half the cores leaves them the other half.
int ThreadCount(int wanted) {
    if (wanted > 0) return wanted;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2));
}

// No more connections than descriptors: past the soft limit accept would fail anyway.
HttpLimits Clamped(HttpLimits limits) {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        limits.max_connections = static_cast<int>(std::min<rlim_t>(
            static_cast<rlim_t>(limits.max_connections), files.rlim_cur > kSpareDescriptors * 2
                                                             ? files.rlim_cur - kSpareDescriptors
                                                             : files.rlim_cur / 2));
    return limits;
}

// A client over a cap hears so at once instead of waiting.
void RefuseBusy(tcp::socket& socket) {
    static constexpr char kBusy[] =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    [[maybe_unused]] const auto sent =
        ::send(socket.native_handle(), kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
}

}  // namespace

struct HttpServer::Impl {
    explicit Impl(const HttpLimits& wanted)
        : limits(Clamped(wanted)),
          threads_wanted(ThreadCount(wanted.threads)),
          caps(limits.max_connections, limits.max_per_address),
          context(threads_wanted) {}

    asio::awaitable<void> Accept(tcp::acceptor& acceptor, const Router& router);

    // Connections hold limits and a slot in caps until the context lets go of them.
    const HttpLimits limits;
    const int threads_wanted;
    ConnectionCaps caps;
    asio::io_context context;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    std::vector<const Router*> routers;
    std::vector<std::thread> threads;
    std::shared_ptr<ServerLife> life = std::make_shared<ServerLife>();
};

asio::awaitable<void> HttpServer::Impl::Accept(tcp::acceptor& acceptor, const Router& router) {
    asio::steady_timer pause(context);
    while (acceptor.is_open()) {
        // One thread runs handlers one at a time anyway; more need a strand per connection.
        tcp::socket socket =
            threads_wanted == 1 ? tcp::socket(context) : tcp::socket(asio::make_strand(context));
        error_code ec;
        co_await acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted) co_return;
        if (ec) {  // out of descriptors or memory: wait for some to come back instead of spinning
            pause.expires_after(std::chrono::milliseconds(50));
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        const auto peer = socket.remote_endpoint(ec);
        auto slot = ec ? nullptr : caps.Admit(peer.address().to_string());
        if (!slot) {
            RefuseBusy(socket);
            continue;
        }
        ServeConnection(std::move(socket), router, limits, std::move(slot), life);
    }
}

HttpServer::HttpServer(HttpLimits limits) : impl_(std::make_unique<Impl>(limits)) {}

HttpServer::~HttpServer() {
    Stop();
}

int HttpServer::Listen(const std::string& address, int port, const Router& router,
                       std::string* error) {
    error_code ec;
    const auto ip = asio::ip::make_address(address, ec);
    auto acceptor = std::make_unique<tcp::acceptor>(impl_->context);
    const tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    if (!ec) acceptor->open(endpoint.protocol(), ec);
    // A restarted service binds at once although the last run's connections linger.
    if (!ec) acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor->bind(endpoint, ec);
    if (!ec) acceptor->listen(impl_->limits.backlog, ec);
    const int bound = ec ? 0 : acceptor->local_endpoint(ec).port();
    if (ec || bound == 0) {
        if (error) *error = address + ":" + std::to_string(port) + ": " + ec.message();
        return 0;
    }
    impl_->acceptors.push_back(std::move(acceptor));
    impl_->routers.push_back(&router);
    return bound;
}

void HttpServer::Start() {
    for (size_t i = 0; i < impl_->acceptors.size(); ++i)
        asio::co_spawn(impl_->context, impl_->Accept(*impl_->acceptors[i], *impl_->routers[i]),
                       asio::detached);
    for (int i = 0; i < impl_->threads_wanted; ++i)
        impl_->threads.emplace_back([context = &impl_->context] {
            // sendfile to a client that left raises SIGPIPE; blocked here it only fails the call,
            // whatever the process does with the signal.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            for (;;) {
                try {
                    context->run();
                    return;
                } catch (const std::exception& e) {  // one bad answer must not end the service
                    std::fprintf(stderr, "xinglan-cloud: %s\n", e.what());
                }
            }
        });
}

void HttpServer::Stop() {
    if (!impl_) return;
    impl_->context.stop();
    for (auto& thread : impl_->threads)
        if (thread.joinable()) thread.join();
    {
        // Waits for a waker running on another thread to let go of its connection.
        const std::lock_guard lock(impl_->life->mu);
        impl_->life->alive = false;
    }
    // Suspended connections and their sources go with the context, before the routers.
    impl_.reset();
}

const HttpLimits& HttpServer::Limits() const {
    static const HttpLimits kStopped;
    return impl_ ? impl_->limits : kStopped;
}

int HttpServer::OpenConnections() const {
    return impl_ ? impl_->caps.Open() : 0;
}

}  // namespace xl::cloud
