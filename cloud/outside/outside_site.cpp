/*
 * Serves one small fixed page for each entry of kSites. Mount builds all of them once into a map
 * from key to finished page, and the route's handler only looks the key up, answering 404 for an
 * unknown one.
 */
#include "cloud/outside/outside_site.h"

#include <memory>
#include <string>
#include <unordered_map>

#include "cloud/pages/html.h"
#include "cloud/web/start_page.h"

namespace xl::cloud {
namespace {

// A key has to be unique and fit the route's pattern, up to 32 lower-case letters, digits and
// hyphens, or its page cannot be reached. Names may repeat, as with the two radio entries.
constexpr OutsideSite kSites[] = {
    {"sponsor-vip", "赞助星澜送VIP软件"},
    {"xinglan-vod", "星澜云点播"},
    {"sohu-video", "搜狐视频"},
    {"qiyi-video", "奇艺视频"},
    {"xunlei-video", "迅雷视频"},
    {"youku-video", "优酷视频"},
    {"tudou-video", "土豆视频"},
    {"ku6-video", "酷六视频"},
    {"qq-video", "腾讯视频"},
    {"kumi-video", "酷米视频"},
    {"ifeng-video", "凤凰视频"},
    {"letv-video", "乐视视频"},
    {"yoyo-live", "悠悠网络直播"},
    {"tiantian-live", "天天网络直播"},
    {"juhe-live", "聚合网络直播"},
    {"juhe-live-2", "聚合网络直播"},
    {"haoruan-live", "好软网络直播"},
    {"hd-live", "高清网络直播"},
    {"tv-guide", "节目预告"},
    {"kuwo-disco", "酷我迪高"},
    {"yiting-music", "一听音乐"},
    {"xiami-music", "虾米音乐"},
    {"qq-music", "QQ音乐"},
    {"radio", "广播电台"},
    {"radio-2", "广播电台"},
    {"novels", "小说阅读"},
    {"audio-novels", "有声小说"},
    {"stocks", "股市查询"},
    {"ps-drawing", "PS制图"},
    {"meitu", "美图秀秀"},
    {"zcom-magazines", "zcom电子杂志"},
    {"jj-doudizhu", "JJ斗地主"},
    {"support", "在线客服"},
    {"sponsor-plan", "资助星澜计划"},
};

// The name is escaped for the body here but handed to RenderPage plain, which escapes the title
// itself. The result is already in CP936.
std::string StandInPage(const OutsideSite& site) {
    const std::string name(site.name);
    const std::string body =
        "<h2>" + HtmlEscape(name) + "</h2>\n<p id=\"stand-in\">" +
        HtmlEscape(
            "这是星澜云点播参考云端为外部网站「" + name +
            "」准备的替身页面。参考云端只在本机运行，不连接外部网站，这里没有该网站的内容。") +
        "</p>\n<p><a id=\"back\" href=\"/start.html?V92\">返回星澜云点播片库</a></p>\n";
    return RenderPage(name, body);
}

}  // namespace

// The array is static, so the span stays good for the whole run.
std::span<const OutsideSite> OutsideSites() {
    return kSites;
}

void OutsideSitesSite::Mount(Router& router, const SiteContext&) {
    // The pages never change: made once, looked up by key.
    auto pages = std::make_shared<std::unordered_map<std::string, std::string>>();
    for (const auto& site : kSites) pages->emplace(site.key, StandInPage(site));
    // The handler's copy of the shared pointer keeps the map alive after Mount returns.
    router.Get(R"(/outside/([a-z0-9-]{1,32})\.html)", [pages](const Request& req, Response& res) {
        const auto found = pages->find(req.matches[1]);
        res.SetHeader("Cache-Control", "no-store");
        if (found == pages->end()) {
            res.status = 404;
            res.SetContent(NotFoundPage(), kPageType);
            return;
        }
        res.SetContent(found->second, kPageType);
    });
}

}  // namespace xl::cloud
