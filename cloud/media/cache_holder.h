// Keeps every conversion within the cache's cap and a little ahead of its viewers: decides
// which conversions run and which are held (stopped where they are, never killed), and how
// many cached bytes make room first. Plain decisions, tested without ffmpeg.
#pragma once

#include <cstdint>
#include <vector>

namespace xl::cloud {

// A conversion running ahead of its viewers by this many segments is held; it goes on once
// they come within kResumeLead. A minute ahead covers any stall of its input.
constexpr int kHoldLead = 30;
constexpr int kResumeLead = 15;

struct HoldView {
    int id = 0;
    std::uint64_t in_progress = 0;  // bytes of the segment it is writing
    std::uint64_t reserve = 0;      // what a segment of its stream may take
    int lead = 0;                   // segments ahead of its nearest viewer
    bool waited = false;            // a viewer waits for a segment it makes
    bool held = false;
};

struct CacheUse {
    std::uint64_t cap = 0;
    std::uint64_t cached = 0;  // finished segments
    std::uint64_t cold = 0;    // of them, bytes no viewer is about to play
};

struct HoldPlan {
    std::vector<int> hold;        // to hold (or keep held)
    std::vector<int> run;         // to run (or let go on)
    std::uint64_t free_cold = 0;  // evict this much of what nobody is about to play
    std::uint64_t free_warm = 0;  // then this much of what viewers play next
};

// Waited conversions come first, the least ahead first among the rest; a conversion runs
// while what it writes next fits under the cap, after room is made (for one made ahead of
// time, with room for a segment more). Room is made of cold
// segments for any conversion, of warm ones only for a waited one. The first waited
// conversion always runs, so a viewer is never held up by a cap too small for one segment.
HoldPlan PlanHolds(const CacheUse& use, std::vector<HoldView> jobs);

}  // namespace xl::cloud
