/*
 * Answers requests about media files with probe results, playlists, stream segments and subtitles,
 * and runs the child processes that make them. A request that can be met at once gets its response
 * under the shared mutex; otherwise it leaves a LaterAnswer in a source, wait or job and returns.
 * One supervisor thread wakes on a notify or every 100 ms, starts and watches the children, gives
 * the parked answers and trims what is idle or over the disk cap. A key must be known through
 * AnswerInfo before its playlist, segments or inner subtitles can be had; sidecar subtitles need
 * no probe.
 */
#include "cloud/media/media_center.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "cloud/media/hls_plan.h"
#include "cloud/media/media_info.h"
#include "cloud/media/play_way.h"
#include "cloud/media/subtitles/webvtt.h"
#include "platform/atomic_file.h"
#include "platform/bounded_read.h"
#include "platform/md5.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxProbesAtOnce = 4;
constexpr int kMaxJobsAtOnce = 4;
constexpr size_t kMaxSources = 2048;
// Counts parked segment requests together with the wishes for a next segment.
constexpr size_t kMaxWaits = 4096;
// A longer report is read cut off, and FinishProbe then treats the probe as failed.
constexpr size_t kMaxProbeReport = 4 << 20;  // 64 tracks fit many times over
constexpr int kKeepBehind = 3;               // segments kept behind the player for retries
// Runs from the request, so time spent before the conversion gets going counts too.
constexpr auto kSegmentWait = std::chrono::seconds(60);
// Runs from the start of the child, not from the request: a queued job loses nothing by waiting
// for a slot.
constexpr auto kSubtitleWait = std::chrono::seconds(300);
// Also the longest a notify can go unnoticed when it comes while the supervisor is not waiting.
constexpr auto kTick = std::chrono::milliseconds(100);
constexpr auto kRetryProbeAfter = std::chrono::seconds(5);

Response Text(int status, const std::string& text) {
    Response r;
    r.status = status;
    r.SetHeader("Cache-Control", "no-store");
    r.SetContent(text, "text/plain; charset=utf-8");
    return r;
}

Response Json(const std::string& json) {
    Response r;
    r.SetHeader("Cache-Control", "no-store");
    r.SetContent(json, "application/json; charset=utf-8");
    return r;
}

// A finished file, sent with sendfile.
Response FileAnswer(const std::string& path, const std::string& type) {
    // Without O_CLOEXEC a child started meanwhile would inherit the descriptor; O_NOFOLLOW refuses
    // a symlink as the last path component.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // Type and size are asked of the open descriptor, not of the path, so they belong to the very
    // file that is sent even if the name is removed or replaced meanwhile.
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        return Text(404, "gone\n");
    }
    Response r;
    r.SetHeader("Content-Type", type);
    r.SetHeader("Cache-Control", "no-store");
    r.file = std::make_shared<FileBody>(fd, 0, static_cast<std::uint64_t>(st.st_size));
    return r;
}

// Goes both into JSON and into plain text, so it has no newline; the plain text callers add one.
std::string Busy() {
    return "云端正忙：同时转换的视频已达上限，请稍后再试。";
}

}  // namespace

// What is known of one media path, shared by all requests for it. Guarded by the center's mutex_.
struct MediaCenter::Source {
    std::string src;
    std::string key;
    bool slow = false;
    // kNew becomes kProbing once someone waits and a probe slot is free, then kKnown or kFailed.
    // AnswerInfo turns kFailed back into kNew when the retry pause is over, and a probe kept on
    // disk starts a source at kKnown.
    enum State { kNew, kProbing, kKnown, kFailed } state = kNew;
    MediaProbe probe;
    std::string error;
    // Set while the state is kProbing; StartProbes relies on that when it asks the child without a
    // null check.
    std::unique_ptr<ChildProcess> child;
    // Two meanings: while probing, when the probe is given up; after a failure, the moment it
    // failed, from which kRetryProbeAfter is counted.
    Clock::time_point deadline;
    Clock::time_point last_use = Clock::now();
    std::vector<std::pair<std::shared_ptr<LaterAnswer>, int>> waiting;  // answer, audio
};

