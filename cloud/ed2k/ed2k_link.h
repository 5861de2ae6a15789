// An ed2k file link as a stranger hands it to the service, checked before aMule sees it:
// "ed2k://|file|NAME|SIZE|HASH|/", optionally with its AICH or part hashes inside and a
// "|sources,IP:PORT,...|/" list after. The rest of what other clients append is ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xl::cloud::ed2k {

// The largest file the service accepts: far above any film, far below what a hostile link
// could claim to fill the cache with sparse promises.
inline constexpr std::uint64_t kMaxFileSize = std::uint64_t{256} << 30;
// More sources than any real link names; a link with thousands is an attempt to make aMule
// (and the service) dial the network on a stranger's behalf.
inline constexpr std::size_t kMaxLinkSources = 64;
// Longer names do not fit a file name on Linux.
inline constexpr std::size_t kMaxNameBytes = 255;

struct Ed2kSourceAddress {
    std::string ip;  // dotted IPv4
    int port = 0;
    bool operator==(const Ed2kSourceAddress&) const = default;
};

struct Ed2kLink {
    std::string name;  // UTF-8, unescaped; a plain file name
    std::uint64_t size = 0;
    std::string hash;  // 32 lower-case hex digits
    std::vector<Ed2kSourceAddress> sources;

    // The link as the service hands it to aMule and keeps it in its media addresses: the
    // name escaped, the hash in lower case, only the sources kept.
    std::string Canonical() const;
    bool operator==(const Ed2kLink&) const = default;
};

struct Ed2kLinkCheck {
    std::optional<Ed2kLink> link;
    std::string why;  // for the page, when link is empty
};

// Nothing, with the reason in words, for anything but a well-formed file link.
[[nodiscard]] Ed2kLinkCheck ParseEd2kLink(std::string_view text);

// The link without the sources the service may not dial: loopback and private addresses
// unless the operator allows them.
Ed2kLink WithAllowedSources(Ed2kLink link, bool allow_private_targets);

}  // namespace xl::cloud::ed2k
