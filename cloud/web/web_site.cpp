#include "cloud/web/web_site.h"

#include <iostream>

#include "cloud/accounts/resume_store.h"
#include "cloud/accounts/session_cookie.h"
#include "cloud/library/info_hash.h"
#include "cloud/library/media_library.h"
#include "cloud/library/media_stream.h"
#include "cloud/pages/html.h"
#include "cloud/source/media_source.h"
#include "cloud/source/source_book.h"
#include "cloud/store/store_source.h"
#include "cloud/swarm/swarm.h"
#include "cloud/swarm/swarm_status.h"
#include "cloud/web/notice_page.h"
#include "cloud/web/play_history.h"
#include "cloud/web/play_page.h"
#include "cloud/web/play_target.h"
#include "cloud/web/resume_route.h"
#include "cloud/web/start_page.h"
#include "cloud/web/subtitle_files.h"
#include "cloud/web/swarm_page.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

// Longer payloads are no link anyone pastes; the request line limit stops worse.
constexpr size_t kMaxPayload = 6000;

// Pages are answered whole and fresh.
HttpHandler Page(std::function<std::string(const Request&, Response&)> make) {
    return [make = std::move(make)](const Request& req, Response& res) {
        res.SetHeader("Cache-Control", "no-store");
        res.SetContent(make(req, res), kPageType);
    };
}

std::string PlayAnswer(const Request& req, Response& res, const MediaLibrary& library,
                       AccountStore* accounts, const TorrentShelf* torrents, Swarm* swarm,
                       ed2k::Ed2kNetwork* ed2k) {
    const auto payload = UrlParameter(req.target);
    if (!payload) {
        res.status = 400;
        return BadPayloadPage("播放地址中没有 url 参数。");
    }
    if (payload->size() > kMaxPayload) {
        res.status = 400;
        return BadPayloadPage("url 参数太长。");
    }
    const auto link = DecodePayload(*payload);
    if (!link) {
        res.status = 400;
        return BadPayloadPage("url 参数不是有效的 Base64 文本。");
    }
    const PlayTarget target = ResolvePlayLink(*link, library, torrents, swarm, req.peer, ed2k);
    // A logged-in player's plays go into the account's history; a HEAD plays nothing. While
    // the database is away the video still plays, unrecorded.
    try {
        const auto account = req.method == "HEAD" ? std::nullopt : SessionAccount(req, accounts);
        const auto record = account ? RecordOf(target, library, swarm) : std::nullopt;
        if (record && !accounts->RecordPlay(*account, *record))
            std::cerr << "play page: a play was not recorded\n";
    } catch (const StoreUnavailable& e) {
        std::cerr << "play page: a play was not recorded: " << e.what() << "\n";
    }
    return PlayPage(target);
}

// The swarm's torrents and cache, for people and for the play page while it buffers.
void MountSwarmStatus(Router& router, Swarm& swarm, const MediaLibrary& library,
                      const WatchBoard& watching) {
    router.Get("/swarm/status.json", [&swarm, &library](const Request& req, Response& res) {
        res.SetHeader("Cache-Control", "no-store");
        const auto hash = NormalizeInfoHash(req.Param("hash"));
        // Behind a front that routes by info hash, a page's polls reach the node that will
        // stream its torrent, not always the one that made the page: it starts where asked.
        if (hash && !library.Find(*hash)) {
            if (!swarm.AdmitNew(*hash, req.peer)) return TooManyNewTorrents(swarm, req, res);
            swarm.Start(*hash);
        }
        res.SetContent(SwarmStatusJson(swarm, hash.value_or("")), "application/json");
    });
    router.Get("/swarm/page.json", [&swarm, &watching](const Request&, Response& res) {
        res.SetHeader("Cache-Control", "no-store");
        res.SetContent(SwarmPageJson(swarm, watching), "application/json; charset=utf-8");
    });
    router.Get("/swarm.html", Page([](const Request&, Response&) {
                   return RenderPage("BT 下载状态", SwarmPageBody());
               }));
}

}  // namespace

WebSite::WebSite(StreamCounters& streams, Swarm* swarm, ed2k::Ed2kNetwork* ed2k)
    : streams_(streams), swarm_(swarm), ed2k_(ed2k) {}

WebSite::~WebSite() = default;

void WebSite::Mount(Router& router, const SiteContext& context) {
    const MediaLibrary& library = context.library;
    const std::string notice = NoticePage(NoticeFields(context.config, context.web_base));
    PlayEvents& events = events_;
    StreamCounters& streams = streams_;

    router.Get("/", [](const Request&, Response& res) { res.Redirect("/start.html?V92"); });
    router.Get("/notice.html", Page([notice](auto&, auto&) { return notice; }));
    router.Get("/start.html", Page([&library](auto&, auto&) { return StartPage(library); }));
    router.Get("/download.html", Page([](auto&, auto&) { return DownloadPage(); }));
    AccountStore* accounts = context.accounts;
    const TorrentShelf* torrents = context.torrents;
    Swarm* swarm = swarm_;
    ed2k::Ed2kNetwork* ed2k = ed2k_;
    router.Get("/play.html",
               Page([&library, accounts, torrents, swarm, ed2k](const Request& req, Response& res) {
                   return PlayAnswer(req, res, library, accounts, torrents, swarm, ed2k);
               }));
    // Media only by hash and index: no client-given path ever reaches the file system.
    router.Get(R"(/media/([0-9A-Fa-f]{40})/(\d{1,9}))",
               [book = SourceBook(library, swarm), &streams](const Request& req, Response& res) {
                   // A path the parser refuses (none the pattern lets through) is no media.
                   book.Answer(ParseMediaSource(req.path).value_or(MediaSource{}), req, res,
                               streams);
               });
    if (swarm) MountSwarmStatus(router, *swarm, library, watching_);
    std::string error;
    resume_ = std::make_unique<ResumeStore>(context.stores->Open("resume", &error));
    if (!resume_->Ok()) std::cerr << "resume points: " << error << resume_->Error() << "\n";
    // Without its database the page keeps positions in its own storage, as without a login.
    if (resume_->Ok()) MountResume(router, accounts, *resume_);
    // A page that learnt its torrent's files after it was made asks for the subtitles beside.
    router.Get(R"(/subtitle-files/([0-9A-Fa-f]{40})/(\d{1,9}))",
               [&library, swarm](const Request& req, Response& res) {
                   res.SetHeader("Cache-Control", "no-store");
                   res.SetContent(SubtitleFilesJson(SubtitleFilesBeside(
                                      library, swarm, ToUpperAscii(req.matches[1]),
                                      std::stoi(req.matches[2]))),
                                  "application/json; charset=utf-8");
               });
    WatchBoard& watching = watching_;
    router.Get("/event", [&events, &watching](const Request& req, Response& res) {
        const bool kept = events.Add(req.Param("kind"), req.Param("src"), req.Param("t"));
        if (kept && req.Param("kind") == "playing") watching.Note(req.Param("src"));
        res.status = kept ? 204 : 400;
        if (!kept) res.SetContent("bad event\n", "text/plain");
    });
    router.Get("/events", [&events](const Request&, Response& res) {
        res.SetHeader("Cache-Control", "no-store");
        res.SetContent(events.Lines(), "text/plain; charset=utf-8");
    });
}

}  // namespace xl::cloud
