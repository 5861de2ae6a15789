// A request as the sites see it and the answer they fill in. An answer is a whole body in
// memory, a file range sent with sendfile, or a body that arrives later (a stream that waits
// for data without holding a thread); or the whole answer is given later, when what decides
// its status and headers must not be waited for on an event thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xl::cloud {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;  // "GET"
    std::string target;  // as sent: "/play.html?url=..."
    std::string path;    // the target before "?"
    std::string query;   // the target after "?", as sent
    HeaderList headers;
    std::string body;
    std::string peer;                  // the client's address
    std::vector<std::string> matches;  // the route's captures; [0] is the whole path

    // The first header of that name, in any letter case; empty when absent.
    std::string Header(std::string_view name) const;
    // The first query parameter of that name, percent-decoded with "+" as a blank; empty when
    // absent.
    std::string Param(std::string_view name) const;
};

// A file range an answer sends with sendfile. It owns the descriptor; Sent reports progress.
class FileBody {
  public:
    FileBody(int fd, std::uint64_t offset, std::uint64_t length)
        : fd_(fd), offset_(offset), length_(length) {}
    virtual ~FileBody();
    FileBody(const FileBody&) = delete;
    FileBody& operator=(const FileBody&) = delete;

    int Fd() const { return fd_; }
    std::uint64_t Offset() const { return offset_; }
    std::uint64_t Length() const { return length_; }
    virtual void Sent(std::uint64_t /*bytes*/) {}

  private:
    int fd_;
    std::uint64_t offset_;
    std::uint64_t length_;
};

// Tells a suspended answer that its source may have more: callable from any thread, any
// number of times, and harmless once the answer is over.
using Waker = std::function<void()>;

// A body whose bytes become ready over time. The answer asks for more whenever it can send;
// the source is destroyed when the answer ends, finished or not (a client that went away).
class BodySource {
  public:
    enum class Pull {
        kData,  // bytes were appended to out
        kWait,  // nothing ready yet: wake will be called once there may be
        kEnd,   // no more bytes
        kFail,  // the data cannot be had: the connection is dropped
    };
    virtual ~BodySource() = default;
    // Called on the connection's event thread; must not block.
    virtual Pull Read(std::string& out, std::size_t max, const Waker& wake) = 0;
};

class LaterAnswer;

struct Response {
    int status = 200;
    HeaderList headers;
    std::string body;                    // the body unless file or stream is set
    std::shared_ptr<FileBody> file;      // sendfile answer
    std::shared_ptr<BodySource> stream;  // a body that arrives later...
    std::uint64_t stream_length = 0;     // ...of exactly this many bytes
    // Set instead of all the above: the answer is given to this later, from any thread.
    std::shared_ptr<LaterAnswer> later;

    void SetHeader(std::string name, std::string value);
    void SetContent(std::string content, std::string type);
    // 302 to location.
    void Redirect(std::string location);
    // How many body bytes the answer announces.
    std::uint64_t ContentLength() const;
};

// An answer given after its handler has returned. The handler sets Response::later and hands
// the LaterAnswer to whatever decides; that calls Give once, from any thread. The connection
// waits without holding its thread, and a client that goes away meanwhile is simply not
// answered.
class LaterAnswer {
  public:
    void Give(Response response);
    // On the connection's thread: the answer once given; until then wake is kept and called
    // by Give.
    std::optional<Response> Take(const Waker& wake);

  private:
    std::mutex mutex_;
    std::optional<Response> response_;
    Waker wake_;
};

}  // namespace xl::cloud
