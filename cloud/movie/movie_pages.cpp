/*
 * Renders the movie site's listing, programme and message pages. Each public page function builds
 * a UTF-8 body from small helpers and passes it to Frame, which adds the head, search form and
 * category menu and converts the whole page to CP936. The target functions are the one place where
 * site addresses are formed, so links in entries, menu and pager agree. Quotes, attribute order
 * and tag order in the entries, sources and download block are part of what the program matches,
 * so a change of markup there can break its reading.
 */
#include "cloud/movie/movie_pages.h"

#include "cloud/movie/movie_categories.h"
#include "cloud/pages/html.h"
#include "links/codecs.h"
#include "platform/codepage.h"

namespace xl::cloud {
namespace {

constexpr const char* kSiteName = "星澜影视";

constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:0;background:#f4f4f4;color:#222}\n"
    "a{color:#0b5cad;text-decoration:none}a:hover{text-decoration:underline}\n"
    ".top{background:#b71c1c;color:#fff;padding:10px 18px;display:flex;gap:24px;"
    "align-items:center}\n"
    ".top a.logo{color:#fff;font-size:22px;font-weight:bold}\n"
    ".nav{background:#fff;padding:6px 18px;border-bottom:1px solid #ddd}\n"
    ".nav a{margin-right:12px;line-height:26px}\n"
    ".main{padding:12px 18px}.entries{list-style:none;padding:0}\n"
    ".entries li{background:#fff;margin:6px 0;padding:6px 12px;border:1px solid #e4e4e4}\n"
    ".entries h3{margin:2px 0;font-size:16px;font-weight:normal}\n"
    ".tags{color:#777;font-size:12px;margin:0}.pager{margin:12px 0}.pager a{margin:0 6px}\n"
    ".source,.bt{background:#fff;border:1px solid #e4e4e4;margin:10px 0;padding:6px 12px}\n"
    ".source li,.bt dd{word-break:break-all;font-family:monospace;margin:2px 0}\n"
    ".foot{color:#888;font-size:12px;padding:12px 18px}\n";

// The fields carry the same names as the query of SearchTarget, and accept-charset makes a browser
// send the keyword in GBK bytes, so a typed search and a pager link ask alike. A new search starts
// at page 1.
std::string SearchForm(std::string_view keyword) {
    return "<form action=\"search.asp\" method=\"get\" accept-charset=\"gbk\">"
           "<input type=\"hidden\" name=\"page\" value=\"1\">"
           "<input name=\"searchword\" maxlength=\"60\" placeholder=\"片名\" value=\"" +
           HtmlEscape(keyword) +
           "\"><input type=\"hidden\" name=\"searchtype\" value=\"-1\">"
           "<button type=\"submit\">搜索</button></form>";
}

std::string Nav() {
    std::string nav = "<div class=\"nav\">";
    for (const auto& c : MovieCategories())
        nav += "<a href=\"" + CategoryTarget(c.number, 1) + "\">" + std::string(c.name) + "</a>";
    return nav + "</div>\n";
}

// The whole page in CP936. "<base>" makes the relative targets the program appends to the
// site's root resolve the same way in a browser, from any folder.
std::string Frame(std::string_view title, std::string_view keyword, std::string_view body) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"gbk\">\n"
        "<base href=\"/\">\n<title>";
    page += HtmlEscape(title);
    page += " - ";
    page += kSiteName;
    page += "</title>\n<style>\n";
    page += kStyle;
    page += "</style>\n</head>\n<body>\n<div class=\"top\"><a class=\"logo\" href=\"" +
            CategoryTarget(kLatestCategory, 1) + "\">" + kSiteName + "</a>" + SearchForm(keyword) +
            "</div>\n";
    page += Nav();
    page += "<div class=\"main\">\n";
    // The body is finished markup and goes in unescaped, so callers must have escaped the names
    // and messages inside it.
    page += body;
    page +=
        "</div>\n<div class=\"foot\">星澜影视 · 片源来自星澜云点播片库</div>\n</body>\n</html>\n";
    // Conversion is the last step and happens only here; a helper that returned CP936 text would
    // have it converted a second time.
    return codepage::Utf8ToAnsi(page);
}

// Links the categories in the order given, parted by blanks. Numbers without a table entry are
// skipped, and the blank is added only once something has been written, so a skipped first number
// leaves no gap.
std::string CategoryNames(const std::vector<int>& categories) {
    std::string names;
    for (const int number : categories) {
        const MovieCategory* c = FindMovieCategory(number);
        if (!c) continue;
        if (!names.empty()) names += " ";
        names += "<a href=\"" + CategoryTarget(number, 1) + "\">" + std::string(c->name) + "</a>";
    }
    return names;
}

// One entry; the program reads it with "<h3><a href=\"(.*?)\">(.*?)</a>(.*?)</h3>".
std::string Entry(const MovieProgramme& p) {
    // The year stands right behind the closing link tag with nothing between, because the
    // program's third group takes everything up to the end of the heading.
    return "<li><h3><a href=\"" + ProgrammeTarget(p.number) + "\">" + HtmlEscape(p.name) + "</a>" +
           std::to_string(p.year) + "</h3><p class=\"tags\">" + CategoryNames(p.categories) +
           "</p></li>\n";
}

std::string Pager(const ListingView& v) {
    const long long pages = MovieStore::Pages(v.listing.total);
    // Search addresses contain "&", hence the escaping inside the attribute. The view's target
    // must be set, as calling an empty std::function throws.
    auto link = [&v](long long page, const char* text) {
        return " <a href=\"" + HtmlEscape(v.target(page)) + "\">" + text + "</a>";
    };
    std::string pager = "<div class=\"pager\">共 " + std::to_string(v.listing.total) + " 部，";
    // A page outside 1 to pages gets only the total and the first and last links. With 5 pages,
    // page 3 shows "3/5" and links to 2 and 4, while page 9 shows just the 5 and no neighbours.
    if (v.page >= 1 && v.page <= pages)
        pager += "第 " + std::to_string(v.page) + "/" + std::to_string(pages) + " 页";
    else
        pager += "共 " + std::to_string(pages) + " 页";
    pager += link(1, "首页");
    if (v.page > 1 && v.page <= pages) pager += link(v.page - 1, "上一页");
    if (v.page >= 1 && v.page < pages) pager += link(v.page + 1, "下一页");
    pager += link(pages, "尾页");
    return pager + "</div>\n";
}

// The source's links for a browser: the script writes one line per link of the list.
constexpr const char* kSourceScript =
    "<script>var j=0;for(var u=GvodUrls.split(\"###\");j<u.length;j++){"
    "document.write('<li><a href=\"'+u[j]+'\">'+u[j]+'</a></li>');}</script>";

// Every source assigns the same global GvodUrls, and the script directly behind it reads the value
// while the page loads, so the two must stay together in this order. Links go into the script
// string as they are, which relies on PlaySource's promise of no double quote and no "###" within
// a link; two links a and b give "a###b". The index counts from 0, the heading from 1.
std::string Source(const PlaySource& s, size_t index) {
    std::string list;
    for (const auto& link : s.links) list += (list.empty() ? "" : "###") + link;
    return "<div class=\"source\"><h4>播放源 " + std::to_string(index + 1) + "：" +
           HtmlEscape(s.title) + "</h4><ul>\n<script>var GvodUrls = \"" + list + "\";</script>\n" +
           kSourceScript + "\n</ul></div>\n";
}

// One download block; the program takes what lies between "cid=" and "'/>" before each
// "return OnDownloadClick_Simple(this,1)".
std::string BtBlock(const ProgrammeView& v) {
    // Reads bt_value without a check, so call it only when the value is set. The value goes in
    // unescaped so that the program gets the exact text between its two markers.
    return "<div class=\"playlist tmb xmlist\"><h4>BT 种子下载</h4><dl>\n"
           "<dd><div class='mline'><span class='mtitle'><input type='hidden' name='bt' "
           "value='down.asp?cid=" +
           *v.bt_value + "'/><a href='" + HtmlEscape(v.bt_address) +
           "' onclick=\"return OnDownloadClick_Simple(this,1)\">" + HtmlEscape(v.programme.name) +
           ".torrent</a></span></div></dd>\n</dl></div>\n";
}

}  // namespace

