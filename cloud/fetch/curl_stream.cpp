#include "cloud/fetch/curl_stream.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace xl::cloud {

// Shared by the answer and the transfer thread; whichever lets go last frees it.
struct CurlStream::Transfer {
    using Clock = std::chrono::steady_clock;

    CurlFetch fetch;
    CURL* curl = nullptr;    // while the transfer thread runs
    bool begun = false;      // the first body bytes came (transfer thread only)
    std::uint64_t skip = 0;  // body bytes before the range still to drop (transfer thread only)
    std::atomic<Clock::rep> last_progress{0};

    std::mutex mutex;
    std::condition_variable room;  // the buffer has room, or the answer is over
    std::string buffer;            // fetched, not yet taken; at most fetch.buffer_bytes
    std::uint64_t fetched = 0;
    std::uint64_t delivered = 0;
    bool started = false;
    bool done = false;
    std::atomic<bool> stop{false};  // set under mutex so a waiting writer cannot miss it
    Waker waker;

    void Progressed() { last_progress = Clock::now().time_since_epoch().count(); }

    bool Stalled() const {
        if (fetch.stall_timeout.count() == 0) return false;
        const Clock::time_point last{Clock::duration(last_progress.load())};
        return Clock::now() - last > fetch.stall_timeout;
    }

    // False when the server's answer is not the one asked for.
    bool Begin() {
        begun = true;
        if (!fetch.lead) return true;
        const auto lead = fetch.lead(curl);
        skip = lead.value_or(0);
        return lead.has_value();
    }

    // Runs on curl's thread and may wait there for room: the event threads never do.
    std::size_t Push(const char* data, std::size_t n) {
        const std::size_t given = n;
        if (!begun && !Begin()) return 0;  // curl aborts the transfer
        const auto dropped = static_cast<std::size_t>(std::min<std::uint64_t>(n, skip));
        skip -= dropped;
        data += dropped;
        n -= dropped;
        if (n == 0) {
            Progressed();
            return given;
        }
        std::unique_lock lock(mutex);
        room.wait(lock, [&] {
            return stop || buffer.empty() || buffer.size() + n <= fetch.buffer_bytes;
        });
        if (stop) return 0;
        Progressed();  // time spent waiting for the client is no stall of the server
        const auto take =
            static_cast<std::size_t>(std::min<std::uint64_t>(n, fetch.length - fetched));
        buffer.append(data, take);
        fetched += take;
        if (fetch.slot) fetch.slot->Moved(take);
        const Waker wake = std::exchange(waker, nullptr);
        lock.unlock();
        if (wake) wake();
        return take == n ? given : 0;  // bytes past the range end it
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

using Transfer = CurlStream::Transfer;

std::size_t OnData(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->Push(data, size * count);
}

// Also called while connecting, so an answer that ends then stops its transfer too.
int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* t = static_cast<Transfer*>(self);
    return t->stop || t->Stalled() || (t->fetch.slot && t->fetch.slot->Revoked()) ? 1 : 0;
}

// A slot taken back for another client ends the transfer, also while it waits for room.
void StopOnRevoke(const std::shared_ptr<Transfer>& t) {
    if (!t->fetch.slot) return;
    t->fetch.slot->OnRevoke([weak = std::weak_ptr<Transfer>(t)] {
        const auto transfer = weak.lock();
        if (!transfer) return;
        {
            std::lock_guard lock(transfer->mutex);
            transfer->stop = true;
        }
        transfer->room.notify_all();
    });
}

void Run(const std::shared_ptr<Transfer>& t) {
    StopOnRevoke(t);
    t->Progressed();
    if (const CurlEasy curl = t->fetch.open()) {
        CURL* c = curl.get();
        t->curl = c;
        CurlSet(c, CURLOPT_BUFFERSIZE, 64L * 1024);
        CurlSet(c, CURLOPT_WRITEFUNCTION, OnData);
        CurlSet(c, CURLOPT_WRITEDATA, t.get());
        CurlSet(c, CURLOPT_NOPROGRESS, 0L);
        CurlSet(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
        CurlSet(c, CURLOPT_XFERINFODATA, t.get());
        // A short or failed transfer shows as fewer bytes than announced; the code adds nothing.
        (void)curl_easy_perform(c);
        t->curl = nullptr;
    }
    t->Finish();
}

}  // namespace

CurlStream::CurlStream(CurlFetch fetch) : transfer_(std::make_shared<Transfer>()) {
    transfer_->fetch = std::move(fetch);
}

CurlStream::~CurlStream() {
    {
        std::lock_guard lock(transfer_->mutex);
        transfer_->stop = true;
        transfer_->waker = nullptr;
    }
    transfer_->room.notify_all();
}

BodySource::Pull CurlStream::Read(std::string& out, std::size_t max, const Waker& wake) {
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
    if (t.done) return t.delivered == t.fetch.length ? Pull::kEnd : Pull::kFail;
    t.waker = wake;
    return Pull::kWait;
}

}  // namespace xl::cloud
