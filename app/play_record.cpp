#include "app/play_record.h"

#include "links/codecs.h"
#include "platform/ansi_literal.h"
#include "platform/atomic_file.h"
#include "platform/bounded_read.h"

namespace xl {
namespace {

// The record file only grows; past this it is not read, and nothing more is recorded.
constexpr size_t kRecordFileBound = size_t{64} << 20;

}  // namespace

std::vector<Text> PlayRecordNames(const Text& address, const Text& title) {
    std::vector<Text> names;
    if (address.find("html/play/") != Text::npos) {
        const size_t comma = title.find(',');
        if (comma != Text::npos && comma > 0) names.push_back(title.substr(0, comma));
    }
    if (title.find(Ansi("我正在使用播放特权观看：")) != Text::npos) {
        Text name = TextBetween(title + Ansi("★"), Ansi("特权观看："), Ansi("★"));
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

Text PlayRecordLines(const Text& name, const Text& address) {
    return name + Ansi("★") + address + Ansi("★ ★蜂鸟电视\r\n──────────★0★ ★首页\r\n");
}

bool InsertPlayRecord(const std::string& path, const Text& name, const Text& address) {
    const auto file = ReadFilePrefix(path, kRecordFileBound, OpenFor::kUpdate);
    if (!file || !file->whole) return false;
    const Bytes& content = file->bytes;
    if (content.find(name) != Bytes::npos) return false;
    return WriteFileAtomic(path, PlayRecordLines(name, address) + content);
}

void RecordPlay(const std::string& path, const Text& address, const Text& title) {
    for (const Text& name : PlayRecordNames(address, title))
        [[maybe_unused]] const bool added = InsertPlayRecord(path, name, address);
}

}  // namespace xl
