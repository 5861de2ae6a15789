// The answer of the cloud play-history listing: an account's plays in the JSON form the
// program matches record by record, with its exact spacing.
#pragma once

#include <string>
#include <vector>

#include "cloud/accounts/account_store.h"

namespace xl::cloud {

// Largest page the listing answers, whatever is asked.
inline constexpr std::size_t kMaxHistoryPage = 100;

// Names and source addresses are percent-encoded UTF-8; sources keep "//" and the characters
// of a URL, so "bt://" stays findable.
std::string HistoryListing(const std::vector<PlayRecord>& plays);
// The answer for a request without a valid session: no record and no "//" anywhere.
std::string NotLoggedInListing();

}  // namespace xl::cloud