// One request for a segment, or a wish for one, parked until ServeWaits settles it.
struct MediaCenter::Wait {
    std::string conversion;  // its key in conversions_
    std::string source;
    int audio_stream = -1;
    int n = 0;
    std::shared_ptr<LaterAnswer> answer;  // none: only a wish to make n ahead of time
    Clock::time_point deadline;
    bool driven = false;  // the conversion was asked for n
};

// One subtitle file being made. It goes from jobs_ to finished_ when its child is over, and
// CompleteJob then turns the child's output into the final file.
struct MediaCenter::Job {
    std::string out;  // the finished file
    std::unique_ptr<ChildProcess> child;
    Clock::time_point deadline;
    // Empty when ffmpeg wrote WebVTT itself, so that its output needs a rename and no conversion.
    std::string sidecar_name;  // a subtitle file fetched whole, to convert here
    std::vector<std::shared_ptr<LaterAnswer>> waiting;
    std::vector<std::string> argv;  // not started while empty child
    bool done = false;              // its child ended: completed off the lock
    bool ok = false;
};

// The same path gives the same key in every run, which is what lets probe reports and subtitles on
// disk be found again after a restart.
std::string MediaKey(const std::string& src) {
    return ToLowerAscii(Md5Hex(src));
}

// hardware_concurrency may return 0 when the count is unknown, hence the floor of one conversion.
MediaCenter::MediaCenter(MediaConfig config)
    : config_(std::move(config)),
      max_conversions_(config_.max_conversions > 0
                           ? config_.max_conversions
                           : std::max(1, static_cast<int>(std::thread::hardware_concurrency()))) {
    std::error_code ec;
    for (const char* sub : {"probe", "conv", "subs"})
        fs::create_directories(fs::path(config_.dir) / sub, ec);
    // Conversions of an earlier run are of no use: their children are gone.
    fs::remove_all(fs::path(config_.dir) / "conv", ec);
    // The removal above took the directory itself along, so it is made again.
    fs::create_directories(fs::path(config_.dir) / "conv", ec);
    // Started last, since Run uses the directories and the members set up before.
    thread_ = std::thread([this] { Run(); });
}

// The order matters: stop, join, then clear. Once the supervisor is joined it can no longer touch
// the maps, so they are emptied without the lock.
MediaCenter::~MediaCenter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    // Children die here, on the thread that did not start them: they are killed, not orphaned.
    conversions_.clear();
    jobs_.clear();
    sources_.clear();
}

// Holds mutex_ except while waiting and while completing jobs, so the methods called from Tick
// take no lock themselves. The wait has no condition: a spurious wakeup costs one more Tick, and a
// missed notify is made up for by the next timeout.
void MediaCenter::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        Tick();
        if (!finished_.empty()) {
            // Moved to a local list because the lock is released while the jobs are completed,
            // which reads and writes files.
            auto finished = std::move(finished_);
            finished_.clear();
            lock.unlock();
            for (auto& j : finished) CompleteJob(*j);
            lock.lock();
        }
        wake_.wait_for(lock, kTick);
    }
}

// Waits are served before Expire and KeepCacheBound delete anything: a segment answered in this
// tick is already open by then and stays readable after its name is gone.
void MediaCenter::Tick() {
    StartProbes();
    FinishJobs();
    for (auto& [key, c] : conversions_) c->Update();
    ServeWaits();
    Expire();
    KeepCacheBound();
}

// The caller holds mutex_. The pointer is good until the entry is erased, so it must not be kept
// across an unlock.
MediaCenter::Source* MediaCenter::Find(const std::string& key) {
    const auto it = sources_.find(key);
    return it == sources_.end() ? nullptr : it->second.get();
}

