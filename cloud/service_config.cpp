/*
 * Turns the command line into a ServiceConfig. The parser splits each argument into a name and a
 * value, finds the name in a table of options and lets that option's setter check the value and
 * store it. The first failure ends the parse with a message in error. Some setters store before
 * they check, so the config counts only while error is empty. The defaults of the public swarm go
 * in last, because they depend on which options were given.
 */
#include "cloud/service_config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "cloud/http/trusted_front.h"

namespace xl::cloud {
namespace {

// Takes a whole decimal number from 0 to 65535 and leaves port alone otherwise. Zero passes, since
// for the listening ports it means a free one; callers that need a real port refuse it themselves.
bool ParsePort(const std::string& text, int& port) {
    int value = -1;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so "80x" is caught by ptr falling
    // short of the end. Empty text and numbers too large for an int are caught by ec.
    if (ec != std::errc() || ptr != end || value < 0 || value > 65535) return false;
    port = value;
    return true;
}

// Like ParsePort with the caller's own bounds, both included: with 1 and 64, "64" passes while "0"
// and "65" are refused and count keeps its default.
bool ParseCount(const std::string& text, int low, int high, int& count) {
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < low || value > high) return false;
    count = value;
    return true;
}

using Setter = std::function<bool(ServiceConfig&, const std::string&)>;

// Exactly "on" or "off" in lower case; anything else leaves the switch as it was.
bool ParseSwitch(const std::string& text, bool& on) {
    if (text != "on" && text != "off") return false;
    on = text == "on";
    return true;
}

// The front's "HOST:PORT", HOST a name, an IPv4 address or a bracketed IPv6 one: it goes into
// links as it stands, so nothing else may be in it.
bool ParseFront(const std::string& text, ServiceConfig& c) {
    // The last colon separates the port, so "[::1]:18600" splits at index 5 into "[::1]" and
    // 18600. An IPv6 address without brackets splits too, but its remaining colons are refused
    // below.
    const auto colon = text.rfind(':');
    int port = 0;
    // The other five sites are linked at PORT+1 to PORT+5, so 65530 is the highest port that
    // leaves room for them. The test on colon also keeps the host between 1 and 255 characters, so
    // front() and back() below have something to read.
    if (colon == std::string::npos || colon == 0 || colon > 255 ||
        !ParsePort(text.substr(colon + 1), port) || port == 0 || port > 65535 - 5)
        return false;
    const std::string host = text.substr(0, colon);
    // Colons and brackets are let through only for a host that begins and ends with brackets; a
    // slash, quote, space or "@" is refused in either form.
    const bool bracketed = host.front() == '[' && host.back() == ']';
    for (const char ch : host)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '.' && ch != '-' &&
            !(bracketed && (ch == ':' || ch == '[' || ch == ']')))
            return false;
    // Stored only after every check has passed, so a refused value changes neither field.
    c.front_host = host;
    c.front_port = port;
    return true;
}

// "HOST:PORT" with a port; the host is resolved when the swarm starts.
bool AddEndpoint(const std::string& text, std::vector<std::string>& list) {
    // Split at the last colon as for the front, but the host's spelling is not checked here. Port
    // 0 is refused because nobody can be reached there. Each accepted call appends, which is what
    // makes the options using this repeatable.
    const auto colon = text.rfind(':');
    int port = 0;
    if (colon == std::string::npos || colon == 0 || !ParsePort(text.substr(colon + 1), port) ||
        port == 0 || text.size() > 300)
        return false;
    list.push_back(text);
    return true;
}

bool AddTracker(const std::string& text, std::vector<std::string>& list) {
    const bool known =
        text.starts_with("http://") || text.starts_with("https://") || text.starts_with("udp://");
    if (!known || text.size() > 2048) return false;
    list.push_back(text);
    return true;
}

// A size in the notation of ParseSize, such as "2M", held to what an int can store. Without the
// bound the cast below could turn a large limit into a negative number.
bool ParseRate(const std::string& text, int& rate) {
    std::uint64_t bytes = 0;
    if (!ParseSize(text, bytes) || bytes > static_cast<std::uint64_t>(INT32_MAX)) return false;
    rate = static_cast<int>(bytes);
    return true;
}

