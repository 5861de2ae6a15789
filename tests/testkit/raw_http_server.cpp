/*
 * Serves HTTP over plain sockets so that a test decides every byte of the answer. One thread
 * accepts, and each connection gets a worker that reads one request, records it and asks the
 * handler. An answer is sent and the connection wound down; without one the client is left waiting
 * until the server is destroyed. mutex_ guards the recorded requests, open descriptors and
 * workers, while stopping_ tells all threads to end.
 */
#include "testkit/raw_http_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/text_util.h"
#include "testkit/ports.h"

namespace xl::testkit {
namespace {

std::size_t ContentLength(const std::string& head) {
    const std::string lower = ToLowerAscii(head);
    const auto at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    // 17 is the length of the searched text; stoul skips the blank after it and stops at the line
    // end. The leading line break keeps a longer header name with this ending from matching.
    return std::stoul(lower.substr(at + 17));
}

// One request: the head up to the empty line, then as many body bytes as it announces.
std::string ReadRequest(int fd) {
    std::string data;
    char buf[4096];
    std::size_t head_end = std::string::npos;
    std::size_t want = 0;
    while (head_end == std::string::npos || data.size() < want) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
        if (head_end == std::string::npos &&
            (head_end = data.find("\r\n\r\n")) != std::string::npos) {
            // With the head ending at 40 and 5 body bytes announced, 40 + 4 + 5 = 49 bytes are
            // wanted. The + 2 keeps the last header's line end.
            want = head_end + 4 + ContentLength(data.substr(0, head_end + 2));
        }
    }
    return data;
}

void SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a vanished client into an error return, where SIGPIPE would end the
        // whole test process.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// Lets the client read to the end and close first, so no answer byte is lost to a reset.
void DrainUntilClosed(int fd, const std::atomic<bool>& stopping) {
    char sink[512];
    while (!stopping) {
        pollfd p{fd, POLLIN, 0};
        // Wakes every 100 ms to look at stopping.
        const int ready = poll(&p, 1, 100);
        if (ready < 0) return;
        if (ready > 0 && recv(fd, sink, sizeof sink, 0) <= 0) return;
    }
}

}  // namespace

RawHttpServer::RawHttpServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = ListenOnLoopback(&port_);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

RawHttpServer::~RawHttpServer() {
    {
        // AcceptLoop() tests the flag under the same lock, so no connection can slip in after this
        // sweep. The shutdown wakes workers blocked in recv.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const int fd : open_fds_) shutdown(fd, SHUT_RDWR);
    }
    stopped_.notify_all();
    shutdown(listen_fd_, SHUT_RDWR);
    // The acceptor goes first, since it alone adds to workers_.
    acceptor_.join();
    for (auto& worker : workers_) worker.join();
    close(listen_fd_);
}

std::string RawHttpServer::base() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> RawHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::string RawHttpServer::last_request() const {
    std::lock_guard lock(mutex_);
    return requests_.empty() ? std::string() : requests_.back();
}

std::string RawHttpServer::Answer(const std::string& body, const std::string& status,
                                  const std::string& extra_headers) {
    // extra_headers must bring a line end for each of its headers.
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
}

void RawHttpServer::AcceptLoop() {
    while (!stopping_) {
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stopping_) return;
            continue;
        }
        std::lock_guard lock(mutex_);
        if (stopping_) {
            close(fd);
            return;
        }
        open_fds_.push_back(fd);
        workers_.emplace_back([this, fd] { Serve(fd); });
    }
}

void RawHttpServer::Serve(int fd) {
    const std::string request = ReadRequest(fd);
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    // Called without the lock, so a handler may itself call requests(); several connections can
    // run it at once.
    const auto answer = handler_(request);
    if (answer) {
        SendAll(fd, *answer);
        shutdown(fd, SHUT_WR);
        DrainUntilClosed(fd, stopping_);
    } else {
        std::unique_lock lock(mutex_);
        stopped_.wait(lock, [this] { return stopping_.load(); });
    }
    // Erased and closed under one lock, so the destructor never shuts down a number already
    // reused.
    std::lock_guard lock(mutex_);
    std::erase(open_fds_, fd);
    close(fd);
}

}  // namespace xl::testkit
