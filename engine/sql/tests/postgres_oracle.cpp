/*
 * Starts a throwaway PostgreSQL cluster and runs SQL on one libpq connection to it. The first call
 * of Instance() constructs the server: Start finds the programs, makes the folder and the cluster,
 * then connects, throwing at the step that fails. The constructor turns that exception into
 * reason_, so callers see a null connection_ instead. Exec is Query with a refusal made into an
 * exception. The destructor undoes the steps that connection_, started_ and folder_ record as
 * done.
 */
#include "engine/sql/tests/postgres_oracle.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#if QVX_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace qvx::testing::sql::postgres {

namespace {

// The bin folder of the newest PostgreSQL with initdb and pg_ctl.
std::string FindBinFolder() {
    std::string best;
    std::error_code error;
    // With an error code a missing folder does not throw: the loop has no entries and Start
    // reports the empty result.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
        const std::string bin = entry.path().string() + "/bin";
        if (access((bin + "/initdb").c_str(), X_OK) == 0 && access((bin + "/pg_ctl").c_str(), X_OK) == 0 &&
            bin > best)
            best = bin;
    }
    return best;
}

}  // namespace

PostgresServer& PostgresServer::Instance() {
    static PostgresServer server;
    return server;
}

PostgresServer::PostgresServer() {
    try {
        // Catching here lets the construction finish, so the destructor still runs and removes
        // what a failed Start left behind.
        Start();
    } catch (const std::exception& e) {
        reason_ = e.what();
    }
}

bool PostgresServer::RunProgram(const std::string& arguments) {
    const std::string command = asUser_ + bin_ + "/" + arguments + " > " + folder_ + "/commands.log 2>&1";
    return std::system(command.c_str()) == 0;
}

void PostgresServer::Start() {
#if !QVX_HAVE_LIBPQ
    throw std::runtime_error("libpq was not found when the tests were built");
#else
    bin_ = FindBinFolder();
    if (bin_.empty()) throw std::runtime_error("no PostgreSQL programs (initdb, pg_ctl) under /usr/lib/postgresql");
    char pattern[] = "/tmp/qvx_pg_XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder for PostgreSQL");
    folder_ = pattern;
    if (geteuid() == 0) {
        // The server refuses to run as root.
        const passwd* user = getpwnam("postgres");
        if (user == nullptr) throw std::runtime_error("running as root without a postgres user");
        // mkdtemp makes the folder accessible to its owner alone, so initdb, run as postgres,
        // could not write there otherwise.
        if (chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0)
            throw std::runtime_error("cannot hand " + folder_ + " to the postgres user");
        asUser_ = "runuser -u postgres -- ";
    }
    if (!RunProgram("initdb -D " + folder_ + "/data -U qvx -A trust -E UTF8 --no-locale"))
        throw std::runtime_error("initdb failed (see " + folder_ + "/commands.log)");
    // -w waits until the server accepts connections, so the connection below can follow at once.
    if (!RunProgram("pg_ctl -D " + folder_ + "/data -l " + folder_ + "/server.log -w -o \"-k " +
                    folder_ + " -c listen_addresses='' -c fsync=off\" start"))
        throw std::runtime_error("pg_ctl start failed (see " + folder_ + "/server.log)");
    // Set before connecting, so that the destructor stops the server even when the connection
    // fails.
    started_ = true;
    PGconn* connection = PQconnectdb(("host=" + folder_ + " user=qvx dbname=postgres").c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        const std::string message = PQerrorMessage(connection);
        PQfinish(connection);
        throw std::runtime_error("cannot connect to the test server: " + message);
    }
    connection_ = connection;
    // Exec works through connection_, which must be set by now.
    Exec("SET client_min_messages = warning");
#endif
}

PostgresServer::~PostgresServer() {
#if QVX_HAVE_LIBPQ
    if (connection_ != nullptr) PQfinish(static_cast<PGconn*>(connection_));
#endif
    if (started_) RunProgram("pg_ctl -D " + folder_ + "/data stop -m immediate");
    if (!folder_.empty()) {
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
}

void PostgresServer::Exec(const std::string& sql) {
    std::string error;
    if (!Query(sql, &error)) throw std::runtime_error("PostgreSQL refused " + sql + ": " + error);
}

std::optional<std::vector<PgRow>> PostgresServer::Query(const std::string& sql, std::string* error) {
#if QVX_HAVE_LIBPQ
    auto* connection = static_cast<PGconn*>(connection_);
    // For several statements in one string, PQexec returns the result of the last one.
    PGresult* result = PQexec(connection, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        if (error) *error = PQresultErrorMessage(result);
        PQclear(result);
        return std::nullopt;
    }
    std::vector<PgRow> rows;
    for (int r = 0; r < PQntuples(result); ++r) {
        // PQgetvalue gives an empty string for null as well, so PQgetisnull has to tell the two
        // apart.
        PgRow row;
        for (int c = 0; c < PQnfields(result); ++c)
            row.push_back(PQgetisnull(result, r, c) ? PgCell() : PgCell(PQgetvalue(result, r, c)));
        rows.push_back(std::move(row));
    }
    PQclear(result);
    return rows;
#else
    if (error) *error = reason_;
    return std::nullopt;
#endif
}

}  // namespace qvx::testing::sql::postgres
