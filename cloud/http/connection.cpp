#include "cloud/http/connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <exception>
#include <sstream>

#include "cloud/http/trusted_front.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

constexpr std::size_t kReadSlack = 4096;          // read-ahead beyond the header limit
constexpr std::size_t kStreamChunk = 256 * 1024;  // asked of a body source per write
constexpr std::size_t kSendfileStep = 1 << 20;    // per sendfile call
constexpr std::uint64_t kTurnBytes = 4 << 20;     // then other connections get their turn
constexpr std::size_t kLingerBytes = 256 * 1024;  // read and dropped after an error answer
constexpr auto kLingerTime = std::chrono::seconds(2);

auto Awaited(error_code& ec) {
    return asio::redirect_error(asio::use_awaitable, ec);
}

struct Connection {
    Connection(tcp::socket s, const Router& r, const HttpLimits& l,
               std::unique_ptr<ConnectionCaps::Slot> place, std::shared_ptr<ServerLife> lives)
        : socket(std::move(s)),
          router(r),
          limits(l),
          slot(std::move(place)),
          life(std::move(lives)),
          watchdog(socket.get_executor()),
          wake_timer(socket.get_executor()),
          buffer(l.header_bytes + kReadSlack) {}

    // The next operation must end by then; an earlier deadline wakes the watchdog to see it.
    void Arm(Clock::duration within) {
        deadline = Clock::now() + within;
        if (deadline < watchdog.expiry()) watchdog.cancel();
    }
    // timed_out counts too: an operation that completed just before the watchdog's cancel reports
    // no error.
    bool Failed(const error_code& ec) const { return ec || timed_out; }

    tcp::socket socket;
    const Router& router;
    const HttpLimits& limits;
    std::unique_ptr<ConnectionCaps::Slot> slot;
    std::shared_ptr<ServerLife> life;
    asio::steady_timer watchdog;
    // No deadline before the first Arm: the watchdog sleeps without end and that Arm wakes it.
    Clock::time_point deadline = Clock::time_point::max();
    bool timed_out = false;
    bool finished = false;
    // A suspended stream waits on wake_timer until woken, timed out or the peer leaves.
    asio::steady_timer wake_timer;
    bool woken = false;
    bool peer_gone = false;
    // Outlives each request's parser, so bytes read past one request are kept for the next.
    boost::beast::flat_buffer buffer;
};
using ConnectionPtr = std::shared_ptr<Connection>;

// Cancels whatever the connection waits for once its deadline passes.
asio::awaitable<void> Watch(ConnectionPtr c) {
    // A later deadline does not disturb the timer. Armed at 0 s and again at 10 s for 30 s each,
    // the watchdog wakes at 30 s, finds the deadline at 40 s and sleeps once more.
    while (!c->finished) {
        if (c->deadline <= Clock::now()) {
            c->timed_out = true;
            error_code ignored;
            c->socket.cancel(ignored);
            c->wake_timer.cancel();
            co_return;
        }
        c->watchdog.expires_at(c->deadline);
        error_code ec;
        co_await c->watchdog.async_wait(Awaited(ec));
    }
}

// --- reading a request ---

enum class Read { kOk, kClosed, kRefused };

struct ReadResult {
    Read outcome = Read::kClosed;
    int status = 0;  // for kRefused
};

bool RequestLineTooLong(const boost::beast::flat_buffer& buffer, std::size_t target_bytes) {
    const auto data = buffer.data();
    const std::string_view seen(static_cast<const char*>(data.data()), data.size());
    const auto end = seen.find("\r\n");
    // The 32 bytes are for what surrounds the target: GET, HTTP/1.1 and two blanks take 13.
    // Without a line end yet, all that was received counts as request line.
    return (end == std::string_view::npos ? seen.size() : end) > target_bytes + 32;
}

ReadResult Refuse(int status) {
    return {Read::kRefused, status};
}

