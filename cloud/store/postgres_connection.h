// One libpq connection of the pool: statements prepared once per connection, every wait bounded,
// and the failures that mean "the database is not there" told apart from refused statements.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cloud/store/database.h"
#include "cloud/store/postgres_conninfo.h"

namespace xl::cloud::postgres {

struct PqResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using PqResult = std::unique_ptr<PGresult, PqResultFree>;

// What one statement gave, with the server's command tag ("COMMIT", or "ROLLBACK" for a COMMIT
// of a transaction that had failed).
struct Answer {
    SqlResult result;
    std::string command;
};

class Connection {
  public:
    // Null with *error (password masked) when the server cannot be reached or refuses us.
    static std::unique_ptr<Connection> Open(const ConnectSettings& settings, std::string* error);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // These throw StoreUnavailable when the server is gone, shutting down, too slow, or the
    // connection broke; any other failure is an Answer that is not ok.
    Answer Run(std::string_view sql, const SqlParams& params);
    // Statements without parameters, as one text; the answer is the first failure or the last.
    Answer Simple(std::string_view sql);

    // True once the connection cannot be trusted any more: the pool then drops it.
    bool Broken() const { return broken_; }
    // For a connection that sat in the pool: still open, outside any transaction, and the server
    // has not started to say goodbye (a restart or shutdown ends idle connections with a message).
    bool FitForReuse() const;

  private:
    Connection(PGconn* conn, const ConnectSettings& settings)
        : conn_(conn), password_(settings.password), answer_wait_(settings.answer_wait_ms) {}
    // The name of sql's prepared statement on this connection, preparing it at first use; empty
    // with *refused set when the server refuses the text.
    std::string Prepared(std::string_view sql, Answer* refused);
    // Every result of what was just sent, read within the answer time; the first failure or else
    // the last result.
    PqResult Collect();
    bool WaitForSocket(bool want_write, std::chrono::steady_clock::time_point deadline) const;
    Answer Interpret(PqResult result);
    // Throws StoreUnavailable; drop says the connection is lost for good.
    [[noreturn]] void Unavailable(std::string_view why, bool drop = true);

    PGconn* conn_;
    std::string password_;  // masked in every message
    std::chrono::milliseconds answer_wait_;
    std::unordered_map<std::string, std::string> prepared_;  // SQL text -> statement name
    bool broken_ = false;
};

}  // namespace xl::cloud::postgres
