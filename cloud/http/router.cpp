/*
 * Keeps the routes in the order added and gives a request to the first whose method and whole path
 * match, else to the fallback or a 404.
 */
#include "cloud/http/router.h"

namespace xl::cloud {

void Router::Get(const std::string& pattern, HttpHandler handler) {
    routes_.push_back({"GET", std::regex(pattern), std::move(handler)});
}

void Router::Post(const std::string& pattern, HttpHandler handler) {
    routes_.push_back({"POST", std::regex(pattern), std::move(handler)});
}

void Router::Dispatch(Request& request, Response& response) const {
    const std::string& method = request.method == "HEAD" ? "GET" : request.method;
    for (const auto& route : routes_) {
        std::smatch match;
        if (route.method != method || !std::regex_match(request.path, match, route.pattern))
            continue;
        // Index 0 is the whole path; the capture groups follow from 1.
        request.matches.assign(match.begin(), match.end());
        try {
            route.handler(request, response);
        } catch (const std::exception& failure) {
            response = Response{};
            // The bare throw passes the same exception on, and no later route is tried.
            if (!failure_ || !failure_(failure, response)) throw;
        }
        return;
    }
    if (fallback_) {
        fallback_(request, response);
        return;
    }
    response.status = 404;
    response.SetContent("not found\n", "text/plain");
}

}  // namespace xl::cloud
