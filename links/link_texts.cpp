#include "links/link_texts.h"

#include "platform/codepage.h"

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

}  // namespace xl
