/*
 * Turns an address and optional arguments into one blocking transfer, run with the calling
 * thread's own pump hook, and reduces its outcome to a body or nothing.
 */
#include "net/http_request.h"

#include <algorithm>
#include <utility>

#include "net/address.h"
#include "net/header_block.h"
#include "net/http_transfer.h"

namespace xl {
namespace {

thread_local PumpHook t_pump;

}  // namespace

void SetThreadPump(PumpHook hook) {
    t_pump = std::move(hook);
}

Bytes HttpRequestBytes(const Text& address, const HttpArgs& args) {
    net::TransferRequest request;
    request.url = RequestUrl(address);
    if (request.url.empty()) return {};
    request.post = IsPostMethod(args.method);
    // Only a view: args.body must stay unchanged until RunTransfer returns, pump calls included.
    if (request.post) request.body = args.body;
    request.header_lines =
        HeaderLines(HttpHeaderBlock(address, args.extra_headers, request.post, args.body));
    request.proxy = args.proxy;
    request.max_body = args.max_body;
    request.idle_limit = args.idle_limit;

    // A copy: the hook may replace itself while it runs.
    const PumpHook pump = t_pump;
    auto result = net::RunTransfer(request, pump);
    // Independent of complete: a body over max_body still delivers its headers, while without a
    // connection the caller's text keeps its old value.
    if (result.connected && args.response_headers) *args.response_headers = result.headers;
    return result.complete ? std::move(result.body) : Bytes();
}

Text HttpRequest(const Text& address, const HttpArgs& args) {
    // Cut in place: a copy would cost a large body twice.
    Bytes body = HttpRequestBytes(address, args);
    // With no zero byte find gives npos, so min keeps the full size; "ab\0c" is cut from 4 to 2.
    body.resize(std::min(body.size(), body.find('\0')));
    return body;
}

}  // namespace xl
