/*
 * Maps the web site's media addresses to calls on the MediaCenter. Each handler checks and
 * converts what the address carries, then passes the response on for the center to fill, or fills
 * it itself for scripts and the conversion lists. Sources named in a query must pass IsMediaSource
 * before they reach the center. The route patterns bound the digits they capture, and the number
 * conversions rely on that.
 */
#include "cloud/media/media_site.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "cloud/library/info_hash.h"
#include "cloud/library/media_library.h"
#include "cloud/media/media_center.h"
#include "cloud/media/status_page.h"
#include "cloud/pages/html.h"

namespace xl::cloud {
namespace {

constexpr size_t kMaxSource = 4096;

// Reverses the naming in HlsBase: "n" stands for no audio. The routes let through at most five
// digits otherwise, so std::stoi neither throws nor overflows.
int Audio(const std::string& text) {
    return text == "n" ? -1 : std::stoi(text);
}

void ServeAsset(const std::string& path, Response& res) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // Only a regular file is served; a directory can be opened for reading too, so the type is
    // checked and the descriptor closed before the 404.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        res.status = 404;
        res.SetContent("player script missing: run scripts/setup.sh and build again\n",
                       "text/plain");
        return;
    }
    res.SetHeader("Content-Type", "text/javascript; charset=utf-8");
    res.SetHeader("Cache-Control", "max-age=3600");
    // The open descriptor passes to the FileBody with the size fstat gave, so it must not be
    // closed here on this path.
    res.file = std::make_shared<FileBody>(fd, 0, static_cast<std::uint64_t>(st.st_size));
}

// A torrent the library lacks downloads while it is probed: it may take a while.
bool IsSlow(const std::string& src, const MediaLibrary& library) {
    // FTP and HTTP sources always count as slow. For a torrent, the 40 characters after the 7 of
    // "/media/" are the info hash, which is there because callers check IsMediaSource first.
    if (src.rfind("/media/", 0) != 0) return true;
    return library.Find(src.substr(7, 40)) == nullptr;
}

}  // namespace

bool IsMediaSource(const std::string& src) {
    static const std::regex media(R"(/media/[0-9A-Fa-f]{40}/\d{1,9})");
    if (src.size() > kMaxSource) return false;
    // Spaces, control characters and DEL are refused. The cast matters where char is signed: UTF-8
    // bytes from 0x80 up would be negative and fail the comparison.
    for (const char c : src)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    return std::regex_match(src, media) || src.rfind("/ftp-media?u=", 0) == 0 ||
           src.rfind("/http-media?u=", 0) == 0;
}

// The handlers capture the center and the library by reference, so both must live as long as the
// router can call them.
void MediaSite::Mount(Router& router, const SiteContext& context) {
    MediaCenter& center = center_;
    const MediaLibrary& library = context.library;
    router.Get("/media-info.json", [&center, &library](const Request& req, Response& res) {
        const std::string src = req.Param("src");
        if (!IsMediaSource(src)) {
            res.status = 400;
            res.SetContent("bad src\n", "text/plain");
            return;
        }
        const std::string audio = req.Param("audio");
        // Anything but one to three digits leaves -1, the default track, rather than an error; the
        // length limit also keeps std::stoi in range. A number past the last track falls back to
        // the default in ChooseWay.
        int choice = -1;
        if (!audio.empty() && audio.size() < 4 &&
            audio.find_first_not_of("0123456789") == std::string::npos)
            choice = std::stoi(audio);
        center.AnswerInfo(src, IsSlow(src, library), choice, res);
    });
    // The hash group does not capture, so matches[1] is the key whether or not the address has a
    // hash. The key must be 32 lowercase hex digits.
    router.Get(R"(/hls/(?:[0-9A-Fa-f]{40}/)?([0-9a-f]{32})/a(n|\d{1,5})/index\.m3u8)",
               [&center](const Request& req, Response& res) {
                   center.AnswerPlaylist(req.matches[1], Audio(req.matches[2]), res);
               });
    // Six digits at most keep the segment number within int. The peer goes along because the
    // center keeps the peers seen for each conversion.
    router.Get(R"(/hls/(?:[0-9A-Fa-f]{40}/)?([0-9a-f]{32})/a(n|\d{1,5})/(\d{1,6})\.ts)",
               [&center](const Request& req, Response& res) {
                   center.AnswerSegment(req.matches[1], Audio(req.matches[2]),
                                        std::stoi(req.matches[3]), req.peer, res);
               });
    // The number is the subtitle's stream index in the file, as InfoJson wrote it into the url,
    // not a position in the list.
    router.Get(R"(/hls/(?:[0-9A-Fa-f]{40}/)?([0-9a-f]{32})/sub/(\d{1,5})\.vtt)",
               [&center](const Request& req, Response& res) {
                   center.AnswerInnerSubtitle(req.matches[1], std::stoi(req.matches[2]), res);
               });
    router.Get("/subtitle.vtt", [&center](const Request& req, Response& res) {
        const std::string src = req.Param("src");
        if (!IsMediaSource(src)) {
            res.status = 400;
            res.SetContent("bad src\n", "text/plain");
            return;
        }
        center.AnswerSidecar(src, req.Param("name").substr(0, 255), res);
    });
    // Copied into the handler, so that it does not depend on this MediaSite staying alive.
    const std::string assets = assets_dir_;
    // Names of letters alone: no path from a request reaches the file system.
    router.Get(R"(/assets/(hls\.min\.js|[a-z]{1,20}\.js))",
               [assets](const Request& req, Response& res) {
                   ServeAsset(assets + "/" + req.matches[1], res);
               });
    // The list changes while conversions run, so neither this answer nor the status page may be
    // stored by a browser.
    router.Get("/conversions.json", [&center](const Request&, Response& res) {
        res.SetHeader("Cache-Control", "no-store");
        res.SetContent(ConversionsJson(center.Conversions(), center.MaxConversions()),
                       "application/json");
    });
    router.Get("/status.html", [&center](const Request&, Response& res) {
        res.SetHeader("Cache-Control", "no-store");
        res.SetContent(
            RenderPage("转换状态", ConversionsBody(center.Conversions(), center.MaxConversions())),
            kPageType);
    });
}

}  // namespace xl::cloud
