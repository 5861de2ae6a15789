/*
 * Produces the markup placed around the play page's video and the key under which a position is
 * kept. The pieces depend on each other through element ids: the style block sent with the
 * overlays also styles the episode list and stream box of the panel, so a page needs both. The
 * overlays and stream box start hidden and are there for the scripts, which are loaded separately.
 */
#include "cloud/web/viewer_tools.h"

#include "cloud/pages/html.h"
#include "platform/md5.h"

namespace xl::cloud {
namespace {

// Longer links are kept by their digest; the service keeps keys of a bounded length.
constexpr std::size_t kMaxKeyLink = 900;

// Neither .notice nor #keys-help sets "display": doing so would override the hidden attribute, and
// the boxes would show from the start.
constexpr const char* kStyle = R"(<style>
#stage:fullscreen { height: 100%; }
.notice { position: absolute; left: 12px; bottom: 56px; padding: 8px 12px; color: #fff;
  background: rgba(0, 0, 0, 0.7); border-radius: 4px; font-size: 14px; }
#keys-help { position: absolute; right: 12px; top: 12px; padding: 8px 14px; color: #fff;
  background: rgba(0, 0, 0, 0.8); font-size: 13px; line-height: 1.7; }
#keys-help kbd { display: inline-block; min-width: 3.5em; font-family: inherit; color: #ffd; }
#episodes li.current { font-weight: bold; }
#stream-url { width: 36em; }
</style>
)";

constexpr const char* kOverlays =
    R"(<div id="resume-offer" class="notice" hidden>从 <span class="from"></span> 继续播放 <button>从头播放</button></div>
<div id="next-offer" class="notice" hidden><span class="left"></span> 秒后播放下一集：<span class="name"></span> <button>取消</button></div>
<div id="keys-help" hidden><b>快捷键</b><br><kbd>空格</kbd>播放 / 暂停<br><kbd>← →</kbd>后退 / 前进 10 秒<br><kbd>↑ ↓</kbd>音量<br><kbd>F</kbd>全屏<br><kbd>M</kbd>静音<br><kbd>Esc</kbd>退出全屏<br><kbd>?</kbd>显示 / 隐藏本说明</div>
)";

constexpr const char* kStreamBox =
    R"(<p id="stream-box" hidden>串流地址：<input id="stream-url" readonly> <button id="copy-url">复制地址</button> <button id="open-external">用外部播放器打开</button> <span id="external-note"></span></p>
<p id="keys-hint">按 ? 查看快捷键。</p>
)";

// No episodes means no heading either. The current one is marked twice, by a class for the style
// and by words for the reader.
std::string EpisodeList(const PlayTarget& t) {
    if (t.episodes.empty()) return {};
    std::string list = "<p>选集：</p>\n<ol id=\"episodes\">\n";
    for (const auto& e : t.episodes) {
        list += std::string("<li") + (e.current ? " class=\"current\"" : "") + "><a href=\"" +
                HtmlEscape(e.play) + "\">" + HtmlEscape(e.name) + "</a>" +
                (e.current ? "（正在播放）" : "") + "</li>\n";
    }
    return list + "</ol>\n";
}

}  // namespace

std::string ResumeKey(const PlayTarget& t) {
    // The limit counts bytes: a link of 900 is kept as it is, one of 901 by its digest. The
    // prefixes keep the two forms from colliding. Changing either form or the limit would leave
    // positions already stored under the old keys unfound.
    return t.link.size() <= kMaxKeyLink ? "link:" + t.link : "md5:" + Md5Hex(t.link);
}

std::string ViewerOverlays() {
    return std::string(kStyle) + kOverlays;
}

std::string ViewerPanel(const PlayTarget& t) {
    std::string panel = EpisodeList(t) + kStreamBox;
    // swarm_hash is set just for a torrent played from its swarm, so library files and direct
    // links get no status link.
    if (!t.swarm_hash.empty())
        panel += "<p><a id=\"swarm-link\" href=\"/swarm.html\">查看 BT 下载状态</a></p>\n";
    return panel;
}

std::string ViewerScripts() {
    // With neither async nor defer, these run in the order written.
    return "<script src=\"/assets/resume.js\"></script>\n"
           "<script src=\"/assets/episodes.js\"></script>\n"
           "<script src=\"/assets/keys.js\"></script>\n"
           "<script src=\"/assets/external.js\"></script>\n";
}

}  // namespace xl::cloud
