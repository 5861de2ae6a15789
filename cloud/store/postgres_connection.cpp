/*
 * Runs statements on one PostgreSQL connection through libpq in non-blocking mode, so that waiting
 * for an answer has a deadline. Run prepares each SQL text once, sends the parameters, lets
 * Collect gather the results and Interpret sort them. A statement the server refuses comes back as
 * an Answer that is not ok; a lost server or a timeout is thrown as StoreUnavailable. Each answer
 * must be read to its end before the next statement is sent. Where that fails, broken_ keeps
 * FitForReuse from passing the connection on.
 */
#include "cloud/store/postgres_connection.h"

#include <poll.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace xl::cloud::postgres {
namespace {

using Clock = std::chrono::steady_clock;

// SQLSTATEs that say the server is not there for us: connection exceptions (class 08), a server
// shutting down or not yet accepting (57P01..57P03), a statement stopped by statement_timeout.
bool MeansLost(std::string_view state) {
    return state.starts_with("08") || state == "57P01" || state == "57P02" || state == "57P03";
}
// Kept out of MeansLost because only the statement was cancelled: Interpret throws for it too, but
// leaves the connection usable.
constexpr std::string_view kTimedOut = "57014";

// Parameters go as text, for the server to read by the type their place in the statement asks;
// doubles in their shortest form that reads back to the same value, whatever the locale.
std::optional<std::string> AsText(const SqlValue& value) {
    return std::visit(
        [](const auto& v) -> std::optional<std::string> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<T, double>) {
                // The longest shortest form of a double has 24 characters, as in
                // "-2.2250738585072014e-308", so 32 always suffice. to_chars writes no closing
                // zero, hence the string made from both ends.
                char text[32];
                const auto end = std::to_chars(text, text + sizeof text, v).ptr;
                return std::string(text, end);
            } else {
                return v;
            }
        },
        value);
}

bool HoldsZeroByte(const SqlParams& params) {
    for (const auto& p : params)
        if (const auto* s = std::get_if<std::string>(&p); s && s->find('\0') != std::string::npos)
            return true;
    return false;
}

Answer Refused(std::string error, std::string state) {
    Answer answer;
    answer.result.error = std::move(error);
    answer.result.sqlstate = std::move(state);
    return answer;
}

void ReadRows(const PGresult* r, SqlResult* result) {
    const int rows = PQntuples(r);
    const int columns = PQnfields(r);
    result->rows.resize(rows);
    for (int i = 0; i < rows; ++i) {
        auto& cells = result->rows[i].cells;
        cells.reserve(columns);
        // NULL has to be asked for separately, since PQgetvalue returns an empty string for it as
        // well.
        for (int j = 0; j < columns; ++j) {
            if (PQgetisnull(r, i, j))
                cells.emplace_back(std::nullopt);
            else
                cells.emplace_back(std::string(PQgetvalue(r, i, j), PQgetlength(r, i, j)));
        }
    }
}

// The server's notices ("already exists, skipping" from every schema check) are no news.
void IgnoreNotice(void*, const char*) {}

}  // namespace

std::unique_ptr<Connection> Connection::Open(const ConnectSettings& settings, std::string* error) {
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (const auto& [key, value] : settings.keywords) {
        keys.push_back(key.c_str());
        values.push_back(value.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // libpq finds the end of both arrays by their null entries. The final 1 lets a dbname value be
    // a whole connection string or URL. This call still blocks; non-blocking mode starts only
    // after it.
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!conn || PQstatus(conn) != CONNECTION_OK || PQsetnonblocking(conn, 1) != 0) {
        *error = conn ? ScrubSecrets(PQerrorMessage(conn), settings.password)
                      : "out of memory for a database connection";
        PQfinish(conn);
        return nullptr;
    }
    PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
    // The Connection owns conn from here on, so each way out below that returns null also closes
    // it.
    std::unique_ptr<Connection> connection(new Connection(conn, settings));
    try {
        const Answer set = connection->Simple("SET statement_timeout = " +
                                              std::to_string(settings.statement_timeout_ms));
        if (set.result.ok) return connection;
        *error = set.result.error;
    } catch (const StoreUnavailable& lost) {
        *error = lost.what();
    }
    return nullptr;
}

Connection::~Connection() {
    PQfinish(conn_);
}

Answer Connection::Run(std::string_view sql, const SqlParams& params) {
    // libpq sends text parameters as C strings: a zero byte would cut the value short unseen.
    if (HoldsZeroByte(params))
        return Refused("a text parameter holds a zero byte, which PostgreSQL text cannot store",
                       "22021");
    Answer refused;
    const std::string name = Prepared(sql, &refused);
    if (name.empty()) return refused;
    std::vector<std::optional<std::string>> texts;
    texts.reserve(params.size());
    for (const auto& p : params) texts.push_back(AsText(p));
    // The pointers are taken in a second loop, once texts is complete, and texts must live until
    // the send. A null pointer is how libpq is told of an SQL NULL.
    std::vector<const char*> values;
    for (const auto& t : texts) values.push_back(t ? t->c_str() : nullptr);
    if (!PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(values.size()), values.data(),
                             nullptr, nullptr, 0))
        Unavailable(PQerrorMessage(conn_));
    return Interpret(Collect());
}

