// The account web site (port 18603): the registration page the program opens and the form
// it posts to. Pages are CP936, so the password arrives in the bytes the program hashes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/site.h"

namespace xl::cloud {

class AccountStore;
class ClientRate;

// What is wrong with the fields in words, empty when they make an account. The name is UTF-8,
// nothing when its bytes were no text; the passwords are the bytes as posted.
std::string FieldsError(const std::optional<std::string>& name, std::string_view password,
                        std::string_view password2);

class AccountSite : public Site {
  public:
    static constexpr std::size_t kMaxPasswordBytes = 128;
    AccountSite();
    ~AccountSite() override;
    void Mount(Router& router, const SiteContext& context) override;

  private:
    std::unique_ptr<ClientRate> signups_;
};

}  // namespace xl::cloud
