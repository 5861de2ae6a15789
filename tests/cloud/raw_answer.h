// One HTTP request written by hand and its answer as a raw client read it: status, head and
// body, and whether the server closed; and media bytes to check answers against. Header-only.
#pragma once

#include <cstdint>
#include <string>

namespace xl::cloud::testing {

// Bytes that differ everywhere, so a wrong offset shows.
inline std::string Noise(std::size_t n) {
    std::string bytes(n, '\0');
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<char>(x >> 23);
    }
    return bytes;
}

struct Answer {
    int status = 0;
    std::string head;
    std::string body;
    bool closed = false;

    std::string Header(const std::string& name) const {
        const auto at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos) return {};
        const auto from = at + name.size() + 4;
        return head.substr(from, head.find("\r\n", from) - from);
    }
};

inline Answer Parse(const std::string& raw, bool closed) {
    Answer a;
    a.closed = closed;
    const auto end = raw.find("\r\n\r\n");
    if (raw.size() < 12 || end == std::string::npos) return a;
    a.status = std::stoi(raw.substr(9, 3));
    a.head = raw.substr(0, end + 2);
    a.body = raw.substr(end + 4);
    return a;
}

// A request that asks the server to close after answering, with a Range header when given.
inline std::string Request(const std::string& target, const std::string& range = {},
                           const std::string& method = "GET") {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    if (!range.empty()) request += "Range: " + range + "\r\n";
    return request + "\r\n";
}

}  // namespace xl::cloud::testing
