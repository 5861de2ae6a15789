// Spending one of a client address's tokens for a sign-up or a post, and the answer when it
// has none left.
#pragma once

#include "cloud/http/client_rate.h"
#include "cloud/http/http_message.h"

namespace xl::cloud {

// True when the request's client had a token (now spent); else res gets status 429 and a
// Retry-After of the whole seconds until it has one again, and the caller adds its page.
[[nodiscard]] bool SpendVisitorToken(ClientRate& rate, const Request& req, Response& res);

}  // namespace xl::cloud
