#include "app/play_record.h"

#include <fcntl.h>
#include <unistd.h>

#include "links/codecs.h"
#include "platform/ansi_literal.h"
#include "platform/atomic_file.h"

namespace xl {
namespace {

// The record file only grows; past this it is not read, and nothing more is recorded.
constexpr size_t kRecordFileBound = size_t{64} << 20;

// The whole file when it opens for reading and writing, as the insertion needs.
bool ReadForUpdate(const std::string& path, Bytes* content) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && content->size() <= kRecordFileBound)
        content->append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return n == 0 && content->size() <= kRecordFileBound;
}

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
    Bytes content;
    if (!ReadForUpdate(path, &content)) return false;
    if (content.find(name) != Bytes::npos) return false;
    return WriteFileAtomic(path, PlayRecordLines(name, address) + content);
}

void RecordPlay(const std::string& path, const Text& address, const Text& title) {
    for (const Text& name : PlayRecordNames(address, title))
        [[maybe_unused]] const bool added = InsertPlayRecord(path, name, address);
}

}  // namespace xl
