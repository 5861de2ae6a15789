// ed2k_seed: a stock amuled on one test host, for the whole-program runs and the ed2k benchmark.
//
//   ed2k_seed --netns NAME --file FILE --dir WORK
//       shares a copy of FILE; prints its ed2k link (sources,ADDRESS:PORT) on one line once the
//       file is hashed and shared, then runs until SIGTERM or SIGINT.
//   ed2k_seed --netns NAME --get LINK --dir WORK
//       downloads LINK as a plain aMule user does (a Kad bootstrap to the link's source, then
//       the link); prints "EVENT EPOCH-SECONDS" lines as it goes: start, ready, connected,
//       added, first-byte, first-part, complete; then runs until a signal.
//
// The whole process joins the namespace first (it is still single-threaded then), so amuled,
// its EC port on 127.0.0.1 and the address found for the link are all that host's.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "amule_seed.h"
#include "cloud/ed2k/amule_config.h"
#include "cloud/ed2k/amule_daemon.h"
#include "cloud/ed2k/ec_client.h"
#include "cloud/ed2k/ed2k_link.h"
#include "cloud/ed2k/part_met.h"
#include "platform/text_util.h"

namespace {

namespace fs = std::filesystem;
namespace ed2k = xl::cloud::ed2k;
using namespace std::chrono_literals;

constexpr std::uint64_t kPartSize = 9728000;
constexpr char kEcPassword[] = "seed";

struct Options {
    std::string netns;
    fs::path file;
    std::string get;
    fs::path dir;
    int tcp_port = 4662;
    int ec_port = 4712;
    std::string kad_bootstrap;  // IP:PORT; default: the link's first source at its port + 10
};

int Usage(const char* why) {
    std::fprintf(stderr,
                 "ed2k_seed: %s\n"
                 "usage: ed2k_seed [--netns NAME] --dir WORK (--file FILE | --get LINK)\n"
                 "       [--tcp-port N] [--ec-port N] [--kad-bootstrap IP:PORT]\n",
                 why);
    return 2;
}

std::optional<Options> ParseArgs(int argc, char** argv) {
    Options o;
    std::map<std::string, std::string> values;
    for (int i = 1; i + 1 < argc; i += 2) values[argv[i]] = argv[i + 1];
    if (argc % 2 == 0) return std::nullopt;
    for (const auto& [key, value] : values) {
        if (key == "--netns") {
            o.netns = value;
        } else if (key == "--file") {
            o.file = value;
        } else if (key == "--get") {
            o.get = value;
        } else if (key == "--dir") {
            o.dir = value;
        } else if (key == "--tcp-port") {
            o.tcp_port = std::stoi(value);
        } else if (key == "--ec-port") {
            o.ec_port = std::stoi(value);
        } else if (key == "--kad-bootstrap") {
            o.kad_bootstrap = value;
        } else {
            return std::nullopt;
        }
    }
    if (o.dir.empty() || o.file.empty() == o.get.empty()) return std::nullopt;
    return o;
}

[[nodiscard]] bool JoinNetns(const std::string& name) {
    const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool joined = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return joined;
}

// This host's one address on the test net: the first IPv4 address of global scope.
std::string HostAddress() {
    std::string out;
    if (FILE* p = ::popen("ip -o -4 addr show scope global", "r")) {
        char line[512];
        while (out.empty() && std::fgets(line, sizeof line, p)) {
            const std::string text = line;
            const auto at = text.find(" inet ");
            if (at == std::string::npos) continue;
            const auto from = at + 6;
            out = text.substr(from, text.find('/', from) - from);
        }
        ::pclose(p);
    }
    return out;
}

double EpochNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void Event(const char* what) {
    std::printf("%s %.3f\n", what, EpochNow());
    std::fflush(stdout);
}

// Waits up to limit for SIGTERM, SIGINT or SIGHUP (blocked in main); true when one came.
bool SignalWithin(std::chrono::milliseconds limit) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    timespec wait{};
    wait.tv_sec = static_cast<time_t>(limit.count() / 1000);
    wait.tv_nsec = static_cast<long>(limit.count() % 1000) * 1000000L;
    return ::sigtimedwait(&set, nullptr, &wait) > 0;
}

