// What the media engine answers, before any HTTP: the route layer turns these into responses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/unique_fd.h"

namespace xl::cloud {

// What the routes know of a source: how its probes and conversions are named and read.
struct MediaInput {
    std::string address;     // the service's address of the bytes ("/media/HASH/0", ...)
    std::string key;         // its digest, in file and route names
    std::string local_path;  // a complete file on this machine, read by path; else empty
    bool arriving = false;   // the bytes may come slowly: probes wait longer
    std::string hls_root;    // where its converted streams are: "/hls/KEY" or "/hls/HASH/KEY"
};

// A finished file opened for sending: it stays readable even if the cache drops it meanwhile.
struct ReadyFile {
    UniqueFd fd;
    std::uint64_t size = 0;
};

struct FileAnswer {
    enum class Kind {
        kReady,     // file holds it
        kUnknown,   // no such media, variant or segment
        kBusy,      // every conversion slot serves waiting viewers, or too many wait
        kFailed,    // the file cannot be converted; message says why
        kTimedOut,  // it did not come in time
    };
    Kind kind = Kind::kUnknown;
    std::shared_ptr<ReadyFile> file;
    std::string message;
};

// Called once, from the engine's thread, for an answer that was not ready at once.
using FileReply = std::function<void(FileAnswer)>;
// The play page's JSON about a file.
using InfoReply = std::function<void(std::string json)>;

}  // namespace xl::cloud
