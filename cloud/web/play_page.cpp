/*
 * Builds the HTML of the play page from a resolved PlayTarget, which is read and never changed. An
 * empty media address selects a page with just the reason and the link's details; otherwise the
 * page is put together as player markup, file list, details and then scripts. Data reaches the
 * scripts through data- attributes on the video element, and the swarm or ed2k script is added
 * when the target carries the matching hash. The scripts look elements up by id as soon as they
 * run, so the markup must come before them and the ids must agree on both sides.
 */
#include "cloud/web/play_page.h"

#include <nlohmann/json.hpp>

#include "cloud/pages/html.h"
#include "cloud/web/viewer_tools.h"
#include "links/codecs.h"

namespace xl::cloud {
namespace {

// Reports the video element's state to the service: "playing" when it starts and about once a
// second while it plays, "error" when it fails. An image beacon needs no page permissions.
constexpr const char* kReportScript = R"(<script>
(function () {
  var v = document.getElementById('player');
  if (!v) return;
  var last = 0;
  function report(kind) {
    // The media address, not the player's blob: URL of a converted stream.
    var src = v.getAttribute('data-src') || v.getAttribute('src');
    var t = isFinite(v.currentTime) ? v.currentTime.toFixed(2) : '0';
    new Image().src = '/event?kind=' + kind + '&src=' + encodeURIComponent(src) +
        '&t=' + t + '&n=' + Date.now();
  }
  v.addEventListener('playing', function () { last = Date.now(); report('playing'); });
  v.addEventListener('timeupdate', function () {
    var now = Date.now();
    if (now - last >= 1000) { last = now; report('playing'); }
  });
  v.addEventListener('error', function () { report('error'); });
})();
</script>
)";

// A torrent from its swarm: shows peers, rate and how much is ready while it buffers, and
// starts the player once the torrent's files are known. Nobody found in a minute is said so.
constexpr const char* kSwarmScript = R"(<script>
(function () {
  var v = document.getElementById('player');
  var info = document.getElementById('buffering');
  var hash = v.getAttribute('data-swarm');
  var index = parseInt(v.getAttribute('data-index'), 10);
  var began = Date.now();
  var started = false;
  function show(t) {
    info.textContent = t.metadata
        ? '连接 ' + t.peers + ' 个，下载 ' + Math.round(t.down_rate / 1024) + ' KiB/s，已就绪 ' +
          (t.progress * 100).toFixed(1) + '%'
        : '正在取得种子信息……（连接 ' + t.peers + ' 个）';
    if (!t.metadata && t.peers === 0 && Date.now() - began > 60000)
      window.xlPlayer.fail('60 秒内没有找到任何下载来源（peer），暂时无法播放。', true);
    if (t.metadata && !started) {
      started = true;
      window.xlPlayer.start('/media/' + hash + '/' + (index >= 0 ? index : t.first_file));
    }
  }
  function poll() {
    var r = new XMLHttpRequest();
    r.open('GET', '/swarm/status.json?hash=' + hash);
    r.onload = function () {
      try { var s = JSON.parse(r.responseText); if (s.torrents.length) show(s.torrents[0]); }
      catch (e) {}
    };
    r.send();
  }
  poll();
  setInterval(poll, 1000);
})();
</script>
)";

