// Which account a request comes from: the session cookie the login service set, looked up in
// the account store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cloud/http/http_message.h"

namespace xl::cloud {

class AccountStore;

// The cookie that carries a session; set by the login service, read on every port.
inline constexpr std::string_view kSessionCookie = "xlsession";

// The value of the first cookie of that name in a Cookie header; empty when absent.
std::string CookieValue(std::string_view header, std::string_view name);

// The account of the request's session while it lasts; nothing without a valid cookie.
std::optional<std::string> SessionAccount(const Request& req, const AccountStore* accounts);

}  // namespace xl::cloud
