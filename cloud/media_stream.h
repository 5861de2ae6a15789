// Streams one library file with Range support, stopping as soon as the client goes away.
#pragma once

#include <filesystem>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace xl::cloud {

// Makes httplib answer req whole, whatever Range it asked: pages and error answers are small.
void IgnoreRange(const httplib::Request& req);

// The media type for a file name, by its extension.
std::string MediaType(const std::string& name);

// Answers req with the file at path (already resolved inside the library): 200 or 206 with
// Accept-Ranges, 416 for a bad range, 404 when it cannot be opened.
void StreamFile(const std::filesystem::path& path, const std::string& name,
                const httplib::Request& req, httplib::Response& res);

}  // namespace xl::cloud
