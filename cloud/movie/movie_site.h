// The movie site (port 18604) the program's movie search window reads: category pages
// "GvodHtml/N.html" and "GvodHtml/N_P.html", the keyword search "search.asp", and a page per
// programme at "GvodPlay/<number>.html" with its play sources and its torrent on the BT
// sub-site. The catalogue lives in "<data>/movies.sqlite3".
#pragma once

#include <memory>

#include "cloud/movie/movie_store.h"
#include "cloud/site.h"

namespace xl::cloud {

class MovieSite : public Site {
  public:
    // Longer keywords name no programme; the search window's box holds far less.
    static constexpr std::size_t kMaxKeywordBytes = 256;

    // Opens the catalogue and seeds it from the shipped list and the library.
    void Mount(Router& router, const SiteContext& context) override;

  private:
    std::unique_ptr<MovieStore> store_;
};

}  // namespace xl::cloud
