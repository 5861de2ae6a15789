#include "cloud/store/postgres_conninfo.h"

#include <libpq-fe.h>

#include <algorithm>

#include "platform/text_util.h"

namespace xl::cloud::postgres {
namespace {

constexpr std::string_view kMask = "***";
// Beyond the server's statement time-out, how long an answer may still take to arrive.
constexpr int kAnswerMarginMs = 2000;

std::string PasswordOf(const char* conninfo, bool* parsed) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo, &error);
    PQfreemem(error);  // it may quote the string, password and all
    *parsed = options != nullptr;
    std::string password;
    for (auto* o = options; o && o->keyword; ++o)
        if (std::string_view(o->keyword) == "password" && o->val) password = o->val;
    PQconninfoFree(options);
    return password;
}

// "password = value" and "password='va lue'" in key=value text, "?password=value&" in a URI.
void MaskPasswordKeywords(std::string& text) {
    constexpr std::string_view kKey = "password";
    for (size_t at = FindNoCase(text, kKey); at != std::string::npos;
         at = FindNoCase(text, kKey, at + 1)) {
        size_t i = at + kKey.size();
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size() || text[i] != '=') continue;
        ++i;
        while (i < text.size() && text[i] == ' ') ++i;
        size_t end = i;
        if (end < text.size() && text[end] == '\'') {
            for (++end; end < text.size() && text[end] != '\''; ++end)
                if (text[end] == '\\') ++end;
            end = std::min(end + 1, text.size());
        } else {
            end = text.find_first_of(" \t\n&\"", i);
            if (end == std::string::npos) end = text.size();
        }
        text.replace(i, end - i, kMask);
    }
}

// "scheme://user:secret@host": the secret between the user's ':' and the last '@'.
void MaskUriUserinfo(std::string& text) {
    for (size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 1)) {
        const size_t start = at + 3;
        size_t stop = text.find_first_of("/?# \t\n\"", start);
        if (stop == std::string::npos) stop = text.size();
        const size_t sign = text.rfind('@', stop);
        if (sign == std::string::npos || sign < start) continue;
        const size_t colon = text.find(':', start);
        if (colon == std::string::npos || colon > sign) continue;
        text.replace(colon + 1, sign - colon - 1, kMask);
    }
}

}  // namespace

bool MakeConnectSettings(const PostgresOptions& options, ConnectSettings* settings,
                         std::string* error) {
    bool parsed = false;
    settings->password = PasswordOf(options.conninfo.c_str(), &parsed);
    if (!parsed) {
        *error = "the database address is neither key=value pairs nor a postgresql:// URI";
        return false;
    }
    settings->statement_timeout_ms = std::max(1, options.statement_timeout_ms);
    settings->answer_wait_ms = settings->statement_timeout_ms + kAnswerMarginMs;
    const std::string connect_timeout = std::to_string(std::max(1, options.connect_timeout_s));
    // Defaults the operator's string may override come before it; what our options govern and
    // the text encoding we rely on come after, so they win.
    settings->keywords = {
        {"application_name", "xinglan-cloud"},
        // A peer that vanished without a word (a dead host, a cut cable) is noticed in seconds
        // rather than after the system's two hours.
        {"keepalives", "1"},
        {"keepalives_idle", "10"},
        {"keepalives_interval", "3"},
        {"keepalives_count", "3"},
        {"tcp_user_timeout", std::to_string(settings->answer_wait_ms)},
        {"dbname", options.conninfo},
        {"connect_timeout", connect_timeout},
        {"client_encoding", "UTF8"},
    };
    return true;
}

std::string ScrubSecrets(std::string_view message, std::string_view password) {
    std::string text = ReplaceAll(message, "\n", " ");
    text = ReplaceAll(text, "\t", " ");
    if (!password.empty()) text = ReplaceAll(text, password, kMask);
    MaskPasswordKeywords(text);
    MaskUriUserinfo(text);
    return std::string(Trim(text));
}

}  // namespace xl::cloud::postgres