// An ed2k file while aMule downloads it: sources, rate and how much is there, with a bar of
// the parts on disk (the player can seek within them). The player starts at once: its reads
// wait for the bytes. A download that finds no source is said so, with 重试.
constexpr const char* kEd2kScript = R"(<script>
(function () {
  var v = document.getElementById('player');
  var info = document.getElementById('buffering');
  var bar = document.getElementById('ed2k-parts');
  var hash = v.getAttribute('data-ed2k');
  var failed = false;
  function paint(d) {
    var c = bar.getContext('2d');
    c.fillStyle = '#333'; c.fillRect(0, 0, bar.width, bar.height);
    c.fillStyle = '#4a4';
    d.present.forEach(function (p) {
      var x = Math.floor(p[0] / d.size * bar.width);
      c.fillRect(x, 0, Math.max(1, Math.ceil(p[1] / d.size * bar.width) - x), bar.height);
    });
  }
  function show(d) {
    paint(d);
    if (d.state === 'complete') { info.textContent = '电驴下载已完成'; return; }
    if (d.state === 'failed') {
      info.textContent = d.why;
      if (!failed) { failed = true; window.xlPlayer.fail(d.why, true); }
      return;
    }
    info.textContent = (stalled ? '播放位置的数据还没有下载到，正在等待。' : '') +
        '电驴来源 ' + d.sources + ' 个（传输中 ' + d.transferring + ' 个），下载 ' +
        Math.round(d.rate / 1024) + ' KiB/s，已就绪 ' + (d.progress * 100).toFixed(1) + '%' +
        (d.state === 'paused' ? '（已暂停）' : '') + (d.why ? '。' + d.why : '');
    if (d.why && d.sources === 0 && d.progress === 0 && !failed) {
      failed = true;
      window.xlPlayer.fail(d.why, true);
    }
  }
  function poll() {
    var r = new XMLHttpRequest();
    r.open('GET', '/ed2k/status.json?hash=' + hash);
    r.onload = function () {
      try { var s = JSON.parse(r.responseText); if (s.downloads.length) show(s.downloads[0]); }
      catch (e) {}
    };
    r.send();
  }
  // A seek into bytes not downloaded yet waits for them: the viewer is told so.
  var stalled = false;
  v.addEventListener('waiting', function () { stalled = true; });
  v.addEventListener('playing', function () { stalled = false; });
  poll();
  setInterval(poll, 1000);
})();
</script>
)";

// The video fills the browser area at any size; what is going on shows over it.
constexpr const char* kStageStyle = R"(<style>
#stage { position: relative; background: #000; width: 100%; height: 72vh; min-height: 160px; }
#player { width: 100%; height: 100%; object-fit: contain; display: block; }
#overlay { position: absolute; left: 0; right: 0; top: 0; padding: 6px 10px; color: #fff;
  background: rgba(0, 0, 0, 0.55); font-size: 14px; pointer-events: none; }
#overlay:empty { display: none; }
#overlay.error { top: 40%; text-align: center; font-size: 16px; background: rgba(120, 0, 0, 0.8); }
#bar { margin: 4px 0; }
#bar [hidden] { display: none; }
</style>
)";

// Gives the subtitle files as a JSON array of objects with "src" and "name". The result is full of
// double quotes, so it must be HTML-escaped before it goes into an attribute, as PlayerStage does.
// Bytes that are not UTF-8 are replaced, since dump would otherwise throw and no page would be
// built.
std::string SubtitleAttr(const PlayTarget& t) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [src, name] : t.subtitles) list.push_back({{"src", src}, {"name", name}});
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Writes the video element with its surroundings but starts nothing itself. Playback and progress
// come from what PlayerScripts returns for the same target, so a page needs both, built from one
// target.
std::string PlayerStage(const PlayTarget& t) {
    std::string video = kStageStyle;
    video += "<div id=\"stage\"><video id=\"player\" controls autoplay playsinline";
    // The address goes into data-src and not src, so the browser loads nothing until a script sets
    // the source. The report script reads data-src first for the same reason, as src may later
    // hold a blob: address.
    video += " data-src=\"" + HtmlEscape(t.media_src) + "\"";
    video += " data-probe=\"" + HtmlEscape(t.probe_src) + "\"";
    video += " data-subs=\"" + HtmlEscape(SubtitleAttr(t)) + "\"";
    video += " data-key=\"" + HtmlEscape(ResumeKey(t)) + "\"";
    // kEd2kScript polls the status by this hash. PlayerScripts adds that script under the same
    // condition, so the attribute is there whenever the script runs.
    if (!t.ed2k_hash.empty()) video += " data-ed2k=\"" + HtmlEscape(t.ed2k_hash) + "\"";
    if (!t.swarm_hash.empty()) {
        // Its source is set once the torrent's files are known.
        video += " data-swarm=\"" + t.swarm_hash + "\" data-index=\"" +
                 std::to_string(t.swarm_index) + "\"" +
                 (t.files.empty() ? "" : " data-ready=\"1\"");
    }
    // The overlay div has nothing between its tags, not even a blank: the style hides it through
    // :empty, and a space there could leave an empty dark strip over the video.
    video += "></video><div id=\"overlay\"></div>\n" + ViewerOverlays() + "</div>\n";
    video +=
        "<div id=\"bar\"><span id=\"status\"></span> <label id=\"audio-box\" hidden>音轨 "
        "<select id=\"audio\"></select></label> <label id=\"subtitle-box\" hidden>字幕 "
        "<select id=\"subtitle\"></select></label> <button id=\"retry\" "
        "hidden>重试</button></div>\n";
    // This paragraph and the ed2k one below share the id "buffering", which both progress scripts
    // write to. That works because a target gets a swarm hash or an ed2k hash on separate paths of
    // the resolver, not both.
    if (!t.swarm_hash.empty()) video += "<p id=\"buffering\">正在连接……</p>\n";
    if (!t.ed2k_hash.empty())
        video +=
            "<p id=\"buffering\">正在连接电驴网络……</p>\n<canvas id=\"ed2k-parts\" "
            "width=\"800\" height=\"6\" title=\"已下载的部分\" style=\"width:100%\"></canvas>\n";
    return video + ViewerPanel(t);
}

