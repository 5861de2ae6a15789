// What one run of the service is told: where it listens, where its data and media are, and the
// seven fields of the server notice it hands to the program.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "cloud/accounts/visitor_limits.h"
#include "cloud/ed2k/ed2k_config.h"
#include "cloud/http/http_limits.h"
#include "cloud/store/store_config.h"
#include "cloud/swarm/swarm_config.h"

namespace xl::cloud {

// The notice fields in their order: play page, start page, menu base, search base, newest
// title, update page, message. An empty optional takes the default built from the web site's
// own address.
enum NoticeField : int {
    kPlayPage,
    kStartPage,
    kMenuBase,
    kSearchBase,
    kNewestTitle,
    kUpdatePage,
    kMessage,
    kNoticeFieldCount
};

struct ServiceConfig {
    std::string bind_address = "127.0.0.1";
    int web_port = 18600;      // the program's web site; 0 picks a free port
    int vod_port = 18601;      // the cloud on-demand listing; 0 picks a free port
    int login_port = 18602;    // the login service; 0 picks a free port
    int account_port = 18603;  // the account web site; 0 picks a free port
    int movie_port = 18604;    // the movie site; 0 picks a free port
    int bt_port = 18605;       // the movie site's BT sub-site (--bt-site-port); 0 picks a free port
    std::string data_dir;      // empty: the per-user data folder
    std::string library_dir;   // empty: the sample library shipped with the service
    std::array<std::optional<std::string>, kNoticeFieldCount> notice;  // UTF-8
    HttpLimits http;                                                   // what one client may cost
    SwarmConfig swarm;       // the BitTorrent client that plays torrents the library lacks
    ed2k::Ed2kConfig ed2k;   // the aMule daemon that plays ed2k links
    int max_transcodes = 0;  // conversions running at once; 0: the number of cores
    std::uint64_t transcode_cache = std::uint64_t{4} << 30;  // converted segments kept at most
    // Lets requests name loopback, private, link-local and multicast hosts (ftp links, direct
    // links, a magnet's trackers and peers): for tests and a service on one's own machine.
    bool allow_private_targets = false;
    VisitorLimits visitors;  // sign-ups and request-board posts per client address
    StoreConfig store;       // where accounts, sessions, plays, the board and catalogues are kept
    // Behind a front, the address clients reach: pages link to its six sites (front_port is the
    // web site's, the others follow in the order of the ports above) instead of this node's.
    std::string front_host;  // empty: links name this node
    int front_port = 0;
};

// The per-user data folder: $XDG_DATA_HOME/xinglan-cloud, else ~/.local/share/xinglan-cloud.
std::string DefaultDataDir();
// The sample library next to the sources of this build.
std::string DefaultLibraryDir();

struct ParsedCommandLine {
    ServiceConfig config;
    bool show_help = false;
    std::string error;  // not empty when the arguments are unusable
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);
std::string UsageText();

}  // namespace xl::cloud