ed2k::AmuleSettings Settings(const Options& o) {
    ed2k::AmuleSettings s;
    s.config_dir = o.dir;
    s.tcp_port = o.tcp_port;
    s.udp_port = o.tcp_port + 10;  // where a downloader's Kad bootstrap looks for it
    s.ec_port = o.ec_port;
    s.ec_password = kEcPassword;
    s.kad = true;
    s.filter_lan_ips = false;  // its peers are on the test hosts' private net
    return s;
}

// Runs the daemon until a signal, ticking it so a crash is seen (and it is started again).
int RunUntilSignal(ed2k::AmuleDaemon& daemon) {
    while (!SignalWithin(1000ms)) daemon.Tick();
    daemon.Stop();
    return 0;
}

int Seed(const Options& o) {
    std::error_code ec;
    const std::string name = o.file.filename().string();
    const auto size = fs::file_size(o.file, ec);
    const std::string hash = xl::testkit::Ed2kFileHash(o.file);
    const std::string address = HostAddress();
    if (ec || hash.empty()) return Usage(("cannot read " + o.file.string()).c_str());
    if (address.empty()) return Usage("this host has no IPv4 address of global scope");
    const auto settings = Settings(o);
    fs::create_directories(settings.IncomingDir(), ec);
    if (ec || !fs::copy_file(o.file, settings.IncomingDir() / name,
                             fs::copy_options::overwrite_existing, ec)) {
        std::fprintf(stderr, "ed2k_seed: cannot copy %s: %s\n", o.file.c_str(),
                     ec.message().c_str());
        return 1;
    }
    ed2k::AmuleDaemon daemon(settings);
    if (!daemon.Start()) {
        std::fprintf(stderr, "ed2k_seed: amuled: %s\n", daemon.Status().reason.c_str());
        return 1;
    }
    // The link is printed once aMule lists the file as shared: a downloader that asks earlier
    // is told there is no such file and keeps this seed as a dead source.
    const std::string wanted = xl::ToLowerAscii(hash);
    const auto shared = [&] {
        std::string why;
        auto client = ed2k::EcClient::Connect("127.0.0.1", settings.ec_port, kEcPassword,
                                              std::chrono::seconds(5), &why);
        const auto hashes = client ? client->SharedHashes() : std::nullopt;
        return hashes && std::find(hashes->begin(), hashes->end(), wanted) != hashes->end();
    };
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (!shared()) {
        if (std::chrono::steady_clock::now() > until || SignalWithin(100ms)) {
            std::fprintf(stderr, "ed2k_seed: %s was not shared\n", name.c_str());
            return 1;
        }
        daemon.Tick();
    }
    std::printf("ed2k://|file|%s|%llu|%s|/|sources,%s:%d|/\n", name.c_str(),
                static_cast<unsigned long long>(size), hash.c_str(), address.c_str(), o.tcp_port);
    std::fflush(stdout);
    return RunUntilSignal(daemon);
}

// What a plain aMule user watches of one download, each noted once.
struct Watch {
    bool first_byte = false;
    bool first_part = false;
    bool complete = false;
};

// The part file's own account of what is on disk, as aMule writes it at each flush.
void LookAtPart(const ed2k::AmuleSettings& s, const ed2k::EcDownload& d, Watch& w) {
    if (d.part_number < 0) return;
    char met[32];
    std::snprintf(met, sizeof met, "%03d.part.met", d.part_number);
    const auto parsed = ed2k::ReadPartMet((s.TempDir() / met).string());
    if (!parsed) return;
    std::uint64_t missing = 0;
    for (const auto& g : parsed->gaps) missing += g.end - g.first;
    if (!w.first_byte && missing < parsed->size) {
        w.first_byte = true;
        Event("first-byte");
    }
    if (!w.first_part && ed2k::ReadyFrom(*parsed, 0) >= std::min(parsed->size, kPartSize)) {
        w.first_part = true;
        Event("first-part");
    }
}