std::string ProgrammeTarget(int number) {
    return "GvodPlay/" + std::to_string(number) + ".html";
}

std::string CategoryTarget(int category, long long page) {
    std::string target = "GvodHtml/" + std::to_string(category);
    // The first page has no suffix: category 9 gives "GvodHtml/9.html" for page 1 and
    // "GvodHtml/9_2.html" for page 2.
    if (page != 1) target += '_' + std::to_string(page);
    return target + ".html";
}

std::string SearchTarget(std::string_view keyword_utf8, long long page) {
    return "search.asp?page=" + std::to_string(page) +
           "&searchword=" + UrlEncodeAnsi(codepage::Utf8ToAnsi(keyword_utf8)) + "&searchtype=-1";
}

std::string ListingPage(const ListingView& v) {
    std::string body = "<h2>" + HtmlEscape(v.title) + "</h2>\n";
    // An empty list has two causes: total 0 means nothing matched at all, any other total means
    // the page asked for holds no entries.
    if (v.listing.programmes.empty()) {
        body += v.listing.total == 0 ? "<p class=\"empty\">没有找到节目。</p>\n"
                                     : "<p class=\"empty\">没有这一页。</p>\n";
    } else {
        body += "<ul class=\"entries\">\n";
        for (const auto& p : v.listing.programmes) body += Entry(p);
        body += "</ul>\n";
    }
    body += Pager(v);
    return Frame(v.title, v.keyword, body);
}

std::string ProgrammePage(const ProgrammeView& v) {
    const MovieProgramme& p = v.programme;
    std::string body = "<h2>" + HtmlEscape(p.name) + "</h2>\n<p>上映年代：" +
                       std::to_string(p.year) + "　类型：" + CategoryNames(p.categories) + "　" +
                       (p.series ? "剧集" : "影片") + "</p>\n";
    body += "<p>双击星澜云点播“电影搜索器”中的地址即可在线播放，也可复制到播放框中。</p>\n";
    for (size_t i = 0; i < v.sources.size(); ++i) body += Source(v.sources[i], i);
    if (v.bt_value) {
        body += "<script>function OnDownloadClick_Simple(a,k){return true;}</script>\n";
        body += BtBlock(v);
    }
    return Frame(p.name, "", body);
}

std::string MessagePage(std::string_view title, std::string_view message,
                        std::string_view keyword) {
    const std::string body = "<h2>" + HtmlEscape(title) + "</h2>\n<p class=\"empty\">" +
                             HtmlEscape(message) + "</p>\n<p><a href=\"" +
                             CategoryTarget(kLatestCategory, 1) + "\">返回首页</a></p>\n";
    return Frame(title, keyword, body);
}

}  // namespace xl::cloud
