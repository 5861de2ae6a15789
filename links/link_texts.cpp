/*
 * Builds the CP936 messages for links from UTF-8 literals. The fixed texts live in function-local
 * statics, so the returned references stay valid until program exit and concurrent first calls
 * convert only once. The two detail functions build a new text per call around the caller's path
 * or address.
 */
#include "links/link_texts.h"

#include "platform/codepage.h"

#include <string>

namespace xl {

const Text& PinOffCaption() {
    static const Text text = codepage::Utf8ToAnsi("置顶[关]");
    return text;
}

const Text& BtParseFailedMessage() {
    static const Text text = codepage::Utf8ToAnsi("   BT文件种子解析失败！");
    return text;
}

const Text& BtEntryPrefix() {
    static const Text text = codepage::Utf8ToAnsi("      视频");
    return text;
}

const Text& WaitingForListing() {
    static const Text text = codepage::Utf8ToAnsi("正在向云端取得文件列表……");
    return text;
}

// The path is joined as it comes, since it is already CP936; only the literals are converted. For
// kNone the reason stays empty and the line ends at the colon.
Text TorrentProblemDetail(const Text& path, TorrentProblem problem) {
    const char* why = "";
    switch (problem) {
        case TorrentProblem::kNone:
            break;
        case TorrentProblem::kMissing:
            why = "找不到这个文件";
            break;
        case TorrentProblem::kUnreadable:
            why = "无法读取（不是普通文件，或没有读取权限）";
            break;
        // Returns directly because its reason contains a number: the shift turns bytes into whole
        // MiB, rounding down.
        case TorrentProblem::kTooBig:
            return codepage::Utf8ToAnsi("种子文件 ") + path +
                   codepage::Utf8ToAnsi("：文件太大（超过 ") +
                   std::to_string(kMaxTorrentBytes >> 20) +
                   codepage::Utf8ToAnsi(" MiB），不是种子文件");
        case TorrentProblem::kEmpty:
            why = "文件是空的";
            break;
        case TorrentProblem::kNotTorrent:
            why = "不是种子文件，或种子已损坏";
            break;
    }
    return codepage::Utf8ToAnsi("种子文件 ") + path + codepage::Utf8ToAnsi("：") +
           codepage::Utf8ToAnsi(why);
}

Text TorrentDownloadFailedDetail(const Text& address) {
    return codepage::Utf8ToAnsi("种子下载失败：") + address +
           codepage::Utf8ToAnsi("（连接不上，或没有收到种子文件）");
}

}  // namespace xl
