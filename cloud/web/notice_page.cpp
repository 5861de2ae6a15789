/*
 * Builds the server notice in three steps: NoticeFields fills the seven values, NoticeText joins
 * them and converts to the ANSI code page, and NoticePage wraps the Base64 of that text in a page.
 */
#include "cloud/web/notice_page.h"

#include "cloud/pages/html.h"
#include "links/codecs.h"
#include "platform/codepage.h"

namespace xl::cloud {

std::array<std::string, kNoticeFieldCount> NoticeFields(const ServiceConfig& config,
                                                        const std::string& web_base) {
    std::array<std::string, kNoticeFieldCount> fields = {
        web_base + "/play.html",
        web_base + "/start.html",
        web_base + "/menu/",
        web_base + "/search/",
        kCurrentTitle,
        web_base + "/download.html",
        "提示",
    };
    // A configured entry replaces the default at the same index, so the defaults above must keep
    // their order.
    for (size_t i = 0; i < fields.size(); ++i)
        if (config.notice[i]) fields[i] = *config.notice[i];
    return fields;
}

std::string NoticeText(const std::array<std::string, kNoticeFieldCount>& fields) {
    std::string text;
    // Nothing is escaped here: a "|" inside a field would shift those after it.
    for (size_t i = 0; i < fields.size(); ++i) text += (i ? "|" : "") + fields[i];
    return codepage::Utf8ToAnsi(text);
}

std::string NoticePage(const std::array<std::string, kNoticeFieldCount>& fields) {
    const std::string body = "<h2>星澜云点播 服务器公告</h2>\n<p id=\"notice\">((" +
                             Base64Encode(NoticeText(fields)) + "))</p>\n";
    return RenderPage("星澜云点播 服务器公告", body);
}

}  // namespace xl::cloud
