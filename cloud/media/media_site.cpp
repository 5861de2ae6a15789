/*
 * Connects the media engine to HTTP: the play page's JSON, playlists, segments, subtitles, player
 * scripts and the status of conversions. Handlers check and parse the request, then ask the
 * engine, which either answers at once or keeps a callback. In the second case the response
 * carries a LaterAnswer that the engine's thread fills in, so no handler waits for ffmpeg. A page
 * asks /media-info.json first, since streams and inner subtitles are found by a key the engine
 * must already know; a sidecar subtitle brings its whole source along.
 */
#include "cloud/media/media_site.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "cloud/media/media_answers.h"
#include "cloud/media/media_engine.h"
#include "cloud/media/media_info.h"
#include "cloud/media/status_page.h"
#include "cloud/media/variant.h"
#include "cloud/pages/html.h"
#include "cloud/source/source_book.h"

namespace xl::cloud {
namespace {

Response Text(int status, const std::string& text) {
    Response r;
    r.status = status;
    r.SetHeader("Cache-Control", "no-store");
    r.SetContent(text + "\n", "text/plain; charset=utf-8");
    return r;
}

Response Json(const std::string& json) {
    Response r;
    r.SetHeader("Cache-Control", "no-store");
    r.SetContent(json, "application/json; charset=utf-8");
    return r;
}

// A finished segment or subtitle, sent with sendfile from its own descriptor: an answer given
// to several waiting viewers is one open file.
Response HttpOf(const FileAnswer& a, const std::string& type) {
    using Kind = FileAnswer::Kind;
    switch (a.kind) {
        case Kind::kReady: {
            // Each response gets a descriptor of its own, so one may finish and close while others
            // still send. Duplicates share one file position, which is why the body is given its
            // start and size. Running out of descriptors is answered as busy.
            const int fd = ::fcntl(a.file->fd.Get(), F_DUPFD_CLOEXEC, 0);
            if (fd < 0) return Text(503, "云端正忙，请稍后再试。");
            Response r;
            r.SetHeader("Content-Type", type);
            r.SetHeader("Cache-Control", "no-store");
            r.file = std::make_shared<FileBody>(fd, 0, a.file->size);
            return r;
        }
        // The kinds map to 404, 503, 500 and 504, so a player can tell what is worth asking again
        // from what is not there.
        case Kind::kUnknown:
            return Text(404, a.message.empty() ? "no such media" : a.message);
        case Kind::kBusy:
            return Text(503, a.message);
        case Kind::kFailed:
            return Text(500, a.message);
        case Kind::kTimedOut:
            return Text(504, a.message);
    }
    return Text(500, "?");
}

// An answer now, or later from the engine's thread.
template <typename Ask>
void Answer(Response& res, const std::string& type, Ask ask) {
    // Made before the engine is asked, because its thread may call back before ask returns. The
    // callback holds a share of its own, so the move into res below does not take it away.
    auto later = std::make_shared<LaterAnswer>();
    const auto now = ask([later, type](FileAnswer a) { later->Give(HttpOf(a, type)); });
    if (now)
        res = HttpOf(*now, type);
    else
        res.later = std::move(later);
}

void ServeAsset(const std::string& path, Response& res) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // The check is made on the open descriptor, so it concerns the very file that is sent. Opening
    // a directory for reading succeeds, hence the test for a regular file.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        res.status = 404;
        res.SetContent("player script missing: run scripts/setup.sh and build again\n",
                       "text/plain");
        return;
    }
    res.SetHeader("Content-Type", "text/javascript; charset=utf-8");
    res.SetHeader("Cache-Control", "max-age=3600");
    // From here on the body has the descriptor, and nothing below may close it.
    res.file = std::make_shared<FileBody>(fd, 0, static_cast<std::uint64_t>(st.st_size));
}

// Gathers what the engine needs to read a source later, without the request. With no facts,
// local_path stays empty and arriving is true, which gives the probe the longer time limit.
MediaInput InputOf(const MediaSource& source, const SourceBook& book) {
    const auto facts = book.Describe(source);
    MediaInput input;
    input.address = source.Address();
    input.key = source.Key();
    input.hls_root = HlsRoot(source);
    // A torrent whose metadata is not known yet is on its way from a swarm.
    input.arriving = !facts || facts->arriving;
    if (facts) input.local_path = facts->local_path;
    return input;
}

// On a bad src the 400 is already in res, and the caller only has to return.
std::optional<MediaSource> SourceParam(const Request& req, Response& res) {
    auto source = ParseMediaSource(req.Param("src"));
    if (!source) res = Text(400, "bad src");
    return source;
}

// Track choices are a few digits; anything else asks for the default.
int AudioChoice(const std::string& text) {
    // Three digits at most keep stoi within range: "2" gives 2, while "", "-1" and "1234" all give
    // -1.
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(text);
}

