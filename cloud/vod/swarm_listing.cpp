#include "cloud/vod/swarm_listing.h"

#include <algorithm>

#include "cloud/swarm/swarm.h"
#include "cloud/vod/subfile_listing.h"

namespace xl::cloud {
namespace {

class WaitingListing : public BodySource {
  public:
    WaitingListing(Swarm& swarm, std::string hash, std::uint64_t count, std::uint64_t offset)
        : swarm_(swarm),
          hash_(std::move(hash)),
          count_(count),
          offset_(offset),
          deadline_(Swarm::Clock::now() + swarm.Config().metadata_wait) {}

    Pull Read(std::string& out, std::size_t max, const Waker& wake) override {
        if (!ready_ && !Settle(wake)) return Pull::kWait;
        if (sent_ >= body_.size()) return Pull::kEnd;
        const std::size_t n = std::min(max, body_.size() - sent_);
        out.append(body_, sent_, n);
        sent_ += n;
        return Pull::kData;
    }

  private:
    // True once the answer is decided: the listing, or the file-less answer at the deadline.
    bool Settle(const Waker& wake) {
        auto listing = SwarmListingNow(swarm_, hash_, count_, offset_, kWaitingListingBytes);
        if (!listing && Swarm::Clock::now() < deadline_) {
            if (!timer_set_) swarm_.WakeAt(deadline_, wake);
            timer_set_ = true;
            swarm_.WakeOnChange(hash_, wake);
            return false;
        }
        body_ = listing ? std::move(*listing) : UnknownTorrentListing(hash_);
        body_.resize(kWaitingListingBytes, ' ');
        ready_ = true;
        return true;
    }

    Swarm& swarm_;
    std::string hash_;
    std::uint64_t count_;
    std::uint64_t offset_;
    Swarm::Clock::time_point deadline_;
    bool timer_set_ = false;
    bool ready_ = false;
    std::string body_;
    std::size_t sent_ = 0;
};

}  // namespace

std::optional<std::string> SwarmListingNow(Swarm& swarm, const std::string& hash,
                                           std::uint64_t count, std::uint64_t offset,
                                           std::size_t max_bytes) {
    auto page = swarm.Files(hash, std::min(count, kMaxListed), offset);
    if (!page) return std::nullopt;
    std::vector<ListedFile> files;
    for (auto& f : page->files) files.push_back({f.index, std::move(f.name), f.size});
    std::string listing = SubfileListingOf(hash, files, page->total);
    // Files that do not fit are left for later pages; the total still counts them.
    while (listing.size() > max_bytes && !files.empty()) {
        files.resize(files.size() / 2);
        listing = SubfileListingOf(hash, files, page->total);
    }
    return listing;
}

void AnswerSwarmListing(Swarm& swarm, const std::string& hash, std::uint64_t count,
                        std::uint64_t offset, Response& response) {
    swarm.Add(hash);
    response.SetContent({}, "application/json");
    if (auto now = SwarmListingNow(swarm, hash, count, offset, SIZE_MAX)) {
        response.body = std::move(*now);
        return;
    }
    response.stream = std::make_shared<WaitingListing>(swarm, hash, count, offset);
    response.stream_length = kWaitingListingBytes;
}

}  // namespace xl::cloud