Answer Connection::Simple(std::string_view sql) {
    if (!PQsendQuery(conn_, std::string(sql).c_str())) Unavailable(PQerrorMessage(conn_));
    return Interpret(Collect());
}

bool Connection::FitForReuse() const {
    if (broken_ || PQstatus(conn_) != CONNECTION_OK || PQtransactionStatus(conn_) != PQTRANS_IDLE)
        return false;
    // An idle connection has nothing to read. If poll reports something at once, the server has
    // closed it or sent a message nobody asked for, and it is not used again.
    pollfd waiting{PQsocket(conn_), POLLIN, 0};
    return poll(&waiting, 1, 0) == 0;
}

std::string Connection::Prepared(std::string_view sql, Answer* refused) {
    std::string text(sql);
    if (const auto known = prepared_.find(text); known != prepared_.end()) return known->second;
    // The stores' SQL texts are constants of the program, so this map stays small.
    std::string name = "xl";
    // Only successful statements are counted: with xl1 and xl2 in the map, a refused text leaves
    // the name xl3 for the next one. The names belong to the server's session, so each connection
    // needs its own map.
    name.append(std::to_string(prepared_.size() + 1));
    if (!PQsendPrepare(conn_, name.c_str(), text.c_str(), 0, nullptr))
        Unavailable(PQerrorMessage(conn_));
    Answer answer = Interpret(Collect());
    if (!answer.result.ok) {
        *refused = std::move(answer);
        return {};
    }
    prepared_.emplace(std::move(text), name);
    return name;
}

PqResult Connection::Collect() {
    // One deadline covers the whole answer, however many waits it takes.
    const auto deadline = Clock::now() + answer_wait_;
    PqResult failure;
    PqResult last;
    for (;;) {
        const int flushed = PQflush(conn_);
        if (flushed < 0) Unavailable(PQerrorMessage(conn_));
        // PQgetResult would block while the query is partly unsent or the answer incomplete, so
        // both are ruled out first. Its null result marks the end of the answer.
        if (flushed == 0 && !PQisBusy(conn_)) {
            PqResult result(PQgetResult(conn_));
            if (!result) break;
            const auto status = PQresultStatus(result.get());
            if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
                // The stores never copy; a connection left in that state is of no further use.
                broken_ = true;
                return PqResult(PQmakeEmptyPGresult(conn_, PGRES_FATAL_ERROR));
            }
            if (status == PGRES_FATAL_ERROR) {
                // The first error is kept and outranks any success, but the loop reads on, as
                // libpq takes no new statement before the null result.
                if (!failure) failure = std::move(result);
            } else {
                last = std::move(result);
            }
            continue;
        }
        if (!WaitForSocket(flushed == 1, deadline))
            Unavailable("the database did not answer within " +
                        std::to_string(answer_wait_.count()) + " ms");
        if (!PQconsumeInput(conn_)) Unavailable(PQerrorMessage(conn_));
    }
    return failure ? std::move(failure) : std::move(last);
}

bool Connection::WaitForSocket(bool want_write, Clock::time_point deadline) const {
    // Reading is watched even while there is more to send: a server stuck on its own output would
    // otherwise never take the rest of ours.
    pollfd waiting{PQsocket(conn_), static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0};
    if (waiting.fd < 0) return false;
    for (;;) {
        // Worked out anew each round, so a signal does not lengthen the wait: interrupted after
        // 1200 of 5000 ms, the next poll gets at most 3800.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

Answer Connection::Interpret(PqResult result) {
    if (PQstatus(conn_) == CONNECTION_BAD) Unavailable(PQerrorMessage(conn_));
    Answer answer;
    const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK || status == PGRES_EMPTY_QUERY) {
        answer.result.ok = true;
        // Three inserted rows give the tag "INSERT 0 3", from which PQcmdTuples takes "3". For
        // CREATE TABLE it gives an empty string, which strtoll reads as 0.
        answer.command = PQcmdStatus(result.get());
        ReadRows(result.get(), &answer.result);
        // A SELECT reports the rows it returned; only writes count as changed.
        if (!answer.command.starts_with("SELECT"))
            answer.result.changed = std::strtoll(PQcmdTuples(result.get()), nullptr, 10);
        return answer;
    }
    if (status == PGRES_BAD_RESPONSE) Unavailable("the database's answer made no sense");
    // An error made by libpq itself carries no SQLSTATE; the empty text then matches neither test
    // below and the error is returned as a refusal.
    const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    const std::string sqlstate = state ? state : "";
    const std::string message = result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn_);
    if (MeansLost(sqlstate)) Unavailable(message);
    if (sqlstate == kTimedOut) Unavailable(message, false);
    return Refused(ScrubSecrets(message, password_), sqlstate);
}

// Never returns, and the callers rely on it: the code after each call assumes success. broken_ is
// set before the throw, so whoever catches it finds the connection already marked.
void Connection::Unavailable(std::string_view why, bool drop) {
    if (drop) broken_ = true;
    throw StoreUnavailable(ScrubSecrets(why, password_));
}

}  // namespace xl::cloud::postgres
