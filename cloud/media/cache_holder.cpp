#include "cloud/media/cache_holder.h"

#include <algorithm>

namespace xl::cloud {
namespace {

bool PacedOut(const HoldView& j) {
    if (j.waited) return false;
    return j.held ? j.lead > kResumeLead : j.lead >= kHoldLead;
}

}  // namespace

HoldPlan PlanHolds(const CacheUse& use, std::vector<HoldView> jobs) {
    std::stable_sort(jobs.begin(), jobs.end(), [](const HoldView& a, const HoldView& b) {
        if (a.waited != b.waited) return a.waited;
        return a.lead < b.lead;
    });
    HoldPlan plan;
    // What held conversions wrote of their segment stays on disk while they wait.
    std::uint64_t used = use.cached;
    for (const HoldView& j : jobs) used += j.in_progress;
    std::uint64_t cold = use.cold;
    std::uint64_t warm = use.cached - std::min(use.cached, use.cold);
    bool first_waited = true;
    for (const HoldView& j : jobs) {
        const std::uint64_t more = std::max(j.in_progress, j.reserve) - j.in_progress;
        const bool must = j.waited && first_waited;
        if (j.waited) first_waited = false;
        if (PacedOut(j)) {
            plan.hold.push_back(j.id);
            continue;
        }
        // One made ahead of time also leaves room for the segment after: what ffmpeg writes
        // between two looks of a loaded machine must not push a viewer's next one out.
        const std::uint64_t room = j.waited ? more : more + j.reserve;
        std::uint64_t over = used + room > use.cap ? used + room - use.cap : 0;
        const std::uint64_t from_cold = std::min(over, cold);
        over -= from_cold;
        const std::uint64_t from_warm = j.waited ? std::min(over, warm) : 0;
        over -= from_warm;
        if (over > 0 && !must) {
            plan.hold.push_back(j.id);
            continue;
        }
        cold -= from_cold;
        warm -= from_warm;
        plan.free_cold += from_cold;
        plan.free_warm += from_warm;
        used += more;
        used -= from_cold + from_warm;
        plan.run.push_back(j.id);
    }
    return plan;
}

}  // namespace xl::cloud
