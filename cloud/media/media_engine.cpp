#include "cloud/media/media_engine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "cloud/media/ffmpeg_args.h"
#include "cloud/media/hls_plan.h"
#include "cloud/media/media_engine_parts.h"
#include "cloud/media/media_info.h"
#include "cloud/media/play_way.h"

namespace xl::cloud {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxWaits = 4096;
// One viewer asking every segment of a long film at once waits for this many; the rest are
// told to come back, so it cannot crowd out other viewers.
constexpr int kMaxWaitsPerViewer = 24;
// Answered before the connection's own limit gives up on a silent answer.
constexpr auto kSegmentWait = std::chrono::seconds(40);
// The cleaner looks at least this often when nothing happens.
constexpr auto kLongestSleep = std::chrono::seconds(1);
// A viewer that finds every slot serving waiting viewers waits this long for one: they are
// answered within a segment's time, after which their conversion may give way.
constexpr auto kQueueForSlot = std::chrono::seconds(6);
// How often a segment being written is looked at, when nothing else happens.
constexpr auto kGrowthLook = std::chrono::milliseconds(25);

}  // namespace

FileAnswer OpenAnswer(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    UniqueFd owned(fd);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Unknown("gone");
    FileAnswer a;
    a.kind = FileAnswer::Kind::kReady;
    a.file = std::make_shared<ReadyFile>(ReadyFile{std::move(owned), 0});
    a.file->size = static_cast<std::uint64_t>(st.st_size);
    return a;
}

FileAnswer Unknown(std::string message) {
    FileAnswer a;
    a.kind = FileAnswer::Kind::kUnknown;
    a.message = std::move(message);
    return a;
}

FileAnswer Busy() {
    FileAnswer a;
    a.kind = FileAnswer::Kind::kBusy;
    a.message = "云端正忙：同时转换的视频已达上限，请稍后再试。";
    return a;
}

MediaEngine::MediaEngine(MediaConfig config)
    : config_(std::move(config)),
      max_conversions_(config_.max_conversions > 0
                           ? config_.max_conversions
                           : std::max(1, static_cast<int>(std::thread::hardware_concurrency()))),
      wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      inotify_fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
      cache_(config_.dir + "/cache") {
    std::error_code ec;
    for (const char* sub : {"probe", "subs"})
        fs::create_directories(fs::path(config_.dir) / sub, ec);
    // Conversions of an earlier run are of no use: their children are gone.
    fs::remove_all(fs::path(config_.dir) / "conv", ec);
    fs::create_directories(fs::path(config_.dir) / "conv", ec);
    thread_ = std::thread([this] { Run(); });
}

MediaEngine::~MediaEngine() {
    {
        MutexLock lock(mu_);
        stopping_ = true;
    }
    Wake();
    thread_.join();
    MutexLock lock(mu_);
    // Children die here: killed and reaped, never orphaned.
    jobs_.clear();
    text_jobs_.clear();
    sources_.clear();
    // The server has closed its connections by now: nobody is left to answer.
    waits_.clear();
}

void MediaEngine::Wake() {
    const std::uint64_t one = 1;
    if (::write(wake_fd_.Get(), &one, sizeof one) < 0) {
        // Full counter: the supervisor is woken already.
    }
}

std::string MediaEngine::ReadFrom(const MediaInput& input) {
    // "file:" keeps a name with a colon from being taken for a protocol.
    return input.local_path.empty() ? self_base_ + input.address : "file:" + input.local_path;
}

std::vector<int> MediaEngine::WatchedFds() {
    std::vector<int> fds;
    for (auto& [id, job] : jobs_) fds.push_back(job->PidFd());
    for (auto& [key, s] : sources_)
        if (s->child) fds.push_back(s->child->PidFd());
    for (auto& j : text_jobs_)
        if (j->child) fds.push_back(j->child->PidFd());
    return fds;
}

Clock::time_point MediaEngine::NextDeadline() {
    auto next = Clock::now() + kLongestSleep;
    for (const auto& w : waits_) next = std::min(next, w.job < 0 ? w.queued_until : w.deadline);
    for (auto& [key, s] : sources_)
        if (s->state == Source::kProbing) next = std::min(next, s->deadline);
    return next;
}

