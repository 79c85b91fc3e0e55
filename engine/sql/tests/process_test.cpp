// Statements beside other processes on one disk file (plain and AES-256):
// real second processes (qvx_sql_helper) edit the rows through table
// components or run statements themselves.
//   - an edit of another process and a transaction's UPDATE of the same row
//     lose neither change, in whichever order they meet: the edit stops at
//     chosen points (holding the table lock that admits it, then the record
//     lock) while this process runs its transaction;
//   - processes incrementing rows through UPDATE, in and out of
//     transactions, report every change they stored and no other;
//   - an UPDATE of a whole set refuses a row another process is editing;
//   - INSERT ... SELECT lets its source go for other sessions and processes
//     when its run ends.
// Every wait on another process is a handshake; lock waits are short, so a
// refusal comes at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/tests/sql_test_support.h"
#include "platform/os/testing/child_process.h"

namespace qvx::testing::sql {
namespace {

constexpr int kMinutes = 5 * 60 * 1000;

class StatementsBesideOtherProcesses : public SqlTest,
                                       public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        SqlTest::SetUp();
        database_ = &ConnectShared("SHARED");
    }

    std::string Password() const { return GetParam(); }

    // A component of the disk file SHARED, connected; its locks tried as
    // briefly as SHARED's.
    TQVXDatabase& ConnectShared(const std::string& name, const std::string& sessionName = "") {
        auto* database = new TQVXDatabase(owner_.get());
        if (!sessionName.empty()) database->SetSessionName(sessionName);
        database->SetDatabaseName(name);
        ConfigureDiskFile(*database, "SHARED", Password());
        database->LockParams().SetRetryCount(3);
        database->LockParams().SetDelay(1);
        if (name == "SHARED") database->CreateDatabase();
        database->SetConnected(true);
        return *database;
    }
    // The database component "OTHER" of a second session of this process.
    TQVXDatabase& ConnectOtherSession() {
        auto* session = new TQVXSession(owner_.get());
        session->SetSessionName("Other");
        session->SetActive(true);
        return ConnectShared("OTHER", "Other");
    }

    int32_t Exec(const std::string& sql) {
        TQVXQuery& query = NewQuery("SHARED", sql);
        query.ExecSQL();
        return query.RowsAffected();
    }

    // A second process on the file, its locks tried as briefly as here.
    std::unique_ptr<TChildProcess> StartHelper() {
        std::vector<std::string> args{dir_.File("SHARED.qvx"), "3", "1"};
        if (!Password().empty()) args.push_back(Password());
        auto helper = std::make_unique<TChildProcess>(QVX_SQL_HELPER, args);
        EXPECT_EQ(helper->ReadLine(kMinutes).value_or("none"), "R");
        return helper;
    }

    int N(int id) {
        const std::vector<Row> rows =
            Select("SHARED", "SELECT N FROM T WHERE ID = " + std::to_string(id));
        return rows.size() == 1 && rows[0][0] ? std::stoi(*rows[0][0]) : -1;
    }

