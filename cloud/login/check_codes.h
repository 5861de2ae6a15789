// The verification codes the login service hands out, each in the check cookie that carries
// it: an account may have several pending at once (one per window that asked), each usable
// once, for a short time. A check for someone else's name adds a code and takes none away.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace xl::cloud {

class CheckCodes {
  public:
    static constexpr std::int64_t kLifeSeconds = 300;
    // Codes one client address holds at once; a new one beyond them ends its own oldest.
    static constexpr std::size_t kMaxPerClient = 16;
    // Codes held at once in all; beyond them the oldest goes. Many addresses are needed to
    // push out a code, as each holds only kMaxPerClient.
    static constexpr std::size_t kMaxPending = 10000;

    // A fresh code of four letters and digits for the account, asked for by client (a
    // ClientKey).
    std::string Grant(const std::string& account, const std::string& client, std::int64_t now);
    // Whether the code was granted to the account and is still fresh; the code is gone
    // afterwards whatever the answer, so it is never tried twice. Other codes stay.
    bool Redeem(const std::string& account, const std::string& code, std::int64_t now);

  private:
    using Key = std::pair<std::string, std::string>;  // account, code
    struct Pending {
        std::string client;
        std::int64_t expires = 0;
        std::uint64_t serial = 0;
    };
    void DropExpired(std::int64_t now);
    void Drop(std::map<Key, Pending>::iterator it);

    std::mutex mutex_;
    std::uint64_t next_serial_ = 0;
    std::map<Key, Pending> pending_;
    // The same codes oldest first (all live equally long, so also by expiry), and per client.
    std::map<std::uint64_t, Key> by_age_;
    std::map<std::string, std::map<std::uint64_t, Key>> by_client_;
};

}  // namespace xl::cloud
