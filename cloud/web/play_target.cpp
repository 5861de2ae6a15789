/*
 * Turns the payload of a play address into a PlayTarget that says what to play and under which
 * name, or why it cannot be played. UrlParameter cuts the raw value out of the request,
 * DecodePayload makes a link of it, and ResolvePlayLink unwraps thunder links, picks a resolver by
 * scheme and finally adds the subtitles and episodes beside a torrent's file. Each resolver takes
 * the target by value, fills it and returns it; a refusal goes through Unplayable, which leaves
 * the media address empty. Resolving is not a pure lookup: it can start a torrent in the swarm or
 * a download in the ed2k network, counted against the client.
 */
#include "cloud/web/play_target.h"

#include <chrono>

#include <cctype>
#include <charconv>
#include <vector>

#include "cloud/bt_site/torrent_shelf.h"
#include "cloud/ed2k/ed2k_link.h"
#include "cloud/ed2k/ed2k_network.h"
#include "cloud/library/info_hash.h"
#include "cloud/library/media_library.h"
#include "cloud/pages/html.h"
#include "cloud/source/media_source.h"
#include "cloud/swarm/swarm.h"
#include "cloud/web/subtitle_files.h"
#include "links/codecs.h"
#include "platform/codepage.h"
#include "platform/percent.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

constexpr std::string_view kNoEd2k =
    "本云端没有接入电驴（ed2k）网络，无法播放电驴链接；请换用 HTTP、FTP 或 BT 链接。";

// Accepts the standard and the URL-safe alphabet, with at most two "=" and nothing else after the
// first of them: "QQ==" passes, "Q=E" does not. The length is not checked, and empty text passes,
// so a caller that needs content must test for that itself.
bool IsBase64Text(std::string_view s) {
    const auto pad = s.find('=');
    if (pad != std::string_view::npos &&
        (s.size() - pad > 2 || s.find_first_not_of('=', pad) != std::string_view::npos))
        return false;
    for (const char c : s.substr(0, pad))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '-' &&
            c != '_')
            return false;
    return true;
}

// Links arrive with blanks and line breaks around them.
std::string TrimLink(std::string_view s) {
    return std::string(Trim(s, " \t\r\n"));
}

// Percent-decoded text when it is readable UTF-8 without control characters; else as given.
std::string Readable(std::string_view text) {
    // The order matters: percent escapes are undone first, since only the resulting bytes show
    // whether the text is UTF-8 or needs converting from the ANSI code page.
    std::string decoded = UrlDecode(text);
    if (!IsValidUtf8(decoded)) decoded = codepage::AnsiToUtf8(decoded);
    // One control character, such as the line break in "a%0Ab", makes the whole text come back
    // still escaped, so a name cannot break over lines.
    for (const char c : decoded)
        if (static_cast<unsigned char>(c) < 0x20) return std::string(text);
    return decoded;
}

// The last path segment of an address with a scheme, without query or fragment.
std::string LastSegment(std::string_view url) {
    const auto scheme_end = url.find("://");
    std::string_view rest = scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto slash = rest.find('/');
    // Without a slash there is just a host, which is not offered as a file name.
    if (slash == std::string_view::npos) return {};
    return Readable(rest.substr(rest.rfind('/') + 1));
}

std::string NameOr(std::string name, std::string_view fallback) {
    return name.empty() ? std::string(fallback) : name;
}

std::string FileNameOf(const LibraryFile& file) {
    // For a name without a folder rfind returns npos, and npos + 1 wraps to 0, so the whole name
    // is kept.
    return file.name.substr(file.name.rfind('/') + 1);
}

// The service's own address of a link, empty when its proxy would refuse it.
std::string AddressOf(const std::optional<MediaSource>& source) {
    return source ? source->Address() : std::string();
}

// Makes a target unplayable by clearing media_src, which PlayPage and RecordOf test. The kind,
// name and link filled in so far are kept, so the page can still describe what was asked for.
PlayTarget Unplayable(PlayTarget t, std::string reason) {
    t.media_src.clear();
    t.reason = std::move(reason);
    return t;
}

// Fills the target for a file the library holds. Probing and playing use the same address here,
// unlike a direct HTTP link.
PlayTarget PlayFile(PlayTarget t, const LibraryItem& item, const LibraryFile& file) {
    t.name = FileNameOf(file);
    t.media_src = TorrentFileSource(item.info_hash, file.index).Address();
    t.probe_src = t.media_src;
    return t;
}