    // The message of what f raised (an engine error, or a dataset's error
    // carrying one), "" for nothing.
    template <class F>
    static std::string FailureOf(F f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    template <class F>
    static bool Fails(F f) {
        return !FailureOf(f).empty();
    }

    TQVXDatabase* database_ = nullptr;
};

// The steps of one meeting of the other process's edit (N := N + 1 of row 1
// through a table component) with this process's transaction running
// UPDATE T SET N = N + 1.
enum Step {
    EditStarts,  // the edit holds the table lock admitting it, no record lock yet
    EditLocks,   // the edit takes the record lock and reads the row
    EditPosts,   // the edit writes N + 1 and ends
    TransactionStarts,
    Update,  // inside the transaction
    Commit,
};

TEST_P(StatementsBesideOtherProcesses, AnEditAndATransactionsUpdateLoseNoChangeInAnyOrder) {
    Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), N INTEGER)");
    Exec("INSERT INTO T VALUES (1, 'p1', 0)");
    Exec("INSERT INTO T VALUES (2, 'p2', 0)");
    auto other = StartHelper();
    const struct {
        const char* name;
        std::vector<Step> steps;
    } meetings[] = {
        // The transaction takes the table between the edit's table lock and
        // its record lock; the edit reads the row before the commit and
        // posts after it.
        {"update between the edit's table lock and its record lock",
         {EditStarts, TransactionStarts, Update, EditLocks, Commit, EditPosts}},
        {"update of a row being edited",
         {EditStarts, EditLocks, TransactionStarts, Update, Commit, EditPosts}},
        {"edit of a row the transaction changed",
         {TransactionStarts, Update, EditStarts, Commit, EditLocks, EditPosts}},
    };
    // Changes reported done: the edits' posts (row 1) and the committed
    // updates (both rows).
    int edits = 0;
    int updates = 0;
    for (const auto& meeting : meetings) {
        SCOPED_TRACE(meeting.name);
        bool editing = false;      // the edit runs and has not failed
        bool transaction = false;  // the transaction runs and has not failed
        int updated = 0;
        // A refused step ends its side: the edit's command answers "E", the
        // transaction is rolled back.
        const auto editStep = [&](const char* expected) {
            if (!editing) return;
            const std::string answer = other->Ask("go", kMinutes);
            if (answer == expected) return;
            EXPECT_EQ(answer.substr(0, 2), "E ") << answer;
            editing = false;
        };
        for (const Step step : meeting.steps) {
            switch (step) {
                case EditStarts: {
                    other->Send("increment T 1");
                    const std::string answer = other->ReadLine(kMinutes).value_or("none");
                    editing = answer == "P";
                    if (!editing) {
                        EXPECT_EQ(answer.substr(0, 2), "E ") << answer;
                    }
                    break;
                }
                case EditLocks:
                    editStep("L");
                    break;
                case EditPosts:
                    editStep("1");
                    if (editing) ++edits;
                    break;
                case TransactionStarts:
                    transaction = !Fails([&] { database_->StartTransaction(); });
                    break;
                case Update:
                    if (!transaction) break;
                    if (Fails([&] { updated = Exec("UPDATE T SET N = N + 1"); })) {
                        database_->Rollback();
                        transaction = false;
                    }
                    break;
                case Commit:
                    if (!transaction) break;
                    if (!Fails([&] { database_->Commit(false); })) {
                        EXPECT_EQ(updated, 2);
                        ++updates;
                    }
                    transaction = false;
                    break;
            }
        }
        ASSERT_EQ(N(1), edits + updates) << "row 1 holds every change reported done, once";
        ASSERT_EQ(N(2), updates);
    }
    EXPECT_GT(edits, 0);
    EXPECT_GT(updates, 0);
    // Whatever was refused is free again for both.
    EXPECT_EQ(Exec("UPDATE T SET N = N + 1"), 2);
    other->Send("increment T 1");
    EXPECT_EQ(other->ReadLine(kMinutes).value_or("none"), "P");
    EXPECT_EQ(other->Ask("go", kMinutes), "L");
    EXPECT_EQ(other->Ask("go", kMinutes), "1");
    EXPECT_EQ(N(1), edits + updates + 2);
}

// An UPDATE changing its whole set in one call (constant values) meets a row
// another process (or another session) is editing: it is refused, in and
// out of a transaction, and the edit's post writes over no change; a set
// without that row changes, and once the edit ended the whole table does.
TEST_P(StatementsBesideOtherProcesses, AnUpdateOfAWholeSetIsRefusedARowBeingEdited) {
    Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), N INTEGER)");
    Exec("INSERT INTO T VALUES (1, 'p1', 0)");
    Exec("INSERT INTO T VALUES (2, 'p2', 0)");
    auto other = StartHelper();
    other->Send("increment T 1");
    ASSERT_EQ(other->ReadLine(kMinutes).value_or("none"), "P");
    ASSERT_EQ(other->Ask("go", kMinutes), "L");  // row 1 locked and read
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "alone");
        if (inTransaction) database_->StartTransaction();
        EXPECT_THAT(FailureOf([&] { Exec("UPDATE T SET N = 50"); }),
                    ::testing::HasSubstr("Native error: 10583"));
        if (inTransaction) database_->Rollback();
    }
    EXPECT_EQ(Exec("UPDATE T SET N = 7 WHERE ID = 2"), 1);
    EXPECT_EQ(other->Ask("go", kMinutes), "1");
    EXPECT_EQ(N(1), 1);
    // The same with an edit of another session of this process.
    ConnectOtherSession();
    auto* edit = new TQVXTable(owner_.get());
    edit->SetSessionName("Other");
    edit->SetDatabaseName("OTHER");
    edit->SetTableName("T");
    edit->Open();
    ASSERT_TRUE(edit->Locate("ID", Variant(2), TLocateOptions{}));
    edit->Edit();
    EXPECT_THAT(FailureOf([&] { Exec("UPDATE T SET N = 50"); }),
                ::testing::HasSubstr("Native error: 10583"));
    edit->Cancel();
    edit->Close();
    EXPECT_EQ(Exec("UPDATE T SET N = 50"), 2);
    EXPECT_EQ(N(1), 50);
    EXPECT_EQ(N(2), 50);
}