// Makes the setter for one notice field. The field is captured by value because the setter lives
// on in the options table after this call has returned.
Setter NoticeSetter(NoticeField field) {
    // A "|" would split the field in two when the program reads the notice.
    return [field](ServiceConfig& c, const std::string& v) {
        if (v.find('|') != std::string::npos) return false;
        c.notice[field] = v;
        return true;
    };
}

const std::map<std::string, Setter>& Options() {
    // Built on the first call and kept for the life of the process, so iterators into it stay
    // valid while the parser uses them. A setter returns false to refuse its value. Those for
    // plain texts assign first and then test for emptiness, so "--bind=" is refused although
    // bind_address has been cleared by then.
    static const std::map<std::string, Setter> options = {
        {"--bind",
         [](ServiceConfig& c, const std::string& v) { return !(c.bind_address = v).empty(); }},
        {"--web-port",
         [](ServiceConfig& c, const std::string& v) { return ParsePort(v, c.web_port); }},
        {"--vod-port",
         [](ServiceConfig& c, const std::string& v) { return ParsePort(v, c.vod_port); }},
        {"--login-port",
         [](ServiceConfig& c, const std::string& v) { return ParsePort(v, c.login_port); }},
        {"--account-port",
         [](ServiceConfig& c, const std::string& v) { return ParsePort(v, c.account_port); }},
        {"--movie-port",
         [](ServiceConfig& c, const std::string& v) { return ParsePort(v, c.movie_port); }},
        {"--bt-site-port",
         [](ServiceConfig& c, const std::string& v) { return ParsePort(v, c.bt_port); }},
        {"--swarm",
         [](ServiceConfig&, const std::string& v) { return v == "public" || v == "local"; }},
        {"--ed2k",
         [](ServiceConfig& c, const std::string& v) {
             // Stored before the check: any text but "public" counts as local here, and the line
             // below then refuses it unless it is "local".
             c.ed2k.public_network = v == "public";
             return v == "public" || v == "local";
         }},
        {"--ed2k-server",
         [](ServiceConfig& c, const std::string& v) { return AddEndpoint(v, c.ed2k.servers); }},
        {"--kad-bootstrap",
         [](ServiceConfig& c, const std::string& v) {
             return AddEndpoint(v, c.ed2k.kad_bootstrap);
         }},
        {"--ed2k-max",
         [](ServiceConfig& c, const std::string& v) {
             // Bounded on both sides: at least one download can run, and no more than 64 are
             // accepted.
             return ParseCount(v, 1, 64, c.ed2k.max_downloads);
         }},
        {"--ed2k-port",
         [](ServiceConfig& c, const std::string& v) {
             // aMule's UDP port is this one plus 10, so 65525 is the highest that fits, giving
             // 65535. Zero passes and asks for a free port.
             return ParsePort(v, c.ed2k.tcp_port) && c.ed2k.tcp_port <= 65525;
         }},
        {"--tracker",
         [](ServiceConfig& c, const std::string& v) { return AddTracker(v, c.swarm.trackers); }},
        {"--peer",
         [](ServiceConfig& c, const std::string& v) { return AddEndpoint(v, c.swarm.peers); }},
        {"--dht",
         [](ServiceConfig& c, const std::string& v) { return ParseSwitch(v, c.swarm.dht); }},
        {"--dht-bootstrap",
         [](ServiceConfig& c, const std::string& v) {
             return AddEndpoint(v, c.swarm.dht_bootstrap);
         }},
        {"--lsd",
         [](ServiceConfig& c, const std::string& v) { return ParseSwitch(v, c.swarm.lsd); }},
        {"--upnp",
         [](ServiceConfig& c, const std::string& v) { return ParseSwitch(v, c.swarm.upnp); }},
        {"--bt-port",
         [](ServiceConfig& c, const std::string& v) { return ParsePort(v, c.swarm.listen_port); }},
        {"--cache-cap",
         [](ServiceConfig& c, const std::string& v) { return ParseSize(v, c.swarm.cache_cap); }},
        {"--rate-down",
         [](ServiceConfig& c, const std::string& v) { return ParseRate(v, c.swarm.rate_down); }},
        {"--rate-up",
         [](ServiceConfig& c, const std::string& v) { return ParseRate(v, c.swarm.rate_up); }},
        {"--threads", [](ServiceConfig& c,
                         const std::string& v) { return ParseCount(v, 0, 256, c.http.threads); }},
        {"--max-connections",
         [](ServiceConfig& c, const std::string& v) {
             // The upper bound is 1048576. At least one is required, since a limit of zero would
             // admit no client.
             return ParseCount(v, 1, 1 << 20, c.http.max_connections);
         }},
        {"--max-per-address",
         [](ServiceConfig& c, const std::string& v) {
             return ParseCount(v, 1, 1 << 20, c.http.max_per_address);
         }},
        {"--trusted-front",
         [](ServiceConfig& c, const std::string& v) {
             return AddTrustedFronts(v, c.http.trusted_fronts);
         }},
        {"--max-transcodes",
         [](ServiceConfig& c, const std::string& v) {
             return ParseCount(v, 1, 256, c.max_transcodes);
         }},
        {"--transcode-cache",
         [](ServiceConfig& c, const std::string& v) {
             // The smallest cache accepted is 67108864 bytes, which is 64 times 2 to the 20th. A
             // smaller size is stored first and then refused, which ends the parse.
             return ParseSize(v, c.transcode_cache) &&
                    c.transcode_cache >= (std::uint64_t{64} << 20);
         }},
        {"--allow-private-targets",
         [](ServiceConfig& c, const std::string& v) {
             return ParseSwitch(v, c.allow_private_targets);
         }},
        {"--front", [](ServiceConfig& c, const std::string& v) { return ParseFront(v, c); }},
        {"--database",
         [](ServiceConfig& c, const std::string& v) { return !(c.store.database = v).empty(); }},
        {"--database-file",
         [](ServiceConfig& c, const std::string& v) {
             // Only checks that a path was given; the file is not opened here, so a path that does
             // not exist still passes.
             return !(c.store.database_file = v).empty();
         }},
        {"--database-pool",
         [](ServiceConfig& c,
            const std::string& v) { return ParseCount(v, 1, 1024, c.store.pool); }},
        {"--data",
         [](ServiceConfig& c, const std::string& v) { return !(c.data_dir = v).empty(); }},
        {"--library",
         [](ServiceConfig& c, const std::string& v) { return !(c.library_dir = v).empty(); }},
        {"--notice-play-page", NoticeSetter(kPlayPage)},
        {"--notice-start-page", NoticeSetter(kStartPage)},
        {"--notice-menu-base", NoticeSetter(kMenuBase)},
        {"--notice-search-base", NoticeSetter(kSearchBase)},
        {"--notice-title", NoticeSetter(kNewestTitle)},
        {"--notice-update-page", NoticeSetter(kUpdatePage)},
        {"--notice-message", NoticeSetter(kMessage)},
    };
    return options;
}

