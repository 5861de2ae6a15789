// The routes of the media engine on the program's web site: what a file is and how it plays,
// its converted stream, its subtitles, the player's scripts, and the conversions under way.
// The only place where the engine's answers become HTTP.
#pragma once

#include <string>

#include "cloud/site.h"

namespace xl::cloud {

class MediaEngine;
class Swarm;

class MediaSite : public Site {
  public:
    // engine and swarm (may be null) must outlive the server; assets_dir holds the player's
    // scripts.
    MediaSite(MediaEngine& engine, Swarm* swarm, std::string assets_dir)
        : engine_(engine), swarm_(swarm), assets_dir_(std::move(assets_dir)) {}
    void Mount(Router& router, const SiteContext& context) override;

  private:
    MediaEngine& engine_;
    Swarm* swarm_;
    std::string assets_dir_;
};

}  // namespace xl::cloud