// INSERT ... SELECT reading its source table directly lets the source go
// when its run ends: right after it, another session of this process and
// another process write the source, change its columns and drop it. A
// prepared statement keeps its tables open between runs (which refuses a
// change of their definitions); writes come right after its runs, the
// changes of definitions after runs of a statement that ends with its run.
TEST_P(StatementsBesideOtherProcesses, AnInsertSelectLetsItsSourceGoWhenItsRunEnds) {
    Exec("CREATE TABLE D (ID INTEGER PRIMARY KEY, N INTEGER)");
    ConnectOtherSession();
    auto other = StartHelper();
    const auto createSource = [&] {
        Exec("CREATE TABLE S (ID INTEGER PRIMARY KEY, N INTEGER)");
        for (int id = 1; id <= 3; ++id)
            Exec("INSERT INTO S VALUES (" + std::to_string(id) + ", " + std::to_string(id) + ")");
    };
    // The change by the other process, or by the other session.
    const auto change = [&](bool otherProcess, const std::string& sql) {
        SCOPED_TRACE(sql);
        if (otherProcess) {
            const std::string answer = other->Ask("exec " + sql, kMinutes);
            EXPECT_NE(answer.substr(0, 2), "E ") << "the other process: " << answer;
            return;
        }
        TQVXQuery& query = NewQuery("OTHER", sql);
        query.SetSessionName("Other");
        EXPECT_EQ(FailureOf([&] { query.ExecSQL(); }), "") << "the other session";
    };
    // Each run copies every row of S into the emptied D.
    const auto copyAll = [&](TQVXQuery& query) {
        const std::vector<Row> count = Select("SHARED", "SELECT COUNT(*) FROM S");
        Exec("DELETE FROM D");
        query.ExecSQL();
        EXPECT_EQ(std::to_string(query.RowsAffected()), count.at(0).at(0).value_or(""));
    };
    createSource();
    TQVXQuery& prepared = NewQuery("SHARED", "INSERT INTO D SELECT * FROM S WHERE ID > :P");
    prepared.ParamByName("P").SetAsInteger(0);
    prepared.Prepare();
    copyAll(prepared);
    change(false, "INSERT INTO S VALUES (100, 1)");
    copyAll(prepared);
    change(true, "INSERT INTO S VALUES (101, 1)");
    copyAll(prepared);
    prepared.UnPrepare();

    TQVXQuery& once = NewQuery("SHARED", "INSERT INTO D SELECT * FROM S");
    copyAll(once);
    change(false, "ALTER TABLE S ADD (X INTEGER)");
    copyAll(once);
    change(true, "ALTER TABLE S ADD (Y INTEGER)");
    copyAll(once);
    change(false, "DROP TABLE S");
    createSource();
    copyAll(once);
    change(true, "DROP TABLE S");
}

// Milliseconds each process increments: a short run by default, 20 s with
// QVX_LONG_TESTS=1.
int64_t IncrementingMs() {
    const char* longTests = std::getenv("QVX_LONG_TESTS");
    return longTests && *longTests == '1' ? 20000 : 1500;
}

// Four processes run UPDATE C SET N = N + 1 WHERE ID = k on a few rows, in
// and out of transactions, their lock waits short: many statements are
// refused, and each that reports its change done stored it once, each
// refused one stored nothing.
TEST_P(StatementsBesideOtherProcesses,
       ProcessesIncrementingRowsReportEveryChangeTheyStoredAndNoOther) {
    Exec("CREATE TABLE C (ID INTEGER PRIMARY KEY, N INTEGER)");
    constexpr int kRows = 8;
    for (int id = 1; id <= kRows; ++id)
        Exec("INSERT INTO C VALUES (" + std::to_string(id) + ", 0)");
    std::vector<std::unique_ptr<TChildProcess>> helpers;
    for (int i = 0; i < 4; ++i) helpers.push_back(StartHelper());
    for (size_t i = 0; i < helpers.size(); ++i)
        helpers[i]->Send("increments C " + std::to_string(kRows) + " " +
                         std::to_string(IncrementingMs()) + " " + std::to_string(1000 + i));
    int64_t done = 0;
    std::string answers;
    for (auto& helper : helpers) {
        const std::string answer = helper->ReadLine(kMinutes).value_or("none");
        ASSERT_EQ(answer.substr(0, 2), "D ") << answer;
        done += std::stoll(answer.substr(2));
        answers += "\n" + answer;
    }
    SCOPED_TRACE("done, refused, refusals by error:" + answers);
    EXPECT_GT(done, 0);
    const std::vector<Row> sum = Select("SHARED", "SELECT SUM(N) FROM C");
    ASSERT_EQ(sum.size(), 1u);
    EXPECT_EQ(sum[0][0].value_or("null"), std::to_string(done));
}

INSTANTIATE_TEST_SUITE_P(Files, StatementsBesideOtherProcesses,
                         ::testing::Values("", "secret-pass"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "Aes256" : "Plain");
                         });

}  // namespace
}  // namespace qvx::testing::sql
