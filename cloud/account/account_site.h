// The account web site (port 18603): the registration page the program opens and the form
// it posts to. Pages are CP936, so the password arrives in the bytes the program hashes.
#pragma once

#include <string>
#include <string_view>

#include "cloud/site.h"

namespace xl::cloud {

class AccountStore;

// Creates the account; what is wrong with the fields in words, empty on success. The name is
// UTF-8, the passwords are the bytes as posted.
std::string Register(AccountStore& accounts, const std::string& name, std::string_view password,
                     std::string_view password2);

class AccountSite : public Site {
  public:
    static constexpr std::size_t kMaxPasswordBytes = 128;
    void Mount(Router& router, const SiteContext& context) override;
};

}  // namespace xl::cloud
