// What the supervised amuled is told in its amule.conf, and the EC password it is driven with.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace xl::cloud::ed2k {

// Everything the service decides about its aMule. Whatever could reach the internet on its own
// (web server, UPnP, list downloads, version checks) is always off and has no field here.
struct AmuleSettings {
    std::filesystem::path config_dir;    // amule.conf, logfile, muleLock, credits
    std::filesystem::path temp_dir;      // NNN.part files; empty: config_dir/Temp
    std::filesystem::path incoming_dir;  // finished files, the only shared folder; empty:
                                         // config_dir/Incoming
    int tcp_port = 4662;
    int udp_port = 4672;
    int ec_port = 4712;
    std::string ec_password;               // plain; the conf holds aMule's MD5 of it
    std::string ec_address = "127.0.0.1";  // EC is for us alone
    std::string bind_address;              // ed2k sockets; empty: every address
    // KB/s; 0 means unlimited for downloads, but an upload of 0 ramps up so slowly that a
    // seeder looks dead for minutes.
    int max_upload_kbs = 1000;
    int max_download_kbs = 0;
    bool kad = false;
    bool ed2k_servers = false;   // also whether it connects to one at start
    bool filter_lan_ips = true;  // false only where peers sit on a private network (tests)
    bool preview_prio = true;    // first and last parts first: a player needs both at once
    bool sparse_files = true;    // a .part file is read at its final offsets
    int file_buffer_steps = 1;   // aMule counts 15000-byte steps; small so data reaches disk soon

    std::filesystem::path TempDir() const;
    std::filesystem::path IncomingDir() const;
};

// aMule's MD5 form of a password: 32 lower-case hexadecimal digits.
std::string AmulePasswordHash(const std::string& plain);

// The whole amule.conf for these settings.
std::string AmuleConfText(const AmuleSettings& settings);

// Makes the folders, writes amule.conf atomically and an empty shareddir.dat (so nothing but
// Incoming is shared). False with the reason in error.
[[nodiscard]] bool WriteAmuleConf(const AmuleSettings& settings, std::string* error);

// The EC password kept in file: made once (32 random hexadecimal digits, mode 0600), the same
// one afterwards. Nothing when it cannot be made or read, or when the file is not ours alone
// (another user could drive the daemon with it).
[[nodiscard]] std::optional<std::string> LoadOrMakeEcPassword(const std::filesystem::path& file,
                                                              std::string* error = nullptr);

}  // namespace xl::cloud::ed2k