// Answers at once from a known source or a recent failure; otherwise the request joins the
// source's waiting list, and StartProbes starts a probe or lets it share the running one.
void MediaCenter::AnswerInfo(const std::string& src, bool slow, int audio, Response& res) {
    const std::string key = MediaKey(src);
    std::unique_lock lock(mutex_);
    std::optional<MediaProbe> kept;
    if (!Find(key)) {
        // A probe kept from an earlier run decides at once; the disk is read without the lock,
        // which every request and the supervisor share.
        lock.unlock();
        if (const auto text =
                ReadFilePrefix(config_.dir + "/probe/" + key + ".json", kMaxProbeReport))
            kept = ParseProbeJson(text->bytes);
        lock.lock();
    }
    // Looked up again, because another request may have added the source while the lock was
    // released; then the report just read is ignored.
    Source* s = Find(key);
    if (!s) {
        if (sources_.size() >= kMaxSources) {
            // The least recently used source that nobody waits for makes room.
            auto oldest = sources_.end();
            for (auto it = sources_.begin(); it != sources_.end(); ++it)
                if (it->second->state != Source::kProbing &&
                    (oldest == sources_.end() || it->second->last_use < oldest->second->last_use))
                    oldest = it;
            if (oldest == sources_.end()) {
                res = Json(InfoErrorJson(Busy()));
                return;
            }
            sources_.erase(oldest);
        }
        // The slow flag of the first request stays with the source; later requests do not change
        // it.
        auto made = std::make_unique<Source>();
        made->src = src;
        made->key = key;
        made->slow = slow;
        if (kept) {
            made->probe = *kept;
            made->state = Source::kKnown;
        }
        s = sources_.emplace(key, std::move(made)).first->second.get();
    }
    s->last_use = Clock::now();
    if (s->state == Source::kKnown) {
        // The audio track belongs to the request, not to the source, so one probe serves pages
        // that ask for different tracks.
        res = Json(InfoJson(HlsRoot(src, key), s->probe, audio));
        return;
    }
    if (s->state == Source::kFailed) {
        // A failure may pass (a server that was down): asked again a little later, it probes
        // again; pages asking at once share the answer.
        if (Clock::now() - s->deadline < kRetryProbeAfter) {
            res = Json(InfoErrorJson(s->error));
            return;
        }
        s->state = Source::kNew;
    }
    res.later = std::make_shared<LaterAnswer>();
    s->waiting.emplace_back(res.later, audio);
    Wake();
}

// Looks after running probes and starts new ones up to the limit. A probe that ends in this pass
// is still counted in running, so its slot is filled in the next tick.
void MediaCenter::StartProbes() {
    int running = 0;
    for (auto& [key, s] : sources_) running += s->state == Source::kProbing;
    const auto now = Clock::now();
    for (auto& [key, s] : sources_) {
        if (s->state == Source::kProbing) {
            if (const auto code = s->child->Ended()) {
                FinishProbe(*s, *code);
            } else if (now > s->deadline) {
                // Dropping the child ends an overdue probe; the code -1 tells FinishProbe that
                // time ran out.
                s->child.reset();
                FinishProbe(*s, -1);
            }
            continue;
        }
        // A source without waiters is not probed: nobody would get the answer.
        if (s->state != Source::kNew || s->waiting.empty() || running >= kMaxProbesAtOnce) continue;
        const std::string base = config_.dir + "/probe/" + key;
        std::string error;
        s->child = ChildProcess::Spawn(ProbeArgs(config_.self_base + s->src), base + ".out",
                                       base + ".err", config_.limits, &error);
        if (!s->child) {
            s->error = "云端无法分析文件：" + error;
            s->state = Source::kFailed;
            // The time of the failure, as in FinishProbe, so the retry pause holds for a child
            // that could not start too.
            s->deadline = now;
            for (auto& [answer, audio] : s->waiting) answer->Give(Json(InfoErrorJson(s->error)));
            s->waiting.clear();
            continue;
        }
        s->state = Source::kProbing;
        s->deadline = now + (s->slow ? config_.slow_probe_time : config_.probe_time);
        ++running;
    }
}

