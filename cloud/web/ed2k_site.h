// The web site's ed2k answers: the media of an ed2k link with Range while aMule downloads it,
// one download's progress for its play page, and a page of every download.
#pragma once

#include <string>

#include "cloud/library/media_stream.h"
#include "cloud/site.h"

namespace xl::cloud {

namespace ed2k {
class Ed2kNetwork;
}

// The progress of the downloads with this hash (all of them for an empty one) as JSON.
std::string Ed2kStatusJson(const ed2k::Ed2kNetwork& network, const std::string& hash);

class Ed2kSite : public Site {
  public:
    // network and streams must outlive the server the site is mounted on.
    Ed2kSite(ed2k::Ed2kNetwork& network, StreamCounters& streams)
        : network_(network), streams_(streams) {}
    void Mount(Router& router, const SiteContext& context) override;

  private:
    ed2k::Ed2kNetwork& network_;
    StreamCounters& streams_;
};

}  // namespace xl::cloud