void MediaEngine::Run() {
    std::vector<int> children;
    auto deadline = Clock::now();
    auto last_step = Clock::now();
    Events events;
    Deliveries out;
    for (;;) {
        std::vector<pollfd> fds = {{wake_fd_.Get(), POLLIN, 0}, {inotify_fd_.Get(), POLLIN, 0}};
        for (const int fd : children)
            if (fd >= 0) fds.push_back({fd, POLLIN, 0});
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        ::poll(fds.data(), fds.size(), static_cast<int>(std::max<std::int64_t>(0, wait.count())));
        std::uint64_t count = 0;
        bool urgent = ::read(wake_fd_.Get(), &count, sizeof count) > 0 || Clock::now() >= deadline;
        for (size_t i = 2; i < fds.size(); ++i) urgent = urgent || fds[i].revents != 0;
        events.changes.clear();
        events.lost = false;
        ReadChanges(events);
        for (const auto& c : events.changes) urgent = urgent || c.moved_in;
        urgent = urgent || events.lost;
        // A segment growing matters only to the cap, and ffmpeg writes it in many small
        // pieces: those looks are spaced out, so that the lock every request takes stays free.
        if (!urgent && Clock::now() - last_step < kGrowthLook) {
            deadline = last_step + kGrowthLook;
            continue;
        }
        {
            MutexLock lock(mu_);
            if (stopping_) return;
            Step(events, out);
            children = WatchedFds();
            deadline = NextDeadline();
        }
        last_step = Clock::now();
        out.Run();
    }
}

void MediaEngine::ReadChanges(Events& events) {
    alignas(inotify_event) char buf[16384];
    for (ssize_t n; (n = ::read(inotify_fd_.Get(), buf, sizeof buf)) > 0;) {
        for (char* p = buf; p < buf + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            if (e->mask & IN_Q_OVERFLOW) events.lost = true;
            events.changes.push_back({e->wd, e->len ? std::string(e->name) : std::string(),
                                      (e->mask & IN_MOVED_TO) != 0});
            p += sizeof(inotify_event) + e->len;
        }
    }
}

void MediaEngine::Step(Events& events, Deliveries& out) {
    for (const auto& c : events.changes)
        if (c.moved_in) AdoptSegment(c.wd, c.name);
    if (events.lost)
        for (auto& [id, job] : jobs_) CatchUp(*job);
    ReapJobs(out);
    StepProbes(out);
    StepTextJobs(out);
    ServeWaits(out);
    PlanWaits(out);
    StartWanted();
    KeepWithinCap();
    Clean();
}

std::optional<std::string> MediaEngine::Info(const MediaInput& input, int audio,
                                             const std::string& viewer, InfoReply later) {
    std::shared_ptr<const MediaProbe> probe;
    std::string error;
    {
        MutexLock lock(mu_);
        Source* s = FindSource(input.key);
        if (!s) s = &AddSource(input);
        s->last_use = Clock::now();
        if (s->state == Source::kFailed && Clock::now() - s->deadline >= std::chrono::seconds(5))
            s->state = Source::kNew;  // a server that was down may be up again
        if (s->state == Source::kKnown) {
            probe = s->probe;
            if (audio < 0) WantFirst(input.key, viewer);
        } else if (s->state == Source::kFailed) {
            error = s->error;
        } else {
            s->waiting.push_back(InfoWait{std::move(later), audio, viewer});
            Wake();
            return std::nullopt;
        }
    }
    // The JSON of a file with many tracks is made off the lock every request shares.
    return probe ? InfoJson(input.hls_root, *probe, audio) : InfoErrorJson(error);
}

std::shared_ptr<const std::string> MediaEngine::Playlist(const std::string& key) {
    std::shared_ptr<const MediaProbe> probe;
    {
        MutexLock lock(mu_);
        Source* s = FindSource(key);
        if (!s || s->state != Source::kKnown || SegmentCount(s->probe->duration) == 0)
            return nullptr;
        if (s->playlist) return s->playlist;
        probe = s->probe;
    }
    // Up to a megabyte for the longest film: made once, off the lock.
    auto made = std::make_shared<const std::string>(VodPlaylist(probe->duration));
    MutexLock lock(mu_);
    Source* s = FindSource(key);
    if (s && !s->playlist && s->probe == probe) s->playlist = made;
    return made;
}