// Turns the child's report into kKnown or kFailed and answers everyone waiting. A code below 0
// stands for a probe that ran out of time.
void MediaCenter::FinishProbe(Source& s, int code) {
    const std::string base = config_.dir + "/probe/" + s.key;
    s.child.reset();
    const auto out = ReadFilePrefix(base + ".out", kMaxProbeReport);
    // Exit code 0 is not enough: the report must also have fitted within the limit and parse.
    const auto probe = code == 0 && out && out->whole ? ParseProbeJson(out->bytes) : std::nullopt;
    if (probe) {
        s.probe = *probe;
        s.state = Source::kKnown;
        // The raw report is kept, not the parsed form, since AnswerInfo parses it again in a later
        // run.
        if (!WriteFileAtomic(base + ".json", out->bytes)) {
            // Only the next run's first play waits longer.
        }
    } else {
        const auto err = ReadFilePrefix(base + ".err", 4096);
        s.error = ProbeFailureText(err ? err->bytes : "", code < 0);
        s.state = Source::kFailed;
        s.deadline = Clock::now();  // when it failed
    }
    std::error_code ec;
    fs::remove(base + ".out", ec);
    fs::remove(base + ".err", ec);
    for (auto& [answer, audio] : s.waiting)
        answer->Give(
            Json(probe ? InfoJson(HlsRoot(s.src, s.key), s.probe, audio) : InfoErrorJson(s.error)));
    s.waiting.clear();
}

// Needs no conversion: the playlist follows from the duration alone and is therefore the same for
// each audio track.
void MediaCenter::AnswerPlaylist(const std::string& key, int audio_stream, Response& res) {
    std::lock_guard lock(mutex_);
    const Source* s = Find(key);
    if (!s || s->state != Source::kKnown || s->probe.duration <= 0) {
        res = Text(404, "unknown media\n");
        return;
    }
    (void)audio_stream;
    res.SetHeader("Cache-Control", "no-store");
    res.SetContent(VodPlaylist(s->probe.duration), "application/vnd.apple.mpegurl");
}

// Returns null when the source is not known or has no such audio track. A negative stream skips
// the track check and gets a conversion of its own: stream 1 is named "KEY-a1", stream -1
// "KEY-a-1".
Conversion* MediaCenter::FindOrMake(const std::string& key, int audio_stream) {
    const std::string name = key + "-a" + std::to_string(audio_stream);
    if (const auto it = conversions_.find(name); it != conversions_.end()) return it->second.get();
    const Source* s = Find(key);
    if (!s || s->state != Source::kKnown) return nullptr;
    const bool known_audio =
        std::any_of(s->probe.audio.begin(), s->probe.audio.end(),
                    [&](const AudioTrack& a) { return a.stream == audio_stream; });
    if (audio_stream >= 0 && !known_audio) return nullptr;
    ConversionPlan plan = PlanConversion(s->probe, Variant{audio_stream, -1});
    plan.input = config_.self_base + s->src;
    plan.out_dir = config_.dir + "/conv/" + name;
    // The path can be long, so the name shown for it is cut to 200 bytes.
    const std::string shown = s->src.substr(0, 200);
    return conversions_.emplace(name, std::make_unique<Conversion>(plan, shown, config_.limits))
        .first->second.get();
}

// Sends the segment at once when a conversion has it ready; otherwise parks a Wait, from which
// ServeWaits finds or makes the conversion. No child is started here, on the request's thread.
void MediaCenter::AnswerSegment(const std::string& key, int audio_stream, int n,
                                const std::string& peer, Response& res) {
    std::lock_guard lock(mutex_);
    Source* s = Find(key);
    if (!s || s->state != Source::kKnown || n >= SegmentCount(s->probe.duration)) {
        res = Text(404, "no such segment\n");
        return;
    }
    s->last_use = Clock::now();
    const std::string name = key + "-a" + std::to_string(audio_stream);
    // Peers are remembered for the client count in Conversions; past 16 for one conversion, new
    // ones are not added.
    auto& peers = clients_[name];
    if (std::find(peers.begin(), peers.end(), peer) == peers.end() && peers.size() < 16)
        peers.push_back(peer);
    if (const auto it = conversions_.find(name); it != conversions_.end()) {
        const std::string ready = it->second->ReadyFile(n);
        if (!ready.empty()) {
            it->second->Seen(n);
            res = FileAnswer(ready, "video/mp2t");
            // The player comes back for the next one: have it made before it asks.
            if (it->second->ReadyFile(n + 1).empty() && n + 1 < SegmentCount(s->probe.duration) &&
                waits_.size() < kMaxWaits)
                waits_.push_back(std::make_unique<Wait>(
                    Wait{name, key, audio_stream, n + 1, nullptr, Clock::now() + kSegmentWait}));
            Wake();
            return;
        }
    }
    if (waits_.size() >= kMaxWaits) {
        res = Text(503, Busy() + "\n");
        return;
    }
    // Unlike the wish above, this wait carries an answer, so it stays until it is settled or its
    // 60 seconds are over.
    res.later = std::make_shared<LaterAnswer>();
    waits_.push_back(std::make_unique<Wait>(
        Wait{name, key, audio_stream, n, res.later, Clock::now() + kSegmentWait}));
    Wake();
}

