/*
 * Lets a later start of the program pass a text to the running one and wait for its reply. A start
 * calls Claim and, if that succeeds, Listen; otherwise it calls HandOver. On the receiving side
 * Accept wires each connection to Read, Read queues one length-prefixed message, and Drain gives
 * the queued texts to the handler in turn, sending the acknowledgement after each return. The
 * receiving methods share queue_ and busy_ without a lock, so they belong on the thread whose
 * event loop serves the sockets.
 */
#include "platform/qt/single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "platform/length_prefix.h"

namespace xl::qt {
namespace {

constexpr char kAck = 'A';
// A connection that has not sent its whole text by then is dropped.
constexpr int kReadTimeoutMs = 10'000;

QString LockPath(const QString& name) {
    return QDir::tempPath() + "/" + name + ".lock";
}

}  // namespace

// A message waiting for the handler. The socket pointer turns null once the sender has hung up and
// the socket is deleted; the text is still handled, only the reply is dropped.
struct SingleInstance::Arrived {
    QPointer<QLocalSocket> socket;
    Text text;
};

QString InstanceName(const QString& window_class, const QString& title) {
    // The line break keeps the parts apart: without it "ab" with "c" and "a" with "bc" would give
    // the same key.
    const QByteArray key = (window_class + QChar('\n') + title).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
    // The name serves for both the lock file and the socket. Hex digits of the hash keep it short
    // and free of characters a path cannot hold.
    return QStringLiteral("xinglan-vod-%1-%2")
        .arg(QString::fromLatin1(digest.left(16)))
        .arg(::getuid());
}

SingleInstance::SingleInstance(QString name) : name_(std::move(name)) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
}

bool SingleInstance::Claim() {
    lock_ = std::make_unique<QLockFile>(LockPath(name_));
    // Only a dead owner makes the lock stale; age never does, the instance may run for weeks.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        lock_.reset();
        return false;
    }
    // Done only once the lock is held; earlier, this could remove the socket of an instance that
    // is still running.
    QLocalServer::removeServer(name_);
    return true;
}

bool SingleInstance::HandOver(const Text& text, std::chrono::milliseconds connect_wait,
                              std::chrono::milliseconds answer_wait) const {
    if (text.size() > kMaxHandOffBytes) return false;
    QLocalSocket socket;
    const QDeadlineTimer connect_deadline(connect_wait);
    // Each round waits up to 500 ms and then sleeps 100 ms. The deadline is tested after the
    // attempt, so a connect_wait of 0 still gives one try.
    for (;;) {
        socket.connectToServer(name_);
        if (socket.waitForConnected(500)) break;
        socket.abort();
        if (connect_deadline.hasExpired()) return false;
        QThread::msleep(100);
    }
    const std::string message = EncodeLength32(static_cast<uint32_t>(text.size())) + text;
    socket.write(message.data(), static_cast<qint64>(message.size()));
    if (!socket.waitForBytesWritten(5000)) return false;
    const QDeadlineTimer answer_deadline(answer_wait);
    while (socket.bytesAvailable() < 1) {
        if (answer_deadline.hasExpired()) return false;
        const qint64 left = answer_deadline.remainingTime();
        // Waits in slices of at most a second. A slice that times out on a live connection just
        // loops; a lost connection ends the wait, and the read below still finds an answer that
        // came before the hang-up.
        if (!socket.waitForReadyRead(static_cast<int>(std::min<qint64>(left, 1000))) &&
            socket.state() != QLocalSocket::ConnectedState) {
            break;
        }
    }
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == kAck;
}

bool SingleInstance::Listen() {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                     [this] { Accept(); });
    return server_->listen(name_);
}

void SingleInstance::SetHandler(Handler handler) {
    handler_ = std::move(handler);
    Drain();
}

void SingleInstance::Accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket,
                         [this, socket] { Read(socket); });
        QTimer::singleShot(kReadTimeoutMs, socket, [socket] {
            if (!socket->property("xl_complete").toBool()) socket->abort();
        });
        // Bytes may have arrived before readyRead was connected, and no signal would come for
        // those.
        Read(socket);
    }
}

void SingleInstance::Read(QLocalSocket* socket) {
    if (socket->property("xl_complete").toBool()) return;
    if (socket->bytesAvailable() < static_cast<qint64>(kLengthPrefixSize)) return;
    // Peeked, not read, so an incomplete message stays in the buffer and the next readyRead starts
    // from its first byte. A text of 10 bytes is consumed only once all 14 are there.
    const size_t length = DecodeLength32(socket->peek(kLengthPrefixSize).toStdString());
    if (length > kMaxHandOffBytes) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < static_cast<qint64>(kLengthPrefixSize + length)) return;
    socket->read(kLengthPrefixSize);
    const QByteArray bytes = socket->read(static_cast<qint64>(length));
    // A connection carries one message. From here on further bytes are ignored, and the read
    // timeout leaves the socket open while its text waits for the handler.
    socket->setProperty("xl_complete", true);
    auto arrived = std::make_unique<Arrived>();
    arrived->socket = socket;
    arrived->text =
        xl::ToText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    queue_.push_back(std::move(arrived));
    Drain();
}

void SingleInstance::Drain() {
    // A handler that lets events run may see further texts arrive; they queue behind it.
    if (busy_ || !handler_) return;
    busy_ = true;
    while (!queue_.empty()) {
        // Taken off the queue before the call, so Waiting does not count the text being handled.
        const std::unique_ptr<Arrived> next = std::move(queue_.front());
        queue_.pop_front();
        handler_(next->text);
        if (next->socket) {
            next->socket->write(&kAck, 1);
            next->socket->disconnectFromServer();
        }
    }
    busy_ = false;
}

}  // namespace xl::qt