// A parse error is the client's fault (4xx); anything else is the connection ending.
ReadResult FromError(const Connection& c, const error_code& ec) {
    if (c.timed_out ||
        ec.category() != bhttp::make_error_code(bhttp::error::end_of_stream).category())
        return {};
    // Beast reports a peer that closed, between messages or inside one, with these parser codes,
    // so the category test above does not catch them.
    if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message) return {};
    // A long target and bulky header fields run into the same limits; the buffered request line
    // decides which of the two statuses is answered.
    if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow)
        return Refuse(RequestLineTooLong(c.buffer, c.limits.target_bytes) ? 414 : 431);
    if (ec == bhttp::error::body_limit) return Refuse(413);
    return Refuse(400);
}

void Fill(Request& request, const bhttp::request<bhttp::string_body>& message,
          const tcp::socket& socket, const HttpLimits& limits) {
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    const auto question = request.target.find('?');
    // Without a question mark, npos makes this the whole target; "/a?b=1" gives path "/a" and
    // query "b=1".
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) request.query = request.target.substr(question + 1);
    for (const auto& field : message)
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request.body = message.body();
    error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (!ec)
        request.peer = RealPeer(peer.address().to_string(), request.headers, limits.trusted_fronts);
}

asio::awaitable<ReadResult> ReadRequest(const ConnectionPtr& c, Request& request,
                                        bool& keep_alive) {
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(c->limits.header_bytes));
    parser.body_limit(c->limits.body_bytes);
    error_code ec;
    co_await bhttp::async_read_header(c->socket, c->buffer, parser, Awaited(ec));
    if (c->Failed(ec)) co_return FromError(*c, ec);
    // The header limit covers the whole block, so a target can fit in it and still be over its own
    // limit.
    if (parser.get().target().size() > c->limits.target_bytes) co_return Refuse(414);
    if (!parser.is_done()) {
        const auto expect = parser.get()[bhttp::field::expect];
        // Such a client may hold its body back until it sees the interim answer; going straight to
        // the body read could leave both sides waiting.
        if (EqualsNoCase(std::string_view(expect.data(), expect.size()), "100-continue")) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            co_await asio::async_write(c->socket, asio::buffer(kContinue), Awaited(ec));
            if (c->Failed(ec)) co_return ReadResult{};
        }
        co_await bhttp::async_read(c->socket, c->buffer, parser, Awaited(ec));
        if (c->Failed(ec)) co_return FromError(*c, ec);
    }
    keep_alive = parser.get().keep_alive();
    Fill(request, parser.get(), c->socket, c->limits);
    co_return ReadResult{Read::kOk};
}

// --- writing an answer ---

bool HasBody(int status, const std::string& method) {
    // A HEAD answer still announces its length in Head, but body bytes after it would be taken for
    // the start of the next answer.
    return method != "HEAD" && status >= 200 && status != 204 && status != 304;
}

// The status line and header block. Header texts with line breaks are dropped, so no handler
// can split the answer.
std::string Head(const Response& response, bool keep_alive) {
    bhttp::response<bhttp::empty_body> head{static_cast<bhttp::status>(response.status), 11};
    // insert keeps repeated names, such as several Set-Cookie fields, where set would leave only
    // the last.
    for (const auto& [name, value] : response.headers)
        if ((name + value).find_first_of("\r\n") == std::string::npos && !name.empty())
            head.insert(name, value);
    // Set after the handler's fields, so it replaces a Content-Length among them and the announced
    // length is the one the response itself gives.
    if (response.status >= 200 && response.status != 204 && response.status != 304)
        head.content_length(response.ContentLength());
    head.keep_alive(keep_alive);
    std::ostringstream out;
    out << head.base();
    return out.str();
}

asio::awaitable<bool> Write(const ConnectionPtr& c, std::string_view bytes) {
    error_code ec;
    // The bytes are not copied: the caller's string must live until the write ends, which it does
    // because callers await this with the string in their own frame.
    co_await asio::async_write(c->socket, asio::buffer(bytes.data(), bytes.size()), Awaited(ec));
    co_return !c->Failed(ec);
}

