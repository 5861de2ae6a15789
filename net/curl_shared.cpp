#include "net/curl_shared.h"

#include <array>
#include <mutex>

namespace xl::net {
namespace {

std::array<std::mutex, CURL_LOCK_DATA_LAST>& Locks() {
    static std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    return locks;
}

void Lock(CURL*, curl_lock_data data, curl_lock_access, void*) {
    Locks()[data].lock();
}

void Unlock(CURL*, curl_lock_data data, void*) {
    Locks()[data].unlock();
}

CURLSH* MakeShare() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLSH* share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, Lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, Unlock);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    return share;
}

}  // namespace

CURLSH* SharedHandle() {
    // Lives until the process ends, like the store it holds; requests may run until then.
    static CURLSH* const share = MakeShare();
    return share;
}

}  // namespace xl::net
