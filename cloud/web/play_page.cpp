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
  var src = v.getAttribute('src');
  var last = 0;
  function report(kind) {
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
    body +=
        "<video id=\"player\" controls autoplay src=\"" + HtmlEscape(t.media_src) + "\"></video>\n";
    body += TorrentFiles(t);
    body += Details(t);
    body += PlayReportScript();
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
