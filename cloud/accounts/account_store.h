// The accounts of the login service, their sessions and play histories, kept in the service's
// database: every node of a cluster sees the same. Calls throw StoreUnavailable while the
// database cannot be reached.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/accounts/account_name.h"
#include "cloud/store/database.h"

namespace xl::cloud {

// One programme an account played: what the history listing shows.
struct PlayRecord {
    std::string file_name;  // UTF-8
    std::string src_url;    // what plays it again; "bt://" + hash for a torrent
    std::int64_t file_size = 0;
};

enum class PasswordCheck { kOk, kUnknown, kWrongPassword };

class AccountStore {
  public:
    static constexpr std::size_t kMaxNameBytes = kMaxAccountNameBytes;
    // The program asks for 720 hours in its login form; sessions last that long.
    static constexpr std::int64_t kSessionSeconds = 720 * 3600;
    // Sessions one account keeps at once; a new login ends its oldest beyond them.
    static constexpr std::int64_t kMaxSessions = 20;

    // Brings the tables up to date; Ok says whether that worked.
    explicit AccountStore(std::shared_ptr<Database> db);

    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }

    // A name CheckAccountName finds nothing wrong with.
    static bool ValidName(std::string_view name) {
        return CheckAccountName(name) == NameProblem::kNone;
    }

    // Creates an account with its stored digest (Md5Hex(Md5Hex(password)), upper-case); false
    // when the name is taken or invalid. Of two nodes creating one name at once, one wins.
    [[nodiscard]] bool Create(const std::string& name, const std::string& digest);
    bool Exists(const std::string& name) const;

    // Checks a login proof: `check` says whether the proof fits the stored digest. Wrong
    // passwords are counted by the login service, per client, not here: a count kept with the
    // account would let anyone lock its owner out.
    template <typename Check>
    PasswordCheck Login(const std::string& name, Check check) const {
        const auto digest = Digest(name);
        if (!digest) return PasswordCheck::kUnknown;
        return check(*digest) ? PasswordCheck::kOk : PasswordCheck::kWrongPassword;
    }

    // A new session for the account: a random token, kept until now + kSessionSeconds; empty
    // when it could not be stored. Only the newest kMaxSessions of the account stay.
    std::string NewSession(const std::string& name, std::int64_t now);
    // The account a token belongs to while its session lasts.
    std::optional<std::string> SessionAccount(const std::string& token, std::int64_t now) const;

    // Puts the play at the top of the account's history; a source played before moves up
    // instead of standing twice. Only the newest kKeptPlays of an account stay.
    static constexpr std::int64_t kKeptPlays = 1000;
    [[nodiscard]] bool RecordPlay(const std::string& name, const PlayRecord& play);
    // The account's plays, newest first.
    std::vector<PlayRecord> History(const std::string& name, std::size_t count,
                                    std::size_t offset) const;

  private:
    std::optional<std::string> Digest(const std::string& name) const;

    std::shared_ptr<Database> db_;
    bool ok_ = false;
    std::string error_;
};

// A random token of 32 hexadecimal digits.
std::string RandomToken();

}  // namespace xl::cloud
