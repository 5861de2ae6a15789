// The accounts of the login service and their sessions, kept in an SQLite database in the data
// folder. One connection, guarded by a mutex: logins from several event threads take turns.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace xl::cloud {

// One programme an account played: what the history listing shows.
struct PlayRecord {
    std::string file_name;  // UTF-8
    std::string src_url;    // what plays it again; "bt://" + hash for a torrent
    std::int64_t file_size = 0;
};

enum class LoginResult { kOk, kUnknown, kWrongPassword, kLocked };

class AccountStore {
  public:
    static constexpr std::size_t kMaxNameBytes = 64;
    // Wrong passwords in a row that lock an account, and for how long.
    static constexpr int kFailureLimit = 5;
    static constexpr std::int64_t kLockSeconds = 15 * 60;
    // The program asks for 720 hours in its login form; sessions last that long.
    static constexpr std::int64_t kSessionSeconds = 720 * 3600;

    explicit AccountStore(const std::string& path);
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    bool Ok() const { return db_ != nullptr; }
    const std::string& Error() const { return error_; }

    // A name is non-empty UTF-8 of at most kMaxNameBytes without control characters.
    static bool ValidName(std::string_view name);

    // Creates an account with its stored digest (Md5Hex(Md5Hex(password)), upper-case); false
    // when the name is taken or invalid.
    [[nodiscard]] bool Create(const std::string& name, const std::string& digest);
    bool Exists(const std::string& name) const;

    // Checks a login proof: `check` says whether the proof fits the stored digest. Counts
    // failures and locks the account after kFailureLimit of them in a row.
    template <typename Check>
    LoginResult Login(const std::string& name, std::int64_t now, Check check) {
        std::lock_guard lock(mutex_);
        const auto digest = DigestLocked(name);
        if (!digest) return LoginResult::kUnknown;
        if (LockedLocked(name, now)) return LoginResult::kLocked;
        const bool ok = check(*digest);
        RecordLocked(name, ok, now);
        return ok ? LoginResult::kOk : LoginResult::kWrongPassword;
    }

    // A new session for the account: a random token, kept until now + kSessionSeconds.
    std::string NewSession(const std::string& name, std::int64_t now);
    // The account a token belongs to while its session lasts.
    std::optional<std::string> SessionAccount(const std::string& token, std::int64_t now) const;

    // Puts the play at the top of the account's history; a source played before moves up
    // instead of standing twice. Only the newest kKeptPlays of an account stay.
    static constexpr std::int64_t kKeptPlays = 1000;
    void RecordPlay(const std::string& name, const PlayRecord& play);
    // The account's plays, newest first.
    std::vector<PlayRecord> History(const std::string& name, std::size_t count,
                                    std::size_t offset) const;

  private:
    std::optional<std::string> DigestLocked(const std::string& name) const;
    bool LockedLocked(const std::string& name, std::int64_t now) const;
    void RecordLocked(const std::string& name, bool ok, std::int64_t now);

    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::string error_;
};

// A random token of 32 hexadecimal digits.
std::string RandomToken();

}  // namespace xl::cloud
