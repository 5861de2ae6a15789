// The program's web site: notice, start, play and download pages, the media of the library,
// and the reports the play page sends about its video element.
#pragma once

#include <memory>

#include "cloud/library/media_stream.h"
#include "cloud/site.h"
#include "cloud/web/play_events.h"
#include "cloud/web/watch_board.h"

namespace xl::cloud {

class ResumeStore;
class Swarm;
namespace ed2k {
class Ed2kNetwork;
}

class WebSite : public Site {
  public:
    // streams counts the media answers; it must outlive the server the site is mounted on, and
    // so must swarm, which plays torrents the library lacks (none without it), and ed2k, which
    // plays ed2k links.
    explicit WebSite(StreamCounters& streams, Swarm* swarm = nullptr,
                     ed2k::Ed2kNetwork* ed2k = nullptr);
    ~WebSite() override;
    void Mount(Router& router, const SiteContext& context) override;

  private:
    PlayEvents events_;
    WatchBoard watching_;
    std::unique_ptr<ResumeStore> resume_;  // where viewers stopped, by account
    StreamCounters& streams_;
    Swarm* swarm_;
    ed2k::Ed2kNetwork* ed2k_;
};

}  // namespace xl::cloud
