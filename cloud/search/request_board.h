// The request board's posts ("留言求片"), kept in an SQLite database in the data folder. One
// connection, guarded by a mutex: posts from several event threads take turns.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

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

    // Opens or creates the database; Ok says whether that worked.
    explicit RequestBoard(const std::string& path);
    ~RequestBoard();
    RequestBoard(const RequestBoard&) = delete;
    RequestBoard& operator=(const RequestBoard&) = delete;

    bool Ok() const { return db_ != nullptr; }
    // What went wrong opening it.
    const std::string& Error() const { return error_; }

    [[nodiscard]] bool Add(const std::string& name, const std::string& text, std::int64_t posted);
    // The newest posts, newest first.
    std::vector<BoardPost> Latest(std::size_t count) const;

  private:
    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::string error_;
};

}  // namespace xl::cloud
