#include "cloud/ftp/ftp_stream.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "cloud/ftp/ftp_curl.h"

namespace xl::cloud {

// Shared by the answer and the transfer thread; whichever lets go last frees it.
struct FtpStream::Transfer {
    std::string url;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
    FtpProxyLimits limits;
    std::shared_ptr<FtpTally::Slot> slot;

    std::mutex mutex;
    std::condition_variable room;  // the buffer has room, or the answer is over
    std::string buffer;            // fetched, not yet taken; at most limits.buffer_bytes
    std::uint64_t fetched = 0;
    std::uint64_t delivered = 0;
    bool started = false;
    bool done = false;
    std::atomic<bool> stop{false};  // set under mutex so a waiting writer cannot miss it
    Waker waker;

    // Runs on curl's thread and may wait there for room: the event threads never do.
    std::size_t Push(const char* data, std::size_t n) {
        std::unique_lock lock(mutex);
        room.wait(lock, [&] {
            return stop || buffer.empty() || buffer.size() + n <= limits.buffer_bytes;
        });
        if (stop) return 0;  // curl aborts the transfer
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(n, length - fetched));
        buffer.append(data, take);
        fetched += take;
        const Waker wake = std::exchange(waker, nullptr);
        lock.unlock();
        if (wake) wake();
        return take == n ? n : 0;  // bytes past the range end it
    }

    void Finish() {
        std::unique_lock lock(mutex);
        done = true;
        const Waker wake = std::exchange(waker, nullptr);
        lock.unlock();
        if (wake) wake();
    }
};

namespace {

using Transfer = FtpStream::Transfer;

std::size_t OnData(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->Push(data, size * count);
}

// Also called while connecting, so an answer that ends then stops its transfer too.
int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(self)->stop ? 1 : 0;
}

void Run(const std::shared_ptr<Transfer>& t) {
    if (const CurlEasy curl = NewFtpHandle(t->url, t->limits)) {
        CURL* c = curl.get();
        // REST to the first byte; curl ends the data connection after the last.
        std::string range = std::to_string(t->first);
        range += '-';
        range += std::to_string(t->first + t->length - 1);
        (void)curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
        (void)curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 64L * 1024);
        (void)curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
        (void)curl_easy_setopt(c, CURLOPT_WRITEDATA, t.get());
        (void)curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        (void)curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
        (void)curl_easy_setopt(c, CURLOPT_XFERINFODATA, t.get());
        // A short or failed transfer shows as fewer bytes than announced; the code adds nothing.
        (void)curl_easy_perform(c);
    }
    t->Finish();
}

}  // namespace

FtpStream::FtpStream(std::string url, std::uint64_t first, std::uint64_t length,
                     const FtpProxyLimits& limits, std::shared_ptr<FtpTally::Slot> slot)
    : transfer_(std::make_shared<Transfer>()) {
    transfer_->url = std::move(url);
    transfer_->first = first;
    transfer_->length = length;
    transfer_->limits = limits;
    transfer_->slot = std::move(slot);
}

FtpStream::~FtpStream() {
    {
        std::lock_guard lock(transfer_->mutex);
        transfer_->stop = true;
        transfer_->waker = nullptr;
    }
    transfer_->room.notify_all();
}

BodySource::Pull FtpStream::Read(std::string& out, std::size_t max, const Waker& wake) {
    Transfer& t = *transfer_;
    std::lock_guard lock(t.mutex);
    if (!t.started) {
        t.started = true;
        try {
            std::thread([t = transfer_] { Run(t); }).detach();
        } catch (const std::system_error&) {
            return Pull::kFail;
        }
    }
    if (!t.buffer.empty()) {
        const std::size_t n = std::min(max, t.buffer.size());
        out.append(t.buffer, 0, n);
        t.buffer.erase(0, n);
        t.delivered += n;
        t.room.notify_one();
        return Pull::kData;
    }
    if (t.done) return t.delivered == t.length ? Pull::kEnd : Pull::kFail;
    t.waker = wake;
    return Pull::kWait;
}

}  // namespace xl::cloud
