// Fetches one address with HttpRequestBytes and prints the body's size; exit status 1 when the
// body is empty, so a failed run cannot pass for a fast one.
#include <cstdio>

#include "net/http_request.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s address\n", argv[0]);
        return 2;
    }
    const xl::Bytes body = xl::HttpRequestBytes(argv[1]);
    std::printf("%zu\n", body.size());
    return body.empty() ? 1 : 0;
}