// Gets c to work on segment n, first making room if c is not running and all slots are taken. On
// false, busy holds the text for the viewer. With two slots last used 12 s and 3 s ago, the first
// is stopped; with 8 s and 3 s, the request is refused.
bool MediaCenter::StartConversion(Conversion& c, int n, std::string* busy) {
    // A conversion that runs already has its slot and needs no other to give way.
    if (!c.Running()) {
        int running = 0;
        for (auto& [key, other] : conversions_) running += other->Running();
        if (running >= max_conversions_) {
            // The one nobody fetched from for longest gives way, if it rests 10 s already.
            Conversion* idle = nullptr;
            for (auto& [key, other] : conversions_)
                if (other->Running() && (!idle || other->LastUse() < idle->LastUse()))
                    idle = other.get();
            if (!idle || Clock::now() - idle->LastUse() < std::chrono::seconds(10)) {
                *busy = Busy();
                return false;
            }
            idle->Stop();
        }
    }
    std::string error;
    if (!c.Want(n, &error)) {
        *busy = "云端无法启动转换：" + error;
        return false;
    }
    return true;
}

// First points each conversion at its newest request, then settles the waits that are ready,
// failed or overdue.
void MediaCenter::ServeWaits() {
    const auto now = Clock::now();
    // The newest request of each conversion decides where it works; older ones only wait.
    std::map<std::string, Wait*> newest;
    // Waits are appended in order of arrival, so the last one written for a conversion is the
    // newest: after requests for 5 and then 40, the one for 40 stands.
    for (auto& w : waits_) newest[w->conversion] = w.get();
    for (auto& [name, w] : newest) {
        // Each wait steers its conversion at most once. When the newest is settled and leaves, the
        // one before it becomes newest and gets its turn, if it has not had it.
        if (w->driven) continue;
        w->driven = true;
        Conversion* c = FindOrMake(w->source, w->audio_stream);
        std::string busy;
        if (!c) {
            if (w->answer) w->answer->Give(Text(404, "unknown media\n"));
            w->answer.reset();
        } else if (c->ReadyFile(w->n).empty() && !StartConversion(*c, w->n, &busy)) {
            if (w->answer) w->answer->Give(Text(503, busy + "\n"));
            w->answer.reset();
        }
    }
    std::erase_if(waits_, [&](const std::unique_ptr<Wait>& w) {
        // Covers wishes already passed on and requests refused in the loop above, whose answer was
        // reset after it was given.
        if (!w->answer) return w->driven;
        // Just a lookup: a wait that is not the newest must not create a conversion here.
        const auto it = conversions_.find(w->conversion);
        Conversion* c = it == conversions_.end() ? nullptr : it->second.get();
        // Checked before failure and deadline, so a segment that is there is sent even if the wait
        // is overdue.
        if (c && !c->ReadyFile(w->n).empty()) {
            c->Seen(w->n);
            w->answer->Give(FileAnswer(c->ReadyFile(w->n), "video/mp2t"));
            return true;
        }
        if (c && c->Failed(w->n)) {
            w->answer->Give(Text(500, "这个文件无法转换：" + c->LastError() + "\n"));
            return true;
        }
        if (now > w->deadline) {
            w->answer->Give(Text(504, "转换超时\n"));
            return true;
        }
        return false;
    });
}

// Drops a conversion with its files once no wait names it and nobody has used it for config_.idle.
void MediaCenter::Expire() {
    const auto now = Clock::now();
    for (auto it = conversions_.begin(); it != conversions_.end();) {
        const bool waited_for = std::any_of(waits_.begin(), waits_.end(), [&](const auto& w) {
            return w->conversion == it->first;
        });
        if (!waited_for && now - it->second->LastUse() > config_.idle) {
            // Stopped before its directory is removed, so that the child does not go on writing
            // there.
            it->second->Stop();
            std::error_code ec;
            fs::remove_all(it->second->Plan().out_dir, ec);
            clients_.erase(it->first);
            it = conversions_.erase(it);
        } else {
            ++it;
        }
    }
}

