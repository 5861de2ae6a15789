// libcurl's one-time set-up and the share handle that carries the process-wide cookie store (and
// the name cache) for every request on every thread.
#pragma once

#include <curl/curl.h>

namespace xl::net {

// Initialises libcurl once and gives the share handle; safe from any thread.
CURLSH* SharedHandle();

}  // namespace xl::net
