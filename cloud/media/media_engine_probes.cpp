// The engine's probes: what a file holds, asked of ffprobe once and kept on disk, so a later
// run decides at once.
#include <algorithm>
#include <filesystem>

#include "cloud/media/media_engine.h"
#include "cloud/media/media_engine_parts.h"
#include "cloud/media/media_info.h"
#include "platform/atomic_file.h"
#include "platform/bounded_read.h"

namespace xl::cloud {
namespace {

namespace fs = std::filesystem;

// Sources beyond these four stay kNew and keep their waiters, so a later pass of StepProbes starts
// them.
constexpr int kMaxProbesAtOnce = 4;
constexpr size_t kMaxSources = 2048;
constexpr size_t kMaxProbeReport = 4 << 20;  // 64 tracks fit many times over

}  // namespace

// The pointer stays good until AddSource drops the entry: the map holds sources by pointer, so
// adding others does not move them.
MediaEngine::Source* MediaEngine::FindSource(const std::string& key) {
    const auto it = sources_.find(key);
    return it == sources_.end() ? nullptr : it->second.get();
}

// If the key is already in the map, emplace leaves the old entry alone and that one is returned,
// so a running probe and its waiters are kept.
MediaEngine::Source& MediaEngine::AddSource(const MediaInput& input) {
    if (sources_.size() >= kMaxSources) {
        // The least recently used source that nobody waits for makes room.
        auto oldest = sources_.end();
        // A source being probed still owns a child, and erasing one with waiters would lose their
        // replies, so both are passed over. When nothing else is left, the map grows past the
        // limit.
        for (auto it = sources_.begin(); it != sources_.end(); ++it)
            if (it->second->state != Source::kProbing && it->second->waiting.empty() &&
                (oldest == sources_.end() || it->second->last_use < oldest->second->last_use))
                oldest = it;
        if (oldest != sources_.end()) sources_.erase(oldest);
    }
    auto made = std::make_unique<Source>();
    made->input = input;
    // A probe kept from an earlier run decides at once: small, and read once per source.
    if (const auto text =
            ReadFilePrefix(config_.dir + "/probe/" + input.key + ".json", kMaxProbeReport))
        if (auto probe = ParseProbeJson(text->bytes)) {
            // Without a file that parses, the state stays kNew and StepProbes runs ffprobe once
            // somebody waits.
            made->probe = std::make_shared<const MediaProbe>(std::move(*probe));
            made->state = Source::kKnown;
        }
    return *sources_.emplace(input.key, std::move(made)).first->second;
}

// One pass over the sources: probes that ended or overran are finished, and new sources with
// waiters are started while slots last. Replies are only collected in out, for the caller to run
// off the lock.
void MediaEngine::StepProbes(Deliveries& out) {
    int running = 0;
    // Counted before the loop, so that a probe met late in the map already holds its slot. The
    // count is not lowered when a probe finishes below; its slot is used on the next pass.
    for (auto& [key, s] : sources_) running += s->state == Source::kProbing;
    const auto now = Clock::now();
    for (auto& [key, s] : sources_) {
        if (s->state == Source::kProbing) {
            if (const auto code = s->child->Ended()) {
                FinishProbe(*s, *code, out);
            } else if (now >= s->deadline) {
                s->child.reset();
                // FinishProbe takes a negative code as a timeout and words the error accordingly.
                FinishProbe(*s, -1, out);
            }
            continue;
        }
        if (s->state != Source::kNew || s->waiting.empty() || running >= kMaxProbesAtOnce) continue;
        const std::string base = config_.dir + "/probe/" + key;
        std::string error;
        s->child = ChildProcess::Spawn(ProbeArgs(ReadFrom(s->input)), base + ".out", base + ".err",
                                       config_.limits, &error);
        if (!s->child) {
            s->error = "云端无法分析文件：" + error;
            s->state = Source::kFailed;
            s->deadline = now;
            for (auto& waiting : s->waiting)
                out.Add([reply = waiting.reply, json = InfoErrorJson(s->error)] { reply(json); });
            // The queued calls hold copies of the replies, so the list can go before they run.
            s->waiting.clear();
            continue;
        }
        s->state = Source::kProbing;
        s->deadline = now + (s->input.arriving ? config_.slow_probe_time : config_.probe_time);
        ++running;
    }
}

void MediaEngine::FinishProbe(Source& s, int code, Deliveries& out) {
    const std::string base = config_.dir + "/probe/" + s.input.key;
    s.child.reset();
    const auto text = ReadFilePrefix(base + ".out", kMaxProbeReport);
    // A report counts when ffprobe ended with 0, the file fitted into the limit and it parses;
    // otherwise the source fails with a text made from ffprobe's errors.
    auto probe = code == 0 && text && text->whole ? ParseProbeJson(text->bytes) : std::nullopt;
    if (probe) {
        s.probe = std::make_shared<const MediaProbe>(std::move(*probe));
        // Playlists are made on first ask and kept, so one from before this probe has to go.
        s.playlist.reset();
        s.state = Source::kKnown;
        // Stored just as ffprobe wrote it, because AddSource reads it back through the same
        // ParseProbeJson.
        if (!WriteFileAtomic(base + ".json", text->bytes)) {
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
    for (auto& waiting : s.waiting) {
        // Only a question about the default track (audio below 0) has its first segment made
        // ahead.
        if (s.state == Source::kKnown && waiting.audio < 0) WantFirst(s.input.key, waiting.viewer);
        // Copies and the shared probe let the answer be made even if the source has been dropped
        // by then.
        out.Add([reply = waiting.reply, audio = waiting.audio, probe = s.probe,
                 root = s.input.hls_root, error = s.error, known = s.state == Source::kKnown] {
            // Made here, off the lock: a file with many tracks makes a long answer.
            reply(known ? InfoJson(root, *probe, audio) : InfoErrorJson(error));
        });
    }
    s.waiting.clear();
}

}  // namespace xl::cloud
