// The verification codes the login service hands out: one per account, for a short time,
// usable once.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace xl::cloud {

class CheckCodes {
  public:
    static constexpr std::int64_t kLifeSeconds = 300;
    // Bounds the memory a flood of check requests for made-up names can take.
    static constexpr std::size_t kMaxPending = 10000;

    // A fresh code of four letters and digits for the account, replacing an earlier one.
    std::string Grant(const std::string& account, std::int64_t now);
    // Whether the code is the one granted to the account and still fresh; the granted code is
    // gone afterwards whatever the answer, so a code is never tried twice.
    bool Redeem(const std::string& account, const std::string& code, std::int64_t now);

  private:
    struct Pending {
        std::string code;
        std::int64_t expires = 0;
    };
    std::mutex mutex_;
    std::map<std::string, Pending> pending_;
};

}  // namespace xl::cloud