// Drops what players have left behind, then, if the total is still over the cap, drops more in two
// rounds.
void MediaCenter::KeepCacheBound() {
    std::uint64_t total = 0;
    std::vector<Conversion*> by_use;
    for (auto& [key, c] : conversions_) {
        // With the last wanted segment at 10, those before 7 go, and there is no bound ahead.
        c->DropOutside(c->LastWanted() - kKeepBehind, std::numeric_limits<int>::max());
        total += c->DiskBytes();
        by_use.push_back(c.get());
    }
    // Conversions write between two looks, a remux of 1080p up to about 10 MiB per tick: from
    // half the cap on they are held just ahead of their players, so the cap is not overshot;
    // they run free again below a quarter of it.
    if (total >= config_.cache_bytes / 2) tight_ = true;
    // Between the two marks the flag stays as it was: with a cap of 4 GiB it is set at 2 GiB,
    // cleared below 1 GiB and unchanged at 1.5 GiB, so it does not flip at each tick.
    if (total < config_.cache_bytes / 4) tight_ = false;
    for (Conversion* c : by_use) c->SetTight(tight_);
    if (total <= config_.cache_bytes) return;
    std::sort(by_use.begin(), by_use.end(),
              [](Conversion* a, Conversion* b) { return a->LastUse() < b->LastUse(); });
    // Over the cap: what runs ahead of its player goes first, least recently used first; then
    // whole conversions. The segment a player is on stays until nothing else is left.
    for (const int keep_ahead : {1, -1 - kKeepBehind}) {
        // For a last wanted segment of 10, the first round keeps the range 7 to 11. In the second,
        // keep_ahead is -4, which makes the range 7 to 6: empty, so all segments go.
        for (Conversion* c : by_use) {
            if (total <= config_.cache_bytes) return;
            // A conversion left running would fill the space again while it is being freed.
            c->Stop();
            // The total is unsigned: without the min, freeing more than was counted would wrap it
            // to a huge number and the dropping would go on.
            total -= std::min(
                total, c->DropOutside(c->LastWanted() - kKeepBehind, c->LastWanted() + keep_ahead));
        }
    }
}

std::vector<ConversionStatus> MediaCenter::Conversions() {
    std::lock_guard lock(mutex_);
    std::vector<ConversionStatus> list;
    for (auto& [key, c] : conversions_) {
        const auto peers = clients_.find(key);
        list.push_back({c->Name(), WayName(c->Plan().way), c->Speed(),
                        peers == clients_.end() ? 0 : static_cast<int>(peers->second.size()),
                        c->LastWanted(), c->Paused()});
    }
    return list;
}

// Just text tracks found by the probe are accepted; others get a 404.
void MediaCenter::AnswerInnerSubtitle(const std::string& key, int stream, Response& res) {
    std::lock_guard lock(mutex_);
    const Source* s = Find(key);
    const bool known =
        s && s->state == Source::kKnown &&
        std::any_of(s->probe.subtitles.begin(), s->probe.subtitles.end(),
                    [&](const SubtitleTrack& t) { return t.stream == stream && t.text; });
    if (!known) {
        res = Text(404, "no such subtitle\n");
        return;
    }
    // The child writes to this name plus ".part", and CompleteJob renames it when done, so a file
    // under the final name is complete. The ".part" ending says nothing of the format, which is
    // why ffmpeg is told it with -f.
    const std::string out = config_.dir + "/subs/" + key + "-" + std::to_string(stream) + ".vtt";
    if (fs::exists(out)) {
        res = FileAnswer(out, "text/vtt; charset=utf-8");
        return;
    }
    // Subtitles are spread over the whole file: ffmpeg reads it through once.
    StartJob(out,
             {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-rw_timeout", "60000000",
              "-i", config_.self_base + s->src, "-map", "0:" + std::to_string(stream), "-c:s",
              "webvtt", "-f", "webvtt", "-y", out + ".part"},
             "", res);
}

