// A PostgreSQL server of the tests' own: a fresh cluster in a temporary folder, run with
// Debian's server binaries, listening on a free loopback port, logins by password only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testkit/temp_dir.h"

namespace xl::cloud::testing {

class PostgresServer {
  public:
    // Why no server can be run here (no server binaries), for a test to skip with; empty when
    // one can.
    static std::string Missing();
    // A new cluster, started; null with *why when it cannot be made or does not start.
    static std::unique_ptr<PostgresServer> Create(std::string* why);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Start again on the same folder and port after Stop; both wait until done, and do nothing
    // when the server already is as asked.
    [[nodiscard]] bool Start();
    [[nodiscard]] bool Stop();  // a fast shutdown: sessions are ended, not waited for

    // The connection string of a new empty database; empty when the server refuses.
    std::string NewDatabase();
    // A connection string to database logging in with password.
    std::string Conninfo(const std::string& database, const std::string& password) const;
    const std::string& Password() const { return password_; }
    int Port() const { return port_; }
    std::string Log() const;  // the server's log, for failure messages

  private:
    PostgresServer() = default;
    [[nodiscard]] bool Make(std::string* why);
    [[nodiscard]] bool Command(const std::string& program, std::vector<std::string> args,
                               const std::string& log) const;

    std::string bin_;
    testkit::TempDir folder_;
    std::string password_;
    int port_ = 0;
    int databases_ = 0;
    bool running_ = false;
};

// The server every test of this program shares: made at the first call, stopped and removed at
// exit; null with *why when it cannot be had.
PostgresServer* SharedPostgres(std::string* why);

}  // namespace xl::cloud::testing
