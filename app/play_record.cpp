/*
 * Decides whether a loaded page counts as a play and under which names, then puts matching menu
 * lines at the front of the record file. RecordPlay runs the whole path: PlayRecordNames picks the
 * names from address and title, and InsertPlayRecord adds each one the file does not contain yet.
 */
#include "app/play_record.h"

#include <array>
#include <string_view>

#include "links/codecs.h"
#include "platform/ansi_literal.h"
#include "platform/atomic_file.h"
#include "platform/bounded_read.h"
#include "platform/text_util.h"

namespace xl {
namespace {

// The record file only grows; past this it is not read, and nothing more is recorded.
constexpr size_t kRecordFileBound = size_t{64} << 20;

// An http(s) link that names a page to read rather than something to play.
bool IsWebPage(std::string_view link) {
    const size_t scheme = link.find("://");
    if (!StartsWithNoCase(link, "http://") && !StartsWithNoCase(link, "https://")) return false;
    const std::string_view after = link.substr(scheme + 3);
    // The query and fragment are cut off first, so a slash or ending inside them is not taken for
    // the path's.
    const std::string_view path = after.substr(0, after.find_first_of("?#"));
    const size_t slash = path.find('/');
    if (slash == std::string_view::npos) return true;  // the site itself
    const std::string_view last = path.substr(path.rfind('/') + 1);
    if (last.empty()) return true;
    static constexpr std::array<std::string_view, 7> kPageEndings = {
        ".html", ".htm", ".shtml", ".asp", ".aspx", ".php", ".jsp"};
    for (const std::string_view ending : kPageEndings) {
        if (last.size() > ending.size() &&
            EqualsNoCase(last.substr(last.size() - ending.size()), ending))
            return true;
    }
    return false;
}

}  // namespace

bool IsPlayOfPlayPage(const Text& address, const Text& play_page) {
    const Text prefix = play_page + "?url=";
    // With an empty play_page the prefix would be just "?url=", so that case is refused.
    if (play_page.empty() || !address.starts_with(prefix)) return false;
    const std::string_view rest = std::string_view(address).substr(prefix.size());
    // Neither "&" nor "#" is a Base64 character, so the link ends at the first of them.
    const Bytes link = Base64Decode(rest.substr(0, rest.find_first_of("&#")));
    return !link.empty() && !IsWebPage(link);
}

std::vector<Text> PlayRecordNames(const Text& address, const Text& title, const Text& play_page) {
    std::vector<Text> names;
    if (address.find("html/play/") != Text::npos) {
        const size_t comma = title.find(',');
        if (comma != Text::npos && comma > 0) names.push_back(title.substr(0, comma));
    }
    if (title.find(Ansi("我正在使用播放特权观看：")) != Text::npos &&
        IsPlayOfPlayPage(address, play_page)) {
        // The appended star gives the search an end mark, so the name runs to the end of the title
        // unless the title has a star of its own.
        Text name = TextBetween(title + Ansi("★"), Ansi("特权观看："), Ansi("★"));
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

Text PlayRecordLines(const Text& name, const Text& address) {
    // The blank kind with "蜂鸟电视" makes a click open address unchanged; the divider's target "0"
    // makes it do nothing.
    return name + Ansi("★") + address + Ansi("★ ★蜂鸟电视\r\n──────────★0★ ★首页\r\n");
}

bool InsertPlayRecord(const std::string& path, const Text& name, const Text& address) {
    const auto file = ReadFilePrefix(path, kRecordFileBound, OpenFor::kUpdate);
    // A file read only in part must not be written back, or everything past the bound would be
    // lost.
    if (!file || !file->whole) return false;
    const Bytes& content = file->bytes;
    if (content.find(name) != Bytes::npos) return false;
    return WriteFileAtomic(path, PlayRecordLines(name, address) + content);
}

void RecordPlay(const std::string& path, const Text& address, const Text& title,
                const Text& play_page) {
    // Each insertion goes to the front, so when a page yields two names the second ends up above
    // the first.
    for (const Text& name : PlayRecordNames(address, title, play_page))
        [[maybe_unused]] const bool added = InsertPlayRecord(path, name, address);
}

}  // namespace xl
