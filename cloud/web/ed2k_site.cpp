/*
 * Publishes the state of ed2k downloads over HTTP in three forms: the media itself, a JSON status
 * and an HTML table. Mounting registers one handler for each, and they share the network and
 * stream counters that the site was given by reference. Both status views rest on the same JSON: a
 * view of a download is turned into an object, wrapped in a "downloads" list and polled by
 * scripts, so its field names are a contract with the table script here and with the play page's
 * progress script.
 */
#include "cloud/web/ed2k_site.h"

#include <nlohmann/json.hpp>

#include "cloud/ed2k/ed2k_network.h"
#include "cloud/pages/html.h"
#include "cloud/source/media_source.h"
#include "cloud/source/source_book.h"
#include "platform/text_util.h"

namespace xl::cloud {

using ed2k::Ed2kNetwork;
using ed2k::Ed2kView;
namespace {

// Turns one view into the object the scripts read. "progress" is a fraction, so 250 of 1000 bytes
// gives 0.25 and the scripts multiply by 100 themselves; a size of zero yields 0.0 instead of a
// division by zero.
nlohmann::json DownloadJson(const Ed2kView& view) {
    nlohmann::json present = nlohmann::json::array();
    // Each span becomes a two-number array, start then end in bytes, which the play page's bar
    // reads as p[0] and p[1].
    for (const auto& span : view.present) present.push_back({span.first, span.end});
    return {{"hash", view.link.hash},
            {"name", view.link.name},
            {"size", view.link.size},
            {"state", view.state},
            {"why", view.why},
            {"done", view.done},
            {"progress", view.link.size
                             ? static_cast<double>(view.done) / static_cast<double>(view.link.size)
                             : 0.0},
            {"rate", view.rate},
            {"sources", view.sources},
            {"transferring", view.transferring},
            {"present", std::move(present)}};
}

// The downloads' table, filled by the page itself from the JSON.
constexpr const char* kPageBody = R"(<h1>电驴（ed2k）下载状态</h1>
<table id="downloads" border="1" cellpadding="4"><thead><tr><th>文件</th><th>大小</th>
<th>状态</th><th>已就绪</th><th>速度</th><th>来源</th></tr></thead><tbody></tbody></table>
<script>
(function () {
  function cell(row, text) { row.insertCell().textContent = text; }
  function mib(n) { return (n / 1048576).toFixed(1) + ' MiB'; }
  var words = {connecting: '连接中', downloading: '下载中', paused: '已暂停',
               complete: '已完成', failed: '失败'};
  function show(list) {
    var body = document.querySelector('#downloads tbody');
    body.textContent = '';
    list.forEach(function (d) {
      var row = body.insertRow();
      cell(row, d.name); cell(row, mib(d.size)); cell(row, (words[d.state] || d.state) +
          (d.why ? '（' + d.why + '）' : ''));
      cell(row, (d.progress * 100).toFixed(1) + '%');
      cell(row, Math.round(d.rate / 1024) + ' KiB/s');
      cell(row, d.transferring + ' / ' + d.sources);
    });
  }
  function poll() {
    var r = new XMLHttpRequest();
    r.open('GET', '/ed2k/status.json');
    r.onload = function () { try { show(JSON.parse(r.responseText).downloads); } catch (e) {} };
    r.send();
  }
  poll();
  setInterval(poll, 2000);
})();
</script>
)";

}  // namespace

std::string Ed2kStatusJson(const Ed2kNetwork& network, const std::string& hash) {
    nlohmann::json list = nlohmann::json::array();
    if (hash.empty()) {
        // A hash that matches no download leaves the list empty rather than failing; the play page
        // tests the list's length before it shows anything.
        for (const auto& view : network.Views()) list.push_back(DownloadJson(view));
    } else if (const auto view = network.View(hash)) {
        list.push_back(DownloadJson(*view));
    }
    // The replace handler matters because a name may hold bytes that are not UTF-8: the default
    // handler would throw and lose the whole answer, while this one puts a replacement character
    // there.
    return nlohmann::json{{"downloads", std::move(list)}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Ed2kSite::Mount(Router& router, const SiteContext& context) {
    // The handlers run long after this call returns, so they take references to the network and
    // the counters themselves and not a pointer to the site object.
    Ed2kNetwork& network = network_;
    StreamCounters& streams = streams_;
    router.Get(std::string(kEd2kMediaPath), [book = SourceBook(context.library, nullptr, &network_),
                                             &streams](const Request& req, Response& res) {
        // A target that does not parse is passed on as a default MediaSource, so AnswerEd2k gives
        // the reply in that case too.
        book.AnswerEd2k(ParseMediaSource(req.target).value_or(MediaSource{}), req, res, streams);
    });
    router.Get("/ed2k/status.json", [&network](const Request& req, Response& res) {
        // The scripts poll this address every second or two; a cached reply would freeze the
        // progress they show.
        res.SetHeader("Cache-Control", "no-store");
        res.SetContent(Ed2kStatusJson(network, ToLowerAscii(req.Param("hash"))),
                       "application/json; charset=utf-8");
    });
    router.Get("/ed2k.html", [](const Request&, Response& res) {
        res.SetHeader("Cache-Control", "no-store");
        // The page holds no download data when it is served. Its script fetches the JSON without a
        // hash, which lists every download, and rebuilds the table each time.
        res.SetContent(RenderPage("电驴下载状态", kPageBody), kPageType);
    });
}

}  // namespace xl::cloud
