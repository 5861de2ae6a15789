/*
 * Provides the swarm's status page as a fixed HTML body and, separately, the JSON that its script
 * polls for. Each poll gathers the state anew from the swarm and joins it with the watch board's
 * record of which files are playing. The JSON keys are the contract between the two halves:
 * renaming one means changing the script in the same step.
 */
#include "cloud/web/swarm_page.h"

#include <nlohmann/json.hpp>

#include "cloud/swarm/swarm.h"
#include "cloud/web/watch_board.h"

namespace xl::cloud {
namespace {

// The files of a torrent summed for its size at most; a huge torrent costs no more.
constexpr std::uint64_t kMaxFilesSummed = 1000;

// Each poll clears the table and builds it again, so no row state survives between polls. Names
// come from torrents and are set through textContent, which keeps any markup in them from being
// parsed. An answer that fails to parse or draw is dropped, and the next poll tries again. A cap
// of 0 leaves the cache bar at 0 instead of dividing by it.
constexpr const char* kBody = R"(<style>
#torrents { border-collapse: collapse; }
#torrents td, #torrents th { border: 1px solid #ccc; padding: 3px 8px; font-size: 13px; }
#torrents progress { width: 120px; }
</style>
<h2>BT 下载状态</h2>
<p>缓存：<span id="cache"></span> <progress id="cache-bar" max="1" value="0"></progress>
  <span id="updated"></span></p>
<table id="torrents"><thead><tr><th>名称</th><th>大小</th><th>进度</th><th>连接</th>
  <th>下载</th><th>上传</th><th>正在观看</th></tr></thead><tbody></tbody></table>
<p id="none" hidden>现在没有正在下载的种子。</p>
<script>
(function () {
  function size(bytes) {
    if (bytes >= 1073741824) return (bytes / 1073741824).toFixed(2) + ' GiB';
    return (bytes / 1048576).toFixed(1) + ' MiB';
  }
  function rate(bytes) { return Math.round(bytes / 1024) + ' KiB/s'; }
  function cell(row, text) { var c = row.insertCell(); c.textContent = text; return c; }
  function draw(s) {
    document.getElementById('cache').textContent = size(s.cache_use) + ' / ' + size(s.cache_cap);
    var bar = document.getElementById('cache-bar');
    bar.value = s.cache_cap ? Math.min(1, s.cache_use / s.cache_cap) : 0;
    var body = document.querySelector('#torrents tbody');
    body.innerHTML = '';
    s.torrents.forEach(function (t) {
      var row = body.insertRow();
      row.setAttribute('data-hash', t.hash);
      cell(row, t.name || '（等待种子信息）').title = t.hash;
      cell(row, t.metadata ? size(t.size) : '—');
      var p = document.createElement('progress');
      p.max = 1; p.value = t.progress;
      var c = cell(row, ' ' + (t.progress * 100).toFixed(1) + '%');
      c.insertBefore(p, c.firstChild);
      cell(row, t.peers);
      cell(row, rate(t.down_rate));
      cell(row, rate(t.up_rate));
      cell(row, t.watching.join('、') || '—').className = 'watching';
    });
    document.getElementById('none').hidden = s.torrents.length > 0;
    document.getElementById('updated').textContent = '更新于 ' + new Date().toLocaleTimeString();
  }
  function poll() {
    var r = new XMLHttpRequest();
    r.open('GET', '/swarm/page.json');
    r.onload = function () { try { draw(JSON.parse(r.responseText)); } catch (e) {} };
    r.send();
  }
  poll();
  setInterval(poll, 2000);
})();
</script>
)";

// Rates are taken as bytes per second and progress as a fraction: the script shows 1536 as "2
// KiB/s" and 0.256 as "25.6%".
nlohmann::json TorrentJson(Swarm& swarm, const WatchBoard& watching, const SwarmTorrentStatus& t) {
    std::uint64_t size = 0, files = 0;
    // The size adds up just the files returned, while the count is the page's own total. Both stay
    // 0 when the swarm has no file list to give; the script goes by "metadata" to show a dash
    // instead of a size.
    if (const auto page = swarm.Files(t.hash, kMaxFilesSummed, 0)) {
        for (const auto& f : page->files) size += f.size;
        files = page->total;
    }
    // Must be an array even when nobody watches, since the script calls join on it and null would
    // stop the drawing.
    nlohmann::json names = nlohmann::json::array();
    // The board compares hashes as exact strings, so t.hash has to be in the normalized form that
    // Note stores.
    for (const int index : watching.Watched(t.hash)) {
        // A known file shows as its name without folders; an unknown one, say index 7, shows as
        // "#7".
        const auto file = swarm.File(t.hash, index);
        // Appended rather than "#" + ...: GCC 12 at -O3 warns falsely on the latter.
        std::string name = file ? file->name.substr(file->name.rfind('/') + 1) : "#";
        if (!file) name += std::to_string(index);
        names.push_back(std::move(name));
    }
    return {{"hash", t.hash},
            {"name", t.name},
            {"size", size},
            {"files", files},
            {"metadata", t.has_metadata},
            {"progress", t.progress},
            {"peers", t.peers},
            {"down_rate", t.down_rate},
            {"up_rate", t.up_rate},
            {"watching", names}};
}

}  // namespace

std::string SwarmPageJson(Swarm& swarm, const WatchBoard& watching) {
    // Starts as an empty array for the script's forEach and length, which is how it knows to show
    // the line for no torrents.
    nlohmann::json torrents = nlohmann::json::array();
    for (const auto& t : swarm.Status()) torrents.push_back(TorrentJson(swarm, watching, t));
    const nlohmann::json body = {
        {"cache_use", swarm.CacheUse()}, {"cache_cap", swarm.CacheCap()}, {"torrents", torrents}};
    // dump throws on invalid UTF-8 by default; replacing the bad bytes keeps one odd torrent name
    // from costing the whole answer.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string SwarmPageBody() {
    return kBody;
}

}  // namespace xl::cloud
