#include "cloud/login/login_site.h"

#include <ctime>
#include <iostream>

#include "cloud/accounts/account_store.h"
#include "cloud/accounts/session_cookie.h"
#include "cloud/http/client_rate.h"
#include "cloud/http/same_origin.h"
#include "cloud/pages/form_text.h"
#include "cloud/store/store_source.h"
#include "platform/md5.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

std::int64_t Now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// No Domain attribute: the cookie belongs to the host whatever the port, so the history on
// the on-demand port and the play page on the web port see the login too.
void AddCookie(Response& res, const std::string& cookie) {
    res.headers.emplace_back("Set-Cookie", cookie + "; Path=/");
}

void Answer(Response& res, const std::string& result) {
    AddCookie(res, "blogresult=" + result);
    res.SetContent("blogresult=" + result + "\n", "text/plain; charset=utf-8");
}

}  // namespace

void LoginSite::Mount(Router& router, const SiteContext& context) {
    std::string error;
    const auto db = context.stores ? context.stores->Open("logins", &error) : nullptr;
    codes_ = std::make_unique<CheckCodes>(db);
    throttle_ = std::make_unique<LoginThrottle>(db);
    if (!codes_->Ok() || !throttle_->Ok())
        std::cerr << "login service: " << error << codes_->Error() << throttle_->Error() << "\n";
    // While the database is away the check and the login fail at once, the way the program
    // knows: no code, and "3".
    using Answerer = void (LoginSite::*)(const Request&, Response&);
    const auto guarded = [this](Answerer answer, const char* cookie) {
        return [this, answer, cookie](const Request& req, Response& res) {
            try {
                (this->*answer)(req, res);
            } catch (const StoreUnavailable&) {
                res = Response{};
                res.status = 503;
                res.SetHeader("Retry-After", "5");
                AddCookie(res, cookie);
                res.SetContent("the account database cannot be reached now\n",
                               "text/plain; charset=utf-8");
            }
        };
    };
    router.Get("/check", guarded(&LoginSite::Check, "check_result=1:"));
    router.Post("/sec2login/?", guarded(&LoginSite::Login, "blogresult=3"));
}

// Every name gets a code, known or not, so the check does not tell which accounts exist.
void LoginSite::Check(const Request& req, Response& res) {
    const std::string account = req.Param("u");
    if (!AccountStore::ValidName(account)) {
        res.status = 400;
        AddCookie(res, "check_result=1:");
        res.SetContent("bad account name\n", "text/plain; charset=utf-8");
        return;
    }
    const std::string code = codes_->Ok() ? codes_->Grant(account, ClientKey(req.peer), Now()) : "";
    if (code.empty()) {
        res.status = 503;
        AddCookie(res, "check_result=1:");
        res.SetContent("no code can be handed out now\n", "text/plain; charset=utf-8");
        return;
    }
    AddCookie(res, "check_result=0:" + code);
    res.SetContent("ok\n", "text/plain; charset=utf-8");
}

// The proof is Md5Hex(stored digest + code in capitals). Md5Hex writes capitals; the proof is
// compared in any case, the stored digest is kept in capitals as the program computes it.
void LoginSite::Login(const Request& req, Response& res) {
    const std::string account = BodyField(req.body, "u");
    const std::string proof = BodyField(req.body, "p");
    const std::string code = BodyField(req.body, "verifycode");
    const std::string client = ClientKey(req.peer);
    const std::int64_t now = Now();
    // A page of another site posting here, a missing, stale or replayed code: "3", which no
    // login of the program takes for success.
    if (!FromOwnPage(req)) {
        res.status = 403;
        return Answer(res, "3");
    }
    if (!AccountStore::ValidName(account) || !codes_->Ok() || !codes_->Redeem(account, code, now))
        return Answer(res, "3");
    // Before the password is looked at: while it waits, this client learns nothing more.
    if (throttle_->Paused(account, client, now)) return Answer(res, "4");
    const PasswordCheck result = accounts_->Login(account, [&](const std::string& digest) {
        return proof.size() == 32 && EqualsNoCase(proof, Md5Hex(digest + ToUpperAscii(code)));
    });
    switch (result) {
        case PasswordCheck::kUnknown:
            return Answer(res, "1");
        case PasswordCheck::kWrongPassword:
            throttle_->Failed(account, client, now);
            return Answer(res, "2");
        case PasswordCheck::kOk:
            throttle_->Succeeded(account, client);
            break;
    }
    const std::string token = accounts_->NewSession(account, now);
    if (token.empty()) {
        res.status = 500;
        return Answer(res, "3");
    }
    AddCookie(res, std::string(kSessionCookie) + "=" + token + "; Max-Age=" +
                       std::to_string(AccountStore::kSessionSeconds) + "; HttpOnly; SameSite=Lax");
    Answer(res, "0");
}

}  // namespace xl::cloud
