#include "cloud/source/source_book.h"

#include <algorithm>
#include <chrono>

#include "cloud/direct/direct_link.h"
#include "cloud/ftp/ftp_link.h"
#include "cloud/library/media_library.h"
#include "cloud/swarm/swarm.h"
#include "cloud/swarm/swarm_media.h"
#include "platform/percent.h"

namespace xl::cloud {
namespace {

std::string LastSegment(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

SourceFacts FactsOf(std::uint64_t size, const std::string& path_name) {
    SourceFacts facts;
    facts.size = size;
    facts.name = LastSegment(path_name);
    facts.type = MediaType(facts.name);
    return facts;
}

// An outside link's file name, unescaped; its size is the proxy's to learn.
SourceFacts LinkFacts(const std::string& escaped_name) {
    SourceFacts facts = FactsOf(0, PercentDecode(escaped_name, false));
    facts.arriving = true;
    return facts;
}

void NoSuchMedia(Response& response) {
    response.status = 404;
    response.SetContent("no such media\n", "text/plain");
}

}  // namespace

std::optional<SourceFacts> SourceBook::Describe(const MediaSource& source) const {
    switch (source.kind) {
        case SourceKind::kTorrentFile:
            return DescribeTorrentFile(source);
        case SourceKind::kFtp:
            return LinkFacts(FtpFileName(source.link));
        case SourceKind::kHttp:
            return LinkFacts(HttpFileName(source.link));
        case SourceKind::kEd2k:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<SourceFacts> SourceBook::DescribeTorrentFile(const MediaSource& source) const {
    if (const LibraryItem* item = library_.Find(source.info_hash)) {
        const LibraryFile* file = item->File(source.index);
        if (!file) return std::nullopt;
        SourceFacts facts = FactsOf(static_cast<std::uint64_t>(file->size), file->name);
        if (const auto path = library_.DiskPath(*file)) facts.local_path = path->string();
        return facts;
    }
    if (!swarm_) return std::nullopt;
    const auto file = swarm_->File(source.info_hash, source.index);
    if (!file) return std::nullopt;
    SourceFacts facts = FactsOf(file->size, file->name);
    if (const auto path = swarm_->CompleteFilePath(source.info_hash, source.index))
        facts.local_path = path->string();
    facts.arriving = facts.local_path.empty();
    return facts;
}

void SourceBook::Answer(const MediaSource& source, const Request& request, Response& response,
                        StreamCounters& streams) const {
    if (source.kind != SourceKind::kTorrentFile || source.Address().empty())
        return NoSuchMedia(response);
    const std::string& hash = source.info_hash;
    const LibraryItem* item = library_.Find(hash);
    if (!item && swarm_) {
        // A torrent not in the session (a link kept from before a restart, say) starts here:
        // kept metadata makes it known at once, else a later request finds it.
        if (!swarm_->File(hash, source.index)) {
            if (!swarm_->AdmitNew(hash, request.peer))
                return TooManyNewTorrents(*swarm_, request, response);
            swarm_->Start(hash);
        }
        return ServeSwarmMedia(*swarm_, hash, source.index, request, response);
    }
    const LibraryFile* file = item ? item->File(source.index) : nullptr;
    const auto path = file ? library_.DiskPath(*file) : std::nullopt;
    if (!path) return NoSuchMedia(response);
    StreamFile(*path, file->name, request, response, streams);
}

void TooManyNewTorrents(Swarm& swarm, const Request& request, Response& response) {
    const auto wait = std::chrono::ceil<std::chrono::seconds>(swarm.AdmitWait(request.peer));
    response.status = 429;
    response.SetHeader("Retry-After", std::to_string(std::max<std::int64_t>(wait.count(), 1)));
    response.SetContent("too many new torrents from this address; try again later\n", "text/plain");
}

}  // namespace xl::cloud
