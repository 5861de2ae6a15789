// The links the play page uses to ask for another player, "xlplayer:open?url=ADDRESS", and
// what of them the program may follow: only an http(s) address of the cloud it is set up for.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace xl {

inline constexpr const char* kPlayerLinkScheme = "xlplayer";

// The address a player link asks to open, when it is an http(s) address on cloud's host and
// port without a user name; nothing for any other link or address.
std::optional<QUrl> PlayerLinkAddress(const QUrl& link, const QUrl& cloud);

// Whether origin (a page's, as the engine reports who asked) is the cloud's own.
bool IsCloudOrigin(const QUrl& origin, const QUrl& cloud);

}  // namespace xl
