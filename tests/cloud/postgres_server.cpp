/*
 * Runs a throwaway PostgreSQL cluster for tests. Create checks that a server can run here, then
 * Make initialises a data folder inside a temporary folder, appends its settings and calls Start.
 * Both initdb and pg_ctl go through Command, which switches to the postgres user when the tests
 * run as root and turns the exit status into a bool. The running_ flag makes Start and Stop
 * repeatable and tells the destructor whether a server is left to stop. SharedPostgres keeps one
 * such server for the whole process.
 */
#include "postgres_server.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/detached_spawn.h"
#include "testkit/ports.h"
#include "testkit/spawn.h"

namespace xl::cloud::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUser = "xl";
constexpr const char* kVersions = "/usr/lib/postgresql";

// The bin folder of the newest server version installed; empty when there is none.
std::string NewestBin() {
    std::error_code ec;
    int newest = 0;
    // With the error code passed in, a missing folder gives an empty loop instead of an exception,
    // and the result is "".
    for (const auto& entry : fs::directory_iterator(kVersions, ec)) {
        // Versions compare as numbers, so 16 beats 9, which text order would get wrong. A name
        // that is not a number gives 0 and is passed over.
        const int version = std::atoi(entry.path().filename().c_str());
        if (version > newest && fs::exists(entry.path() / "bin" / "initdb", ec)) newest = version;
    }
    return newest ? std::string(kVersions) + "/" + std::to_string(newest) + "/bin" : "";
}

std::string RandomHex(int bytes) {
    std::random_device random;
    std::string text;
    for (int i = 0; i < bytes; ++i) {
        constexpr const char* kDigits = "0123456789abcdef";
        const unsigned byte = random() & 0xffu;
        // High half first: 0xa7 becomes "a7", so 12 bytes give 24 digits.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xfu];
    }
    return text;
}

bool Waited(pid_t pid) {
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR means wait again.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// initdb refuses to run as root, and the server must not: as root, they run as postgres.
const passwd* ServerUser() {
    // Null has two meanings: not root, or root without a postgres user. Missing checks geteuid
    // itself to tell them apart.
    return geteuid() == 0 ? getpwnam("postgres") : nullptr;
}

void HandOver(const fs::path& path) {
    if (const passwd* user = ServerUser()) (void)chown(path.c_str(), user->pw_uid, user->pw_gid);
}

}  // namespace

std::string PostgresServer::Missing() {
    if (NewestBin().empty())
        return std::string("PostgreSQL's server binaries are missing (no ") + kVersions +
               "/<version>/bin/initdb); scripts/setup.sh installs them";
    if (geteuid() == 0 && !ServerUser())
        return "running as root and no postgres system user to run the PostgreSQL server as";
    return {};
}

std::unique_ptr<PostgresServer> PostgresServer::Create(std::string* why) {
    *why = Missing();
    if (!why->empty()) return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<PostgresServer> server(new PostgresServer());
    if (!server->Make(why)) return nullptr;
    return server;
}

PostgresServer::~PostgresServer() {
    // Members are destroyed after this body, so the server stops before folder_ goes.
    if (running_) (void)Stop();
}

bool PostgresServer::Make(std::string* why) {
    bin_ = NewestBin();
    password_ = RandomHex(12);
    port_ = testkit::FreePort();
    // When root, initdb runs as postgres and has to create "data" in here, so the folder changes
    // owner first.
    HandOver(folder_.path());
    const std::string password_file = folder_.Write("password", password_ + "\n");
    HandOver(password_file);
    // Mode 0600 shuts out everyone but the owner, so initdb can read the file as postgres only
    // because of the handover above.
    chmod(password_file.c_str(), 0600);
    const bool made =
        Command("initdb",
                {"-D", (folder_.path() / "data").string(), "-U", kUser, "-A", "scram-sha-256",
                 "--pwfile", password_file, "-E", "UTF8", "--locale", "C", "--no-sync"},
                "initdb.log");
    fs::remove(password_file);
    if (!made) {
        *why = "initdb failed: " + folder_.Read("initdb.log");
        return false;
    }
    // Appending works because PostgreSQL takes the last value given for a setting. The port is
    // stored here, so a restart listens on the same one. The cluster is disposable, so crash
    // safety is traded for speed.
    std::ofstream(folder_.path() / "data" / "postgresql.conf", std::ios::app)
        << "listen_addresses = '127.0.0.1'\n"
        << "port = " << port_ << "\n"
        << "unix_socket_directories = '" << folder_.str() << "'\n"
        << "fsync = off\nfull_page_writes = off\nsynchronous_commit = off\n"
        << "shared_buffers = 16MB\n";
    if (Start()) return true;
    *why = "the PostgreSQL server did not start: " + Log() + folder_.Read("pg_ctl.log");
    return false;
}

bool PostgresServer::Start() {
    if (running_) return true;
    running_ = Command("pg_ctl",
                       {"-D", (folder_.path() / "data").string(), "-l",
                        (folder_.path() / "server.log").string(), "-w", "-t", "60", "start"},
                       "pg_ctl.log");
    return running_;
}

bool PostgresServer::Stop() {
    if (!running_) return true;
    // If the stop fails, running_ stays true and a later Stop or the destructor tries again.
    const bool stopped =
        Command("pg_ctl", {"-D", (folder_.path() / "data").string(), "-m", "fast", "-w", "stop"},
                "pg_ctl.log");
    if (stopped) running_ = false;
    return stopped;
}

std::string PostgresServer::NewDatabase() {
    // The number goes up even when creation fails, so no name is tried twice.
    const std::string name = "xl_" + std::to_string(++databases_);
    PGconn* admin = PQconnectdb(Conninfo("postgres", password_).c_str());
    bool made = PQstatus(admin) == CONNECTION_OK;
    if (made) {
        PGresult* result = PQexec(admin, ("CREATE DATABASE " + name).c_str());
        made = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
    }
    // libpq needs PQfinish even after a failed connection, to free the object.
    PQfinish(admin);
    return made ? Conninfo(name, password_) : "";
}

std::string PostgresServer::Conninfo(const std::string& database,
                                     const std::string& password) const {
    // The password goes in unescaped, so it must hold no characters special to a URL; the hex
    // digits of RandomHex qualify.
    return std::string("postgresql://") + kUser + ":" + password +
           "@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string PostgresServer::Log() const {
    return folder_.Read("server.log");
}

bool PostgresServer::Command(const std::string& program, std::vector<std::string> args,
                             const std::string& log) const {
    // The program goes in front first, then runuser in front of that: runuser -u postgres --
    // <bin>/initdb -D ...
    args.insert(args.begin(), bin_ + "/" + program);
    if (ServerUser())
        args.insert(args.begin(),
                    {FindOnPath("runuser").value_or("/usr/sbin/runuser"), "-u", "postgres", "--"});
    const pid_t pid = testkit::SpawnLogged(args, (folder_.path() / log).string(), folder_.str());
    return pid > 0 && Waited(pid);
}

PostgresServer* SharedPostgres(std::string* why) {
    // Destroyed at exit, which stops the server and removes its folder.
    static struct Shared {
        // Must stay declared before server: members are initialised in order, and Create writes
        // into why.
        std::string why;
        std::unique_ptr<PostgresServer> server = PostgresServer::Create(&why);
    } shared;
    *why = shared.why;
    return shared.server.get();
}

}  // namespace xl::cloud::testing
