/*
 * Turns a fetched web page into the addresses and messages the program starts with. The Base64
 * text between "((" and "))" becomes one bar-separated notice, which is split into a list that the
 * small functions below read by position. LoadServerNotice runs the chain and stores the values in
 * the shared state first. Only then does it drive the view: start page, update question, message.
 */
#include "app/server_notice.h"

#include <algorithm>
#include <string_view>

#include "links/codecs.h"
#include "net/http_request.h"
#include "platform/ansi_literal.h"

namespace xl {
namespace {

constexpr std::size_t kBaseFields = 4;
constexpr std::size_t kFullFields = 7;  // fields 0 to 6; any further field is ignored

// One more than the number of bars, so "a|b|c|d" has four fields and an empty notice has one,
// which IsUsable turns down.
std::size_t FieldCount(const Text& notice) {
    return static_cast<std::size_t>(std::count(notice.begin(), notice.end(), '|')) + 1;
}

// Fields 0 to 3 always, fields 4 to 6 together or not at all.
bool IsUsable(const Text& notice) {
    const std::size_t fields = FieldCount(notice);
    return fields == kBaseFields || fields >= kFullFields;
}

// An index past the end gives an empty text, so a short list can be read without a size check
// first.
Text Field(const std::vector<Text>& list, std::size_t index) {
    return index < list.size() ? list[index] : Text();
}

}  // namespace

Text NoticeCaption() {
    static const Text caption = Ansi("温馨提示");
    return caption;
}

Text DecodeServerNotice(const Text& page, const Text& default_base64) {
    const Text encoded = TextBetween(page, "((", "))");
    if (!encoded.empty()) {
        const Text notice = ToText(Base64Decode(encoded));
        if (IsUsable(notice)) return notice;
    }
    // The built-in notice is not put through IsUsable. Its field count may be anything, and the
    // readers of the list check the size themselves.
    return ToText(Base64Decode(default_base64));
}

std::vector<Text> SplitServerNotice(const Text& notice) {
    std::vector<Text> fields;
    if (notice.empty()) return fields;
    // Only the fields anyone reads are kept: a notice of nothing but bars would otherwise cost a
    // string per byte.
    std::string_view rest = notice;
    // Stops at six fields, so the one added after the loop is the seventh at most. That last one
    // is cut at its next bar: "a|b|c|d|e|f|g|h" ends with "g", and "h" is dropped.
    while (fields.size() + 1 < kFullFields) {
        const auto bar = rest.find('|');
        if (bar == std::string_view::npos) break;
        fields.emplace_back(rest.substr(0, bar));
        rest.remove_prefix(bar + 1);
    }
    fields.emplace_back(rest.substr(0, rest.find('|')));
    return fields;
}

Text StartPageAddress(const std::vector<Text>& server_list) {
    return server_list.size() > 1 ? server_list[1] + "?V92" : Text();
}

std::optional<UpdatePrompt> MakeUpdatePrompt(const std::vector<Text>& server_list,
                                             const Text& title) {
    // The size test comes first because field 4 is read right after it. The versions are compared
    // for equality, not order, so a field 4 lower than the title prompts too.
    if (server_list.size() < kFullFields || server_list[4] == title) return std::nullopt;
    static const Text blanks(13, ' ');
    static const Text updated = Ansi("本软件已更新!是否立即升级到最新版本?");
    static const Text current = Ansi("当前版本：");
    static const Text newest = Ansi("最新版本：");
    static const Text caption = Ansi("发现新版本:");
    const Text& version = server_list[4];
    UpdatePrompt prompt;
    prompt.caption = caption + version;
    prompt.text = blanks + updated + "\r\n\r\n\r\n" + blanks + current + title + "\r\n\r\n" +
                  blanks + newest + version + "\r\n\r\n";
    prompt.update_page = server_list[5];
    return prompt;
}

std::optional<Text> NoticeMessage(const std::vector<Text>& server_list) {
    static const Text none = Ansi("提示");
    if (server_list.size() < kFullFields || server_list[6] == none) return std::nullopt;
    return server_list[6];
}

void LoadServerNotice(AppState& state, NoticeView& view, const Text& notice_address,
                      const Text& default_base64) {
    HttpArgs args;
    args.max_body = kNoticePageBound;
    const Text notice = DecodeServerNotice(HttpRequest(notice_address, args), default_base64);
    const std::vector<Text> list = SplitServerNotice(notice);
    // All four values are set before the first view call, so whatever a navigation or a box sets
    // off already finds the new ones. A missing field 2 or 3 overwrites the old base with an empty
    // text.
    state.ServerNotice.Set(notice);
    state.ServerList.Set(list);
    state.MenuSiteBase.Set(Field(list, 2));
    state.SearchSiteBase.Set(Field(list, 3));

    const Text start = StartPageAddress(list);
    if (!start.empty()) view.Navigate(start);
    if (const auto prompt = MakeUpdatePrompt(list, view.Title())) {
        if (view.AskYesNo(prompt->caption, prompt->text)) view.Navigate(prompt->update_page);
    }
    if (const auto message = NoticeMessage(list)) view.ShowMessage(NoticeCaption(), *message);
}

}  // namespace xl
