/*
 * Prepares what an aMule process needs before it starts: its folders, its amule.conf and the
 * password for external connections. WriteAmuleConf makes the folders and stores the text
 * AmuleConfText puts together section by section. LoadOrMakeEcPassword works apart from it,
 * reading back a kept password or making and saving a new one; the conf gets only the hash of
 * settings.ec_password. Failures come back as false or nothing, with the reason in error when the
 * caller passed one.
 */
#include "cloud/ed2k/amule_config.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/bounded_read.h"
#include "platform/hex.h"
#include "platform/md5.h"
#include "platform/text_util.h"

namespace xl::cloud::ed2k {
namespace fs = std::filesystem;
namespace {

constexpr size_t kPasswordBytes = 16;  // 32 hexadecimal digits

using Entries = std::vector<std::pair<const char*, std::string>>;

std::string Flag(bool on) {
    return on ? "1" : "0";
}

// Resolves against this process's working folder, so the conf does not depend on where aMule is
// started. Run in /srv, "data/../ed2k" becomes "/srv/ed2k"; the dots are removed as text, without
// looking at links on disk. If the working folder cannot be read, the path is kept as given.
std::string Absolute(const fs::path& path) {
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec);
    return (ec ? path : full).lexically_normal().string();
}

// The keys are aMule's own (src/Preferences.cpp); anything left out keeps aMule's default.
Entries EmuleSection(const AmuleSettings& s) {
    // Either network is enough: with kad on and ed2k_servers off, Autoconnect is 1 while
    // ConnectToED2K stays 0. With both off aMule connects to nothing by itself.
    const bool connect = s.kad || s.ed2k_servers;
    return {
        {"Nick", "xinglan-cloud"},
        {"Port", std::to_string(s.tcp_port)},
        {"UDPPort", std::to_string(s.udp_port)},
        {"UDPEnable", "1"},
        {"Address", s.bind_address},
        {"ConnectToKad", Flag(s.kad)},
        {"ConnectToED2K", Flag(s.ed2k_servers)},
        // Autoconnect is what starts Kad at launch as well as the server connection.
        {"Autoconnect", Flag(connect)},
        {"Reconnect", Flag(connect)},
        {"AutoConnectStaticOnly", "0"},
        {"SafeServerConnect", "0"},
        {"Serverlist", "0"},
        {"AddServerListFromServer", "0"},
        {"AddServerListFromClient", "0"},
        // With ed2k on and no server.met aMule fetches one from this address at start.
        {"Ed2kServersUrl", ""},
        {"KadNodesUrl", ""},
        {"IPFilterAutoLoad", "0"},
        {"IPFilterURL", ""},
        {"IPFilterSystem", "0"},
        {"FilterLanIPs", Flag(s.filter_lan_ips)},
        {"UPnPEnabled", "0"},
        {"NewVersionCheck", "0"},
        {"GeoIPEnabled", "0"},
        {"GeoLiteCountryUpdateUrl", ""},
        {"OnlineSignature", "0"},
        {"MaxUpload", std::to_string(s.max_upload_kbs)},
        {"MaxDownload", std::to_string(s.max_download_kbs)},
        {"TempDir", Absolute(s.TempDir())},
        {"IncomingDir", Absolute(s.IncomingDir())},
        {"PreviewPrio", Flag(s.preview_prio)},
        {"CreateSparseFiles", Flag(s.sparse_files)},
        {"AllocateFullFile", "0"},
        {"FileBufferSizePref", std::to_string(s.file_buffer_steps)},
        {"AddNewFilesPaused", "0"},
        {"StartNextFile", "0"},
        {"ShareHiddenFiles", "0"},
        {"ConfirmExit", "0"},
        // The log stays small: no debug lines, and no chat lines a stranger could flood it with.
        {"VerboseDebug", "0"},
        {"VerboseDebugLogfile", "0"},
        {"ShowMessagesInLog", "0"},
        {"FilterAllMessages", "1"},
    };
}

// Switches on the interface through which another process controls aMule. The conf holds the hash
// of the password, not the plain text.
Entries ExternalConnectSection(const AmuleSettings& s) {
    return {
        {"AcceptExternalConnections", "1"},
        {"ECAddress", s.ec_address},
        {"ECPort", std::to_string(s.ec_port)},
        {"ECPassword", AmulePasswordHash(s.ec_password)},
        {"UPnPECEnabled", "0"},
        {"UseSrcSeeds", "0"},
    };
}

// Values are written as they are, without escaping, so a line break inside one would start a new
// entry. The blank line at the end sets the next section apart.
void AppendSection(std::string* out, const char* name, const Entries& entries) {
    *out += '[';
    *out += name;
    *out += "]\n";
    for (const auto& [key, value] : entries) {
        *out += key;
        *out += '=';
        *out += value;
        *out += '\n';
    }
    *out += '\n';
}

// Looks at ec and not at the return value, which is also false when the folder already exists; a
// repeated run therefore succeeds.
bool MakeDirs(const fs::path& dir, std::string* error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec) return true;
    if (error) *error = "cannot make " + dir.string() + ": " + ec.message();
    return false;
}

