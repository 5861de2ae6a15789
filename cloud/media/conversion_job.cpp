/*
 * Runs one ffmpeg child from start to exit and tracks which segment it is on. Start clears the
 * output folder and spawns the child; the caller then reports each completed segment through
 * Finished, which moves next_ on, and InProgressBytes measures the file at next_. Ended must be
 * polled to learn the exit code, which it keeps along with any error text. The folder lives only
 * as long as the job.
 */
#include "cloud/media/conversion_job.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/bounded_read.h"

namespace xl::cloud {

namespace fs = std::filesystem;

ConversionJob::ConversionJob(int id, std::string stream, ConversionPlan plan)
    : id_(id), stream_(std::move(stream)), plan_(std::move(plan)), next_(plan_.first_segment) {}

std::unique_ptr<ConversionJob> ConversionJob::Start(int id, std::string stream,
                                                    const ConversionPlan& plan,
                                                    const ChildLimits& limits, std::string* error) {
    std::error_code ec;
    // Segments left by an earlier run in this folder could otherwise pass for this one's.
    fs::remove_all(plan.out_dir, ec);
    fs::create_directories(plan.out_dir, ec);
    std::unique_ptr<ConversionJob> job(new ConversionJob(id, std::move(stream), plan));
    job->child_ =
        ChildProcess::Spawn(ConversionArgs(plan), "", plan.out_dir + "/ffmpeg.log", limits, error);
    // Dropping the job here runs its destructor, which removes the folder again, log included.
    if (!job->child_) return nullptr;
    return job;
}

ConversionJob::~ConversionJob() {
    child_.reset();  // kills and reaps, held or not
    std::error_code ec;
    fs::remove_all(plan_.out_dir, ec);
}

std::string ConversionJob::SegmentFile(int n) const {
    return plan_.out_dir + "/" + std::to_string(n) + ".ts";
}

std::string ConversionJob::Finished(int n) {
    // Never moves back: with next_ at 7, a late 4 leaves it at 7, while 7 makes it 8.
    next_ = std::max(next_, n + 1);
    return SegmentFile(n);
}

std::uint64_t ConversionJob::InProgressBytes() const {
    struct stat st {};
    if (::stat((SegmentFile(next_) + ".tmp").c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

void ConversionJob::Hold() {
    if (held_ || !child_) return;
    child_->Hold();
    held_ = true;
}

void ConversionJob::Release() {
    if (!held_ || !child_) return;
    child_->Release();
    held_ = false;
}

std::optional<int> ConversionJob::Ended() {
    // Once the code is known the child is not asked again, so the log is read once.
    if (exit_code_ || !child_) return exit_code_;
    exit_code_ = child_->Ended();
    if (exit_code_ && *exit_code_ != 0) {
        failed_ = true;
        const auto log = ReadFilePrefix(plan_.out_dir + "/ffmpeg.log", 2048);
        error_ =
            log && !log->bytes.empty() ? log->bytes : "ffmpeg exit " + std::to_string(*exit_code_);
    }
    if (exit_code_) held_ = false;
    return exit_code_;
}

double ConversionJob::Speed() {
    // ffmpeg appends a block about twice a second; only the last one matters.
    std::ifstream in(plan_.out_dir + "/" + ProgressName(), std::ios::binary);
    if (!in) return 0;
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::streamoff>(in.tellg());
    in.seekg(std::max<std::streamoff>(0, size - 600));
    std::string tail(600, '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    tail.resize(static_cast<size_t>(in.gcount()));
    const auto at = tail.rfind("speed=");
    if (at == std::string::npos) return 0;
    try {
        // stod stops at the first character past the number, so "1.5x" gives 1.5; text without a
        // number throws and counts as 0.
        return std::stod(tail.substr(at + 6));
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace xl::cloud