std::string NotInLibrary(std::string_view hash) {
    return "本云端的片库中没有这个种子（info hash " + std::string(hash) + "），无法播放。";
}

// The files a played swarm torrent lists at most; a page of a huge torrent stays small.
constexpr std::uint64_t kMaxSwarmFilesShown = 1000;

// A torrent the library lacks plays from its swarm: the page waits for the metadata and the
// first pieces, showing how far the download is.
PlayTarget PlaySwarm(PlayTarget t, Swarm& swarm, const std::string& hash, int index) {
    // An index of -1 asks for the torrent's first file. The caller must have started the hash
    // through StartFor. Until the metadata arrives Files returns nothing: the target is then
    // playable with an empty file list, and the page's script waits for the rest.
    t.swarm_hash = hash;
    t.swarm_index = index;
    if (const auto page = swarm.Files(hash, kMaxSwarmFilesShown, 0)) {
        // The sign is tested before the cast, since -1 as an unsigned number would exceed every
        // total. With 3 files, index 2 plays and index 3 is refused. While the metadata is unknown
        // the index cannot be checked and is passed on as it is.
        if (index >= 0 && static_cast<std::uint64_t>(index) >= page->total)
            return Unplayable(std::move(t), "这个种子中没有序号为 " + std::to_string(index) +
                                                " 的文件，无法播放。");
        for (const auto& file : page->files)
            t.files.push_back({file.name, "bt://" + hash + "/" + std::to_string(file.index)});
        if (index < 0) index = 0;
        if (const auto file = swarm.File(hash, index))
            t.name = file->name.substr(file->name.rfind('/') + 1);
        // Now that the files are known, -1 has become 0. Without metadata the field keeps -1,
        // which tells the page's script to take the first file from the swarm's status.
        t.swarm_index = index;
    }
    // The address must not be empty even before the metadata is known, or PlayPage would show a
    // refusal. File 0 stands in for an unnamed file; the script later starts the player with the
    // real index.
    t.media_src = TorrentFileSource(hash, std::max(index, 0)).Address();
    t.probe_src = t.media_src;
    return t;
}

// Starts hash in the swarm for a play asked by client; false when the client has started too
// many new torrents lately (none counted for an empty client: the service's own pages).
bool StartFor(Swarm& swarm, const std::string& hash, std::string_view client,
              std::string magnet = {}) {
    // Admission comes before Start, so a refused client causes no new torrent to be started.
    if (!client.empty() && !swarm.AdmitNew(hash, std::string(client))) return false;
    swarm.Start(hash, std::move(magnet));
    return true;
}

PlayTarget TooManyNew(PlayTarget t, Swarm& swarm, std::string_view client) {
    // The wait is rounded up, so 1.2 s is shown as 2 s and a viewer who obeys does not come back
    // too early. The minimum of 1 covers a wait that has run out since the refusal.
    const auto wait = std::chrono::ceil<std::chrono::seconds>(swarm.AdmitWait(std::string(client)));
    return Unplayable(std::move(t), "短时间内打开了太多新的种子，请 " +
                                        std::to_string(std::max<std::int64_t>(wait.count(), 1)) +
                                        " 秒后再试。");
}

PlayTarget ResolveBtFile(PlayTarget t, std::string_view address, const MediaLibrary& library,
                         Swarm* swarm, std::string_view client) {
    t.kind = PayloadKind::kBtFile;
    t.kind_text = "BT 种子中的一个文件";
    t.name = std::string(address);
    const std::string_view rest = address.substr(5);
    const auto slash = rest.find('/');
    const auto hash = NormalizeInfoHash(rest.substr(0, slash));
    const std::string_view digits = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
    int index = -1;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // The whole index must be a number. A link without a slash leaves digits empty and from_chars
    // fails; "12x" stops before the end; "-1" parses but is negative, and must not pass because
    // PlaySwarm reads it as no file named; a number too large for int sets an error.
    if (!hash || ec != std::errc() || ptr != digits.data() + digits.size() || index < 0)
        return Unplayable(std::move(t),
                          "这个 BT 链接的格式不对，应为 bt://info hash/文件序号，无法播放。");
    const LibraryItem* item = library.Find(*hash);
    if (!item && swarm) {
        if (!StartFor(*swarm, *hash, client)) return TooManyNew(std::move(t), *swarm, client);
        return PlaySwarm(std::move(t), *swarm, *hash, index);
    }
    if (!item) return Unplayable(std::move(t), NotInLibrary(*hash));
    const LibraryFile* file = item->File(index);
    if (!file)
        return Unplayable(std::move(t),
                          "这个种子中没有序号为 " + std::to_string(index) + " 的文件，无法播放。");
    return PlayFile(std::move(t), *item, *file);
}

