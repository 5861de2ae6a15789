// Stand-ins for the outside sites the program's default menu links to (video portals, live TV,
// music, reading, tools): one small page each below "/outside/", so that a fresh build
// reaches nothing beyond loopback.
#pragma once

#include <span>
#include <string_view>

#include "cloud/site.h"

namespace xl::cloud {

struct OutsideSite {
    std::string_view key;   // the page is "/outside/" + key + ".html"
    std::string_view name;  // what the menu entry calls the site
};

// Every stand-in, in the order of the default menu.
std::span<const OutsideSite> OutsideSites();

class OutsideSitesSite : public Site {
  public:
    void Mount(Router& router, const SiteContext& context) override;
};

}  // namespace xl::cloud
