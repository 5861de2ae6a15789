// The play record file: pages the browser control has played, newest first.
#pragma once

#include <string>
#include <vector>

#include "platform/text.h"

namespace xl {

// Whether address is a play of the play page play_page: play_page + "?url=" + Base64 of a link
// that is not itself a web page (an http or https address whose last segment is empty or ends
// in .html, .htm, .shtml, .asp, .aspx, .php or .jsp). Pages of the site, and the site's pages
// opened as links, are no plays.
bool IsPlayOfPlayPage(const Text& address, const Text& play_page);

// The names a loaded page is recorded under, in order: one when its address holds
// "html/play/" (the title up to its first ","), one when its title holds
// "我正在使用播放特权观看：" (the title after "特权观看：") and the address is a play of
// play_page, so a title left over from the page before never names another page. Empty names
// are left out: every record file contains the empty text, so they would never be recorded
// anyway.
std::vector<Text> PlayRecordNames(const Text& address, const Text& title, const Text& play_page);

// The two lines a record adds: the entry that opens address, and a divider.
Text PlayRecordLines(const Text& name, const Text& address);

// Puts the record of name and address before the file's old content unless the file already
// contains name anywhere. The file is rewritten whole under a new name and renamed over the
// old one, so it is never lost half-written. Nothing happens when the file is missing or cannot
// be opened for writing. True when a record was added.
bool InsertPlayRecord(const std::string& path, const Text& name, const Text& address);

// Both checks for a loaded page, each with its own insertion.
void RecordPlay(const std::string& path, const Text& address, const Text& title,
                const Text& play_page);

}  // namespace xl
