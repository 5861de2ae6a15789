#include "platform/link_target.h"

#include <system_error>

namespace xl {
namespace {

// As many hops as Linux follows before it gives ELOOP.
constexpr int kMaxLinkHops = 40;

}  // namespace

std::optional<std::string> FinalLinkTarget(std::filesystem::path path) {
    namespace fs = std::filesystem;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(path, ec)) return path.string();
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) return std::nullopt;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return std::nullopt;
}

}  // namespace xl
