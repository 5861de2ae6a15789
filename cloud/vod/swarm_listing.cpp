/*
 * Answers a sub-file listing from the swarm, at once if it can and later if it must.
 * AnswerSwarmListing admits the client, starts the torrent and tries SwarmListingNow; when that
 * has nothing, a PendingListing repeats the try on the swarm's timers until the metadata or the
 * deadline comes. The waiting request shares a LaterAnswer with it, through which the result is
 * given.
 */
#include "cloud/vod/swarm_listing.h"

#include <algorithm>
#include <memory>

#include "cloud/swarm/swarm.h"
#include "cloud/vod/subfile_listing.h"

namespace xl::cloud {
namespace {

// How often a waiting listing looks again; the swarm's alert loop runs its timers about as
// often.
constexpr auto kRecheck = std::chrono::milliseconds(200);

// Decides a waiting listing on the swarm's timers: the listing once the metadata is known,
// the file-less answer at the deadline. Timers run on the swarm's alert thread, never inside
// the call that sets them.
class PendingListing : public std::enable_shared_from_this<PendingListing> {
  public:
    // The deadline is fixed here once, so repeated checks don't push it back.
    PendingListing(Swarm& swarm, std::string hash, std::uint64_t count, std::uint64_t offset,
                   std::shared_ptr<LaterAnswer> later)
        : swarm_(swarm),
          hash_(std::move(hash)),
          count_(count),
          offset_(offset),
          deadline_(Swarm::Clock::now() + swarm.Config().metadata_wait),
          later_(std::move(later)) {}

    // Each round either sets one more timer or gives the answer, never both, so the answer is
    // given once. The timer's copy of the shared pointer keeps the object alive between rounds,
    // which is why it must be created by make_shared.
    void Check() {
        swarm_.Touch(hash_);
        auto listing = SwarmListingNow(swarm_, hash_, count_, offset_);
        const auto now = Swarm::Clock::now();
        if (!listing && now < deadline_) {
            // The last wait is cut to the deadline: with 50 ms left it wakes after 50 ms, not 200,
            // looks once more and then answers either way.
            swarm_.WakeAt(std::min(now + kRecheck, deadline_),
                          [self = shared_from_this()] { self->Check(); });
            return;
        }
        Response answer;
        answer.SetContent(listing ? std::move(*listing) : UnknownTorrentListing(hash_),
                          "application/json");
        later_->Give(std::move(answer));
    }

  private:
    Swarm& swarm_;
    std::string hash_;
    std::uint64_t count_;
    std::uint64_t offset_;
    Swarm::Clock::time_point deadline_;
    std::shared_ptr<LaterAnswer> later_;
};

}  // namespace

std::optional<std::string> SwarmListingNow(Swarm& swarm, const std::string& hash,
                                           std::uint64_t count, std::uint64_t offset) {
    auto page = swarm.Files(hash, std::min(count, kMaxListed), offset);
    // No page means the metadata is unknown; a page without files is a real answer and is listed
    // as such.
    if (!page) return std::nullopt;
    std::vector<ListedFile> files;
    for (auto& f : page->files) files.push_back({f.index, std::move(f.name), f.size});
    return SubfileListingOf(hash, files, page->total);
}

void AnswerSwarmListing(Swarm& swarm, const std::string& hash, std::uint64_t count,
                        std::uint64_t offset, const std::string& client, Response& response) {
    // Admission comes before Start, so a refused client sets no new torrent going.
    if (!swarm.AdmitNew(hash, client)) {
        // Rounded up so the client doesn't return too early: 1.2 s becomes 2. A wait that has just
        // run out still says 1.
        const auto wait = std::chrono::ceil<std::chrono::seconds>(swarm.AdmitWait(client));
        const auto seconds = std::max<std::int64_t>(wait.count(), 1);
        response.status = 429;
        response.SetHeader("Retry-After", std::to_string(seconds));
        response.SetContent(BusyTorrentListing(hash, seconds), "application/json");
        return;
    }
    swarm.Start(hash);
    if (auto now = SwarmListingNow(swarm, hash, count, offset)) {
        response.SetContent(std::move(*now), "application/json");
        return;
    }
    auto later = std::make_shared<LaterAnswer>();
    // Attached before Check, which first runs right here and may already give the answer.
    response.later = later;
    std::make_shared<PendingListing>(swarm, hash, count, offset, std::move(later))->Check();
}

}  // namespace xl::cloud
