// The engine's subtitle jobs: a text track read out of the file by ffmpeg, a subtitle file
// beside the video fetched whole; both become WebVTT kept on disk.
#include <algorithm>
#include <filesystem>

#include "cloud/media/media_engine.h"
#include "cloud/media/media_engine_parts.h"
#include "cloud/media/subtitles/webvtt.h"
#include "platform/atomic_file.h"
#include "platform/bounded_read.h"

namespace xl::cloud {
namespace {

namespace fs = std::filesystem;

// Waiting and running jobs count together. At 64 a new file is answered Busy, while another viewer
// of a file already in the list can still join.
constexpr size_t kMaxTextJobs = 64;
constexpr int kMaxTextJobsAtOnce = 4;
// Longer than curl's own 120 s, so a stalled download ends by itself first. ffmpeg is bounded only
// per read, and a slow pass through a large file can run into this limit.
constexpr auto kSubtitleWait = std::chrono::seconds(300);

// Off the lock: a hostile subtitle file may take a second to read.
FileAnswer CompleteTextJob(const std::string& out, const std::string& sidecar_name, bool ok) {
    std::error_code ec;
    // A sidecar comes in its own format, so it is converted in memory and written under the final
    // name in one step. The .part file is just the raw download.
    if (ok && !sidecar_name.empty()) {
        const auto bytes = ReadFilePrefix(out + ".part", kMaxSubtitleBytes);
        const auto vtt = bytes ? ToWebVtt(bytes->bytes, sidecar_name) : std::nullopt;
        ok = vtt && WriteFileAtomic(out, *vtt);
    } else if (ok) {
        // ffmpeg has already written WebVTT. Renaming it last means that a file found at out is a
        // finished one.
        fs::rename(out + ".part", out, ec);
        ok = !ec;
    }
    // Done after success and failure alike; a .part that was renamed away is no error here.
    fs::remove(out + ".part", ec);
    fs::remove(out + ".err", ec);
    if (ok) return OpenAnswer(out);
    FileAnswer failed;
    failed.kind = FileAnswer::Kind::kFailed;
    failed.message = "字幕无法读取";
    return failed;
}

}  // namespace

// Starts no probe itself: a key that is unknown, still being probed or failed is answered as
// unknown, and so is a bitmap track. When nothing is returned, the answer comes through later.
std::optional<FileAnswer> MediaEngine::InnerSubtitle(const std::string& key, int stream,
                                                     FileReply later) {
    MutexLock lock(mu_);
    const Source* s = FindSource(key);
    const bool known =
        s && s->state == Source::kKnown &&
        std::any_of(s->probe->subtitles.begin(), s->probe->subtitles.end(),
                    [&](const SubtitleTrack& t) { return t.stream == stream && t.text; });
    if (!known) return Unknown("no such subtitle");
    const std::string out = config_.dir + "/subs/" + key + "-" + std::to_string(stream) + ".vtt";
    if (fs::exists(out)) return OpenAnswer(out);
    // Subtitles are spread over the whole file: ffmpeg reads it through once.
    return QueueTextJob(
        out,
        {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-rw_timeout", "60000000",
         "-i", ReadFrom(s->input), "-map", "0:" + std::to_string(stream), "-c:s", "webvtt", "-f",
         "webvtt", "-y", out + ".part"},
        "", std::move(later));
}

// Needs no probe, since all it uses comes with input. So it works for a source the engine has not
// met yet.
std::optional<FileAnswer> MediaEngine::Sidecar(const MediaInput& input, const std::string& name,
                                               FileReply later) {
    MutexLock lock(mu_);
    const std::string out = config_.dir + "/subs/" + input.key + ".vtt";
    if (fs::exists(out)) return OpenAnswer(out);
    // A local file is read as it is; bytes that still arrive come through the service.
    std::vector<std::string> argv =
        !input.local_path.empty()
            ? std::vector<std::string>{"cp", "--", input.local_path, out + ".part"}
            : std::vector<std::string>{
                  "curl", "-sS", "--fail", "--max-filesize", std::to_string(kMaxSubtitleBytes),
                  "-m",   "120", "-o",     out + ".part",    ReadFrom(input)};
    // The name goes to ToWebVtt along with the bytes; a file without one is converted as x.srt.
    return QueueTextJob(out, std::move(argv), name.empty() ? "x.srt" : name, std::move(later));
}

// Both callers hold mu_ here. Either an answer is returned and later is dropped, or nothing is
// returned and the job keeps later until it ends.
std::optional<FileAnswer> MediaEngine::QueueTextJob(const std::string& out,
                                                    std::vector<std::string> argv,
                                                    const std::string& sidecar_name,
                                                    FileReply later) {
    // The output path identifies a job: a second viewer of the same subtitle joins the run in
    // progress, and the argv built for it is thrown away.
    for (auto& j : text_jobs_)
        if (j->out == out) {
            j->waiting.push_back(std::move(later));
            return std::nullopt;
        }
    if (text_jobs_.size() >= kMaxTextJobs) return Busy();
    auto job = std::make_unique<TextJob>();
    job->out = out;
    job->argv = std::move(argv);
    job->sidecar_name = sidecar_name;
    job->waiting.push_back(std::move(later));
    text_jobs_.push_back(std::move(job));
    Wake();
    return std::nullopt;
}

// Starts jobs in order of arrival and collects those that ended. Like StepProbes, it counts a job
// that ends in this pass as running until the next one.
void MediaEngine::StepTextJobs(Deliveries& out) {
    int running = 0;
    for (auto& j : text_jobs_) running += j->child != nullptr;
    const auto now = Clock::now();
    for (auto it = text_jobs_.begin(); it != text_jobs_.end();) {
        TextJob& j = **it;
        if (!j.child) {
            // Stays empty when no slot is free, which tells a job that must wait from one that
            // could not start. The first is kept for a later pass; the second answers its viewers
            // with the error and is removed.
            std::string error;
            if (running < kMaxTextJobsAtOnce)
                j.child = ChildProcess::Spawn(j.argv, "", j.out + ".err", config_.limits, &error);
            if (j.child) {
                j.deadline = now + kSubtitleWait;
                ++running;
            } else if (!error.empty()) {
                for (auto& reply : j.waiting) out.Give(std::move(reply), Unknown(error));
                it = text_jobs_.erase(it);
                continue;
            }
            ++it;
            continue;
        }
        // Three outcomes: exit code 0 gives the file, any other code gives a failure, and no code
        // after 300 s also gives a failure, because ok below needs a code.
        const auto code = j.child->Ended();
        if (!code && now < j.deadline) {
            ++it;
            continue;
        }
        j.child.reset();
        // The erase below destroys j, so the call takes over the replies and names it needs. One
        // answer, with one open file, serves all the waiters.
        out.Add([waiting = std::move(j.waiting), file = j.out, name = j.sidecar_name,
                 ok = code && *code == 0]() mutable {
            const FileAnswer answer = CompleteTextJob(file, name, ok);
            for (auto& reply : waiting) reply(answer);
        });
        it = text_jobs_.erase(it);
    }
}

}  // namespace xl::cloud
