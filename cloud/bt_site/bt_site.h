// The movie site's BT download sub-site (port 18605): the torrent of every library item at
// "<cid>/<mc>", the two values the movie site's download links carry, and an index page.
#pragma once

#include "cloud/site.h"

namespace xl::cloud {

class BtSite : public Site {
  public:
    void Mount(Router& router, const SiteContext& context) override;
};

}  // namespace xl::cloud
