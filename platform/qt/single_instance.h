// One running instance per user and build. The running instance holds a lock file and listens on
// a local socket that only the same user can reach; a later start hands its text over the socket
// and waits, as a synchronous window message would, until the running instance has handled it.
// Wire format: the text's length as four big-endian bytes, then the text; the answer is one byte.
#pragma once

#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

#include "platform/text.h"

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace xl::qt {

// Hand-offs are file paths or info hashes; anything longer is refused on both sides.
inline constexpr std::size_t kMaxHandOffBytes = 64 * 1024;

// Derived from the window class and the exact title, so a build with another title never meets
// this one, and from the user id, so users never meet each other.
QString InstanceName(const QString& window_class, const QString& title);

class SingleInstance {
  public:
    using Handler = std::function<void(const Text&)>;

    explicit SingleInstance(QString name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this start is now the running instance. A lock left by a process that no longer
    // runs counts as free, and the socket that process left behind is removed.
    [[nodiscard]] bool Claim();

    // Sends text to the running instance and waits until its handler has returned. connect_wait
    // covers an instance that has claimed but not yet started listening. False when the text is
    // too long or nobody acknowledged in time.
    [[nodiscard]] bool HandOver(const Text& text, std::chrono::milliseconds connect_wait,
                                std::chrono::milliseconds answer_wait) const;

    // Starts accepting hand-offs (needs the event loop). Texts that arrive before a handler is
    // set wait for it; each text is handled after the previous one has returned.
    [[nodiscard]] bool Listen();
    void SetHandler(Handler handler);

    const QString& Name() const { return name_; }
    // Texts that have arrived and wait for the handler.
    size_t Waiting() const { return queue_.size(); }

  private:
    struct Arrived;
    void Accept();
    void Read(QLocalSocket* socket);
    void Drain();

    QString name_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    std::deque<std::unique_ptr<Arrived>> queue_;
    Handler handler_;
    bool busy_ = false;
};

}  // namespace xl::qt
