// The Chinese texts that link handling shows or compares. The source stays UTF-8; each text is
// converted to CP936 once, on first use.
#pragma once

#include "platform/text.h"
#include "platform/torrent_reader.h"

namespace xl {

const Text& PinOffCaption();         // "置顶[关]": the pin button while the window is not pinned
const Text& BtParseFailedMessage();  // shown in the link box when a torrent file cannot be read
const Text& BtEntryPrefix();         // start of every entry of the BT file selector
const Text& WaitingForListing();     // shown while the cloud is asked for a torrent's files

// The line that says which torrent file could not be read (path, CP936) and why.
Text TorrentProblemDetail(const Text& path, TorrentProblem problem);
// The line for a torrent address whose download gave nothing.
Text TorrentDownloadFailedDetail(const Text& address);

}  // namespace xl
