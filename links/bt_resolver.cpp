#include "links/bt_resolver.h"

#include <utility>

#include "links/bt_selector.h"
#include "links/codecs.h"
#include "links/link_text.h"
#include "links/link_texts.h"
#include "links/pin_rule.h"
#include "links/play_address.h"
#include "net/http_request.h"
#include "platform/codepage.h"
#include "platform/torrent_reader.h"

namespace xl {
namespace {

constexpr std::string_view kMagnetPrefix = "magnet:?xt=urn:btih:";

// Requests the listing for hash and opens the first file's play page, or the magnet play page
// of the whole torrent when the listing names no first file. Returns the listing, which the
// selector is filled from and state.BtListing then keeps.
Text OpenFirstFile(LinkState& state, MainControls& controls, const Text& base, const Text& hash) {
    Text listing;
    if (IsSendableHash(hash)) {
        HttpArgs args;
        args.max_body = kListingMaxBody;
        const WaitingScope waiting(controls);
        listing = HttpRequest(ListingAddress(base, hash), args);
    }
    const Text first = FirstIndex(listing);
    const Text payload = first.empty() ? Text(kMagnetPrefix) + hash : "bt://" + hash + "/" + first;
    controls.Navigate(MakePlayAddress(state.ServerList.Get(), payload));
    return listing;
}

void ResolveTorrentFile(LinkState& state, MainControls& controls, const Text& base,
                        const Text& path) {
    // Texts are CP936; the file system takes UTF-8 names.
    state.CurrentTorrent.Set(TorrentFile::Open(codepage::AnsiToUtf8(path)));
    const TorrentFile torrent = state.CurrentTorrent.Get();
    const Text hash = UpperAscii(torrent.InfoHash());
    if (hash.empty()) {
        controls.SetLinkText(BtParseFailedMessage());
        controls.ShowTorrentProblem(TorrentProblemDetail(path, torrent.Problem()));
        return;
    }
    Text listing = OpenFirstFile(state, controls, base, hash);
    controls.SetLinkText(Text(kMagnetPrefix) + hash);
    // From here on the selector builds its links from the hash, not the file.
    state.CurrentBtSource.Set(hash);
    FillBtSelectorFrom(state, controls, std::move(listing));
}

}  // namespace

Text ListingAddress(const Text& vod_service_base, const Text& hash) {
    return vod_service_base + "/req_subBT/info_hash/" + hash + "/req_num/1000/req_offset/0";
}

bool IsSendableHash(const Text& hash) {
    for (const char c : hash) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

Text FirstIndex(const Text& listing) {
    return TextBetween(listing, R"(subfile_list": [{"index": )", R"(, "url_hash)");
}

void ResolveBt(LinkState& state, MainControls& controls, const Text& vod_service_base) {
    const Text source = state.CurrentBtSource.Get();
    if (ContainsNoCase(source, ".torrent")) {
        ResolveTorrentFile(state, controls, vod_service_base, source);
    } else {
        // A dropped or handed-over hash arrives as it was given: no upper-casing here.
        FillBtSelectorFrom(state, controls,
                           OpenFirstFile(state, controls, vod_service_base, source));
    }
    LowerIfUnpinned(controls);
}

}  // namespace xl
