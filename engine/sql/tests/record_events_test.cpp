// The database's record events and BeforeExecuteSQL around the changing
// statements: every changed row fires its Before and After events with the
// query as sender and the row's values; an Abort in any Before event blocks
// the statement with its message and changes nothing.
#include <functional>
#include <tuple>

#include "engine/sql/tests/sql_test_support.h"

namespace qvx::testing::sql {
namespace {

// Runs INSERT, UPDATE and DELETE on a two-row disk table and checks which database events fire, in
// what order and with what values. LogEverything turns each event into a line of log_, while the
// abort test sets single handlers that block a statement. Exec stores the new query in query_
// before running it, because the handlers compare their sender with that pointer. All reads the
// table back, so a test compares the log before calling it. The handlers sit on the database and
// use the fixture, so they are removed before the fixture is taken down.
class RecordEventsTest : public SqlTest {
  protected:
    TQVXDatabase* database_ = nullptr;
    std::vector<std::string> log_;
    TQVXQuery* query_ = nullptr;

    void SetUp() override {
        SqlTest::SetUp();
        database_ = &AddDiskDatabase("RESULTS");
        // The seed rows go in before any handler is set, so they leave nothing in the log.
        TQVXTable& t = CreateTable("RESULTS", "T", {{"A", ftInteger}, {"B", ftString, 5}});
        t.AppendRecord({Variant(1), Variant("a")});
        t.AppendRecord({Variant(2), Variant("b")});
        t.Close();
    }
    void TearDown() override {
        // Must come before the base TearDown: the logging handlers hold a pointer to this fixture,
        // and nothing should call them while it is being taken apart.
        ClearEvents();
        SqlTest::TearDown();
    }
    void ClearEvents() {
        database_->BeforeInsertRecord = nullptr;
        database_->AfterInsertRecord = nullptr;
        database_->BeforeUpdateRecord = nullptr;
        database_->AfterUpdateRecord = nullptr;
        database_->BeforeDeleteRecord = nullptr;
        database_->AfterDeleteRecord = nullptr;
        database_->BeforeExecuteSQL = nullptr;
        database_->AfterExecuteSQL = nullptr;
    }
    static std::string Values(const TQVXArrayOfTQVXVariant& values) {
        std::string out;
        // The comma goes in only when something is already there, so the row 3, 'c' becomes "3,c".
        // A null value is written as the word null.
        for (const auto& v : values) (out += out.empty() ? "" : ",") += v->IsNull() ? "null" : v->GetAsString();
        return out;
    }
    // Logs every event; the sender must be the running query.
    void LogEverything() {
        // Adds nothing for the right sender and a visible mark for a wrong one, so comparing the
        // log also checks the sender. It reads query_ when the event fires, so handlers set once
        // follow every later Exec.
        auto sender = [this](const void* s) { return s == query_ ? "" : " (other sender)"; };
        // The sender check is copied into each handler because the local one is gone when this
        // method returns. The abort flag is left alone, so logging never blocks a statement.
        database_->BeforeExecuteSQL = [=, this](TQVXQuery* s, bool&) {
            log_.push_back(std::string("before sql") + sender(s));
        };
        database_->AfterExecuteSQL = [=, this](TQVXQuery* s) {
            log_.push_back(std::string("after sql") + sender(s));
        };
        database_->BeforeInsertRecord = [=, this](TQVXDataSet* s, const std::string& table,
                                                  const TQVXArrayOfTQVXVariant& values, bool&) {
            log_.push_back("before insert " + table + " " + Values(values) + sender(s));
        };
        database_->AfterInsertRecord = [=, this](TQVXDataSet* s, const std::string& table,
                                                 const TQVXArrayOfTQVXVariant& values) {
            log_.push_back("after insert " + table + " " + Values(values) + sender(s));
        };
        database_->BeforeUpdateRecord = [=, this](TQVXDataSet* s, const std::string& table,
                                                  const TQVXArrayOfTQVXVariant& old,
                                                  const TQVXArrayOfTQVXVariant& now, bool&) {
            // Both arrays hold the whole row, so an unchanged column appears on both sides: "1,a
            // -> 1,x".
            log_.push_back("before update " + table + " " + Values(old) + " -> " + Values(now) +
                           sender(s));
        };
        database_->AfterUpdateRecord = [=, this](TQVXDataSet* s, const std::string& table,
                                                 const TQVXArrayOfTQVXVariant& old,
                                                 const TQVXArrayOfTQVXVariant& now) {
            log_.push_back("after update " + table + " " + Values(old) + " -> " + Values(now) +
                           sender(s));
        };
        database_->BeforeDeleteRecord = [=, this](TQVXDataSet* s, const std::string& table,
                                                  const TQVXArrayOfTQVXVariant& values, bool&) {
            log_.push_back("before delete " + table + " " + Values(values) + sender(s));
        };
        database_->AfterDeleteRecord = [=, this](TQVXDataSet* s, const std::string& table,
                                                 const TQVXArrayOfTQVXVariant& values) {
            log_.push_back("after delete " + table + " " + Values(values) + sender(s));
        };
    }
    int32_t Exec(const std::string& sql) {
        // Assigned before ExecSQL, since events fire during the run and would otherwise be
        // compared with the previous query.
        query_ = &NewQuery("RESULTS", sql);
        query_->ExecSQL();
        return query_->RowsAffected();
    }
    std::vector<Row> All() {
        // This SELECT raises the event too. Without this line a handler that aborts would block
        // the reading, and a logging one would note a foreign sender.
        database_->BeforeExecuteSQL = nullptr;
        return Select("RESULTS", "SELECT A, B FROM T ORDER BY A");
    }
};

TEST_F(RecordEventsTest, EveryChangedRowFiresItsEventsWithTheQueryAsSender) {
    LogEverything();
    EXPECT_EQ(Exec("INSERT INTO T VALUES (3, 'c')"), 1);
    // Two rows match, and the log below shows each row's Before and After events as a pair before
    // the next row starts.
    EXPECT_EQ(Exec("UPDATE T SET B = 'x' WHERE A <= 2"), 2);
    EXPECT_EQ(Exec("DELETE FROM T WHERE A = 3"), 1);
    EXPECT_EQ(log_, (std::vector<std::string>{
                        "before sql", "before insert T 3,c", "after insert T 3,c", "after sql",
                        "before sql", "before update T 1,a -> 1,x", "after update T 1,a -> 1,x",
                        "before update T 2,b -> 2,x", "after update T 2,b -> 2,x", "after sql",
                        "before sql", "before delete T 3,c", "after delete T 3,c", "after sql"}));
    EXPECT_EQ(All(), (std::vector<Row>{{"1", "x"}, {"2", "x"}}));
}

TEST_F(RecordEventsTest, AnAbortInABeforeEventBlocksTheStatementWithItsMessage) {
    const std::vector<Row> before = All();
    // Works for every Before event, whatever its arguments: it ties them together and sets the
    // last one to true. This depends on the abort flag staying the last parameter of each event.
    const auto abortAll = [](auto&&... args) { std::get<sizeof...(args) - 1>(std::tie(args...)) = true; };
    const struct {
        const char* sql;
        std::function<void()> arm;
        const char* message;
    } cases[] = {
        {"INSERT INTO T VALUES (3, 'c')",
         [&] { database_->BeforeInsertRecord = abortAll; },
         "Insert record is blocked by database event"},
        {"INSERT INTO T SELECT A + 10 AS A, B FROM T",
         [&] { database_->BeforeInsertRecord = abortAll; },
         "Insert record is blocked by database event"},
        {"UPDATE T SET B = 'x'", [&] { database_->BeforeUpdateRecord = abortAll; },
         "Update record is blocked by database event"},
        {"DELETE FROM T", [&] { database_->BeforeDeleteRecord = abortAll; },
         "Delete record is blocked by database event"},
        {"DELETE FROM T", [&] { database_->BeforeExecuteSQL = abortAll; },
         "Execute SQL script is blocked by database event"},
    };
    for (const auto& c : cases) {
        // Sets the handler for this case only. The cases hold functions because building the table
        // must not set all the handlers at once.
        c.arm();
        const std::string error = DatabaseErrorOf([&] { Exec(c.sql); });
        // Searches for the message inside the error, so any text the engine puts around it does
        // not matter.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.sql << ": " << error;
        // Cleared after each case, so a handler from one cannot block the statement of the next.
        ClearEvents();
        // The UPDATE and the DELETEs have no WHERE, so a run that was not blocked would show here
        // as changed or missing rows.
        EXPECT_EQ(All(), before) << c.sql;
    }
}

}  // namespace
}  // namespace qvx::testing::sql
