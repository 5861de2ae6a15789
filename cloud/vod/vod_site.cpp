/*
 * Registers the two on-demand routes, torrent sub-files and play history. Each handler parses its
 * numbers first and answers 400 if one doesn't fit, before any lookup. Sub-files come from the
 * library if it has the torrent, then from the swarm, and otherwise the answer is the unknown one;
 * history needs a session's account.
 */
#include "cloud/vod/vod_site.h"

#include <algorithm>
#include <charconv>

#include "cloud/accounts/session_cookie.h"
#include "cloud/library/info_hash.h"
#include "cloud/library/media_library.h"
#include "cloud/vod/history_listing.h"
#include "cloud/vod/subfile_listing.h"
#include "cloud/vod/swarm_listing.h"

namespace xl::cloud {
namespace {

constexpr const char* kJsonType = "application/json";

// The routes let through digits only, but of any length: 18446744073709551615 still fits, and one
// more overflows to nothing, which the handlers turn into a 400.
std::optional<std::uint64_t> Count(const std::string& digits) {
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

void VodSite::Mount(Router& router, const SiteContext& context) {
    // The handlers run long after Mount returns, so they capture plain pointers; the library,
    // swarm and accounts must outlive the router.
    const MediaLibrary* library = &context.library;
    Swarm* swarm = swarm_;
    router.Get(R"(/req_subBT/info_hash/([^/]*)/req_num/(\d+)/req_offset/(\d+))",
               [library, swarm](const Request& req, Response& res) {
                   const auto count = Count(req.matches[2]);
                   const auto offset = Count(req.matches[3]);
                   if (!count || !offset) {
                       res.status = 400;
                       res.SetContent("{\"ret\": 2, \"msg\": \"bad number\"}", kJsonType);
                       return;
                   }
                   // The pattern also matches an empty hash, which then goes through the same
                   // lookups.
                   const std::string hash = req.matches[1];
                   const LibraryItem* item = library->Find(hash);
                   // The library is asked with the hash as it was sent. Only a miss is normalized,
                   // and text that is no info hash gives nothing here, so it never reaches the
                   // swarm.
                   const auto normal = item ? std::nullopt : NormalizeInfoHash(hash);
                   // The response may still be open when this returns, to be completed later from
                   // the swarm's timers.
                   if (swarm && normal)
                       return AnswerSwarmListing(*swarm, *normal, *count, *offset, req.peer, res);
                   res.SetContent(
                       item ? SubfileListing(*item, *count, *offset) : UnknownTorrentListing(hash),
                       kJsonType);
               });
    AccountStore* accounts = context.accounts;
    router.Get(R"(/req_history_play_list/req_num/(\d+)/req_offset/(\d+))",
               [accounts](const Request& req, Response& res) {
                   const auto count = Count(req.matches[1]);
                   const auto offset = Count(req.matches[2]);
                   if (!count || !offset) {
                       res.status = 400;
                       res.SetContent("{\"ret\": 2, \"msg\": \"bad number\"}", kJsonType);
                       return;
                   }
                   const auto account = SessionAccount(req, accounts);
                   // Being logged out is told by ret 1 in the body; no error status is set here.
                   if (!account) return res.SetContent(NotLoggedInListing(), kJsonType);
                   // Offsets past every kept record find nothing; the bound keeps SQLite's
                   // integers in range.
                   const auto plays =
                       accounts->History(*account, std::min<std::uint64_t>(*count, kMaxHistoryPage),
                                         std::min<std::uint64_t>(*offset, 1'000'000'000));
                   res.SetContent(HistoryListing(plays), kJsonType);
               });
}

}  // namespace xl::cloud
