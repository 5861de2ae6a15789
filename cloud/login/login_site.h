// The login service (port 18602): "/check?u=..." hands out a verification code in a cookie,
// "/sec2login/" checks the salted digest against it and answers in "blogresult" cookies,
// with a session cookie on success. Answers: 0 logged in, 1 no such account, 2 wrong password,
// 4 this client failed too often for this account and must wait, 3 anything else.
#pragma once

#include <memory>

#include "cloud/login/check_codes.h"
#include "cloud/login/login_throttle.h"
#include "cloud/site.h"

namespace xl::cloud {

class AccountStore;

class LoginSite : public Site {
  public:
    explicit LoginSite(std::shared_ptr<AccountStore> accounts) : accounts_(std::move(accounts)) {}
    void Mount(Router& router, const SiteContext& context) override;

  private:
    void Check(const Request& req, Response& res);
    void Login(const Request& req, Response& res);

    std::shared_ptr<AccountStore> accounts_;
    std::unique_ptr<CheckCodes> codes_;  // in the service's database, made at Mount
    std::unique_ptr<LoginThrottle> throttle_;
};

}  // namespace xl::cloud
