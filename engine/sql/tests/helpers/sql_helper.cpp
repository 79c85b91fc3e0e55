// Second process of the SQL tests: a program made of the product's own
// classes (the started engine with its SQL processor, a database component
// with its local session, queries and table components) on a shared disk
// database file.
//   sql_helper <database> <lock retry count> <lock delay ms> [password]
// Prints "R" once connected, then answers each command line with one line:
//   exec <statement>            -> the rows it affected
//   start | commit | rollback   -> 1 (the database component's transaction)
//   increment <table> <id>      -> N := N + 1 of the row through a table
//       component (Locate, Edit, Post), stopping twice on the way: "P" when
//       the edit holds the table lock that admits it and has not yet taken
//       the record lock, "L" once the edit began (the record locked and
//       read); each stop waits for a line of the test before it goes on.
//       Ends with "1" once posted.
//   increments <table> <rows> <ms> <seed>
//       -> "D <done> <refused> [<code>x<count> ...]": for <ms> milliseconds,
//       UPDATE <table> SET N = N + 1 WHERE ID = k for a random k in
//       1..<rows>, every other statement inside a transaction; <done> counts
//       the changes the statement (and its commit) reported done, <refused>
//       the others, each undone (rolled back) and not counted; then how
//       often each engine error refused them.
// A failure answers "E <message>" (for increment, in place of the stop or
// answer it reached).
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "engine/access/database_component.h"
#include "engine/access/query_component.h"
#include "engine/access/table_component.h"
#include "engine/access/tests/helper_process_support.h"
#include "engine/disk/edit_lock_hook.h"
#include "engine/foundation/exception.h"
#include "platform/data/db_error.h"

namespace {

using namespace qvx;
using qvx::testing::SayLine;
using qvx::testing::THelperDatabase;

// The engine's error code a message ends with ("... - Native error: 10583"),
// 0 for none.
int32_t NativeErrorIn(const std::string& message) {
    const std::string mark = "Native error: ";
    const size_t at = message.rfind(mark);
    return at == std::string::npos ? 0 : std::atoi(message.c_str() + at + mark.size());
}

// Announces a stop and waits for the test's line to go on.
void Stop(const char* mark) {
    SayLine(mark);
    std::string line;
    std::getline(std::cin, line);
}

int32_t Exec(const std::string& sql) {
    TQVXQuery query(nullptr);
    query.SetDatabaseName("SHARED");
    query.SetSQLText(sql);
    query.ExecSQL();
    return query.RowsAffected();
}

// N := N + 1 of the row through a table component, with the stops of the
// increment command.
void Increment(const std::string& tableName, int32_t id) {
    TQVXTable table(nullptr);
    table.SetDatabaseName("SHARED");
    table.SetTableName(tableName);
    table.Open();
    if (!table.Locate("ID", Variant(id), TLocateOptions{})) throw EQVXException(1, "no such row");
    SetEditLockHook([](void*) { Stop("P"); }, nullptr);
    try {
        table.Edit();
    } catch (...) {
        SetEditLockHook(nullptr, nullptr);
        throw;
    }
    SetEditLockHook(nullptr, nullptr);
    try {
        Stop("L");
        table.FieldByName("N").SetAsInteger(table.FieldByName("N").AsInteger() + 1);
        table.Post();
    } catch (...) {
        table.Cancel();
        throw;
    }
}

// Random single-row increments through UPDATE for `ms` milliseconds.
std::string Increments(TQVXDatabase& database, const std::string& tableName, int32_t rows,
                       int64_t ms, uint32_t seed) {
    std::mt19937 random(seed);
    std::map<int32_t, int64_t> codes;
    int64_t done = 0;
    int64_t refused = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (int64_t round = 0; std::chrono::steady_clock::now() < end; ++round) {
        const int32_t id = static_cast<int32_t>(random() % static_cast<uint32_t>(rows)) + 1;
        const bool inTransaction = round % 2 == 1;
        try {
            if (inTransaction) database.StartTransaction();
            Exec("UPDATE " + tableName + " SET N = N + 1 WHERE ID = " + std::to_string(id));
            if (inTransaction) database.Commit(false);
            ++done;
        } catch (const std::exception& e) {
            ++refused;
            ++codes[NativeErrorIn(e.what())];
            if (database.InTransaction()) database.Rollback();
        }
    }
    std::string answer = "D " + std::to_string(done) + " " + std::to_string(refused);
    for (const auto& [code, count] : codes)
        answer += " " + std::to_string(code) + "x" + std::to_string(count);
    return answer;
}

}  // namespace

int main(int argc, char** argv) {
    return qvx::testing::ServeHelperCommands(
        argc, argv,
        [](THelperDatabase& database, const std::string& command,
           const std::string& rest) -> std::string {
            std::istringstream in(rest);
            if (command == "exec") return std::to_string(Exec(rest));
            if (command == "increment") {
                std::string table;
                int32_t id = 0;
                in >> table >> id;
                Increment(table, id);
                return "1";
            }
            if (command == "increments") {
                std::string table;
                int32_t rows = 0;
                int64_t ms = 0;
                uint32_t seed = 0;
                in >> table >> rows >> ms >> seed;
                return Increments(database.Database(), table, rows, ms, seed);
            }
            return "E unknown command";
        });
}
