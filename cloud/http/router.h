// Which handler answers a request: routes are regular expressions over the whole path, tried
// in the order they were added, like the sites have always declared them.
#pragma once

#include <exception>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "cloud/http/http_message.h"

namespace xl::cloud {

using HttpHandler = std::function<void(const Request&, Response&)>;
// Answers a request whose handler threw; false when it does not know the failure, which then
// goes on as before.
using FailureHandler = std::function<bool(const std::exception&, Response&)>;

class Router {
  public:
    // GET routes answer HEAD too, without the body.
    void Get(const std::string& pattern, HttpHandler handler);
    void Post(const std::string& pattern, HttpHandler handler);
    // What answers a request no route takes; a plain 404 when unset.
    void SetFallback(HttpHandler handler) { fallback_ = std::move(handler); }
    // What answers when a handler throws: a back end that cannot be reached, say. The response
    // is emptied first, so nothing the handler began goes out.
    void SetFailure(FailureHandler handler) { failure_ = std::move(handler); }

    // Fills request.matches and calls the handler. Handlers run on event threads, several at
    // once: what they share must be guarded.
    void Dispatch(Request& request, Response& response) const;

  private:
    struct Route {
        std::string method;
        std::regex pattern;
        HttpHandler handler;
    };
    std::vector<Route> routes_;
    HttpHandler fallback_;
    FailureHandler failure_;
};

}  // namespace xl::cloud