// The "urn:btih:" value and the display name of a magnet link.
void MagnetParams(std::string_view query, std::string& btih, std::string& display) {
    // Walks the parameters between "&" signs, matching their names in any case. The first
    // non-empty value of each wins, so later xt or dn parameters are ignored. The hash is returned
    // unchecked, for the caller to normalize.
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view param = query.substr(0, amp);
        query = amp == std::string_view::npos ? "" : query.substr(amp + 1);
        if (StartsWithNoCase(param, "xt=urn:btih:") && btih.empty()) btih = param.substr(12);
        if (StartsWithNoCase(param, "dn=") && display.empty()) display = Readable(param.substr(3));
    }
}

PlayTarget ResolveMagnet(PlayTarget t, std::string_view address, const MediaLibrary& library,
                         Swarm* swarm, std::string_view client) {
    t.kind = PayloadKind::kMagnet;
    t.kind_text = "磁力链接";
    std::string btih, display;
    MagnetParams(address.substr(8), btih, display);
    t.name = NameOr(display, address);
    auto hash = NormalizeInfoHash(btih);
    // A longer value gets a second try with its first 40 characters, the length of a hexadecimal
    // info hash, so text stuck to the end of a good hash does not spoil the link.
    if (!hash && btih.size() > 40) hash = NormalizeInfoHash(std::string_view(btih).substr(0, 40));
    if (!hash) return Unplayable(std::move(t), "这个磁力链接中没有可用的 info hash，无法播放。");
    const LibraryItem* item = library.Find(*hash);
    if (!item && swarm) {
        // The magnet's own trackers and peers (tr=, x.pe=) join the configured ones.
        if (!StartFor(*swarm, *hash, client, std::string(address)))
            return TooManyNew(std::move(t), *swarm, client);
        // A magnet names a torrent and not a file, hence -1 for the index.
        return PlaySwarm(std::move(t), *swarm, *hash, -1);
    }
    if (!item) return Unplayable(std::move(t), NotInLibrary(*hash));
    return PlayFile(std::move(t), *item, item->files.front());
}

PlayTarget ResolveDirect(PlayTarget t, std::string_view address) {
    t.kind = PayloadKind::kHttp;
    t.kind_text = StartsWithNoCase(address, "https://") ? "HTTPS 直链" : "HTTP 直链";
    t.name = NameOr(LastSegment(address), address);
    // The browser plays the link from its own host, so media_src is the address itself, escaped.
    // Probing goes through the service's address instead, which is empty when its proxy would
    // refuse the link; the video may still play then.
    t.media_src = UrlForRequest(address);
    t.probe_src = AddressOf(HttpSource(address));
    return t;
}

// A torrent of the BT sub-site: its first file plays, the others are listed. Torrents are read
// from the sub-site's own shelf, never fetched, so the answer waits for nobody.
PlayTarget ResolveTorrent(PlayTarget t, std::string_view address, const MediaLibrary& library,
                          const TorrentShelf& torrents) {
    t.kind = PayloadKind::kTorrent;
    t.kind_text = "BT 种子文件的地址";
    t.name = NameOr(LastSegment(address), address);
    const std::string* bytes = torrents.AtAddress(address);
    // A torrent that is not on the shelf and one whose hash cannot be read end in the same
    // refusal. The swarm is not tried for either, nor for a hash missing from the library.
    const auto hash = bytes ? TorrentInfoHash(*bytes) : std::nullopt;
    if (!hash)
        return Unplayable(std::move(t),
                          "本云端只能播放本站 BT 下载站上片库的种子，这个种子无法播放。");
    const LibraryItem* item = library.Find(*hash);
    if (!item) return Unplayable(std::move(t), NotInLibrary(*hash));
    for (const auto& file : item->files)
        t.files.push_back(
            {file.name, "bt://" + item->info_hash + "/" + std::to_string(file.index)});
    return PlayFile(std::move(t), *item, item->files.front());
}

