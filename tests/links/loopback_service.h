// A stand-in for the on-demand service and a file host on 127.0.0.1, on an ephemeral port:
// serves sub-file listings by hash and files by name, and records which hashes were asked for.
// Listings can be held back until released, to look at a caller while it waits.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testkit/httplib_server.h"

namespace xl::testing {

class LoopbackService {
  public:
    LoopbackService() {
        http_.server().Get(
            ".*", [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); });
        http_.Start();
    }

    std::string Base() const { return http_.base(); }

    void SetListing(const std::string& hash, const std::string& body) {
        std::lock_guard lock(mutex_);
        listings_[hash] = body;
    }
    void SetFile(const std::string& name, const std::string& bytes) {
        std::lock_guard lock(mutex_);
        files_[name] = bytes;
    }
    // While held, listing answers wait (at most 20 s) until Hold(false).
    void Hold(bool held) {
        {
            std::lock_guard lock(hold_mutex_);
            held_ = held;
        }
        released_.notify_all();
    }
    // The hashes of every listing request, in order.
    std::vector<std::string> ListingRequests() const {
        std::lock_guard lock(mutex_);
        return listing_requests_;
    }

  private:
    void Serve(const httplib::Request& req, httplib::Response& res) {
        static const std::string kListing = "/req_subBT/info_hash/";
        static const std::string kTail = "/req_num/1000/req_offset/0";
        std::unique_lock lock(mutex_);
        const std::string& path = req.path;
        if (path.starts_with(kListing) && path.ends_with(kTail) &&
            path.size() >= kListing.size() + kTail.size()) {
            const std::string hash =
                path.substr(kListing.size(), path.size() - kListing.size() - kTail.size());
            listing_requests_.push_back(hash);
            lock.unlock();
            {
                std::unique_lock hold(hold_mutex_);
                released_.wait_for(hold, std::chrono::seconds(20), [this] { return !held_; });
            }
            lock.lock();
            if (const auto it = listings_.find(hash); it != listings_.end()) {
                res.set_content(it->second, "text/plain");
                return;
            }
        } else if (path.starts_with("/files/")) {
            if (const auto it = files_.find(path.substr(7)); it != files_.end()) {
                res.set_content(it->second, "application/x-bittorrent");
                return;
            }
        }
        res.status = 404;
        res.set_content("<html>not found</html>", "text/html");
    }

    std::mutex hold_mutex_;
    std::condition_variable released_;
    bool held_ = false;
    testkit::HttplibServer http_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> listings_;
    std::map<std::string, std::string> files_;
    std::vector<std::string> listing_requests_;
};

}  // namespace xl::testing
