// The engine's inner records, shared by its source files (media_engine*.cpp) only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cloud/media/media_engine.h"

namespace xl::cloud {

// A question about a file that waits for its probe.
struct MediaEngine::InfoWait {
    InfoReply reply;
    int audio = -1;  // the track asked for
    std::string viewer;
};

struct MediaEngine::Source {
    MediaInput input;
    enum State { kNew, kProbing, kKnown, kFailed } state = kNew;
    std::shared_ptr<const MediaProbe> probe;
    std::shared_ptr<const std::string> playlist;  // made once, on first ask
    std::string error;
    std::unique_ptr<ChildProcess> child;
    Clock::time_point deadline;  // of the probe; when it failed
    Clock::time_point last_use = Clock::now();
    std::vector<InfoWait> waiting;
};

// Where one viewer of a stream is: the segment it asked last.
struct MediaEngine::Viewer {
    std::string who;
    int at = 0;
    Clock::time_point seen;
};

struct MediaEngine::Wait {
    std::string key;
    Variant variant;
    std::string stream;
    int n = 0;
    std::string viewer;
    Clock::time_point deadline;
    FileReply reply;
    int job = -1;  // the conversion that makes it; -1 until planned
    // While every slot serves waiting viewers, it waits this long for one to come free.
    Clock::time_point queued_until;
};

// The next segment a viewer will ask, to be made before it asks if a slot is free.
struct MediaEngine::Want {
    std::string key;
    Variant variant;
    int n = 0;
};

struct MediaEngine::TextJob {
    std::string out;  // the finished file
    std::vector<std::string> argv;
    std::string sidecar_name;  // a subtitle file fetched whole, to convert here
    std::unique_ptr<ChildProcess> child;
    Clock::time_point deadline;
    std::vector<FileReply> waiting;
};

// Replies are given after the lock is let go: a reply posts to a connection's thread.
struct MediaEngine::Deliveries {
    std::vector<std::function<void()>> calls;
    void Add(std::function<void()> call) { calls.push_back(std::move(call)); }
    void Give(FileReply reply, FileAnswer answer) {
        calls.push_back(
            [reply = std::move(reply), answer = std::move(answer)]() mutable { reply(answer); });
    }
    void Run() {
        for (auto& c : calls) c();
        calls.clear();
    }
};

// What woke the supervisor: segment folder changes, read from inotify.
class MediaEngine::Events {
  public:
    struct Change {
        int wd = -1;
        std::string name;
        bool moved_in = false;  // a finished file renamed into place
    };
    std::vector<Change> changes;
    bool lost = false;  // the kernel's queue overflowed: some changes were dropped
};

// The answer for a finished file: opened now, so the cache may drop it meanwhile.
FileAnswer OpenAnswer(const std::string& path);
FileAnswer Unknown(std::string message);
FileAnswer Busy();

}  // namespace xl::cloud
