// curl run from another loopback address of this machine (Linux answers on all of 127/8): a
// client the service must tell apart from the test's own, which comes from 127.0.0.1.
#pragma once

#include <cstdio>
#include <string>

namespace xl::cloud::testing {

// curl's standard output for the arguments (quoted by the caller), the answer's header block
// first; empty when curl could not run.
inline std::string CurlFrom(const std::string& from, const std::string& args) {
    const std::string command =
        "curl -sS -D - -o /dev/null --max-time 60 --interface " + from + " " + args;
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

}  // namespace xl::cloud::testing
