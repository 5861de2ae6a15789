// Where each account stopped watching each file, so a play page on another machine can go on
// from there. Kept in the service's database (with SQLite, a file of its own apart from the
// accounts). Calls throw StoreUnavailable while the database cannot be reached.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/store/database.h"

namespace xl::cloud {

struct ResumePoint {
    double position = 0;  // seconds into the file
    double duration = 0;  // the file's length in seconds, as the player knew it
};

class ResumeStore {
  public:
    // What one account may keep: a file is named by at most kMaxKeyBytes (a hash and index,
    // or a link), and only its newest kKeptPerAccount files stay.
    static constexpr std::size_t kMaxKeyBytes = 1024;
    static constexpr std::int64_t kKeptPerAccount = 500;
    // Longer than any film; a larger figure is no position.
    static constexpr double kMaxSeconds = 7 * 24 * 3600.0;

    // Brings the table up to date; Ok says whether that worked.
    explicit ResumeStore(std::shared_ptr<Database> db);

    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }

    // Whether key and point are within the bounds above.
    static bool Valid(std::string_view key, const ResumePoint& point);
    // Keeps the point for the account's file, replacing the one before; false when out of
    // bounds or not stored.
    [[nodiscard]] bool Save(const std::string& account, std::string_view key,
                            const ResumePoint& point, std::int64_t now);
    std::optional<ResumePoint> Find(const std::string& account, std::string_view key) const;

  private:
    std::shared_ptr<Database> db_;
    bool ok_ = false;
    std::string error_;
};

}  // namespace xl::cloud
