/*
 * Says what is known of a source's bytes and sends those of torrent files and ed2k links. The
 * Describe methods look things up, while Answer and AnswerEd2k may also ask the swarm or the ed2k
 * network for a file that is not here yet. The library goes before the swarm, and a complete ed2k
 * file on disk before its stream. Either network may be null, and its sources then get no facts
 * and a 404. Ftp and http links are described here but not served.
 */
#include "cloud/source/source_book.h"

#include <algorithm>
#include <chrono>

#include "cloud/direct/direct_link.h"
#include "cloud/ed2k/ed2k_link.h"
#include "cloud/ed2k/ed2k_network.h"
#include "cloud/ed2k/ed2k_stream.h"
#include "cloud/ftp/ftp_link.h"
#include "cloud/http/range_answer.h"
#include "cloud/library/media_library.h"
#include "cloud/swarm/swarm.h"
#include "cloud/swarm/swarm_media.h"
#include "platform/percent.h"

namespace xl::cloud {
namespace {

// Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole name is returned.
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
    // Unescaping comes before the cut at the last slash, so "a%2Fb.mkv" is named "b.mkv".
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
            return DescribeEd2k(source);
    }
    return std::nullopt;
}

std::optional<SourceFacts> SourceBook::DescribeEd2k(const MediaSource& source) const {
    // Parsed again because MediaSource is a plain struct that can be filled without Ed2kSource.
    const auto check = ed2k::ParseEd2kLink(source.link);
    if (!ed2k_ || !check.link) return std::nullopt;
    SourceFacts facts;
    facts.size = check.link->size;
    facts.name = check.link->name;
    facts.type = MediaType(facts.name);
    if (const auto path = ed2k_->CompletePath(check.link->hash)) facts.local_path = path->string();
    facts.arriving = facts.local_path.empty();
    return facts;
}

void SourceBook::AnswerEd2k(const MediaSource& source, const Request& request, Response& response,
                            StreamCounters& streams) const {
    const auto check = ed2k::ParseEd2kLink(source.link);
    if (source.kind != SourceKind::kEd2k || !ed2k_ || !check.link) return NoSuchMedia(response);
    // Use this link from here on, not check.link: its sources have been through the
    // private-address setting.
    const ed2k::Ed2kLink link =
        ed2k::WithAllowedSources(*check.link, ed2k_->Config().allow_private_targets);
    // Want returns a reason when it declines and an empty string otherwise. It is asked before the
    // disk is looked at, so a finished file passes through it too.
    if (const std::string why = ed2k_->Want(link, request.peer); !why.empty()) {
        response.status = 503;
        response.SetHeader("Retry-After", "10");
        return response.SetContent(why + "\n", "text/plain; charset=utf-8");
    }
    if (const auto path = ed2k_->CompletePath(link.hash))
        return StreamFile(*path, link.name, request, response, streams);
    // Captures this function's locals by reference, so it may run only while AnswerRange does. The
    // length comes from the link, so ranges can be worked out before the bytes have arrived.
    const auto open = [&](std::uint64_t first, std::uint64_t length) {
        return RangeBody{nullptr,
                         std::make_shared<ed2k::Ed2kStream>(*ed2k_, link.hash, first, length)};
    };
    if (!AnswerRange(request, response, {link.size, MediaType(link.name)}, open))
        NoSuchMedia(response);
}

std::optional<SourceFacts> SourceBook::DescribeTorrentFile(const MediaSource& source) const {
    // A library hit is final: an index the item lacks gives nothing, even if the swarm has a
    // torrent with that hash.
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
    // Arriving and local_path are opposites here: once the swarm has the complete file, readers
    // can go to the disk.
    facts.arriving = facts.local_path.empty();
    return facts;
}

void SourceBook::Answer(const MediaSource& source, const Request& request, Response& response,
                        StreamCounters& streams) const {
    // The empty address stops a hash that is not 40 characters long or a negative index before
    // either reaches the library or the swarm.
    if (source.kind != SourceKind::kTorrentFile || source.Address().empty())
        return NoSuchMedia(response);
    const std::string& hash = source.info_hash;
    const LibraryItem* item = library_.Find(hash);
    if (!item && swarm_) {
        // A torrent not in the session (a link kept from before a restart, say) starts here:
        // kept metadata makes it known at once, else a later request finds it.
        if (!swarm_->File(hash, source.index)) {
            // Admission is asked only for a file the swarm does not know, so playing a known one
            // does not count as new. It must come before Start, or a refused client would still
            // have started the torrent.
            if (!swarm_->AdmitNew(hash, request.peer))
                return TooManyNewTorrents(*swarm_, request, response);
            swarm_->Start(hash);
        }
        return ServeSwarmMedia(*swarm_, hash, source.index, request, response);
    }
    // A missing item, index or disk file each falls through as null to the one 404 below.
    const LibraryFile* file = item ? item->File(source.index) : nullptr;
    const auto path = file ? library_.DiskPath(*file) : std::nullopt;
    if (!path) return NoSuchMedia(response);
    StreamFile(*path, file->name, request, response, streams);
}

void TooManyNewTorrents(Swarm& swarm, const Request& request, Response& response) {
    // Rounded up so that a client obeying the header does not come back early: 2.3 seconds becomes
    // 3. The floor of 1 keeps a wait that has just run out from being sent as 0.
    const auto wait = std::chrono::ceil<std::chrono::seconds>(swarm.AdmitWait(request.peer));
    response.status = 429;
    response.SetHeader("Retry-After", std::to_string(std::max<std::int64_t>(wait.count(), 1)));
    response.SetContent("too many new torrents from this address; try again later\n", "text/plain");
}

}  // namespace xl::cloud