// A short count means the socket is full: waiting for room there saves the sendfile call that
// would only say EAGAIN after reading pages it cannot send. Asio re-arms the descriptor for
// every wait, so room that came meanwhile is not missed.
asio::awaitable<bool> SendFile(const ConnectionPtr& c, FileBody& file) {
    auto offset = static_cast<off_t>(file.Offset());
    std::uint64_t left = file.Length();
    std::uint64_t turn = 0;
    while (left > 0) {
        const std::uint64_t asked = std::min<std::uint64_t>(left, kSendfileStep);
        // sendfile moves offset forward itself and leaves the descriptor's own position alone, so
        // only left has to be counted here.
        const ssize_t n = ::sendfile(c->socket.native_handle(), file.Fd(), &offset, asked);
        bool full = n < 0;
        if (n > 0) {
            left -= static_cast<std::uint64_t>(n);
            file.Sent(static_cast<std::uint64_t>(n));
            // Renewed with each progress: the timeout limits how long the client may take nothing,
            // not how long the whole file may take.
            c->Arm(c->limits.send_timeout);
            full = static_cast<std::uint64_t>(n) < asked;
            // A client that drains the socket fast enough never makes this loop wait. After four
            // full 1 MiB calls the post puts the coroutine behind other ready work on the
            // executor.
            if (!full && (turn += static_cast<std::uint64_t>(n)) >= kTurnBytes) {
                turn = 0;
                co_await asio::post(c->socket.get_executor(), asio::use_awaitable);
                // The post is not a socket operation, so the watchdog's cancel does not end it; a
                // timeout shows only in the flag.
                if (c->timed_out) co_return false;
            }
        } else if (n == 0) {
            co_return false;  // the file got shorter than announced
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            co_return false;
        }
        if (!full || left == 0) continue;
        // Waiting for the socket lets other connections run as well, so the count for this turn
        // starts anew.
        turn = 0;
        error_code ec;
        co_await c->socket.async_wait(tcp::socket::wait_write, Awaited(ec));
        if (c->Failed(ec)) co_return false;
    }
    co_return true;
}

