#include "cloud/media/conversion.h"

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "platform/bounded_read.h"

namespace xl::cloud {
namespace {

// A running conversion is kept when the wanted segment is at most this far past its head:
// restarting would cost more than waiting.
constexpr int kReachAhead = 3;
// How far ahead of the player ffmpeg may run before it is held, and where it goes on.
constexpr int kHoldAhead = 60;
constexpr int kResumeAhead = 30;
// The same with the cache near its cap: the segment after the player's is ready.
constexpr int kTightHoldAhead = 2;
constexpr int kTightResumeAhead = 1;

std::string SegmentPath(const std::string& dir, int n) {
    return dir + "/" + std::to_string(n) + ".ts";
}

}  // namespace

Conversion::Conversion(ConversionPlan plan, std::string name, const ChildLimits& limits)
    : plan_(std::move(plan)), name_(std::move(name)), limits_(limits) {
    std::error_code ec;
    std::filesystem::create_directories(plan_.out_dir, ec);
}

std::string Conversion::ReadyFile(int n) const {
    return done_.count(n) ? SegmentPath(plan_.out_dir, n) : std::string();
}

bool Conversion::Want(int n, std::string* error) {
    last_wanted_ = n;
    Touch();
    if (done_.count(n)) return true;
    const int head = std::max(run_first_, run_last_);
    if (child_ && n >= run_first_ && n <= head + kReachAhead) return true;
    Stop();
    ConversionPlan plan = plan_;
    plan.first_segment = n;
    // ffmpeg's own playlist and progress belong to one run.
    std::error_code ec;
    std::filesystem::remove(plan_.out_dir + "/" + FfmpegPlaylistName(), ec);
    std::filesystem::remove(plan_.out_dir + "/" + ProgressName(), ec);
    child_ = ChildProcess::Spawn(ConversionArgs(plan), "", plan_.out_dir + "/ffmpeg.log", limits_,
                                 error);
    if (!child_) return false;
    run_first_ = n;
    run_last_ = n - 1;
    run_failed_ = false;
    run_ended_at_ = -1;
    speed_ = 0;
    return true;
}

void Conversion::Update() {
    if (!child_) return;
    ReadPlaylist();
    ReadProgress();
    Pace();
    const auto code = child_->Ended();
    if (!code) return;
    ReadPlaylist();  // the last segments were listed just before it ended
    if (*code != 0) {
        run_failed_ = true;
        run_ended_at_ = run_last_ + 1;
        const auto log = ReadFilePrefix(plan_.out_dir + "/ffmpeg.log", 2048);
        error_ = log ? log->bytes : "ffmpeg exit " + std::to_string(*code);
    }
    child_.reset();
    paused_ = false;
}

bool Conversion::Failed(int n) const {
    return run_failed_ && !child_ && n >= run_first_ && n >= run_ended_at_;
}

void Conversion::Stop() {
    child_.reset();  // kills and reaps, held or not
    paused_ = false;
}

void Conversion::Pace() {
    if (!child_) return;
    const int ahead = run_last_ - last_wanted_;
    if (!paused_ && ahead >= (tight_ ? kTightHoldAhead : kHoldAhead + 1)) {
        ::kill(-child_->Pid(), SIGSTOP);
        paused_ = true;
    } else if (paused_ && ahead <= (tight_ ? kTightResumeAhead : kResumeAhead)) {
        ::kill(-child_->Pid(), SIGCONT);
        paused_ = false;
    }
}

void Conversion::ReadPlaylist() {
    // Small: one line pair a finished segment of this run.
    const auto text = ReadFilePrefix(plan_.out_dir + "/" + FfmpegPlaylistName(), 1 << 20);
    if (!text) return;
    size_t pos = 0;
    const std::string& s = text->bytes;
    while (pos < s.size()) {
        const size_t end = std::min(s.find('\n', pos), s.size());
        const std::string line = s.substr(pos, end - pos);
        pos = end + 1;
        if (line.size() < 4 || line.compare(line.size() - 3, 3, ".ts") != 0) continue;
        try {
            // Only what is new: segments dropped behind the play head stay dropped.
            const int n = std::stoi(line);
            if (n <= run_last_) continue;
            done_.insert(n);
            run_last_ = n;
        } catch (const std::exception&) {
        }
    }
}

void Conversion::ReadProgress() {
    // ffmpeg appends a block about twice a second; only the last one matters.
    std::ifstream in(plan_.out_dir + "/" + ProgressName(), std::ios::binary);
    if (!in) return;
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::streamoff>(in.tellg());
    in.seekg(std::max<std::streamoff>(0, size - 600));
    std::string tail(600, '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    tail.resize(static_cast<size_t>(in.gcount()));
    const auto at = tail.rfind("speed=");
    if (at == std::string::npos) return;
    try {
        speed_ = std::stod(tail.substr(at + 6));
    } catch (const std::exception&) {
    }
}

std::uint64_t Conversion::DropOutside(int first, int last) {
    std::uint64_t freed = 0;
    for (auto it = done_.begin(); it != done_.end();) {
        if (*it >= first && *it <= last) {
            ++it;
            continue;
        }
        std::error_code ec;
        const std::string path = SegmentPath(plan_.out_dir, *it);
        const auto size = std::filesystem::file_size(path, ec);
        if (!ec && std::filesystem::remove(path, ec)) freed += size;
        it = done_.erase(it);
    }
    return freed;
}

std::uint64_t Conversion::DiskBytes() const {
    std::uint64_t total = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(plan_.out_dir, ec))
        if (e.is_regular_file(ec)) total += e.file_size(ec);
    return total;
}

}  // namespace xl::cloud
