#include "platform/file_journal.h"

#include <filesystem>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/bounded_read.h"

namespace xl {

std::optional<std::string> FileJournal::Write(const std::string& path, std::string_view bytes) {
    WholeFile old = ReadFile(path, max_before_bytes_);
    if (old.error && old.error != ReadError::kMissing) return "cannot read " + path;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec || !WriteFileAtomic(path, bytes)) return "cannot write " + path;
    done_.push_back({path, old.ok(), std::move(old.bytes)});
    return std::nullopt;
}

void FileJournal::Revert() {
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
        std::error_code ec;
        if (it->existed) {
            // Best effort: a file that cannot be put back is no worse than the failure that
            // called for it.
            (void)WriteFileAtomic(it->path, it->bytes);
        } else {
            std::filesystem::remove(it->path, ec);
        }
    }
    done_.clear();
}

}  // namespace xl
