// The movie site's catalogue, kept in the service's database. The seed rows are written again
// when a node starts with another seed or library than they were made from; rows of another
// origin, added by hand, are kept and win over a seed row of the same number. Only programmes
// whose library item is there are ever listed. Calls throw StoreUnavailable while the database
// cannot be reached.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/movie/movie_seed.h"
#include "cloud/store/database.h"

namespace xl::cloud {

// One page of a listing and how many programmes the whole listing holds.
struct MovieListing {
    std::vector<MovieProgramme> programmes;  // newest first; empty for a page out of range
    long long total = 0;
};

class MovieStore {
  public:
    static constexpr int kPageSize = 10;

    // Brings the tables up to date; Ok says whether that worked.
    explicit MovieStore(std::shared_ptr<Database> db);

    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }

    // Replaces the seed rows and the names of the library items there are, in one transaction,
    // unless they were last made from the same seed and items.
    [[nodiscard]] bool Reseed(const std::vector<MovieProgramme>& seed,
                              const std::vector<std::string>& library_items);

    // Page (from 1) of a category; kLatestCategory lists every programme.
    MovieListing Category(int category, long long page) const;
    // Page of the programmes whose names hold every word (UTF-8), ASCII letters in either case.
    MovieListing Search(const std::vector<std::string>& words, long long page) const;
    std::optional<MovieProgramme> Find(int number) const;

    // How many pages a listing of total programmes fills; at least one.
    static long long Pages(long long total);

  private:
    MovieListing Listing(const std::string& where, const SqlParams& params, long long page) const;
    std::vector<int> Categories(int number) const;

    std::shared_ptr<Database> db_;
    bool ok_ = false;
    std::string error_;
};

}  // namespace xl::cloud
