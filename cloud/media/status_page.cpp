/*
 * Presents one snapshot of the conversions and the cache in two forms: JSON for scripts and an
 * HTML fragment for people. Both walk the list in the order given and keep no state. The JSON
 * carries raw numbers and flags, while the page turns them into rounded units and words.
 */
#include "cloud/media/status_page.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "cloud/pages/html.h"

namespace xl::cloud {
namespace {

std::string Times(double speed) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f×", speed);
    return text;
}

// The division is done in double to keep the fraction: 1572864 bytes give "1.5 MiB".
std::string Mebibytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

// Only a running conversion has a speed; a stream played from the cache has none.
std::string SpeedCell(const ConversionStatus& c) {
    // This test comes first, so the paused flag of a stream that is no longer converting is
    // ignored.
    if (!c.converting) return "已转换完，从缓存播放";
    return c.paused ? std::string("已领先，暂停") : Times(c.speed);
}

}  // namespace

std::string ConversionsJson(const std::vector<ConversionStatus>& list, int max,
                            const CacheStatus& cache) {
    nlohmann::json j;
    j["max"] = max;
    j["cache"] = {{"bytes", cache.bytes}, {"cap", cache.cap}, {"segments", cache.segments}};
    j["running"] = cache.running;
    j["started"] = cache.started;
    // Set explicitly so that an empty list is written as [] and not as null.
    j["conversions"] = nlohmann::json::array();
    for (const auto& c : list)
        j["conversions"].push_back({{"file", c.name},
                                    {"way", c.way},
                                    {"why", c.why},
                                    {"speed", c.speed},
                                    {"clients", c.clients},
                                    {"segment", c.segment},
                                    {"paused", c.paused},
                                    {"converting", c.converting}});
    // File names may hold bytes that are not valid UTF-8; the replace handler substitutes them
    // where the default one would throw and lose the whole answer.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ConversionsBody(const std::vector<ConversionStatus>& list, int max,
                            const CacheStatus& cache) {
    std::string body =
        "<h2>正在转换的视频</h2>\n<p>同时转换最多 " + std::to_string(max) + " 个。转换缓存：" +
        Mebibytes(cache.bytes) + " / " + Mebibytes(cache.cap) + "，" +
        std::to_string(cache.segments) +
        " 段。</p>\n<table id=\"conversions\">\n<tr><th>文件</th><th>方式</th>"
        "<th>原因</th><th>速度（倍速）</th><th>客户端</th><th>转换到（段）</th></tr>\n";
    // The cells must keep the order of the six headings above. An empty list leaves just the
    // heading row.
    for (const auto& c : list)
        body += "<tr><td>" + HtmlEscape(c.name) + "</td><td>" + c.way + "</td><td>" +
                HtmlEscape(c.why) + "</td><td>" + SpeedCell(c) + "</td><td>" +
                std::to_string(c.clients) + "</td><td>" + std::to_string(c.segment) +
                "</td></tr>\n";
    return body + "</table>\n<p><a href=\"/swarm.html\">BT 下载状态</a></p>\n";
}

}  // namespace xl::cloud
