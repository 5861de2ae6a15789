// The routes of the media center on the program's web site: what a file is and how it plays,
// its converted stream, its subtitles, the player's scripts, and the conversions under way.
#pragma once

#include <string>

#include "cloud/site.h"

namespace xl::cloud {

class MediaCenter;

class MediaSite : public Site {
  public:
    // center must outlive the server; assets_dir holds the player's scripts.
    MediaSite(MediaCenter& center, std::string assets_dir)
        : center_(center), assets_dir_(std::move(assets_dir)) {}
    void Mount(Router& router, const SiteContext& context) override;

  private:
    MediaCenter& center_;
    std::string assets_dir_;
};

// A path of this service's own media answers, the only thing the center reads from.
bool IsMediaSource(const std::string& src);

}  // namespace xl::cloud
