// The request board's posts ("留言求片"), kept in the service's database. Calls throw
// StoreUnavailable while the database cannot be reached.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cloud/store/database.h"

namespace xl::cloud {

struct BoardPost {
    std::int64_t id = 0;
    std::string name;         // UTF-8
    std::string text;         // UTF-8, lines separated by LF
    std::int64_t posted = 0;  // seconds since the epoch
};

class RequestBoard {
  public:
    static constexpr std::size_t kMaxNameChars = 32;
    static constexpr std::size_t kMaxTextChars = 500;
    static constexpr std::size_t kShownPosts = 200;
    // Older posts go once there are more; a flood of posts cannot fill the disk.
    static constexpr std::int64_t kKeptPosts = 10000;

    // Brings the table up to date; Ok says whether that worked.
    explicit RequestBoard(std::shared_ptr<Database> db);

    bool Ok() const { return ok_; }
    // What went wrong opening it.
    const std::string& Error() const { return error_; }

    [[nodiscard]] bool Add(const std::string& name, const std::string& text, std::int64_t posted);
    // The newest posts, newest first.
    std::vector<BoardPost> Latest(std::size_t count) const;

  private:
    std::shared_ptr<Database> db_;
    bool ok_ = false;
    std::string error_;
};

}  // namespace xl::cloud
