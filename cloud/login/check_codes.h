// The verification codes the login service hands out, each in the check cookie that carries
// it: an account may have several pending at once (one per window that asked), each usable
// once, for a short time. A check for someone else's name adds a code and takes none away.
// Kept in the service's database, so a code one node hands out is taken by any other; calls
// throw StoreUnavailable while the database cannot be reached.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cloud/store/database.h"

namespace xl::cloud {

class CheckCodes {
  public:
    static constexpr std::int64_t kLifeSeconds = 300;
    // Codes one client address holds at once; a new one beyond them ends its own oldest.
    static constexpr std::int64_t kMaxPerClient = 16;
    // Codes held at once in all; beyond them the oldest goes. Many addresses are needed to
    // push out a code, as each holds only kMaxPerClient.
    static constexpr std::int64_t kMaxPending = 10000;

    // Brings the table up to date; Ok says whether that worked.
    explicit CheckCodes(std::shared_ptr<Database> db);
    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }

    // A fresh code of four letters and digits for the account, asked for by client (a
    // ClientKey); empty when it could not be stored.
    std::string Grant(const std::string& account, const std::string& client, std::int64_t now);
    // Whether the code was granted to the account and is still fresh; the code is gone
    // afterwards whatever the answer, so it is never tried twice. Other codes stay.
    bool Redeem(const std::string& account, const std::string& code, std::int64_t now);

  private:
    std::shared_ptr<Database> db_;
    bool ok_ = false;
    std::string error_;
};

}  // namespace xl::cloud
