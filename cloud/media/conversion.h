// One conversion of one file with one audio track into HLS segments: an ffmpeg child that
// starts at the segment the player asks for, and starts again elsewhere when the player seeks
// beyond what it is making. Used only from the media center's supervisor thread.
#pragma once

#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "cloud/media/child_process.h"
#include "cloud/media/ffmpeg_args.h"

namespace xl::cloud {

using Clock = std::chrono::steady_clock;

class Conversion {
  public:
    Conversion(ConversionPlan plan, std::string name, const ChildLimits& limits);

    // The segment's file once it is complete; empty while it is not.
    std::string ReadyFile(int n) const;
    // Makes sure n is being made: starts ffmpeg at n unless the running one reaches n soon.
    // False when ffmpeg cannot start (the reason in error).
    [[nodiscard]] bool Want(int n, std::string* error);
    // Reads what ffmpeg finished and whether it ended; call every tick.
    void Update();
    // True once ffmpeg ended without making segment n (a file it cannot read or decode).
    bool Failed(int n) const;
    bool Running() const { return child_ != nullptr; }
    void Stop();
    // Holds ffmpeg while it is far ahead of the player and lets it go on once the player
    // nears; a conversion never fills the disk with what nobody watches yet.
    void Pace();
    bool Paused() const { return paused_; }
    // While the cache nears its cap, conversions run only just ahead of their players, so
    // what they write in the meantime fits in the headroom.
    void SetTight(bool tight) { tight_ = tight; }
    // Removes finished segments outside [first, last]; returns the bytes freed. Removed ones
    // are made again should the player come back for them.
    std::uint64_t DropOutside(int first, int last);
    std::uint64_t DiskBytes() const;

    const ConversionPlan& Plan() const { return plan_; }
    const std::string& Name() const { return name_; }
    double Speed() const { return speed_; }  // times real time, as ffmpeg reports it
    int LastWanted() const { return last_wanted_; }
    Clock::time_point LastUse() const { return last_use_; }
    void Touch() { last_use_ = Clock::now(); }
    // The player fetched n: it is where the player is.
    void Seen(int n) {
        last_wanted_ = n;
        Touch();
    }
    std::string LastError() const { return error_; }

  private:
    void ReadPlaylist();
    void ReadProgress();

    ConversionPlan plan_;
    std::string name_;
    ChildLimits limits_;
    std::unique_ptr<ChildProcess> child_;
    int run_first_ = -1;  // the segment the running ffmpeg started at
    int run_last_ = -1;   // the last segment it finished
    bool run_failed_ = false;
    bool paused_ = false;
    bool tight_ = false;
    int run_ended_at_ = -1;  // after a failed run: the first segment it did not make
    std::set<int> done_;
    int last_wanted_ = 0;
    double speed_ = 0;
    std::string error_;
    Clock::time_point last_use_ = Clock::now();
};

}  // namespace xl::cloud
