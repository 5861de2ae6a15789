#include "cloud/web/play_page.h"

#include "cloud/pages/html.h"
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
    var src = v.getAttribute('src');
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
// gives the video its source once the torrent's files are known.
constexpr const char* kSwarmScript = R"(<script>
(function () {
  var v = document.getElementById('player');
  var info = document.getElementById('buffering');
  var hash = v.getAttribute('data-swarm');
  var index = parseInt(v.getAttribute('data-index'), 10);
  function show(t) {
    info.textContent = t.metadata
        ? '连接 ' + t.peers + ' 个，下载 ' + Math.round(t.down_rate / 1024) + ' KiB/s，已就绪 ' +
          (t.progress * 100).toFixed(1) + '%'
        : '正在取得种子信息……（连接 ' + t.peers + ' 个）';
    if (t.metadata && !v.getAttribute('src')) {
      v.setAttribute('src', '/media/' + hash + '/' + (index >= 0 ? index : t.first_file));
      v.play();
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
        list += "<li><a href=\"/play.html?url=" + Base64Encode(t.files[i].link) + "\">" +
                HtmlEscape(t.files[i].name) + "</a>" + (i == 0 ? "（正在播放）" : "") + "</li>\n";
    }
    return list + "</ol>\n";
}

}  // namespace

std::string PlayPage(const PlayTarget& t) {
    std::string body = "<h2 id=\"name\">" + HtmlEscape(t.name) + "</h2>\n";
    if (t.media_src.empty()) {
        body += "<p id=\"unplayable\" class=\"error\">" + HtmlEscape(t.reason) + "</p>\n";
        body += Details(t);
        return RenderPage(kPlayTitlePrefix + t.name, body);
    }
    if (t.swarm_hash.empty()) {
        body += "<video id=\"player\" controls autoplay src=\"" + HtmlEscape(t.media_src) +
                "\"></video>\n";
    } else {
        // Its source is set once the torrent's files are known, when the page has a list.
        body += "<video id=\"player\" controls autoplay data-swarm=\"" + t.swarm_hash +
                "\" data-index=\"" + std::to_string(t.swarm_index) + "\"" +
                (t.files.empty() ? std::string() : " src=\"" + HtmlEscape(t.media_src) + "\"") +
                "></video>\n<p id=\"buffering\">正在连接……</p>\n";
    }
    body += TorrentFiles(t);
    body += Details(t);
    body += PlayReportScript();
    if (!t.swarm_hash.empty()) body += kSwarmScript;
    return RenderPage(kPlayTitlePrefix + t.name, body);
}

const char* PlayReportScript() {
    return kReportScript;
}

std::string BadPayloadPage(const std::string& reason) {
    const std::string body = "<h2>无效的播放地址</h2>\n<p id=\"unplayable\" class=\"error\">" +
                             HtmlEscape(reason) + "</p>\n";
    return RenderPage("无效的播放地址", body);
}

}  // namespace xl::cloud
