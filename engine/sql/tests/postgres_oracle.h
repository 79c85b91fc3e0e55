// A PostgreSQL server for the tests that SQLite cannot serve: one per test
// binary, started at its first use in a temporary folder (initdb, then
// pg_ctl on a Unix socket in that folder, no TCP listening), as the user
// "postgres" when the binary runs as root, and stopped with
// "pg_ctl stop -m immediate" when the binary ends. Without the programs,
// libpq or the user, Available() is false and Reason() says why, and the
// tests skip.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qvx::testing::sql::postgres {

using PgCell = std::optional<std::string>;
using PgRow = std::vector<PgCell>;

class PostgresServer {
  public:
    static PostgresServer& Instance();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool Available() const { return connection_ != nullptr; }
    const std::string& Reason() const { return reason_; }
    // Runs the statements; throws std::runtime_error with the server's message.
    void Exec(const std::string& sql);
    // The rows of a query, each value as text (null as nullopt); nullopt and
    // the message in *error when the server refuses it.
    std::optional<std::vector<PgRow>> Query(const std::string& sql, std::string* error);

  private:
    PostgresServer();
    void Start();
    // Runs a program of the server's bin folder (as "postgres" when root);
    // true when it exits with 0.
    bool RunProgram(const std::string& arguments);

    std::string bin_;
    std::string folder_;
    std::string asUser_;
    bool started_ = false;
    void* connection_ = nullptr;  // PGconn
    std::string reason_;
};

}  // namespace qvx::testing::sql::postgres
