// The search site below the web site's "/search/": the side menu's category menus and keyword
// search, the programme pages, the pages the menu's "so" entries open and the request board.
#pragma once

#include <memory>

#include "cloud/http/client_rate.h"
#include "cloud/library/catalogue.h"
#include "cloud/search/request_board.h"
#include "cloud/site.h"

namespace xl::cloud {

class SearchSite : public Site {
  public:
    // Reads the catalogue and opens the request board in the data folder.
    void Mount(Router& router, const SiteContext& context) override;

  private:
    MenuCatalogue catalogue_;  // read once at start, never changed while serving
    std::unique_ptr<RequestBoard> board_;
    std::unique_ptr<ClientRate> posts_;  // per client address
};

}  // namespace xl::cloud
