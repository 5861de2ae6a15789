// One ffmpeg child that makes the segments of one variant of a file from a first segment on.
// It writes into a folder of its own; the engine watches that folder and takes each segment
// into the shared cache as it is finished. Used only under the engine's lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cloud/media/ffmpeg_args.h"
#include "cloud/process/child_process.h"

namespace xl::cloud {

using Clock = std::chrono::steady_clock;

class ConversionJob {
  public:
    // Starts ffmpeg at plan.first_segment, writing into plan.out_dir; nothing when it cannot
    // start (the reason in error).
    [[nodiscard]] static std::unique_ptr<ConversionJob> Start(int id, std::string stream,
                                                              const ConversionPlan& plan,
                                                              const ChildLimits& limits,
                                                              std::string* error);
    ~ConversionJob();  // kills ffmpeg and removes its folder
    ConversionJob(const ConversionJob&) = delete;
    ConversionJob& operator=(const ConversionJob&) = delete;

    int Id() const { return id_; }
    const std::string& Stream() const { return stream_; }  // the cache's stream of its segments
    const ConversionPlan& Plan() const { return plan_; }
    int First() const { return plan_.first_segment; }
    int Next() const { return next_; }  // the segment it is making now
    // ffmpeg finished segment n (its file renamed into place); the path to adopt.
    std::string Finished(int n);
    std::string SegmentFile(int n) const;
    // The bytes of the segment being written.
    std::uint64_t InProgressBytes() const;

    void Hold();
    void Release();
    bool Held() const { return held_; }

    int PidFd() const { return child_ ? child_->PidFd() : -1; }
    // Reaps ffmpeg once it ended: its exit code; a failure's log is kept in Error().
    std::optional<int> Ended();
    bool Failed() const { return failed_; }
    const std::string& Error() const { return error_; }
    double Speed();  // times real time, as ffmpeg last reported
    Clock::time_point StartedAt() const { return started_; }

  private:
    ConversionJob(int id, std::string stream, ConversionPlan plan);

    int id_;
    std::string stream_;
    ConversionPlan plan_;
    std::unique_ptr<ChildProcess> child_;
    int next_;
    bool held_ = false;
    bool failed_ = false;
    std::optional<int> exit_code_;
    std::string error_;
    Clock::time_point started_ = Clock::now();
};

}  // namespace xl::cloud