void Cork(const ConnectionPtr& c, bool on) {
    const int value = on ? 1 : 0;
    ::setsockopt(c->socket.native_handle(), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

// Holds the connection weakly and nothing of the event loop: a waker kept by a source that
// outlives the server (a conversion's wait, a swarm torrent's) is destroyed safely after it.
Waker MakeWaker(const ConnectionPtr& c) {
    return [weak = std::weak_ptr<Connection>(c), life = c->life] {
        const std::lock_guard lock(life->mu);
        if (!life->alive) return;
        const auto connection = weak.lock();
        if (!connection) return;
        asio::post(connection->socket.get_executor(), [weak] {
            if (const auto woken = weak.lock()) {
                woken->woken = true;
                woken->wake_timer.cancel();
            }
        });
    };
}

// While suspended nothing reads the socket; a client that closes meanwhile shows as readable
// with nothing to read, and ends the wait at once. Bytes of a pipelined request wait their turn.
void WatchPeer(const ConnectionPtr& c) {
    c->socket.async_wait(tcp::socket::wait_read, [c](const error_code& ec) {
        if (ec) return;
        char byte = 0;
        // MSG_PEEK leaves a pipelined byte in place for the next ReadRequest. Zero means end of
        // stream, so a client that closed only its sending side counts as gone too.
        const ssize_t n = ::recv(c->socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            c->peer_gone = true;
            c->wake_timer.cancel();
        }
    });
}

// Holds no thread: the coroutine rests until the source wakes it.
asio::awaitable<bool> Suspend(const ConnectionPtr& c) {
    // Cancelling a timer reaches only waits already begun. A wake that ran earlier is remembered
    // in woken, and waiting now could miss it for good; a stale one merely costs another look at
    // the source.
    if (!c->woken) {
        WatchPeer(c);
        // The timer never expires by itself: a waker, the peer watch or the watchdog ends the wait
        // by cancelling it, so the error code says nothing and the flags are read instead.
        c->wake_timer.expires_at(Clock::time_point::max());
        error_code ec;
        co_await c->wake_timer.async_wait(Awaited(ec));
        error_code ignored;
        // This cancels everything pending on the socket, which is harmless only because the
        // coroutine itself has no read or write under way here.
        c->socket.cancel(ignored);  // the peer watch
    }
    c->woken = false;
    co_return !c->timed_out && !c->peer_gone;
}

asio::awaitable<bool> SendStream(const ConnectionPtr& c, BodySource& source, std::uint64_t length) {
    const Waker wake = MakeWaker(c);
    std::string chunk;
    std::uint64_t sent = 0;
    while (sent < length) {
        chunk.clear();
        const auto max =
            static_cast<std::size_t>(std::min<std::uint64_t>(kStreamChunk, length - sent));
        switch (source.Read(chunk, max, wake)) {
            case BodySource::Pull::kData:
                // Bytes beyond the announced length would be read by the client as part of the
                // next answer.
                if (chunk.size() > max) chunk.resize(max);
                if (chunk.empty()) break;
                if (!co_await Write(c, chunk)) co_return false;
                sent += chunk.size();
                c->Arm(c->limits.send_timeout);
                continue;
            case BodySource::Pull::kWait:
                // The deadline is not renewed here: a silent source and the write that follows
                // share the send_timeout begun at the last bytes sent, so a source that never
                // wakes the connection still ends.
                if (!co_await Suspend(c)) co_return false;
                continue;
            case BodySource::Pull::kEnd:
            case BodySource::Pull::kFail:
                co_return false;  // short of the announced length: only closing tells the client
        }
    }
    co_return true;
}

asio::awaitable<bool> SendResponse(const ConnectionPtr& c, const Request& request,
                                   const Response& response, bool keep_alive) {
    c->Arm(c->limits.send_timeout);
    const std::string head = Head(response, keep_alive);
    // Returning here leaves a stream unread, so a source that begins its work at the first Read
    // does none for a HEAD request.
    if (!HasBody(response.status, request.method)) co_return co_await Write(c, head);
    if (response.file) {
        // Corked, the header rides in the file's first segment and every segment is full, as
        // nginx's tcp_nopush does it.
        Cork(c, true);
        const bool sent = co_await Write(c, head) && co_await SendFile(c, *response.file);
        // Pulling the cork, after a failed send too, releases the last partial segment at once
        // instead of leaving it held back.
        Cork(c, false);
        co_return sent;
    }
    if (response.stream) {
        if (!co_await Write(c, head)) co_return false;
        co_return co_await SendStream(c, *response.stream, response.stream_length);
    }
    error_code ec;
    // Gathered into one write, the header and a small body can share a segment without being
    // copied together first.
    const std::array<asio::const_buffer, 2> both = {asio::buffer(head),
                                                    asio::buffer(response.body)};
    co_await asio::async_write(c->socket, both, Awaited(ec));
    co_return !c->Failed(ec);
}

Response ErrorAnswer(int status) {
    Response response;
    response.status = status;
    response.SetContent(
        std::string(bhttp::obsolete_reason(static_cast<bhttp::status>(status))) + "\n",
        "text/plain");
    return response;
}

// Holds no thread while the answer is being decided; the send deadline bounds the wait.
asio::awaitable<bool> AwaitLaterAnswer(const ConnectionPtr& c, Response& response) {
    // Taken out of response first, because the given answer overwrites response while later is
    // still in use.
    const std::shared_ptr<LaterAnswer> later = std::move(response.later);
    const Waker wake = MakeWaker(c);
    c->Arm(c->limits.send_timeout);
    for (;;) {
        if (std::optional<Response> given = later->Take(wake)) {
            response = std::move(*given);
            co_return true;
        }
        if (!co_await Suspend(c)) co_return false;
    }
}

void Dispatch(const Router& router, Request& request, Response& response) {
    // The handler runs inside the coroutine, so its time is the event thread's time. An exception
    // passing through would end Serve before its cleanup, leaving the socket open until Watch
    // reaches the deadline.
    try {
        router.Dispatch(request, response);
    } catch (const std::exception&) {
        response = ErrorAnswer(500);
    }
}

// After an error answer the client may still be sending: reading a little of it first lets
// the answer arrive instead of being lost to a reset.
asio::awaitable<void> LingeringClose(const ConnectionPtr& c) {
    error_code ec;
    c->socket.shutdown(tcp::socket::shutdown_send, ec);
    // Armed once and not renewed, so a client that keeps trickling bytes is dropped after two
    // seconds, or after 256 KiB if that comes first.
    c->Arm(kLingerTime);
    std::array<char, 16 * 1024> sink{};
    for (std::size_t dropped = 0; !ec && !c->timed_out && dropped < kLingerBytes;)
        dropped += co_await c->socket.async_read_some(asio::buffer(sink), Awaited(ec));
}

asio::awaitable<bool> WaitForNextRequest(const ConnectionPtr& c) {
    // These bytes have already left the socket, which might never become readable again; waiting
    // on it could stall a request that is already here.
    if (c->buffer.size() > 0) co_return true;  // pipelined
    c->Arm(c->limits.idle_timeout);
    error_code ec;
    // A close by the client ends this wait too; ReadRequest then meets the end of the stream and
    // reports kClosed.
    co_await c->socket.async_wait(tcp::socket::wait_read, Awaited(ec));
    co_return !c->Failed(ec);
}

// The pointer is taken by value, so this frame keeps the connection alive for the helpers, which
// take references and are awaited to their end.
asio::awaitable<void> Serve(ConnectionPtr c) {
    for (bool first = true;; first = false) {
        if (!first && !co_await WaitForNextRequest(c)) break;
        // One deadline spans the header and the body together, so sending slowly does not extend
        // it.
        c->Arm(c->limits.request_timeout);
        Request request;
        bool keep_alive = false;
        const ReadResult read = co_await ReadRequest(c, request, keep_alive);
        if (read.outcome == Read::kClosed) break;
        if (read.outcome == Read::kRefused) {
            // The refused request has no usable method; an empty one is not HEAD, so the error
            // text is sent.
            Request none;
            if (co_await SendResponse(c, none, ErrorAnswer(read.status), false))
                co_await LingeringClose(c);
            break;
        }
        Response response;
        Dispatch(c->router, request, response);
        if (response.later && !co_await AwaitLaterAnswer(c, response)) break;
        // After a failed send the client cannot tell where the next answer would begin, so the
        // connection ends even if keep_alive was asked for.
        if (!co_await SendResponse(c, request, response, keep_alive) || !keep_alive) break;
    }
    // Set before the cancel: Watch wakes, sees it and drops its reference instead of sleeping
    // again.
    c->finished = true;
    c->watchdog.cancel();
    error_code ignored;
    c->socket.shutdown(tcp::socket::shutdown_send, ignored);
    c->socket.close(ignored);
}

}  // namespace

void ServeConnection(tcp::socket socket, const Router& router, const HttpLimits& limits,
                     std::unique_ptr<ConnectionCaps::Slot> slot, std::shared_ptr<ServerLife> life) {
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    socket.native_non_blocking(true, ignored);  // sendfile and the peer check must not block
    auto c = std::make_shared<Connection>(std::move(socket), router, limits, std::move(slot),
                                          std::move(life));
    const auto executor = c->socket.get_executor();
    asio::co_spawn(executor, Watch(c), asio::detached);
    asio::co_spawn(executor, Serve(std::move(c)), asio::detached);
}

}  // namespace xl::cloud
