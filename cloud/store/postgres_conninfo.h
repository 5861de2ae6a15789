// What a libpq connection of the service is opened with: the operator's connection string plus
// our time-outs and keepalives, and the password that no message may show.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/store/postgres_database.h"

namespace xl::cloud::postgres {

struct ConnectSettings {
    // Key words in the order libpq processes them: a later one overrides an earlier one.
    std::vector<std::pair<std::string, std::string>> keywords;
    std::string password;  // as parsed from the connection string, to scrub from messages
    int statement_timeout_ms = 0;
    // How long we wait for any answer before we give the connection up: the server's own
    // statement time-out plus a margin, so that a frozen server or network cannot hang a caller.
    int answer_wait_ms = 0;
};

// False with *error when the connection string is neither key=value pairs nor a URI; the error
// then says so without echoing any of it.
[[nodiscard]] bool MakeConnectSettings(const PostgresOptions& options, ConnectSettings* settings,
                                       std::string* error);

// A libpq message on one line, with the password and anything that looks like one masked.
std::string ScrubSecrets(std::string_view message, std::string_view password);

}  // namespace xl::cloud::postgres
