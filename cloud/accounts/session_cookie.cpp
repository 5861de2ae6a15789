/*
 * Takes the session token from the Cookie header and asks the account store whose it is.
 */
#include "cloud/accounts/session_cookie.h"

#include <ctime>

#include "cloud/accounts/account_store.h"
#include "platform/text_util.h"

namespace xl::cloud {

std::string CookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const size_t end = header.find(';');
        // In "a=1; xlsession=b" the second pair starts with a blank, which Trim removes. On the
        // last pair end is npos and substr takes the rest.
        const std::string_view pair = Trim(header.substr(0, end));
        // Only the first '=' splits, so a value may contain more of them.
        const size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name)
            return std::string(pair.substr(eq + 1));
        if (end == std::string_view::npos) break;
        header.remove_prefix(end + 1);
    }
    return "";
}

std::optional<std::string> SessionAccount(const Request& req, const AccountStore* accounts) {
    const std::string token = CookieValue(req.Header("Cookie"), kSessionCookie);
    // Tokens are 32 hexadecimal digits; anything else is not worth a look-up.
    if (!accounts || token.size() != 32) return std::nullopt;
    return accounts->SessionAccount(token, static_cast<std::int64_t>(std::time(nullptr)));
}

}  // namespace xl::cloud