// Lets a caller set the reason and return nothing in one statement.
std::optional<std::string> Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return std::nullopt;
}

// Accepts just the shape RandomHex makes, 32 hexadecimal digits, so an empty or cut-off file is
// not taken for a password.
bool IsPassword(std::string_view text) {
    if (text.size() != 2 * kPasswordBytes) return false;
    for (const char c : text)
        if (HexDigitValue(c) < 0) return false;
    return true;
}

// The call may be interrupted by a signal or give fewer bytes than asked, so the loop goes on from
// where it stopped: after 10 of 16 bytes it asks for 6 more at offset 10. The 16 bytes become 32
// digits.
std::optional<std::string> RandomHex(std::string* error) {
    std::string bytes(kPasswordBytes, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Fail(error, std::string("no random bytes: ") + std::strerror(errno));
        got += static_cast<size_t>(n);
    }
    return HexEncode(bytes, false);
}

// The kept password, or why it may not be used. The file is looked at without following a
// link, so a link to somebody else's file is refused too.
std::optional<std::string> ReadKept(const fs::path& file, std::string* error) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0)
        return Fail(error, "cannot look at " + file.string() + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Fail(error, file.string() + " is not a regular file");
    if (st.st_uid != ::geteuid()) return Fail(error, file.string() + " belongs to another user");
    // The mask 077 picks the group and other bits: 0600 leaves 0 and passes, 0640 leaves 040 and
    // is refused.
    if ((st.st_mode & 077) != 0)
        return Fail(error, file.string() + " can be read by others: it must be mode 0600");
    // A file written here has 33 bytes, 32 digits and a newline, so a limit of 256 is ample; the
    // trim below takes the newline off.
    const WholeFile whole = ReadFile(file.string(), 256);
    if (!whole.ok()) return Fail(error, "cannot read " + file.string());
    const std::string_view text = Trim(whole.bytes, " \t\r\n");
    if (!IsPassword(text)) return Fail(error, file.string() + " holds no password of ours");
    return std::string(text);
}

}  // namespace

// Both the conf text and WriteAmuleConf ask here, so the folder that is made is the one aMule is
// told of; the same goes for IncomingDir.
fs::path AmuleSettings::TempDir() const {
    return temp_dir.empty() ? config_dir / "Temp" : temp_dir;
}

fs::path AmuleSettings::IncomingDir() const {
    return incoming_dir.empty() ? config_dir / "Incoming" : incoming_dir;
}

// Lower-cased so that the conf has one form whatever case Md5Hex uses.
std::string AmulePasswordHash(const std::string& plain) {
    return ToLowerAscii(Md5Hex(plain));
}

std::string AmuleConfText(const AmuleSettings& settings) {
    std::string out;
    AppendSection(&out, "eMule", EmuleSection(settings));
    AppendSection(&out, "ExternalConnect", ExternalConnectSection(settings));
    AppendSection(&out, "WebServer", {{"Enabled", "0"}, {"UPnPWebServerEnabled", "0"}});
    AppendSection(&out, "Proxy", {{"ProxyEnableProxy", "0"}});
    AppendSection(&out, "PowerManagement", {{"PreventSleepWhileDownloading", "0"}});
    return out;
}

bool WriteAmuleConf(const AmuleSettings& settings, std::string* error) {
    // With an empty folder the paths below would be relative, and the files would land in the
    // working folder.
    if (settings.config_dir.empty()) {
        if (error) *error = "no aMule config folder";
        return false;
    }
    for (const fs::path& dir : {settings.config_dir, settings.TempDir(), settings.IncomingDir()})
        if (!MakeDirs(dir, error)) return false;
    // The password hash is in the conf: nobody else reads it.
    const fs::path conf = settings.config_dir / "amule.conf";
    // Mode 0600 goes with the write itself, so the hash is not readable by others in between. The
    // empty shareddir.dat replaces an earlier one, so aMule has no list of further folders to
    // share.
    if (!WriteFileAtomic(conf.string(), AmuleConfText(settings), 0600) ||
        !WriteFileAtomic((settings.config_dir / "shareddir.dat").string(), "", 0600)) {
        if (error) *error = "cannot write " + conf.string();
        return false;
    }
    return true;
}

std::optional<std::string> LoadOrMakeEcPassword(const fs::path& file, std::string* error) {
    std::error_code ec;
    // Asks about the entry itself and not its target: a dangling link counts as present and is
    // refused by ReadKept, not written over. A kept file that fails a check is likewise an error
    // and is left in place.
    if (fs::exists(fs::symlink_status(file, ec))) return ReadKept(file, error);
    auto made = RandomHex(error);
    if (!made) return std::nullopt;
    if (!file.parent_path().empty() && !MakeDirs(file.parent_path(), error)) return std::nullopt;
    // The password is handed out only once it is on disk, so the next start finds the same one.
    if (!WriteFileAtomic(file.string(), *made + "\n", 0600))
        return Fail(error, "cannot write " + file.string());
    return made;
}

}  // namespace xl::cloud::ed2k
