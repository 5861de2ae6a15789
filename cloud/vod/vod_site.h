// The cloud on-demand service: the sub-file listing of the library's torrents.
#pragma once

#include "cloud/site.h"

namespace xl::cloud {

class VodSite : public Site {
  public:
    void Mount(Router& router, const SiteContext& context) override;
};

}  // namespace xl::cloud