// aMule takes a finished file off its queue once it is in Incoming: the file itself says so.
void LookAtIncoming(const ed2k::AmuleSettings& s, const ed2k::Ed2kLink& link, Watch& w) {
    std::error_code ec;
    if (w.complete || fs::file_size(s.IncomingDir() / link.name, ec) != link.size || ec) return;
    if (!w.first_byte) Event("first-byte");
    if (!w.first_part) Event("first-part");
    w.first_byte = w.first_part = w.complete = true;
    Event("complete");
}

int Get(const Options& o) {
    const auto link = ed2k::ParseEd2kLink(o.get);
    if (!link.link) return Usage(("not an ed2k link: " + link.why).c_str());
    std::string kad_ip;
    int kad_port = 0;
    if (!o.kad_bootstrap.empty()) {
        const auto colon = o.kad_bootstrap.rfind(':');
        kad_ip = o.kad_bootstrap.substr(0, colon);
        kad_port = std::stoi(o.kad_bootstrap.substr(colon + 1));
    } else if (!link.link->sources.empty()) {
        kad_ip = link.link->sources.front().ip;
        kad_port = link.link->sources.front().port + 10;
    }
    const auto settings = Settings(o);
    Event("start");
    ed2k::AmuleDaemon daemon(settings);
    if (!daemon.Start()) {
        std::fprintf(stderr, "ed2k_seed: amuled: %s\n", daemon.Status().reason.c_str());
        return 1;
    }
    Event("ready");
    std::string error;
    auto client = ed2k::EcClient::Connect("127.0.0.1", o.ec_port, kEcPassword,
                                          ed2k::EcClient::kDefaultTimeout, &error);
    if (!client) {
        std::fprintf(stderr, "ed2k_seed: EC: %s\n", error.c_str());
        return 1;
    }
    // As a user does: Kad bootstrapped, told again every few seconds until it counts as
    // connected (aMule asks for sources only then), then the link.
    const auto until = std::chrono::steady_clock::now() + 30s;
    for (int round = 0;; ++round) {
        if (round % 20 == 0 && !kad_ip.empty() && !client->KadBootstrap(kad_ip, kad_port))
            std::fprintf(stderr, "ed2k_seed: Kad bootstrap: %s\n", client->LastError().c_str());
        const auto status = client->Status();
        if (status && (status->kad_connected || status->ed2k_id != 0)) break;
        if (std::chrono::steady_clock::now() > until) break;  // its sources may still answer
        if (SignalWithin(200ms)) return 0;
    }
    Event("connected");
    // A link handed over in the very tick aMule comes to count as connected loses its source
    // unasked; a second later it is kept.
    if (SignalWithin(1000ms)) return 0;
    if (!client->AddLink(link.link->Canonical())) {
        std::fprintf(stderr, "ed2k_seed: add link: %s\n", client->LastError().c_str());
        return 1;
    }
    Event("added");
    Watch watch;
    while (!SignalWithin(200ms)) {
        daemon.Tick();
        if (watch.complete) continue;
        const auto downloads = client->Downloads();
        if (!downloads) {
            std::fprintf(stderr, "ed2k_seed: EC: %s\n", client->LastError().c_str());
            return 1;
        }
        for (const auto& d : *downloads)
            if (d.hash == link.link->hash) LookAtPart(settings, d, watch);
        LookAtIncoming(settings, *link.link, watch);
    }
    daemon.Stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = ParseArgs(argc, argv);
    if (!options) return Usage("bad arguments");
    if (!options->netns.empty() && !JoinNetns(options->netns))
        return Usage(("cannot join the network namespace " + options->netns).c_str());
    // Signals are taken with sigtimedwait; every thread started later inherits the mask, and
    // the amuled child clears it for itself.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    return options->get.empty() ? Seed(*options) : Get(*options);
}
