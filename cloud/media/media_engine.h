// Everything the service does with ffmpeg: probes of files, conversions into the shared segment
// cache, subtitle extraction. Requests hand it what they want and get an answer at once or
// later; one supervisor thread starts every child (so they die with it) and reacts to their
// progress and exits as they happen: a segment renamed into place (inotify), a child that ended
// (its pidfd), a request (an eventfd). The planner decides where conversions run, the holder
// keeps them within the cache's cap and a little ahead of their viewers, the cleaner ends
// what nobody needs.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/media/conversion_job.h"
#include "cloud/media/job_planner.h"
#include "cloud/media/media_answers.h"
#include "cloud/media/media_probe.h"
#include "cloud/media/segment_cache.h"
#include "cloud/media/variant.h"
#include "cloud/process/child_process.h"
#include "platform/thread_safety.h"
#include "platform/unique_fd.h"

namespace xl::cloud {

struct MediaConfig {
    std::string dir;          // probes, conversions, the segment cache and subtitles kept here
    int max_conversions = 0;  // 0: the number of cores
    std::uint64_t cache_bytes = std::uint64_t{4} << 30;
    std::chrono::seconds idle{60};        // a conversion nobody fetches from ends
    std::chrono::seconds probe_time{10};  // a file that tells nothing in this time is refused
    // ...or this, for bytes that still arrive; within the time a connection waits for an answer.
    std::chrono::seconds slow_probe_time{45};
    ChildLimits limits;
};

struct ConversionStatus {
    std::string name;
    std::string way;
    std::string why;  // the reason it is converted, for people
    double speed = 0;
    int clients = 0;
    int segment = 0;
    bool paused = false;
    // ffmpeg makes segments of it now; a stream only watched (played from the cache after its
    // conversion ended) has no speed.
    bool converting = false;
};

struct CacheStatus {
    std::uint64_t bytes = 0;  // finished segments and those being written
    std::uint64_t cap = 0;
    size_t segments = 0;
    int running = 0;            // ffmpeg children making segments now
    std::uint64_t started = 0;  // conversions started since the service started
};

class MediaEngine {
  public:
    explicit MediaEngine(MediaConfig config);
    ~MediaEngine();  // ends every child
    MediaEngine(const MediaEngine&) = delete;
    MediaEngine& operator=(const MediaEngine&) = delete;

    // How the file plays with audio track audio (an index into its tracks; -1: the default):
    // the JSON now, or nothing and later once. viewer is who asks: a page's first question
    // (audio -1) about a converted file starts its first segment at once.
    std::optional<std::string> Info(const MediaInput& input, int audio, const std::string& viewer,
                                    InfoReply later) XL_EXCLUDES(mu_);
    // The playlist of a probed file; null when it is not known.
    std::shared_ptr<const std::string> Playlist(const std::string& key) XL_EXCLUDES(mu_);
    // Segment n of a variant: the answer now, or nothing and later once.
    std::optional<FileAnswer> Segment(const std::string& key, const Variant& variant, int n,
                                      const std::string& viewer, FileReply later) XL_EXCLUDES(mu_);
    // A text subtitle track inside the file, as WebVTT.
    std::optional<FileAnswer> InnerSubtitle(const std::string& key, int stream, FileReply later)
        XL_EXCLUDES(mu_);
    // A subtitle file beside the video, as WebVTT; name tells its kind.
    std::optional<FileAnswer> Sidecar(const MediaInput& input, const std::string& name,
                                      FileReply later) XL_EXCLUDES(mu_);

    // Set once the web site listens, before any request: where ffmpeg reads bytes that still
    // arrive (a swarm, ftp, http), through the service's own media answers.
    void SetSelfBase(const std::string& base) XL_EXCLUDES(mu_) {
        MutexLock lock(mu_);
        self_base_ = base;
    }

    std::vector<ConversionStatus> Conversions() XL_EXCLUDES(mu_);
    CacheStatus Cache() XL_EXCLUDES(mu_);
    int MaxConversions() const { return max_conversions_; }

  private:
    struct InfoWait;
    struct Source;
    struct Viewer;
    struct Wait;
    struct Want;
    struct TextJob;
    struct Deliveries;
    class Events;

