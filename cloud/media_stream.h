// Streams one library file with Range support, stopping as soon as the client goes away.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace xl::cloud {

// What the media answers of one service are doing, readable while they run: a dropped client
// must leave its stream at once, and these show whether it did.
struct StreamCounters {
    std::atomic<std::uint64_t> bytes_read{0};  // read from library files, all answers together
    std::atomic<int> open_streams{0};          // answers that still hold their file open
};

// Makes httplib answer req whole, whatever Range it asked: pages and error answers are small.
void IgnoreRange(const httplib::Request& req);

// The media type for a file name, by its extension.
std::string MediaType(const std::string& name);

// Answers req with the file at path (already resolved inside the library): 200 or 206 with
// Accept-Ranges, 416 for a bad range, 404 when it cannot be opened. counters must outlive the
// answer.
void StreamFile(const std::filesystem::path& path, const std::string& name,
                const httplib::Request& req, httplib::Response& res, StreamCounters& counters);

}  // namespace xl::cloud
