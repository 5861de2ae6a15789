/*
 * Answers the play page's requests to read and to store where a viewer stopped in a file. Both
 * handlers turn the request's session into an account and pass it to the store with the "key"
 * parameter, so a point is found again only under the key it was saved with. A missing session is
 * an ordinary answer when reading but an error when writing.
 */
#include "cloud/web/resume_route.h"

#include <charconv>
#include <ctime>
#include <nlohmann/json.hpp>

#include "cloud/accounts/resume_store.h"
#include "cloud/accounts/session_cookie.h"
#include "cloud/http/same_origin.h"

namespace xl::cloud {
namespace {

// A number the page sent; NaN when it is none, which no bound lets through.
double Seconds(const std::string& text) {
    double value = 0;
    // The whole text must be a number: "12.5" gives 12.5, while "12.5s" stops before the "s" and
    // gives NaN, as does empty text.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty() ? value
                                                                                  : std::nan("");
}

void Answer(Response& res, const nlohmann::json& body) {
    // The answer depends on the session and changes while the video plays, so a cached copy could
    // resume at an old point.
    res.SetHeader("Cache-Control", "no-store");
    res.SetContent(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                   "application/json; charset=utf-8");
}

void Find(const Request& req, Response& res, AccountStore* accounts, ResumeStore& positions) {
    const auto account = SessionAccount(req, accounts);
    if (!account) return Answer(res, {{"account", false}});
    nlohmann::json body = {{"account", true}};
    // With no point kept the body is just "account": true, which lets the page tell a file not yet
    // started from a missing login.
    if (const auto point = positions.Find(*account, req.Param("key"))) {
        body["position"] = point->position;
        body["duration"] = point->duration;
    }
    Answer(res, body);
}

void Save(const Request& req, Response& res, AccountStore* accounts, ResumeStore& positions) {
    // Only the site's own play pages keep positions; another site cannot write the account's.
    if (!FromOwnPage(req)) {
        res.status = 403;
        res.SetContent("not from this site\n", "text/plain");
        return;
    }
    const auto account = SessionAccount(req, accounts);
    if (!account) {
        res.status = 401;
        res.SetContent("no session\n", "text/plain");
        return;
    }
    // Malformed times are not refused here: they become NaN, and Save turns them down with the
    // other values out of bounds.
    const ResumePoint point{Seconds(req.Param("t")), Seconds(req.Param("d"))};
    if (!positions.Save(*account, req.Param("key"), point, std::time(nullptr))) {
        res.status = 400;
        res.SetContent("bad position\n", "text/plain");
        return;
    }
    res.status = 204;
}

}  // namespace

void MountResume(Router& router, AccountStore* accounts, ResumeStore& positions) {
    router.Get("/resume.json", [accounts, &positions](const Request& req, Response& res) {
        Find(req, res, accounts, positions);
    });
    router.Post("/resume", [accounts, &positions](const Request& req, Response& res) {
        Save(req, res, accounts, positions);
    });
}

}  // namespace xl::cloud