// ed2k://|file|NAME|SIZE|HASH|/: checked, started in aMule, and played while it downloads;
// the page shows the download's progress.
PlayTarget ResolveEd2k(PlayTarget t, std::string_view address, ed2k::Ed2kNetwork* network,
                       std::string_view client) {
    t.kind = PayloadKind::kEd2k;
    t.kind_text = "电驴（ed2k）链接";
    const auto check = ed2k::ParseEd2kLink(address);
    if (!check.link) {
        t.name = std::string(address);
        return Unplayable(std::move(t), check.why);
    }
    // The name is set before the remaining checks, so a refusal page shows the file's name instead
    // of the whole link.
    t.name = check.link->name;
    if (!network) return Unplayable(std::move(t), std::string(kNoEd2k));
    // Sources the link carries are filtered by the network's setting before Want sees them, so the
    // download starts with the filtered link.
    const ed2k::Ed2kLink link =
        ed2k::WithAllowedSources(*check.link, network->Config().allow_private_targets);
    // Want returns an empty text on success and otherwise the reason, which is shown as it is. The
    // media address is set just after success, so a refused download gets no player.
    if (const std::string why = network->Want(link, std::string(client)); !why.empty())
        return Unplayable(std::move(t), why);
    t.media_src = AddressOf(Ed2kSource(link.Canonical()));
    t.probe_src = t.media_src;
    // This hash makes the play page add the progress line, the bar and the script that polls them.
    t.ed2k_hash = link.hash;
    return t;
}

bool IsTorrentAddress(std::string_view address) {
    // The query and fragment are cut off first, so "a.torrent?k=1" counts as a torrent. The length
    // test must come before substr, because size() - 8 would wrap for a shorter path and substr
    // would throw.
    const std::string_view path = address.substr(0, address.find_first_of("?#"));
    return path.size() >= 8 && EqualsNoCase(path.substr(path.size() - 8), ".torrent");
}

PlayTarget ResolvePlain(PlayTarget t, std::string_view address, const MediaLibrary& library,
                        const TorrentShelf* torrents, Swarm* swarm, std::string_view client,
                        ed2k::Ed2kNetwork* ed2k) {
    const bool http = StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://");
    // This test must come before the direct link, or a torrent file's address would be handed to
    // the video element as media. Without a shelf such an address is treated as a direct link.
    if (http && torrents && IsTorrentAddress(address))
        return ResolveTorrent(std::move(t), address, library, *torrents);
    if (http) return ResolveDirect(std::move(t), address);
    if (StartsWithNoCase(address, "bt://"))
        return ResolveBtFile(std::move(t), address, library, swarm, client);
    if (StartsWithNoCase(address, "magnet:?"))
        return ResolveMagnet(std::move(t), address, library, swarm, client);
    if (StartsWithNoCase(address, "ftp://") || StartsWithNoCase(address, "ftps://")) {
        t.kind = PayloadKind::kFtp;
        t.kind_text = StartsWithNoCase(address, "ftps://") ? "FTPS 下载链接" : "FTP 下载链接";
        t.name = NameOr(LastSegment(address), address);
        // The service fetches it and serves it with Range, as the video asks.
        t.media_src = AddressOf(FtpSource(address));
        t.probe_src = t.media_src;
        // An empty address means FtpSource did not accept the link; the test adds a reason, which
        // the page would otherwise lack.
        if (t.media_src.empty())
            return Unplayable(std::move(t), "这个 FTP 链接不完整或过长，无法播放。");
        return t;
    }
    if (StartsWithNoCase(address, "ed2k://"))
        return ResolveEd2k(std::move(t), address, ed2k, client);
    t.kind = PayloadKind::kUnknown;
    t.kind_text = "无法识别的链接";
    t.name = std::string(address);
    return Unplayable(std::move(t), "本云端不认识这种链接，无法播放。");
}

// thunder:// + Base64("AA" + address + "ZZ"); the address inside is often GBK.
std::optional<std::string> ThunderAddress(std::string_view link) {
    std::string_view body = link.substr(10);
    while (!body.empty() && body.back() == '/') body.remove_suffix(1);
    if (body.empty() || !IsBase64Text(body)) return std::nullopt;
    const Bytes inner = Base64Decode(body);
    if (inner.size() < 4 || !inner.starts_with("AA") || !inner.ends_with("ZZ") ||
        inner.find('\0') != std::string::npos)
        return std::nullopt;
    const std::string address = inner.substr(2, inner.size() - 4);
    return TrimLink(IsValidUtf8(address) ? address : codepage::AnsiToUtf8(address));
}

}  // namespace