std::optional<FileAnswer> MediaEngine::Segment(const std::string& key, const Variant& variant,
                                               int n, const std::string& viewer, FileReply later) {
    MutexLock lock(mu_);
    Source* s = FindSource(key);
    if (!s || s->state != Source::kKnown || n < 0 || n >= SegmentCount(s->probe->duration))
        return Unknown("no such segment");
    const auto& probe = *s->probe;
    const bool audio_known =
        variant.audio_stream < 0
            ? probe.audio.empty()
            : std::any_of(probe.audio.begin(), probe.audio.end(),
                          [&](const AudioTrack& a) { return a.stream == variant.audio_stream; });
    const bool subtitle_known =
        variant.burn_subtitle < 0 ||
        std::any_of(probe.subtitles.begin(), probe.subtitles.end(),
                    [&](const SubtitleTrack& t) { return t.stream == variant.burn_subtitle; });
    if (!audio_known || !subtitle_known) return Unknown("no such variant");
    s->last_use = Clock::now();
    const std::string stream = key + "-" + VariantName(variant);
    NoteViewer(stream, viewer, n);
    if (const auto path = cache_.Find({stream, n})) {
        WantAfter(key, variant, n);
        return OpenAnswer(*path);
    }
    int& mine = waits_of_viewer_[viewer];
    if (waits_.size() >= kMaxWaits || mine >= kMaxWaitsPerViewer) {
        if (mine == 0) waits_of_viewer_.erase(viewer);
        return Busy();
    }
    ++mine;
    waits_.push_back(Wait{key, variant, stream, n, viewer, Clock::now() + kSegmentWait,
                          std::move(later), -1, Clock::now() + kQueueForSlot});
    Wake();
    return std::nullopt;
}

std::vector<ConversionStatus> MediaEngine::Conversions() {
    MutexLock lock(mu_);
    // One line per stream being watched or made: what viewers play from the cache counts as
    // much as what ffmpeg makes now.
    std::map<std::string, ConversionStatus> by_stream;
    for (auto& [id, job] : jobs_) {
        ConversionStatus& c = by_stream[job->Stream()];
        c.speed = std::max(c.speed, job->Speed());
        c.segment = std::max(c.segment, job->Next());
        c.paused = c.paused || job->Held();
        c.converting = true;
        c.way = WayName(job->Plan().way);
    }
    for (auto& [stream, viewers] : viewers_) {
        ConversionStatus& c = by_stream[stream];
        c.clients = static_cast<int>(viewers.size());
    }
    std::vector<ConversionStatus> list;
    for (auto& [stream, c] : by_stream) {
        const std::string key = stream.substr(0, stream.find('-'));
        const Source* s = FindSource(key);
        c.name = s ? s->input.address.substr(0, 200) : key;
        if (s && s->probe) {
            const auto variant = ParseVariant(stream.substr(stream.find('-') + 1));
            const ConversionPlan plan = PlanConversion(*s->probe, variant.value_or(Variant{}));
            c.way = WayName(plan.way);
            int audio = -1;
            for (size_t i = 0; i < s->probe->audio.size(); ++i)
                if (variant && s->probe->audio[i].stream == variant->audio_stream)
                    audio = static_cast<int>(i);
            c.why = ChooseWay(*s->probe, audio).why;
        }
        list.push_back(std::move(c));
    }
    return list;
}

CacheStatus MediaEngine::Cache() {
    MutexLock lock(mu_);
    CacheStatus status{cache_.Bytes(), config_.cache_bytes, cache_.Count(),
                       static_cast<int>(jobs_.size()),
                       static_cast<std::uint64_t>(next_job_id_ - 1)};
    for (auto& [id, job] : jobs_) status.bytes += job->InProgressBytes();
    return status;
}

}  // namespace xl::cloud
