// A running xinglan-cloud on free loopback ports with its data in a temporary folder, fetched
// through the program's own HTTP engine.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cloud/cloud_service.h"
#include "links/codecs.h"
#include "net/http_request.h"
#include "testkit/temp_dir.h"

namespace xl::cloud::testing {

// An answer with its status code taken from the raw header block.
struct Answer {
    int status = 0;
    Text headers;
    Bytes body;
    bool HasHeader(const std::string& line) const {
        return headers.find(line + "\r\n") != Text::npos;
    }
};

inline Answer Fetch(const Text& address, const Text& extra_headers = "") {
    Answer answer;
    HttpArgs args;
    args.extra_headers = extra_headers;
    args.response_headers = &answer.headers;
    answer.body = HttpRequestBytes(address, args);
    if (answer.headers.size() > 12) answer.status = std::atoi(answer.headers.substr(9, 3).c_str());
    return answer;
}

// The two library items of the sample library.
inline constexpr const char* kSeries = "测试剧集";
inline constexpr const char* kMovie = "测试影片.webm";

class CloudTest : public ::testing::Test {
  protected:
    // The service's BitTorrent and ed2k clients stay on loopback, on free ports; a listing of an
    // unknown torrent waits briefly for metadata that never comes here. Its peers and servers
    // are on loopback, so private targets are allowed. Tests may change all three.
    CloudTest() {
        config_.allow_private_targets = true;
        config_.swarm.listen_port = 0;
        config_.ed2k.tcp_port = 0;
        config_.swarm.metadata_wait = std::chrono::seconds(2);
    }
    // Starts the service; tests that need other settings change config_ first.
    void Start() {
        config_.web_port = 0;
        config_.vod_port = 0;
        config_.login_port = 0;
        config_.account_port = 0;
        config_.movie_port = 0;
        config_.bt_port = 0;
        config_.data_dir = (data_.path() / "data").string();
        service_ = std::make_unique<CloudService>(config_);
        std::string error;
        ASSERT_TRUE(service_->Start(&error)) << error;
    }
    void SetUp() override { Start(); }

    Text Web(const std::string& path) const { return service_->WebBase() + path; }
    Text Vod(const std::string& path) const { return service_->VodBase() + path; }
    Text Login(const std::string& path) const { return service_->LoginBase() + path; }
    Text Account(const std::string& path) const { return service_->AccountBase() + path; }
    // The movie site and its BT sub-site take paths without the leading "/", as the program
    // appends them to MovieSiteBase and BtSiteBase.
    Text MovieBase() const { return service_->MovieBase() + "/"; }
    Text BtBase() const { return service_->BtBase() + "/"; }
    const LibraryItem& Item(const std::string& name) const {
        for (const auto& item : service_->Library().Items())
            if (item.name == name) return item;
        throw std::runtime_error("no library item " + name);
    }
    // The play page address the program builds for a payload.
    Text PlayAddress(const Text& payload) const {
        return Web("/play.html?url=") + Base64Encode(payload);
    }

    testkit::TempDir data_;
    ServiceConfig config_;
    std::unique_ptr<CloudService> service_;
};

}  // namespace xl::cloud::testing
