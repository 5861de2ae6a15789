#include "cloud/login/check_codes.h"

#include <random>
#include <string_view>

#include "cloud/store/schema_migration.h"

namespace xl::cloud {
namespace {

// Both cases, so the program's upper-casing inside its digest matters; no look-alikes.
constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghjkmnpqrstuvwxyz23456789";

// serial orders the codes by age; two nodes granting at the same instant may share one, which
// only leaves the order of those two open.
constexpr SchemaStep kSchema[] = {
    {"CREATE TABLE IF NOT EXISTS check_codes(account TEXT NOT NULL, code TEXT NOT NULL,"
     " client TEXT NOT NULL, expires BIGINT NOT NULL, serial BIGINT NOT NULL,"
     " PRIMARY KEY(account, code));"
     "CREATE INDEX IF NOT EXISTS check_codes_by_serial ON check_codes(serial);"
     "CREATE INDEX IF NOT EXISTS check_codes_by_client ON check_codes(client, serial);"},
};

std::string RandomCode() {
    static thread_local std::random_device device;
    std::string code(4, ' ');
    for (auto& c : code) c = kAlphabet[device() % kAlphabet.size()];
    return code;
}

// The client's own oldest beyond its share go, then the oldest of all beyond the total.
bool Trim(SqlSession& s, const std::string& client) {
    return s.Run(
               "DELETE FROM check_codes WHERE client = $1 AND serial <= (SELECT serial FROM"
               " check_codes WHERE client = $1 ORDER BY serial DESC LIMIT 1 OFFSET $2)",
               {client, CheckCodes::kMaxPerClient}) &&
           s.Run(
               "DELETE FROM check_codes WHERE serial <= (SELECT serial FROM check_codes"
               " ORDER BY serial DESC LIMIT 1 OFFSET $1)",
               {CheckCodes::kMaxPending});
}

}  // namespace

CheckCodes::CheckCodes(std::shared_ptr<Database> db) : db_(std::move(db)) {
    ok_ = db_ && MigrateSchema(*db_, "check_codes", kSchema, &error_);
}

std::string CheckCodes::Grant(const std::string& account, const std::string& client,
                              std::int64_t now) {
    std::string code;
    const bool stored = db_->Transaction([&](SqlSession& s) {
        if (!s.Run("DELETE FROM check_codes WHERE expires <= $1", {now})) return false;
        // A code the account has pending already is drawn again.
        for (int tries = 0; tries < 8 && code.empty(); ++tries) {
            const std::string drawn = RandomCode();
            const SqlResult put = s.Run(
                "INSERT INTO check_codes(account, code, client, expires, serial)"
                " VALUES($1, $2, $3, $4, (SELECT COALESCE(MAX(serial), 0) + 1 FROM check_codes))"
                " ON CONFLICT(account, code) DO NOTHING",
                {account, drawn, client, now + kLifeSeconds});
            if (!put) return false;
            if (put.changed == 1) code = drawn;
        }
        return !code.empty() && Trim(s, client);
    });
    return stored ? code : "";
}

bool CheckCodes::Redeem(const std::string& account, const std::string& code, std::int64_t now) {
    const SqlResult taken =
        db_->Run("DELETE FROM check_codes WHERE account = $1 AND code = $2 RETURNING expires",
                 {account, code});
    return !taken.rows.empty() && taken.rows[0].Int(0) > now;
}

}  // namespace xl::cloud
