// The movie site's catalogue, kept in an SQLite database in the data folder. The seed rows are
// written again at every start; rows of another origin, added by hand, are kept and win over a
// seed row of the same number. Only programmes whose library item is there are ever listed.
// One connection behind a mutex: pages of several event threads take turns.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/movie/movie_seed.h"

struct sqlite3;

namespace xl::cloud {

// One page of a listing and how many programmes the whole listing holds.
struct MovieListing {
    std::vector<MovieProgramme> programmes;  // newest first; empty for a page out of range
    long long total = 0;
};

class MovieStore {
  public:
    static constexpr int kPageSize = 10;

    explicit MovieStore(const std::string& path);
    ~MovieStore();
    MovieStore(const MovieStore&) = delete;
    MovieStore& operator=(const MovieStore&) = delete;

    bool Ok() const { return db_ != nullptr; }
    const std::string& Error() const { return error_; }

    // Replaces the seed rows and the names of the library items there are, in one transaction.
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
    MovieListing Listing(const std::string& where, const std::vector<std::string>& texts,
                         long long page) const;
    std::vector<int> CategoriesLocked(int number) const;

    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::string error_;
};

}  // namespace xl::cloud
