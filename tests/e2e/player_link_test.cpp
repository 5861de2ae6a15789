// Which player links the program follows: only http(s) addresses of the cloud it is set up for.
#include <gtest/gtest.h>

#include "ui/main/player_link.h"

namespace xl {
namespace {

TEST(PlayerLink, OnlyTheCloudsOwnWebAddresses) {
    const QUrl cloud("http://127.0.0.1:18600/notice.html");
    const QString media = "http://127.0.0.1:18600/media/" + QString(40, 'A') + "/0";
    const auto escaped = [](const QString& address) {
        return QString::fromLatin1(QUrl::toPercentEncoding(address));
    };
    const auto link = [&](const QString& address) {
        return QUrl("xlplayer:open?url=" + escaped(address));
    };
    EXPECT_EQ(PlayerLinkAddress(link(media), cloud), QUrl(media));
    EXPECT_TRUE(PlayerLinkAddress(link("http://127.0.0.1:18600/hls/x/index.m3u8?a=1&b=2"), cloud));

    const QUrl refused[] = {
        link("http://127.0.0.1:18601/media/x"),        // another port
        link("http://localhost:18600/media/x"),        // another host name
        link("http://evil.example/media/x"),           //
        link("https://127.0.0.1:18600/media/x"),       // another port by default
        link("file:///etc/passwd"),                    //
        link("http://user@127.0.0.1:18600/media/x"),   // a user name
        link("--help"),                                // an option for the player
        link(""),                                      //
        QUrl("xlplayer:close?url=" + escaped(media)),  // another request
        QUrl("xlplayer:open?address=" + escaped(media)),
        QUrl("other:open?url=" + escaped(media)),
        link(media + "?" + QString(9000, 'x')),  // too long for a stream address
    };
    for (const QUrl& l : refused)
        EXPECT_FALSE(PlayerLinkAddress(l, cloud)) << l.toString().toStdString();

    EXPECT_TRUE(IsCloudOrigin(QUrl("http://127.0.0.1:18600"), cloud));
    EXPECT_FALSE(IsCloudOrigin(QUrl("http://127.0.0.1:18604"), cloud));
    EXPECT_FALSE(IsCloudOrigin(QUrl(), cloud));
}

}  // namespace
}  // namespace xl
