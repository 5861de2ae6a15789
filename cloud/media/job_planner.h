// Where conversions run: for a viewer's segment that is not made yet, wait for a running
// conversion that reaches it soon, start one of its own, or take the slot of a conversion
// nobody waits on. Plain decisions on a view of the jobs, so they are tested without ffmpeg.
#pragma once

#include <string>
#include <vector>

namespace xl::cloud {

// A running conversion as the planner sees it.
struct JobView {
    int id = 0;
    std::string stream;  // source key and variant
    int first = 0;       // the segment it started at
    int next = 0;        // the segment it makes now
    int waiters = 0;     // viewers waiting for segments it will make
    bool held = false;
    int lead = 0;  // segments it is ahead of the nearest viewer behind it
};

// A running conversion is waited for when the segment is what it makes now or at most this far
// past it: a new conversion's first segment costs about as much as three more of a running one.
constexpr int kReachAhead = 3;
// With every slot taken, a viewer waits for a conversion up to this far behind it: at twice
// real time or more it gets there within the wait's 40 s.
constexpr int kBusyReach = 20;

enum class PlanKind {
    kWaitOn,   // job will make the segment
    kStart,    // a new conversion at the segment
    kReplace,  // job ends, and a new one starts at the segment
    kBusy,     // every slot serves waiting viewers
};

struct PlanDecision {
    PlanKind kind = PlanKind::kBusy;
    int job = -1;  // kWaitOn, kReplace
};

// The running conversion of stream that will make segment n soon, or -1.
int JobReaching(const std::vector<JobView>& jobs, const std::string& stream, int n);

// What to do for a viewer of stream waiting for segment n with max_jobs slots.
PlanDecision PlanSegment(const std::vector<JobView>& jobs, const std::string& stream, int n,
                         int max_jobs);

}  // namespace xl::cloud