// The well-known DHT routers and open trackers: what a client needs to find peers for a bare
// info hash on the internet.
const std::vector<std::string> kPublicDhtRouters = {
    "router.bittorrent.com:6881", "router.utorrent.com:6881", "dht.transmissionbt.com:6881",
    "dht.libtorrent.org:25401"};
const std::vector<std::string> kPublicTrackers = {
    "udp://tracker.opentrackr.org:1337/announce", "udp://open.stealth.si:80/announce",
    "udp://tracker.torrent.eu.org:451/announce", "udp://exodus.desync.com:6969/announce",
    "udp://open.demonii.com:1337/announce"};

// "--swarm public" is where the other swarm options start from, wherever they stand: a switch
// given explicitly wins, explicit DHT nodes replace the routers, explicit trackers are asked
// before the open ones.
void UsePublicSwarm(SwarmConfig& swarm, const std::set<std::string>& given) {
    // given holds option names without their values, so "--dht off" and "--dht=off" both count as
    // given and keep the DHT off.
    if (!given.contains("--dht")) swarm.dht = true;
    if (!given.contains("--lsd")) swarm.lsd = true;
    if (!given.contains("--upnp")) swarm.upnp = true;
    // Replacing the whole list loses nothing, because without the option no setter has added a
    // node to it.
    if (!given.contains("--dht-bootstrap")) swarm.dht_bootstrap = kPublicDhtRouters;
    // Appended one by one and only when absent, so a tracker the user has also named keeps its
    // earlier place and is not listed twice. The comparison is by exact text.
    for (const auto& tracker : kPublicTrackers)
        if (std::find(swarm.trackers.begin(), swarm.trackers.end(), tracker) ==
            swarm.trackers.end())
            swarm.trackers.push_back(tracker);
}

}  // namespace

