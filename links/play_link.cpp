#include "links/play_link.h"

#include "links/bt_resolver.h"
#include "links/codecs.h"
#include "links/file_replace.h"
#include "links/link_classifier.h"
#include "links/link_texts.h"
#include "links/pin_rule.h"
#include "links/play_address.h"
#include "net/http_request.h"
#include "platform/codepage.h"
#include "platform/torrent_reader.h"

namespace xl {
namespace {

constexpr std::string_view kTorrentName = "/1.torrent";

// A CR or LF left in the address could end the request line early and start a header of its
// own: such an address is not requested and gives nothing, like any failed download.
bool IsRequestable(const Text& address) {
    for (const char c : address) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

void PlayTorrentUrl(LinkState& state, MainControls& controls, const PlayEnv& env,
                    const Text& address) {
    HttpArgs args;
    args.max_body = kMaxTorrentBytes;  // the reader takes nothing larger
    Bytes torrent;
    if (IsRequestable(address)) {
        const WaitingScope waiting(controls);
        torrent = HttpRequestBytes(address, args);
    }
    // Written even when empty. The result is not looked at: when the write fails no older
    // 1.torrent is left behind, so the resolver finds nothing readable and reports it.
    (void)ReplaceFileContent(env.program_dir + std::string(kTorrentName), torrent);
    state.CurrentBtSource.Set(codepage::Utf8ToAnsi(env.program_dir) + Text(kTorrentName));
    ResolveBt(state, controls, env.vod_service_base);
    // The file's name says little here: the address is what the user gave.
    if (torrent.empty()) controls.ShowTorrentProblem(TorrentDownloadFailedDetail(address));
}

void PlayHash(LinkState& state, MainControls& controls, const PlayEnv& env, const Text& hash) {
    state.CurrentBtSource.Set(hash);
    ResolveBt(state, controls, env.vod_service_base);
}

}  // namespace

void PlayLink(LinkState& state, MainControls& controls, const PlayEnv& env) {
    const ClassifiedLink link = ClassifyLink(controls.LinkText());
    switch (link.kind) {
        case LinkKind::TorrentUrl:
            PlayTorrentUrl(state, controls, env, link.text);
            break;
        case LinkKind::Magnet:
        case LinkKind::InfoHash:
            PlayHash(state, controls, env, link.hash);
            break;
        case LinkKind::Plain:
            controls.Navigate(MakePlayAddress(state.ServerList.Get(), UrlEncode(link.text)));
            break;
    }
    LowerIfUnpinned(controls);
}

void OnFileDropped(LinkState& state, MainControls& controls, const Text& path,
                   const Text& vod_service_base) {
    state.CurrentBtSource.Set(path);
    ResolveBt(state, controls, vod_service_base);
}

void OnHandOff(LinkState& state, MainControls& controls, const Text& text,
               const Text& vod_service_base) {
    RaiseIfUnpinned(controls);
    state.CurrentBtSource.Set(text);
    ResolveBt(state, controls, vod_service_base);
}

}  // namespace xl