std::optional<std::string> UrlParameter(std::string_view target) {
    const auto query = target.find('?');
    if (query == std::string_view::npos) return std::nullopt;
    // Looks for a parameter named exactly "url". In "/play.html?myurl=a&url=Yg==" the first match
    // follows a "y" and is skipped, the second gives "Yg==". The search begins at the "?", so a
    // match has a character before it to look at.
    for (auto pos = target.find("url=", query); pos != std::string_view::npos;
         pos = target.find("url=", pos + 1)) {
        const char before = target[pos - 1];
        if (before != '?' && before != '&') continue;
        const std::string_view value = target.substr(pos + 4);
        // The value is returned undecoded, for DecodePayload. An empty value is returned as empty
        // text, which differs from no value and leads to the empty-link answer.
        return std::string(value.substr(0, value.find_first_of("&#")));
    }
    return std::nullopt;
}

std::optional<std::string> DecodePayload(std::string_view payload) {
    // Base64 never holds "%": a client that escaped "+", "/" or "=" is undone first.
    const std::string text =
        payload.find('%') == std::string_view::npos ? std::string(payload) : UrlDecode(payload);
    // Nothing is returned for text that is not Base64 or decodes to a NUL byte. Empty text passes
    // and becomes an empty link, which Resolve answers with its own message.
    if (!IsBase64Text(text)) return std::nullopt;
    const Bytes bytes = Base64Decode(text);
    if (bytes.find('\0') != std::string::npos) return std::nullopt;
    // The link inside may itself be percent-escaped, and its character set can be judged only
    // after that is undone. UrlForRequest escapes it again where it is used as an address.
    std::string link = UrlDecode(bytes);
    if (!IsValidUtf8(link)) link = codepage::AnsiToUtf8(link);
    return TrimLink(link);
}

namespace {

// A file of a torrent or library folder gets the subtitle files and the videos beside it.
PlayTarget WithFilesBeside(PlayTarget t, const MediaLibrary& library, Swarm* swarm) {
    // Looks at the finished media address and not at the kind of link, so bt, magnet, torrent and
    // thunder links that end at a torrent's file are treated alike. It must therefore run after
    // the resolver.
    const auto source = ParseMediaSource(t.media_src);
    if (!source || source->kind != SourceKind::kTorrentFile) return t;
    t.subtitles = SubtitleFilesBeside(library, swarm, source->info_hash, source->index);
    t.episodes = EpisodesBeside(library, swarm, source->info_hash, source->index);
    return t;
}

PlayTarget Resolve(std::string_view link, const MediaLibrary& library, const TorrentShelf* torrents,
                   Swarm* swarm, std::string_view client, ed2k::Ed2kNetwork* ed2k) {
    PlayTarget t;
    t.link = std::string(link);
    if (link.empty()) {
        t.kind = PayloadKind::kEmpty;
        t.kind_text = "空链接";
        t.name = "空链接";
        return Unplayable(std::move(t), "没有收到要播放的链接，无法播放。");
    }
    if (!StartsWithNoCase(link, "thunder://"))
        return ResolvePlain(std::move(t), link, library, torrents, swarm, client, ed2k);
    const auto inner = ThunderAddress(link);
    if (!inner) {
        t.kind_text = "迅雷专用链接";
        t.name = t.link;
        return Unplayable(std::move(t), "这个迅雷链接解不开，无法播放。");
    }
    t.inner = *inner;
    // The inner address goes to ResolvePlain and not back to Resolve, so a thunder link inside
    // another is not unwrapped and ends as an unknown link. t.link keeps the outer link as it was
    // received.
    t = ResolvePlain(std::move(t), *inner, library, torrents, swarm, client, ed2k);
    // The prefix is added after resolving because the resolver overwrites kind_text with the inner
    // link's type.
    t.kind_text = "迅雷专用链接，内含" + t.kind_text;
    return t;
}

}  // namespace

PlayTarget ResolvePlayLink(std::string_view link, const MediaLibrary& library,
                           const TorrentShelf* torrents, Swarm* swarm, std::string_view client,
                           ed2k::Ed2kNetwork* ed2k) {
    return WithFilesBeside(Resolve(link, library, torrents, swarm, client, ed2k), library, swarm);
}

std::string UrlForRequest(std::string_view url) {
    // Links arrive here already percent-decoded, so they may hold blanks or non-ASCII text;
    // StaysInUrl decides which characters remain unescaped.
    return PercentEscape(url, StaysInUrl);
}

}  // namespace xl::cloud