// An XDG_DATA_HOME that is not an absolute path is ignored, as the XDG base directory rules ask.
// With "/srv/data" the result is "/srv/data/xinglan-cloud".
std::string DefaultDataDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/xinglan-cloud";
    const char* home = std::getenv("HOME");
    // Without HOME the folder lies below the working directory, so starting the service from
    // another place would then find other data.
    return std::string(home && *home ? home : ".") + "/.local/share/xinglan-cloud";
}

std::string DefaultLibraryDir() {
    return XL_CLOUD_SAMPLE_LIBRARY;
}

// Accepts "--name value" and "--name=value".
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    // Reads the arguments from left to right. When an option that sets a single field is repeated,
    // the last one wins; options that fill a list add to it each time.
    ParsedCommandLine parsed;
    std::set<std::string> given;
    bool public_swarm = false;
    for (size_t i = 0; i < args.size() && parsed.error.empty(); ++i) {
        // A copy, because the value after "=" is cut off it below while the unknown-option message
        // still needs the argument as typed.
        std::string name = args[i];
        if (name == "-h" || name == "--help") {
            // Help does not end the parse: later arguments are still checked, so show_help and
            // error can both be set and the caller decides which comes first.
            parsed.show_help = true;
            continue;
        }
        std::optional<std::string> value;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto option = Options().find(name);
        if (option == Options().end()) {
            parsed.error = "unknown option: " + args[i];
            break;
        }
        if (!value) {
            // Only the end of the list counts as a missing value. The next argument is taken even
            // when it looks like an option: "--bind --dht on" binds to "--dht" and then fails on
            // the unknown option "on".
            if (i + 1 == args.size()) {
                parsed.error = "missing value for " + name;
                break;
            }
            // Moves i onto the value, so the loop's own step goes on to the next option.
            value = args[++i];
        }
        if (!option->second(parsed.config, *value)) parsed.error = "bad value for " + name;
        given.insert(name);
        // The setter for "--swarm" only checks the word; its effect is decided here. The last one
        // counts, so "--swarm public --swarm local" stays local.
        if (name == "--swarm") public_swarm = *value == "public";
    }
    // Done after the loop because given must be complete: "--swarm public --lsd off" and "--lsd
    // off --swarm public" have to give the same result. After an error the config is left as it
    // stands.
    if (public_swarm && parsed.error.empty()) UsePublicSwarm(parsed.config.swarm, given);
    return parsed;
}

