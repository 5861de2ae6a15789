// The cloud on-demand service: the sub-file listing of the library's torrents and of any
// other torrent the swarm can resolve.
#pragma once

#include "cloud/site.h"

namespace xl::cloud {

class Swarm;

class VodSite : public Site {
  public:
    // swarm resolves torrents the library does not hold; without it they are unknown.
    explicit VodSite(Swarm* swarm = nullptr) : swarm_(swarm) {}
    void Mount(Router& router, const SiteContext& context) override;

  private:
    Swarm* swarm_;
};

}  // namespace xl::cloud