    void Run() XL_EXCLUDES(mu_);
    void Step(Events& events, Deliveries& out) XL_REQUIRES(mu_);
    void ReadChanges(Events& events);
    Clock::time_point NextDeadline() XL_REQUIRES(mu_);
    std::vector<int> WatchedFds() XL_REQUIRES(mu_);
    void Wake();
    // What ffmpeg and ffprobe open for a source.
    std::string ReadFrom(const MediaInput& input) XL_REQUIRES(mu_);

    // Probes (media_engine_probes.cpp).
    Source* FindSource(const std::string& key) XL_REQUIRES(mu_);
    Source& AddSource(const MediaInput& input) XL_REQUIRES(mu_);
    void StepProbes(Deliveries& out) XL_REQUIRES(mu_);
    void FinishProbe(Source& s, int code, Deliveries& out) XL_REQUIRES(mu_);

    // Conversions (media_engine_jobs.cpp).
    void AdoptSegment(int wd, const std::string& name) XL_REQUIRES(mu_);
    // Takes what a job finished that no event told of.
    void CatchUp(ConversionJob& job) XL_REQUIRES(mu_);
    void ReapJobs(Deliveries& out) XL_REQUIRES(mu_);
    void ServeWaits(Deliveries& out) XL_REQUIRES(mu_);
    void PlanWaits(Deliveries& out) XL_REQUIRES(mu_);
    std::map<int, int> WaitersByJob() XL_REQUIRES(mu_);  // job -> viewers waiting on it
    std::vector<JobView> JobViews() XL_REQUIRES(mu_);
    void StartWanted() XL_REQUIRES(mu_);
    void KeepWithinCap() XL_REQUIRES(mu_);
    void Clean() XL_REQUIRES(mu_);
    ConversionJob* StartJob(const std::string& key, const Variant& variant, int n,
                            std::string* error) XL_REQUIRES(mu_);
    void EndJob(int id) XL_REQUIRES(mu_);
    void NoteViewer(const std::string& stream, const std::string& viewer, int n) XL_REQUIRES(mu_);
    void WantAfter(const std::string& key, const Variant& variant, int n) XL_REQUIRES(mu_);
    void WantFirst(const std::string& key, const std::string& viewer) XL_REQUIRES(mu_);
    int LeadOf(const ConversionJob& job) XL_REQUIRES(mu_);
    bool PlaysSoon(const SegmentId& id) XL_REQUIRES(mu_);
    int SegmentsOf(const std::string& key) XL_REQUIRES(mu_);

    // Subtitles (media_engine_subtitles.cpp).
    std::optional<FileAnswer> QueueTextJob(const std::string& out, std::vector<std::string> argv,
                                           const std::string& sidecar_name, FileReply later)
        XL_REQUIRES(mu_);
    void StepTextJobs(Deliveries& out) XL_REQUIRES(mu_);

    MediaConfig config_;
    const int max_conversions_;
    UniqueFd wake_fd_;
    UniqueFd inotify_fd_;
    Mutex mu_;
    bool stopping_ XL_GUARDED_BY(mu_) = false;
    std::string self_base_ XL_GUARDED_BY(mu_);
    std::map<std::string, std::unique_ptr<Source>> sources_ XL_GUARDED_BY(mu_);
    SegmentCache cache_ XL_GUARDED_BY(mu_);
    std::map<int, std::unique_ptr<ConversionJob>> jobs_ XL_GUARDED_BY(mu_);
    std::map<int, int> job_of_watch_ XL_GUARDED_BY(mu_);  // inotify watch -> job
    int next_job_id_ XL_GUARDED_BY(mu_) = 1;
    std::map<std::string, std::vector<Viewer>> viewers_ XL_GUARDED_BY(mu_);  // by stream
    std::list<Wait> waits_ XL_GUARDED_BY(mu_);
    std::map<std::string, int> waits_of_viewer_ XL_GUARDED_BY(mu_);
    std::map<std::string, Want> wants_ XL_GUARDED_BY(mu_);  // by stream: made ahead of a viewer
    std::list<std::unique_ptr<TextJob>> text_jobs_ XL_GUARDED_BY(mu_);
    std::thread thread_;
};

}  // namespace xl::cloud
