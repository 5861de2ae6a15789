/*
 * Turns media addresses into typed sources and typed sources back into addresses. ParseMediaSource
 * bounds the text, picks a reader by path, and passes what it reads to the same factory functions
 * that the header offers to callers. A parsed link is thus normalised exactly like a fresh one,
 * and Address() writes from those normalised fields. Key() digests Address(), so two spellings
 * that normalise alike share one key.
 */
#include "cloud/source/media_source.h"

#include "cloud/direct/direct_link.h"
#include "cloud/ed2k/ed2k_link.h"
#include "cloud/ftp/ftp_link.h"
#include "platform/md5.h"
#include "platform/percent.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

constexpr std::size_t kMaxAddress = 4096;
constexpr std::string_view kMediaPath = "/media/";
constexpr std::size_t kHashDigits = 40;
// Nine digits reach 999,999,999 at most, which fits an int, so the cast in TorrentFileAt cannot
// overflow.
constexpr std::size_t kMaxIndexDigits = 9;

// Blanks and control bytes never appear in an address the service writes: everything of an
// outside link travels escaped.
bool HasBlankOrControl(std::string_view address) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
    // count as a control byte.
    for (const char c : address)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return true;
    return false;
}

bool AllHex(std::string_view s) {
    for (const char c : s)
        if (HexDigitValue(c) < 0) return false;
    return true;
}

// "HASH/INDEX" after "/media/"; the index as the route reads it, 1 to 9 digits.
std::optional<MediaSource> TorrentFileAt(std::string_view rest) {
    // The shortest form is 40 hash digits, a slash and one index digit, 42 in all. The size is
    // tested first so that reading position 40 stays in range.
    if (rest.size() < kHashDigits + 2 || rest[kHashDigits] != '/') return std::nullopt;
    const std::string_view hash = rest.substr(0, kHashDigits);
    const std::string_view digits = rest.substr(kHashDigits + 1);
    if (!AllHex(hash) || digits.size() > kMaxIndexDigits) return std::nullopt;
    std::size_t used = 0;
    const long long index = LeadingDigits(digits, 999'999'999, &used);
    // Anything after the digits refuses the address: "12a" uses 2 of its 3 characters.
    if (used != digits.size()) return std::nullopt;
    return TorrentFileSource(hash, static_cast<int>(index));
}

// The "u" parameter of a query, decoded as the proxies' Request::Param decodes it, so the
// parser and the proxy agree on the link.
std::optional<std::string> LinkParameter(std::string_view query) {
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        const auto equals = pair.find('=');
        // The first "u" wins and a pair without "=" is skipped. Only the first "=" splits, so
        // later ones stay in the link.
        if (equals != std::string_view::npos && PercentDecode(pair.substr(0, equals), true) == "u")
            return PercentDecode(pair.substr(equals + 1), true);
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<MediaSource> LinkSource(SourceKind kind, std::optional<std::string> url) {
    if (!url) return std::nullopt;
    MediaSource source;
    source.kind = kind;
    source.link = std::move(*url);
    return source;
}

}  // namespace

// Checks neither argument: a hash of the wrong length or a negative index shows only as an empty
// Address(). Upper case lets operator== match hashes given in either case.
MediaSource TorrentFileSource(std::string_view hash, int index) {
    MediaSource source;
    source.kind = SourceKind::kTorrentFile;
    source.info_hash = ToUpperAscii(hash);
    source.index = index;
    return source;
}

std::optional<MediaSource> FtpSource(std::string_view link) {
    return LinkSource(SourceKind::kFtp, FtpFetchUrl(link, kMaxSourceLink));
}

std::optional<MediaSource> HttpSource(std::string_view link) {
    return LinkSource(SourceKind::kHttp, HttpFetchUrl(link, kMaxSourceLink));
}

std::optional<MediaSource> Ed2kSource(std::string_view link) {
    const auto check = ed2k::ParseEd2kLink(link);
    if (!check.link) return std::nullopt;
    MediaSource source;
    source.kind = SourceKind::kEd2k;
    source.link = check.link->Canonical();
    // Escaping can triple a link, so the bound is on the finished address. The prefix takes 14 of
    // the 4096 bytes: 1361 escaped characters need 4083 and no longer fit, and ParseMediaSource
    // would refuse that address.
    if (source.Address().size() > kMaxAddress) return std::nullopt;
    return source;
}

std::optional<MediaSource> ParseMediaSource(std::string_view address) {
    if (address.size() > kMaxAddress || HasBlankOrControl(address)) return std::nullopt;
    if (address.starts_with(kMediaPath)) return TorrentFileAt(address.substr(kMediaPath.size()));
    const auto question = address.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    const std::string_view path = address.substr(0, question);
    const bool ftp = path == kFtpMediaPath;
    const bool ed2k = path == kEd2kMediaPath;
    if (!ftp && !ed2k && path != kHttpMediaPath) return std::nullopt;
    const auto link = LinkParameter(address.substr(question + 1));
    if (!link) return std::nullopt;
    if (ed2k) return Ed2kSource(*link);
    return ftp ? FtpSource(*link) : HttpSource(*link);
}

std::string MediaSource::Address() const {
    switch (kind) {
        case SourceKind::kTorrentFile:
            // Empty means the source has no address, as with a default MediaSource;
            // SourceBook::Answer relies on this.
            if (info_hash.size() != kHashDigits || index < 0) return {};
            return std::string(kMediaPath) + ToUpperAscii(info_hash) + "/" + std::to_string(index);
        case SourceKind::kFtp:
            return FtpMediaAddress(link, kMaxSourceLink);
        case SourceKind::kHttp:
            return HttpMediaAddress(link, kMaxSourceLink);
        case SourceKind::kEd2k:
            return std::string(kEd2kMediaPath) + "?u=" + PercentEscape(link, IsUnreserved);
    }
    return {};
}

std::string MediaSource::Key() const {
    // The digest probe and subtitle files have always been named by, so files an earlier run
    // left on disk still match.
    return ToLowerAscii(Md5Hex(Address()));
}

}  // namespace xl::cloud
