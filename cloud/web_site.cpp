/*
 * Registers GET handlers for the pages, the media and the playback events. Page wraps the page
 * builders so that they share one caching and Range policy, while PlayAnswer and ServeMedia turn
 * request data into a page or a file stream. Handlers run after Mount has returned and hold
 * references to the library, the event store and the stream counters, so these must live as long
 * as the server can call them. Reports added through /event are read back through /events.
 */
#include "cloud/web_site.h"

#include <httplib.h>

#include "cloud/html.h"
#include "cloud/media_library.h"
#include "cloud/media_stream.h"
#include "cloud/notice_page.h"
#include "cloud/play_link.h"
#include "cloud/play_page.h"
#include "cloud/start_page.h"

namespace xl::cloud {
namespace {

// Longer payloads are no link anyone pastes; the request line limit stops worse.
constexpr size_t kMaxPayload = 6000;

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Pages are answered whole and fresh: a Range on a page is ignored.
Handler Page(std::function<std::string(const httplib::Request&, httplib::Response&)> make) {
    return [make = std::move(make)](const httplib::Request& req, httplib::Response& res) {
        IgnoreRange(req);
        res.set_header("Cache-Control", "no-store");
        // make may set res.status, as PlayAnswer does with 400; set_content leaves that status
        // alone.
        res.set_content(make(req, res), kPageType);
    };
}

std::string PlayAnswer(const httplib::Request& req, httplib::Response& res,
                       const MediaLibrary& library) {
    const auto payload = UrlParameter(req.target);
    if (!payload) {
        res.status = 400;
        return BadPayloadPage("播放地址中没有 url 参数。");
    }
    // Tested before decoding, so an oversized payload is never decoded: 6000 bytes pass, 6001 give
    // 400.
    if (payload->size() > kMaxPayload) {
        res.status = 400;
        return BadPayloadPage("url 参数太长。");
    }
    const auto link = DecodePayload(*payload);
    if (!link) {
        res.status = 400;
        return BadPayloadPage("url 参数不是有效的 Base64 文本。");
    }
    return PlayPage(ResolvePlayLink(*link, library));
}

void ServeMedia(const httplib::Request& req, httplib::Response& res, const MediaLibrary& library,
                StreamCounters& streams) {
    const LibraryItem* item = library.Find(std::string(req.matches[1]));
    // The route admits at most nine digits, so the largest index, 999999999, fits an int and stoi
    // cannot throw. An unknown hash or index becomes null here and ends in the 404 below.
    const LibraryFile* file = item ? item->File(std::stoi(req.matches[2])) : nullptr;
    const auto path = file ? library.DiskPath(*file) : std::nullopt;
    if (!path) {
        // Range is ignored only for the error text; StreamFile gets the request untouched.
        IgnoreRange(req);
        res.status = 404;
        res.set_content("no such media\n", "text/plain");
        return;
    }
    StreamFile(*path, file->name, req, res, streams);
}

}  // namespace

void WebSite::Mount(httplib::Server& server, const SiteContext& context) {
    const MediaLibrary& library = context.library;
    // Built once at mount and copied into its handler, unlike the start page, which is rebuilt
    // from the library on each request.
    const std::string notice = NoticePage(NoticeFields(context.config, context.web_base));
    PlayEvents& events = events_;
    StreamCounters& streams = streams_;

    server.Get("/", [](const httplib::Request& req, httplib::Response& res) {
        IgnoreRange(req);
        res.set_redirect("/start.html?V92");
    });
    server.Get("/notice.html", Page([notice](auto&, auto&) { return notice; }));
    server.Get("/start.html", Page([&library](auto&, auto&) { return StartPage(library); }));
    server.Get("/download.html", Page([](auto&, auto&) { return DownloadPage(); }));
    server.Get("/play.html", Page([&library](const httplib::Request& req, httplib::Response& res) {
                   return PlayAnswer(req, res, library);
               }));
    // Media only by hash and index: no client-given path ever reaches the file system.
    server.Get(R"(/media/([0-9A-Fa-f]{40})/(\d{1,9}))",
               [&library, &streams](const httplib::Request& req, httplib::Response& res) {
                   ServeMedia(req, res, library, streams);
               });
    server.Get("/event", [&events](const httplib::Request& req, httplib::Response& res) {
        IgnoreRange(req);
        // Add decides the answer: a kept report gets 204 without a body, a refused one 400 with a
        // short text.
        const bool kept = events.Add(req.get_param_value("kind"), req.get_param_value("src"),
                                     req.get_param_value("t"));
        res.status = kept ? 204 : 400;
        if (!kept) res.set_content("bad event\n", "text/plain");
    });
    server.Get("/events", [&events](const httplib::Request& req, httplib::Response& res) {
        IgnoreRange(req);
        res.set_header("Cache-Control", "no-store");
        res.set_content(events.Lines(), "text/plain; charset=utf-8");
    });
}

}  // namespace xl::cloud
