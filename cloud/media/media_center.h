// Everything the service does with ffmpeg: probes of files, conversions to HLS, subtitle
// extraction. Route handlers hand it requests and return at once; one supervisor thread starts
// the children (so they die with it), watches them and gives the answers later. Every child is
// bounded in count, time, memory and disk.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloud/http/http_message.h"
#include "cloud/media/child_process.h"
#include "cloud/media/conversion.h"
#include "cloud/media/media_probe.h"

namespace xl::cloud {

struct MediaConfig {
    std::string dir;          // probes, conversions and subtitles kept here
    std::string self_base;    // "http://127.0.0.1:18600": where ffmpeg reads our media answers
    int max_conversions = 0;  // 0: the number of cores
    std::uint64_t cache_bytes = std::uint64_t{4} << 30;
    std::chrono::seconds idle{60};             // a conversion nobody fetches from ends
    std::chrono::seconds probe_time{10};       // a file that tells nothing in this time is refused
    std::chrono::seconds slow_probe_time{60};  // ...or this, for a torrent still downloading
    ChildLimits limits;
};

struct ConversionStatus {
    std::string name;
    std::string way;
    double speed = 0;
    int clients = 0;
    int segment = 0;
    bool paused = false;
};

class MediaCenter {
  public:
    explicit MediaCenter(MediaConfig config);
    ~MediaCenter();  // ends every child
    MediaCenter(const MediaCenter&) = delete;
    MediaCenter& operator=(const MediaCenter&) = delete;

    // src is a path of this service's media answers ("/media/HASH/N", "/ftp-media?u=...");
    // slow: it may wait for a swarm. The answer is the page's JSON about the file and how it
    // plays with audio track audio (-1: the default).
    void AnswerInfo(const std::string& src, bool slow, int audio, Response& res);
    void AnswerPlaylist(const std::string& key, int audio_stream, Response& res);
    void AnswerSegment(const std::string& key, int audio_stream, int n, const std::string& peer,
                       Response& res);
    // A text subtitle track inside the file, as WebVTT.
    void AnswerInnerSubtitle(const std::string& key, int stream, Response& res);
    // A subtitle file beside the video (src as above), as WebVTT; name tells its kind.
    void AnswerSidecar(const std::string& src, const std::string& name, Response& res);

    std::vector<ConversionStatus> Conversions();
    // Set once the web site listens, before any request.
    void SetSelfBase(const std::string& base) {
        std::lock_guard lock(mutex_);
        config_.self_base = base;
    }
    int MaxConversions() const { return max_conversions_; }

  private:
    struct Source;
    struct Wait;
    struct Job;

    void Run();
    void Tick();
    void StartProbes();
    void FinishProbe(Source& s, int code);
    void ServeWaits();
    void FinishJobs();
    static void CompleteJob(Job& job);
    void StartJob(const std::string& out, std::vector<std::string> argv,
                  const std::string& sidecar_name, Response& res);
    void Expire();
    void KeepCacheBound();
    [[nodiscard]] bool StartConversion(Conversion& c, int n, std::string* busy);
    Conversion* FindOrMake(const std::string& key, int audio_stream);
    Source* Find(const std::string& key);
    void Wake() { wake_.notify_one(); }

    MediaConfig config_;
    int max_conversions_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool tight_ = false;  // the cache is near its cap: conversions are held close to their players
    std::map<std::string, std::unique_ptr<Source>> sources_;
    std::map<std::string, std::unique_ptr<Conversion>> conversions_;
    std::map<std::string, std::vector<std::string>> clients_;  // by conversion: peers seen
    std::vector<std::unique_ptr<Wait>> waits_;
    std::vector<std::unique_ptr<Job>> jobs_;
    std::vector<std::unique_ptr<Job>> finished_;
    std::thread thread_;
};

// The name a source is known by in addresses: a digest of its path.
std::string MediaKey(const std::string& src);

}  // namespace xl::cloud
