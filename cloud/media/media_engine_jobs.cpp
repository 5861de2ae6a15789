// The engine's conversions: segments taken into the cache as ffmpeg finishes them, waits
// answered, and the planner, holder and cleaner applied to the running jobs.
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "cloud/media/cache_holder.h"
#include "cloud/media/hls_plan.h"
#include "cloud/media/job_planner.h"
#include "cloud/media/media_engine.h"
#include "cloud/media/media_engine_parts.h"
#include "cloud/media/play_way.h"

namespace xl::cloud {
namespace {

// Viewers remembered per stream: enough to keep what they play next, bounded whatever the
// crowd.
constexpr size_t kViewersPerStream = 64;
// After a viewer's segment, this many more are made ahead if a slot is free.
constexpr int kMakeAhead = 3;
// What a segment is assumed to take before one of its stream is known: 2 s of 8 Mbit/s.
constexpr std::uint64_t kFirstReserve = 2 << 20;

FileAnswer Failed(const std::string& error) {
    FileAnswer a;
    a.kind = FileAnswer::Kind::kFailed;
    a.message = "这个文件无法转换：" + error.substr(0, 500);
    return a;
}

// "12.ts" -> 12; -1 for anything else ffmpeg writes there.
int SegmentNumber(const std::string& name) {
    if (name.size() < 4 || name.size() > 12 || !name.ends_with(".ts")) return -1;
    int n = 0;
    for (size_t i = 0; i + 3 < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

}  // namespace

int MediaEngine::SegmentsOf(const std::string& key) {
    const Source* s = FindSource(key);
    return s && s->probe ? SegmentCount(s->probe->duration) : 0;
}

void MediaEngine::NoteViewer(const std::string& stream, const std::string& viewer, int n) {
    auto& list = viewers_[stream];
    const auto now = Clock::now();
    for (auto& v : list)
        if (v.who == viewer) {
            v.at = n;
            v.seen = now;
            return;
        }
    if (list.size() >= kViewersPerStream) {
        // The one not seen longest makes room.
        auto oldest =
            std::min_element(list.begin(), list.end(),
                             [](const Viewer& a, const Viewer& b) { return a.seen < b.seen; });
        *oldest = Viewer{viewer, n, now};
        return;
    }
    list.push_back(Viewer{viewer, n, now});
}

void MediaEngine::WantAfter(const std::string& key, const Variant& variant, int n) {
    const std::string stream = key + "-" + VariantName(variant);
    const int count = SegmentsOf(key);
    for (int m = n + 1; m <= n + kMakeAhead && m < count; ++m) {
        if (cache_.Has({stream, m})) continue;
        for (auto& [id, job] : jobs_)
            if (job->Stream() == stream && m >= job->Next() && m <= job->Next() + kReachAhead)
                return;  // on its way
        wants_[stream] = Want{key, variant, m};
        Wake();
        return;
    }
}

void MediaEngine::WantFirst(const std::string& key, const std::string& viewer) {
    const Source* s = FindSource(key);
    if (!s || !s->probe || SegmentCount(s->probe->duration) == 0) return;
    const WayChoice choice = ChooseWay(*s->probe, -1);
    if (choice.way != PlayWay::kRemux && choice.way != PlayWay::kTranscode) return;
    // The page asks the playlist and then segment 0 right after this answer: ffmpeg starts
    // now instead of a round trip later. The viewer counts as just before segment 0, so the
    // holder and the cleaner treat the conversion as watched; one who starts elsewhere (a
    // resume point) leaves it behind, where it is held and then gives way.
    const Variant variant{choice.audio_stream, -1};
    NoteViewer(key + "-" + VariantName(variant), viewer, -1);
    WantAfter(key, variant, -1);
}

bool MediaEngine::PlaysSoon(const SegmentId& id) {
    const auto it = viewers_.find(id.stream);
    if (it == viewers_.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const Viewer& v) { return id.n > v.at && id.n <= v.at + kHoldLead; });
}

int MediaEngine::LeadOf(const ConversionJob& job) {
    int nearest = std::numeric_limits<int>::min();
    if (const auto it = viewers_.find(job.Stream()); it != viewers_.end())
        for (const Viewer& v : it->second)
            if (v.at >= job.First() - 1 && v.at < job.Next()) nearest = std::max(nearest, v.at);
    // Nobody behind it: it runs for nobody and counts as far ahead.
    if (nearest == std::numeric_limits<int>::min()) return kHoldLead + (job.Next() - job.First());
    return job.Next() - nearest;
}

ConversionJob* MediaEngine::StartJob(const std::string& key, const Variant& variant, int n,
                                     std::string* error) {
    const Source* s = FindSource(key);
    if (!s || !s->probe) {
        *error = "unknown media";
        return nullptr;
    }
    ConversionPlan plan = PlanConversion(*s->probe, variant);
    plan.input = ReadFrom(s->input);
    plan.first_segment = n;
    const int id = next_job_id_++;
    plan.out_dir = config_.dir + "/conv/job-" + std::to_string(id);
    auto job =
        ConversionJob::Start(id, key + "-" + VariantName(variant), plan, config_.limits, error);
    if (!job) return nullptr;
    const int wd = ::inotify_add_watch(inotify_fd_.Get(), plan.out_dir.c_str(),
                                       IN_MOVED_TO | IN_MODIFY | IN_ONLYDIR);
    if (wd >= 0) job_of_watch_[wd] = id;
    return jobs_.emplace(id, std::move(job)).first->second.get();
}

void MediaEngine::EndJob(int id) {
    for (auto it = job_of_watch_.begin(); it != job_of_watch_.end();) {
        if (it->second == id) {
            ::inotify_rm_watch(inotify_fd_.Get(), it->first);
            it = job_of_watch_.erase(it);
        } else {
            ++it;
        }
    }
    jobs_.erase(id);
    for (auto& w : waits_)
        if (w.job == id) w.job = -1;  // planned again
}

void MediaEngine::AdoptSegment(int wd, const std::string& name) {
    const int n = SegmentNumber(name);
    const auto watch = job_of_watch_.find(wd);
    if (n < 0 || watch == job_of_watch_.end()) return;
    const auto job = jobs_.find(watch->second);
    if (job == jobs_.end()) return;
    if (!cache_.Adopt({job->second->Stream(), n}, job->second->Finished(n))) {
        // A segment that cannot be moved is made again when asked.
    }
}

void MediaEngine::CatchUp(ConversionJob& job) {
    // In order, as ffmpeg finishes them; the one being written is not there yet.
    for (int n = job.Next(); ::access(job.SegmentFile(n).c_str(), F_OK) == 0; ++n)
        if (!cache_.Adopt({job.Stream(), n}, job.Finished(n))) break;
}

void MediaEngine::ReapJobs(Deliveries& out) {
    std::vector<int> ended;
    for (auto& [id, job] : jobs_)
        if (job->Ended()) ended.push_back(id);
    for (const int id : ended) {
        ConversionJob& job = *jobs_.at(id);
        // Its last segments were renamed just before it ended; events for them may still be
        // queued, so look in its folder directly.
        CatchUp(job);
        for (auto& w : waits_) {
            if (w.job != id || cache_.Has({w.stream, w.n})) continue;
            // A failure answers what it would have made; a clean end past the file's real
            // end (a length claimed too long) answers there is no such segment.
            out.Give(std::move(w.reply),
                     job.Failed() ? Failed(job.Error()) : Unknown("no such segment"));
            w.reply = nullptr;
        }
        EndJob(id);
    }
}

void MediaEngine::ServeWaits(Deliveries& out) {
    const auto now = Clock::now();
    for (auto it = waits_.begin(); it != waits_.end();) {
        Wait& w = *it;
        std::optional<FileAnswer> answer;
        if (!w.reply) {
            answer.emplace();  // answered already, by a conversion's end
        } else if (const auto path = cache_.Find({w.stream, w.n})) {
            NoteViewer(w.stream, w.viewer, w.n);
            answer = OpenAnswer(*path);
        } else if (now >= w.deadline) {
            answer = FileAnswer{FileAnswer::Kind::kTimedOut, nullptr, "转换超时"};
        }
        if (!answer) {
            ++it;
            continue;
        }
        if (w.reply) out.Give(std::move(w.reply), std::move(*answer));
        if (--waits_of_viewer_[w.viewer] <= 0) waits_of_viewer_.erase(w.viewer);
        it = waits_.erase(it);
    }
}

std::map<int, int> MediaEngine::WaitersByJob() {
    std::map<int, int> count;
    for (const Wait& w : waits_)
        if (w.job >= 0 && w.reply) ++count[w.job];
    return count;
}

std::vector<JobView> MediaEngine::JobViews() {
    const auto waiters = WaitersByJob();
    std::vector<JobView> views;
    for (const auto& [id, job] : jobs_) {
        const auto w = waiters.find(id);
        views.push_back({id, job->Stream(), job->First(), job->Next(),
                         w == waiters.end() ? 0 : w->second, job->Held(), LeadOf(*job)});
    }
    return views;
}

void MediaEngine::PlanWaits(Deliveries& out) {
    // Made once a step and kept up to date as waits are planned: thousands of viewers may
    // arrive between two steps.
    std::vector<JobView> views;
    bool have_views = false;
    for (auto it = waits_.begin(); it != waits_.end();) {
        Wait& w = *it;
        if (w.job >= 0 || !w.reply) {
            ++it;
            continue;
        }
        if (!have_views) {
            views = JobViews();
            have_views = true;
        }
        const PlanDecision d = PlanSegment(views, w.stream, w.n, max_conversions_);
        std::string error;
        if (d.kind == PlanKind::kWaitOn) {
            w.job = d.job;
        } else if (d.kind == PlanKind::kStart || d.kind == PlanKind::kReplace) {
            if (d.kind == PlanKind::kReplace) {
                EndJob(d.job);
                std::erase_if(views, [&](const JobView& v) { return v.id == d.job; });
            }
            if (ConversionJob* job = StartJob(w.key, w.variant, w.n, &error)) {
                w.job = job->Id();
                views.push_back({job->Id(), job->Stream(), job->First(), job->Next(), 0, false, 0});
            }
        }
        if (w.job >= 0) {
            for (JobView& v : views)
                if (v.id == w.job) ++v.waiters;
            ++it;
            continue;
        }
        if (d.kind == PlanKind::kBusy && Clock::now() < w.queued_until) {
            ++it;  // planned again at the next step, oldest first
            continue;
        }
        out.Give(std::move(w.reply),
                 d.kind == PlanKind::kBusy ? Busy() : Failed("云端无法启动转换：" + error));
        if (--waits_of_viewer_[w.viewer] <= 0) waits_of_viewer_.erase(w.viewer);
        it = waits_.erase(it);
    }
}

void MediaEngine::StartWanted() {
    for (auto it = wants_.begin(); it != wants_.end();) {
        const Want want = it->second;
        const std::string stream = it->first;
        it = wants_.erase(it);
        // Made ahead only with a free slot: a viewer that waits comes first.
        if (static_cast<int>(jobs_.size()) >= max_conversions_) continue;
        if (cache_.Has({stream, want.n})) continue;
        std::vector<JobView> views;
        for (auto& [id, job] : jobs_)
            views.push_back({id, job->Stream(), job->First(), job->Next()});
        if (JobReaching(views, stream, want.n) >= 0) continue;
        std::string error;
        if (!StartJob(want.key, want.variant, want.n, &error)) {
            // Asked for again when the viewer comes for it.
        }
    }
}

void MediaEngine::KeepWithinCap() {
    // Segments keep within 15/16 of the cap: the rest is room for what ffmpeg writes beside
    // them (its log, playlist and progress), for the folders themselves, and for what fast
    // conversions (a remux writes 100 MB/s) write between a segment's end and their hold.
    const std::uint64_t budget = config_.cache_bytes - config_.cache_bytes / 16;
    if (jobs_.empty() && cache_.Bytes() <= budget) return;
    const std::uint64_t first_reserve = std::min(kFirstReserve, budget / 2);
    const auto waiters = WaitersByJob();
    std::vector<HoldView> views;
    std::uint64_t need = cache_.Bytes();
    for (auto& [id, job] : jobs_) {
        HoldView v;
        v.id = id;
        v.in_progress = job->InProgressBytes();
        const std::uint64_t largest = cache_.LargestOf(job->Stream());
        // Segments of one stream differ; half as much again covers a busy scene.
        v.reserve = largest ? largest + largest / 2 : first_reserve;
        v.lead = LeadOf(*job);
        v.waited = waiters.count(id) != 0;
        v.held = job->Held();
        need += job->Held() ? v.in_progress : std::max(v.in_progress, v.reserve);
        views.push_back(v);
    }
    const auto soon = [this](const SegmentId& id) XL_REQUIRES(mu_) { return PlaysSoon(id); };
    CacheUse use{budget, cache_.Bytes(), cache_.Bytes()};
    // Which cached bytes viewers are about to play matters only when room must be made.
    if (need > budget) use.cold = cache_.Bytes() - cache_.BytesWhere(soon);
    const HoldPlan plan = PlanHolds(use, views);
    for (std::uint64_t freed = 0; freed < plan.free_cold;) {
        const auto size = cache_.EvictOne(soon);
        if (!size) break;
        freed += *size;
    }
    for (std::uint64_t freed = 0; freed < plan.free_warm;) {
        const auto size = cache_.EvictOne([](const SegmentId&) { return false; });
        if (!size) break;
        freed += *size;
    }
    for (const int id : plan.hold) jobs_.at(id)->Hold();
    for (const int id : plan.run) jobs_.at(id)->Release();
    // Whatever still lies past the cap (a segment larger than foreseen) goes, coldest first.
    std::uint64_t on_disk = cache_.Bytes();
    for (auto& [id, job] : jobs_) on_disk += job->InProgressBytes();
    while (on_disk > budget) {
        auto size = cache_.EvictOne(soon);
        if (!size) size = cache_.EvictOne([](const SegmentId&) { return false; });
        if (!size) break;
        on_disk -= std::min(on_disk, *size);
    }
}

void MediaEngine::Clean() {
    const auto now = Clock::now();
    const auto waiters = WaitersByJob();
    std::vector<int> done;
    for (auto& [id, job] : jobs_) {
        if (waiters.count(id)) continue;
        const auto v = viewers_.find(job->Stream());
        auto last_seen = job->StartedAt();
        if (v != viewers_.end())
            for (const Viewer& viewer : v->second) last_seen = std::max(last_seen, viewer.seen);
        // Nobody fetched from its stream for a while, or it only repeats another one's work.
        bool repeats = false;
        if (cache_.Has({job->Stream(), job->Next()}))
            for (auto& [other_id, other] : jobs_)
                repeats = repeats || (other_id != id && other->Stream() == job->Stream() &&
                                      other->First() <= job->Next() && job->Next() < other->Next());
        if (repeats || now - last_seen > config_.idle ||
            job->Next() >= SegmentsOf(job->Stream().substr(0, job->Stream().find('-'))))
            done.push_back(id);
    }
    for (const int id : done) EndJob(id);
    for (auto it = viewers_.begin(); it != viewers_.end();) {
        std::erase_if(it->second, [&](const Viewer& v) { return now - v.seen > config_.idle; });
        it = it->second.empty() ? viewers_.erase(it) : std::next(it);
    }
}

}  // namespace xl::cloud