// Nothing ties this text to the options table or to the defaults in ServiceConfig, so a change to
// an option, its bounds or its default has to be made here too. The raw string ends at the first
// closing parenthesis directly followed by a double quote, so the text must not contain that pair.
std::string UsageText() {
    return R"(Usage: xinglan-cloud [options]

Serves the outside services of 星澜云点播 on loopback and plays the media library.

  --bind ADDR            address to listen on (default 127.0.0.1)
  --web-port N           the program's web site (default 18600; 0 picks a free port)
  --vod-port N           the cloud on-demand listing (default 18601; 0 picks a free port)
  --login-port N         the login service (default 18602; 0 picks a free port)
  --account-port N       the account web site (default 18603; 0 picks a free port)
  --movie-port N         the movie site (default 18604; 0 picks a free port)
  --bt-site-port N       the movie site's BT sub-site (default 18605; 0 picks a free port)
  --bt-port N            the BitTorrent listen port (default 6881; 0 picks a free port)
  --swarm local|public   local (default): nothing leaves the machine unless named below;
                         public: DHT with the well-known routers, local discovery, port
                         mapping and a few open trackers, for magnets and bare hashes from
                         the internet. The options below still apply, wherever they stand:
                         --dht, --lsd, --upnp override it, --dht-bootstrap replaces its
                         routers, --tracker adds to its trackers
  --tracker URL          a tracker for every torrent added from a hash or magnet (repeatable)
  --peer HOST:PORT       a peer tried for every such torrent (repeatable)
  --dht on|off           the DHT (default off)
  --dht-bootstrap HOST:PORT  a DHT node to start from (repeatable; none by default)
  --lsd on|off           local service discovery (default off)
  --upnp on|off          port mapping by UPnP and NAT-PMP (default off)
  --ed2k local|public    ed2k links through aMule (amuled, Debian package amule-daemon);
                         local (default): it reaches only the servers and Kad nodes named
                         below and the sources inside the links; public: Kad and the named
                         servers, as aMule's users do
  --ed2k-server HOST:PORT    an ed2k server to connect to (repeatable)
  --kad-bootstrap HOST:PORT  a Kad node to start from (repeatable)
  --ed2k-max N           active ed2k downloads at most (default 4)
  --ed2k-port N          aMule's TCP port, its UDP port N+10 (default 4662; 0 picks free)
  --cache-cap SIZE       downloaded data kept at most, for torrents and for ed2k files each,
                         e.g. 10G (default 10G)
  --rate-down RATE       download limit in bytes a second, e.g. 2M (default 0: none)
  --rate-up RATE         upload limit in bytes a second (default 0: none)
  --threads N            event threads of the HTTP layer (default 0: half the cores; with
                         --database, as many as the database pool)
  --max-connections N    open client connections in all (default 4096)
  --max-per-address N    open client connections from one address (default 512)
  --trusted-front ADDR[,ADDR...]  reverse proxies whose X-Real-IP header names the
                         client that the per-client limits count (default none)
  --max-transcodes N     videos converted at once (default: the number of cores)
  --transcode-cache SIZE converted segments kept at most, at least 64M (default 4G)
  --allow-private-targets on|off  let links name loopback, private, link-local and
                         multicast hosts (default off)
  --data DIR             data folder (default $XDG_DATA_HOME/xinglan-cloud or
                         ~/.local/share/xinglan-cloud)
  --library DIR          media library folder (default: the sample library)
  --front HOST:PORT      behind a front (nginx): pages link to its sites, the web site at
                         PORT and the others at PORT+1 to PORT+5 in the order above
  --database URL         keep accounts, plays, the board and the catalogues in PostgreSQL
                         (postgresql://USER@HOST:PORT/DB) instead of SQLite files in the data
                         folder; every node of a cluster names the same database
  --database-file FILE   the same, read from FILE, which only its owner may read: a password
                         in it shows in no process list
  --database-pool N      PostgreSQL connections this node holds at most (default 8)
  --notice-play-page URL     notice field 0 (default: this site's /play.html)
  --notice-start-page URL    notice field 1 (default: this site's /start.html)
  --notice-menu-base URL     notice field 2 (default: this site's /menu/)
  --notice-search-base URL   notice field 3 (default: this site's /search/)
  --notice-title TEXT        notice field 4, the newest version's title
                             (default "星澜云点播 V9.2 正式版"; another title asks for an update)
  --notice-update-page URL   notice field 5 (default: this site's /download.html)
  --notice-message TEXT      notice field 6 (default "提示", meaning no message)
  -h, --help             this text

Each top-level file or folder of the library is one item; the service makes a torrent of each
at start and keeps the torrents in the data folder. Any other torrent is fetched from its
swarm while it plays; nothing leaves the machine unless trackers, peers, DHT, local discovery
or port mapping are named, or --swarm public names them all. SIGINT or SIGTERM stops it.
)";
}

}  // namespace xl::cloud
