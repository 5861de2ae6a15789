/*
 * Answers player links by starting an external program and returning a small page with the
 * outcome. HandlePlayerLinks installs a handler on the profile; for each request the handler
 * checks who asked and for what, runs OpenWithPlayer if both pass, and replies with AnswerPage's
 * script in every case.
 */
#include "ui/main/player_link_handler.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <array>

#include "platform/detached_spawn.h"
#include "ui/main/player_link.h"

namespace xl {
namespace {

// The players tried in turn; xdg-open hands the address to the desktop's default.
constexpr std::array<const char*, 3> kPlayers = {"mpv", "vlc", "xdg-open"};

// The first program found decides the result: if mpv exists but does not start, its failure is
// reported and vlc is not tried.
QString OpenWithPlayer(const QUrl& address) {
    for (const char* name : kPlayers) {
        const auto program = FindOnPath(name);
        if (!program) continue;
        const std::string url = address.toString(QUrl::FullyEncoded).toStdString();
        if (!SpawnDetached(*program, {url}))
            return QStringLiteral("无法启动 %1，请检查它能否正常运行。").arg(name);
        return QStringLiteral("已用 %1 打开。").arg(name);
    }
    return QStringLiteral("没有找到外部播放器：请安装 mpv 或 VLC 后再试。");
}

// A page in the hidden frame that passes its words to the play page around it.
QByteArray AnswerPage(const QString& words) {
    // JSON quoting turns the words into a valid script literal, whatever quotes or backslashes
    // they hold.
    const QByteArray message =
        QJsonDocument(QJsonObject{{"xlExternal", words}}).toJson(QJsonDocument::Compact);
    return "<!doctype html><meta charset=\"utf-8\"><script>parent.postMessage(" + message +
           ", '*');</script>";
}

class PlayerLinkHandler : public QWebEngineUrlSchemeHandler {
  public:
    PlayerLinkHandler(const QUrl& cloud, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), cloud_(cloud) {}

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        // Only the cloud's own pages may ask, and only for the cloud's addresses.
        const auto address = PlayerLinkAddress(job->requestUrl(), cloud_);
        QString words;
        // The origin is tested first, so a foreign page gets the origin message even if its
        // address is wrong too.
        if (!IsCloudOrigin(job->initiator(), cloud_))
            words = QStringLiteral("只有云点播的播放页才能请求外部播放器。");
        else if (!address)
            words = QStringLiteral("这个地址不属于本程序连接的云端，不能用外部播放器打开。");
        else
            words = OpenWithPlayer(*address);
        // The reply is read after this function returns, so the buffer cannot be a local; as the
        // job's child it is deleted with the job.
        auto* body = new QBuffer(job);
        body->setData(AnswerPage(words));
        job->reply("text/html", body);
    }

  private:
    QUrl cloud_;
};

}  // namespace

void RegisterPlayerLinkScheme() {
    static const bool registered = [] {
        QWebEngineUrlScheme scheme(kPlayerLinkScheme);
        // Path syntax means a link has no host part, which leaves "open" as the path that
        // PlayerLinkAddress compares.
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        QWebEngineUrlScheme::registerScheme(scheme);
        return true;
    }();
    (void)registered;
}

void HandlePlayerLinks(QWebEngineProfile* profile, const QUrl& cloud) {
    RegisterPlayerLinkScheme();
    // The profile does not take ownership of a handler; making it the profile's child keeps it
    // alive as long as needed.
    profile->installUrlSchemeHandler(kPlayerLinkScheme, new PlayerLinkHandler(cloud, profile));
}

}  // namespace xl
