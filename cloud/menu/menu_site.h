// The side menu's site below the web site's "/menu/": the main menu the program downloads when
// it has no local menu file, the pages of the "pp" entries and the page for unknown
// destinations.
#pragma once

#include "cloud/site.h"

namespace xl::cloud {

class MenuSite : public Site {
  public:
    void Mount(Router& router, const SiteContext& context) override;
};

}  // namespace xl::cloud
