/*
 * Builds the request board's HTML as strings and hands each finished body to RenderPage. BoardPage
 * puts the form, or a notice when the board is unavailable, above the posts, and PostHtml turns
 * each post into a block. Names, texts and refusal reasons pass through HtmlEscape on their way
 * into the markup, since visitors' words must not become tags. The form posts back to the address
 * BoardPath gives, which the refusal page also links to.
 */
#include "cloud/search/board_page.h"

#include <ctime>

#include "cloud/pages/html.h"
#include "cloud/search/catalogue_pages.h"

namespace xl::cloud {
namespace {

std::string BoardPath() {
    return std::string(kSearchRoot) + "rjbook.asp";
}

// The limits come from RequestBoard, so the labels, the maxlength attributes and the server's own
// checks stay in step. A browser's maxlength is a convenience; the posted fields are measured
// again when they arrive.
std::string Form() {
    const std::string name_max = std::to_string(RequestBoard::kMaxNameChars);
    const std::string text_max = std::to_string(RequestBoard::kMaxTextChars);
    // "_charset_" tells which code page the browser sent the fields in.
    return "<form id=\"post\" method=\"post\" action=\"" + BoardPath() +
           "\">\n<input type=\"hidden\" name=\"_charset_\">\n"
           "<p>称呼（最多 " +
           name_max + " 个字）：<input name=\"name\" maxlength=\"" + name_max +
           "\"></p>\n<p>想看的节目（最多 " + text_max +
           " 个字）：<br>\n<textarea name=\"text\" "
           "rows=\"4\" cols=\"60\" maxlength=\"" +
           text_max +
           "\"></textarea></p>\n"
           "<p><button type=\"submit\">提交留言</button></p>\n</form>\n";
}

// Shows the time in the server's zone, to the minute. A time that localtime_r cannot convert
// leaves the text empty, and the post is still shown.
std::string TimeText(std::int64_t posted) {
    const auto seconds = static_cast<std::time_t>(posted);
    std::tm local{};
    char text[32] = "";
    if (localtime_r(&seconds, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// The text's lines, each escaped.
std::string Lines(const std::string& text) {
    std::string html;
    // Splitting before escaping keeps the "<br>" tags out of HtmlEscape. "a\nb" runs twice: start
    // 0 adds "a", start 2 adds "<br>b". On the last line end is npos, and substr cuts the huge
    // count to what is left.
    for (size_t start = 0; start <= text.size();) {
        const auto end = text.find('\n', start);
        html += (start ? "<br>" : "") + HtmlEscape(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return html;
}

std::string PostHtml(const BoardPost& post) {
    return "<div class=\"item post\" id=\"post-" + std::to_string(post.id) +
           "\">\n<p><b class=\"name\">" + HtmlEscape(post.name) + "</b> " + TimeText(post.posted) +
           "</p>\n<p class=\"text\">" + Lines(post.text) + "</p>\n</div>\n";
}

}  // namespace

std::string BoardPage(const std::vector<BoardPost>& posts, bool available) {
    std::string body =
        "<h2>留言求片</h2>\n<p>想看的节目片库里没有？留下片名，站长会尽量补上。</p>\n";
    if (!available)
        body += "<p class=\"error\">留言板暂时无法使用，请稍后再来。</p>\n";
    else
        body += Form();
    body += "<h3>最新留言</h3>\n";
    if (posts.empty()) body += "<p id=\"no-posts\">还没有留言。</p>\n";
    for (const auto& post : posts) body += PostHtml(post);
    body += "<p><a href=\"/start.html?V92\">返回星澜云点播片库</a></p>\n";
    return RenderPage("留言求片", body);
}

std::string BoardRefusalPage(std::string_view reason) {
    const std::string body = "<h2>留言没有提交</h2>\n<p id=\"refused\" class=\"error\">" +
                             HtmlEscape(reason) + "</p>\n<p><a href=\"" + BoardPath() +
                             "\">返回留言板</a></p>\n";
    return RenderPage("留言没有提交", body);
}

}  // namespace xl::cloud