// Gives the scripts in the order they must load. The swarm and ed2k scripts call window.xlPlayer,
// so they follow player.js, and a target with neither hash gets neither of them.
std::string PlayerScripts(const PlayTarget& t) {
    std::string scripts = PlayReportScript();
    scripts +=
        "<script src=\"/assets/hls.min.js\"></script>\n"
        "<script src=\"/assets/player.js\"></script>\n";
    scripts += ViewerScripts();
    if (!t.swarm_hash.empty()) scripts += kSwarmScript;
    if (!t.ed2k_hash.empty()) scripts += kEd2kScript;
    return scripts;
}

namespace {

// Used for playable and unplayable targets alike, so a viewer can see which link was received even
// when it is refused. The inner address appears just for a wrapped link that could be opened.
std::string Details(const PlayTarget& t) {
    std::string body =
        "<p>链接类型：<span id=\"kind\">" + HtmlEscape(t.kind_text) + "</span></p>\n";
    body += "<p>链接：<code id=\"link\">" + HtmlEscape(t.link) + "</code></p>\n";
    if (!t.inner.empty())
        body += "<p>内部地址：<code id=\"inner\">" + HtmlEscape(t.inner) + "</code></p>\n";
    return body;
}

// The files of a played torrent, each opening its own play page; the first one plays here.
std::string TorrentFiles(const PlayTarget& t) {
    if (t.files.empty()) return {};
    std::string list = "<p>种子中的文件：</p>\n<ol id=\"files\">\n";
    for (size_t i = 0; i < t.files.size(); ++i) {
        // The Base64 text goes into the query without percent-escaping. That suits UrlParameter,
        // which returns the raw text, and DecodePayload, which leaves a payload without "%" as it
        // is, so a "+" is not turned into a blank.
        list += "<li><a href=\"/play.html?url=" + Base64Encode(t.files[i].link) + "\">" +
                HtmlEscape(t.files[i].name) + "</a>" + (i == 0 ? "（正在播放）" : "") + "</li>\n";
    }
    return list + "</ol>\n";
}

}  // namespace

std::string PlayPage(const PlayTarget& t) {
    std::string body = "<h2 id=\"name\">" + HtmlEscape(t.name) + "</h2>\n";
    // An empty media_src is the sign of an unplayable target, set by Unplayable in the resolver.
    // Such a page gets no video element and none of the player's scripts, which expect one.
    if (t.media_src.empty()) {
        body += "<p id=\"unplayable\" class=\"error\">" + HtmlEscape(t.reason) + "</p>\n";
        body += Details(t);
        return RenderPage(kPlayTitlePrefix + t.name, body);
    }
    body += PlayerStage(t);
    body += TorrentFiles(t);
    body += Details(t);
    // The scripts come last because they fetch the video, the buffering line and the canvas by id
    // the moment they run.
    body += PlayerScripts(t);
    return RenderPage(kPlayTitlePrefix + t.name, body);
}

const char* PlayReportScript() {
    return kReportScript;
}

std::string BadPayloadPage(const std::string& reason) {
    const std::string body = "<h2>无效的播放地址</h2>\n<p id=\"unplayable\" class=\"error\">" +
                             HtmlEscape(reason) + "</p>\n";
    // The title leaves out kPlayTitlePrefix, by which the program records pages, because no link
    // could be read here and there is nothing to record.
    return RenderPage("无效的播放地址", body);
}

}  // namespace xl::cloud