// The route part "/hls/[HASH/]KEY/VARIANT/": the key and the variant.
constexpr const char* kStream =
    R"(/hls/(?:[0-9A-Fa-f]{40}/)?([0-9a-f]{32})/(a(?:n|\d{1,5})(?:s\d{1,5})?))";

// The hash group does not capture, so the key is match 1 and the variant match 2 with or without
// it; a segment number added behind becomes match 3. The digit limits in the patterns keep each
// stoi below within an int.
void MountStreams(Router& router, MediaEngine& engine) {
    router.Get(std::string(kStream) + R"(/index\.m3u8)",
               [&engine](const Request& req, Response& res) {
                   // Looked up by key alone: the variants of a source share one playlist text, and
                   // the variant in the path is only checked for its form.
                   const auto playlist = engine.Playlist(req.matches[1]);
                   if (!playlist || !ParseVariant(req.matches[2])) {
                       res = Text(404, "unknown media");
                       return;
                   }
                   res.SetHeader("Cache-Control", "no-store");
                   res.SetContent(*playlist, "application/vnd.apple.mpegurl");
               });
    router.Get(std::string(kStream) + R"(/(\d{1,6})\.ts)",
               [&engine](const Request& req, Response& res) {
                   const auto variant = ParseVariant(req.matches[2]);
                   if (!variant) {
                       res = Text(404, "no such segment");
                       return;
                   }
                   const std::string key = req.matches[1];
                   const int n = std::stoi(req.matches[3]);
                   // The peer goes along so that the engine can tell viewers of the same stream
                   // apart.
                   Answer(res, "video/mp2t", [&](FileReply later) {
                       return engine.Segment(key, *variant, n, req.peer, std::move(later));
                   });
               });
    router.Get(R"(/hls/(?:[0-9A-Fa-f]{40}/)?([0-9a-f]{32})/sub/(\d{1,5})\.vtt)",
               [&engine](const Request& req, Response& res) {
                   const std::string key = req.matches[1];
                   const int stream = std::stoi(req.matches[2]);
                   Answer(res, "text/vtt; charset=utf-8", [&](FileReply later) {
                       return engine.InnerSubtitle(key, stream, std::move(later));
                   });
               });
}

}  // namespace

// The handlers hold the engine by reference, so this site must outlive the router. The book is
// shared by the handlers that read a src parameter and lives as long as they do.
void MediaSite::Mount(Router& router, const SiteContext& context) {
    MediaEngine& engine = engine_;
    auto book = std::make_shared<const SourceBook>(context.library, swarm_);
    router.Get("/media-info.json", [&engine, book](const Request& req, Response& res) {
        const auto source = SourceParam(req, res);
        if (!source) return;
        // The same now-or-later pattern as Answer, written out because the reply here is a JSON
        // string and not a file.
        auto later = std::make_shared<LaterAnswer>();
        const auto now =
            engine.Info(InputOf(*source, *book), AudioChoice(req.Param("audio")), req.peer,
                        [later](std::string json) { later->Give(Json(json)); });
        if (now)
            res = Json(*now);
        else
            res.later = std::move(later);
    });
    MountStreams(router, engine);
    router.Get("/subtitle.vtt", [&engine, book](const Request& req, Response& res) {
        const auto source = SourceParam(req, res);
        if (!source) return;
        const MediaInput input = InputOf(*source, *book);
        // Text from the request, cut to 255 bytes; it goes to the converter as a name and is no
        // part of a path.
        const std::string name = req.Param("name").substr(0, 255);
        Answer(res, "text/vtt; charset=utf-8",
               [&](FileReply later) { return engine.Sidecar(input, name, std::move(later)); });
    });
    // Copied into the handler, so the route does not depend on the member. hls.min.js is spelled
    // out in the pattern because its inner dots do not fit the letters-only form.
    const std::string assets = assets_dir_;
    // Names of letters alone: no path from a request reaches the file system.
    router.Get(R"(/assets/(hls\.min\.js|[a-z]{1,20}\.js))",
               [assets](const Request& req, Response& res) {
                   ServeAsset(assets + "/" + req.matches[1], res);
               });
    router.Get("/conversions.json", [&engine](const Request&, Response& res) {
        res.SetHeader("Cache-Control", "no-store");
        // Three separate calls to the engine, so the list and the cache figures may be from
        // slightly different moments.
        res.SetContent(
            ConversionsJson(engine.Conversions(), engine.MaxConversions(), engine.Cache()),
            "application/json");
    });
    router.Get("/status.html", [&engine](const Request&, Response& res) {
        res.SetHeader("Cache-Control", "no-store");
        res.SetContent(
            RenderPage("转换状态", ConversionsBody(engine.Conversions(), engine.MaxConversions(),
                                                   engine.Cache())),
            kPageType);
    });
}

}  // namespace xl::cloud
