// Answers one library file with Range support, sent with sendfile; a client that goes away
// ends the answer at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "cloud/http/http_message.h"

namespace xl::cloud {

// What the media answers of one service are doing, readable while they run: a dropped client
// must leave its stream at once, and these show whether it did.
struct StreamCounters {
    std::atomic<std::uint64_t> bytes_read{0};  // sent from library files, all answers together
    std::atomic<int> open_streams{0};          // answers that still hold their file open
};

// The media type for a file name, by its extension.
std::string MediaType(const std::string& name);

// Answers request with the file at path (already resolved inside the library): 200 or 206 with
// Accept-Ranges, 416 for a bad range, 404 when it cannot be opened. counters must outlive the
// answer.
void StreamFile(const std::filesystem::path& path, const std::string& name, const Request& request,
                Response& response, StreamCounters& counters);

}  // namespace xl::cloud
