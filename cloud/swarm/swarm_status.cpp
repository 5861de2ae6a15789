/*
 * Renders what the swarm reports as one JSON object for polling and as an HTML table for people.
 * Both builders walk swarm.Status() once and join text by hand, so a name has to pass through
 * JsonEscaped or HtmlEscape on its way out. The JSON carries plain numbers, while the HTML goes
 * through Percent and Size for rounded, readable ones.
 */
#include "cloud/swarm/swarm_status.h"

#include <cstdio>

#include "cloud/pages/html.h"
#include "cloud/swarm/swarm.h"

namespace xl::cloud {
namespace {

// JSON string contents: torrent names come from strangers.
std::string JsonEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would count as control
        // characters below; as unsigned they pass through unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

std::string Percent(double progress) {
    char buf[16];
    // progress is a fraction of one: 0.256 gives 25.6%.
    std::snprintf(buf, sizeof buf, "%.1f%%", progress * 100);
    return buf;
}

std::string Size(std::uint64_t bytes) {
    char buf[32];
    // The cast keeps the fraction that integer division would drop: 1572864 bytes read as 1.5 MiB.
    std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return buf;
}

}  // namespace

std::string SwarmStatusJson(Swarm& swarm, const std::string& only_hash) {
    if (!only_hash.empty()) swarm.Touch(only_hash);
    std::string json = "{\"cache_use\": " + std::to_string(swarm.CacheUse()) +
                       ", \"cache_cap\": " + std::to_string(swarm.CacheCap()) + ", \"torrents\": [";
    // The position in Status() can't place the commas, because the filter may skip the leading
    // entries.
    bool first = true;
    for (const auto& t : swarm.Status()) {
        // The cache figures above still cover the whole swarm, and a hash that matches nothing
        // leaves an empty but well-formed list.
        if (!only_hash.empty() && t.hash != only_hash) continue;
        if (!first) json += ", ";
        first = false;
        json += "{\"hash\": \"" + t.hash + "\", \"name\": \"" + JsonEscaped(t.name) +
                "\", \"metadata\": " + (t.has_metadata ? "true" : "false") +
                ", \"resolving\": " + (t.resolving ? "true" : "false") +
                ", \"first_file\": " + std::to_string(t.first_file) +
                ", \"progress\": " + std::to_string(t.progress) +
                ", \"peers\": " + std::to_string(t.peers) +
                ", \"down_rate\": " + std::to_string(t.down_rate) +
                ", \"up_rate\": " + std::to_string(t.up_rate) +
                ", \"done\": " + std::to_string(t.done) +
                ", \"streams\": " + std::to_string(t.streams) +
                ", \"deadline_pieces\": " + std::to_string(t.deadline_pieces) + "}";
    }
    return json + "]}";
}

std::string SwarmStatusBody(Swarm& swarm) {
    std::string body = "<h2>BT 下载状态</h2>\n<p id=\"cache\">缓存：" + Size(swarm.CacheUse()) +
                       " / " + Size(swarm.CacheCap()) + "</p>\n";
    body +=
        "<table id=\"torrents\">\n<tr><th>名称</th><th>info hash</th><th>进度</th>"
        "<th>连接</th><th>下载</th><th>上传</th><th>播放中</th></tr>\n";
    for (const auto& t : swarm.Status()) {
        body += "<tr><td>" + HtmlEscape(t.name.empty() ? "（等待种子信息）" : t.name) +
                "</td><td><code>" + t.hash + "</code></td><td>" + Percent(t.progress) +
                "</td><td>" + std::to_string(t.peers) + "</td><td>" +
                std::to_string(t.down_rate / 1024) + " KiB/s</td><td>" +
                std::to_string(t.up_rate / 1024) + " KiB/s</td><td>" + std::to_string(t.streams) +
                "</td></tr>\n";
    }
    return body + "</table>\n";
}

}  // namespace xl::cloud