// Has curl fetch the file through this service's own address, for CompleteJob to convert. A
// missing name is replaced by "x.srt", because an empty one would mark the job as WebVTT already.
void MediaCenter::AnswerSidecar(const std::string& src, const std::string& name, Response& res) {
    std::lock_guard lock(mutex_);
    const std::string out = config_.dir + "/subs/" + MediaKey(src) + ".vtt";
    if (fs::exists(out)) {
        res = FileAnswer(out, "text/vtt; charset=utf-8");
        return;
    }
    StartJob(out,
             {"curl", "-sS", "--fail", "--max-filesize", std::to_string(kMaxSubtitleBytes), "-m",
              "120", "-o", out + ".part", config_.self_base + src},
             name.empty() ? "x.srt" : name, res);
}

// Queues argv to make out, or joins a job that is making it already, so two requests never have
// two children write the same ".part". The caller holds mutex_; the child is started later by
// FinishJobs.
void MediaCenter::StartJob(const std::string& out, std::vector<std::string> argv,
                           const std::string& sidecar_name, Response& res) {
    res.later = std::make_shared<LaterAnswer>();
    for (auto& j : jobs_)
        if (j->out == out) {
            j->waiting.push_back(res.later);
            return;
        }
    // Queued and running jobs count alike. Joining one, above, is possible even when the list is
    // full.
    if (jobs_.size() >= 64) {
        res.later.reset();
        res = Text(503, Busy() + "\n");
        return;
    }
    auto job = std::make_unique<Job>();
    job->out = out;
    job->argv = std::move(argv);
    job->sidecar_name = sidecar_name;
    job->waiting.push_back(res.later);
    jobs_.push_back(std::move(job));
    Wake();
}

// Starts queued jobs while slots are free and moves those whose child ended or ran out of time to
// finished_, for Run to complete without the lock.
void MediaCenter::FinishJobs() {
    int running = 0;
    for (auto& j : jobs_) running += j->child != nullptr;
    const auto now = Clock::now();
    std::erase_if(jobs_, [&](const std::unique_ptr<Job>& j) {
        if (j->done) return false;
        if (!j->child) {
            if (running >= kMaxJobsAtOnce) return false;
            std::string error;
            j->child = ChildProcess::Spawn(j->argv, "", j->out + ".err", config_.limits, &error);
            if (!j->child) {
                for (auto& a : j->waiting) a->Give(Text(500, error + "\n"));
                // The job leaves the list here, its waiters already answered; one that did start
                // leaves through finished_.
                return true;
            }
            j->deadline = now + kSubtitleWait;
            ++running;
            return false;
        }
        const auto code = j->child->Ended();
        if (!code && now < j->deadline) return false;
        j->child.reset();
        // An overdue child gives no code, so a timeout counts as a failure.
        j->ok = code && *code == 0;
        j->done = true;
        return false;
    });
    // Moving the jobs out leaves null pointers behind, which the erase after the loop removes
    // before the next pass would dereference them.
    for (auto& j : jobs_)
        if (j->done) finished_.push_back(std::move(j));
    std::erase(jobs_, nullptr);
}

// Off the lock: a hostile subtitle file may take a second to read.
void MediaCenter::CompleteJob(Job& j) {
    // Works on the job alone and touches no member of the center, which is what allows it to run
    // without the lock.
    std::error_code ec;
    bool ok = j.ok;
    if (ok && !j.sidecar_name.empty()) {
        const auto bytes = ReadFilePrefix(j.out + ".part", kMaxSubtitleBytes);
        const auto vtt = bytes ? ToWebVtt(bytes->bytes, j.sidecar_name) : std::nullopt;
        // Written atomically because other requests look for this name and send whatever they find
        // under it.
        ok = vtt && WriteFileAtomic(j.out, *vtt);
    } else if (ok) {
        fs::rename(j.out + ".part", j.out, ec);
        ok = !ec;
    }
    // After a rename there is no ".part" left; the error for that is ignored.
    fs::remove(j.out + ".part", ec);
    fs::remove(j.out + ".err", ec);
    // The file is opened anew for each waiter, so each response has its own descriptor.
    for (auto& a : j.waiting)
        a->Give(ok ? FileAnswer(j.out, "text/vtt; charset=utf-8") : Text(502, "字幕无法读取\n"));
}

}  // namespace xl::cloud
