#include "cloud/media/job_planner.h"

#include <tuple>

namespace xl::cloud {

int JobReaching(const std::vector<JobView>& jobs, const std::string& stream, int n) {
    const JobView* best = nullptr;
    for (const JobView& j : jobs) {
        // What it made before next is cached or was dropped: it never makes that again.
        if (j.stream != stream || n < j.next || n > j.next + kReachAhead) continue;
        // The one closest to n arrives first.
        if (!best || j.next > best->next) best = &j;
    }
    return best ? best->id : -1;
}

PlanDecision PlanSegment(const std::vector<JobView>& jobs, const std::string& stream, int n,
                         int max_jobs) {
    if (const int job = JobReaching(jobs, stream, n); job >= 0) return {PlanKind::kWaitOn, job};
    if (static_cast<int>(jobs.size()) < max_jobs) return {PlanKind::kStart, -1};
    // A held conversion is far ahead of its viewers already; after it, the one with the most
    // made ahead of its viewers loses least.
    const JobView* give_way = nullptr;
    for (const JobView& j : jobs) {
        if (j.waiters > 0) continue;
        if (!give_way ||
            std::make_tuple(j.held, j.lead) > std::make_tuple(give_way->held, give_way->lead))
            give_way = &j;
    }
    if (give_way) return {PlanKind::kReplace, give_way->id};
    // Every slot serves waiting viewers: one a little ahead of a conversion of its stream waits
    // for it to get there rather than being told to come back.
    const JobView* behind = nullptr;
    for (const JobView& j : jobs)
        if (j.stream == stream && n >= j.next && n <= j.next + kBusyReach &&
            (!behind || j.next > behind->next))
            behind = &j;
    if (behind) return {PlanKind::kWaitOn, behind->id};
    return {PlanKind::kBusy, -1};
}

}  // namespace xl::cloud
