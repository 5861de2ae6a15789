/*
 * Looks up request fields, fills in answers and hands a late answer across threads. Give and Take
 * meet under one mutex: whichever runs first leaves its response or its waker for the other, so no
 * wakeup is lost.
 */
#include "cloud/http/http_message.h"

#include <unistd.h>

#include "platform/percent.h"
#include "platform/text_util.h"

namespace xl::cloud {

std::string Request::Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (EqualsNoCase(key, name)) return value;
    return {};
}

std::string Request::Param(std::string_view name) const {
    std::string_view rest = query;
    while (!rest.empty()) {
        const auto end = rest.find('&');
        const std::string_view pair = rest.substr(0, end);
        const auto equals = pair.find('=');
        // In "a=1&b", b has no "=": the whole pair is the name and the value is empty.
        if (PercentDecode(pair.substr(0, equals), true) == name)
            return equals == std::string_view::npos ? ""
                                                    : PercentDecode(pair.substr(equals + 1), true);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return {};
}

FileBody::~FileBody() {
    ::close(fd_);
}

void Response::SetHeader(std::string name, std::string value) {
    for (auto& [key, old] : headers)
        if (EqualsNoCase(key, name)) {
            old = std::move(value);
            return;
        }
    headers.emplace_back(std::move(name), std::move(value));
}

void Response::SetContent(std::string content, std::string type) {
    body = std::move(content);
    SetHeader("Content-Type", std::move(type));
}

void Response::Redirect(std::string location) {
    status = 302;
    SetHeader("Location", std::move(location));
}

std::uint64_t Response::ContentLength() const {
    // A file wins over a stream, and either over body.
    if (file) return file->Length();
    if (stream) return stream_length;
    return body.size();
}

void LaterAnswer::Give(Response response) {
    Waker wake;
    {
        std::lock_guard lock(mutex_);
        response_ = std::move(response);
        response_->later.reset();
        // Moved out to be called after unlocking: a waker that ran Take at once would otherwise
        // block on this mutex.
        wake = std::move(wake_);
    }
    if (wake) wake();
}

std::optional<Response> LaterAnswer::Take(const Waker& wake) {
    std::lock_guard lock(mutex_);
    if (!response_) {
        wake_ = wake;
        return std::nullopt;
    }
    std::optional<Response> given = std::move(response_);
    // A moved-from optional still holds a value; without the reset a second Take would return a
    // hollow answer.
    response_.reset();
    return given;
}

}  // namespace xl::cloud
