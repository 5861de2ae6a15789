// The program's web site: notice, start, play and download pages, the media of the library,
// and the reports the play page sends about its video element.
#pragma once

#include <memory>

#include "cloud/play_events.h"
#include "cloud/site.h"

namespace xl::cloud {

class WebSite : public Site {
  public:
    std::string Name() const override { return "program web site"; }
    void Mount(httplib::Server& server, const SiteContext& context) override;

  private:
    PlayEvents events_;
};

}  // namespace xl::cloud
