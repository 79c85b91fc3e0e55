// Two programs on one database file, each made of the product's own classes
// (the started engine, database components with their local sessions, table
// components): this process and real second processes (qvx_component_helper).
//   - a table opened inside a transaction keeps the transaction's locks: a
//     write of another process is refused until the commit, never undone by it;
//   - an edit starts from the record as it is once its lock is held: what
//     another process committed meanwhile is kept, and a record it deleted
//     cannot be edited;
//   - two processes incrementing one field lose no increment;
//   - a Locate over a field no index serves finds what the other committed;
//   - a program that returns from main without StopEngine ends cleanly.
// Every wait on the other process is a handshake or a deadline of minutes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/access/local_cursor.h"
#include "engine/access/local_session.h"
#include "engine/access/tests/table_component_test_support.h"
#include "engine/storage/database_data.h"
#include "platform/data/db_error.h"
#include "platform/os/testing/child_process.h"

namespace qvx::testing::table {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr int kMinutes = 5 * 60 * 1000;

// Increments per process: a moderate number by default, 1,000 with
// QVX_LONG_TESTS=1, or QVX_INCREMENTS.
int64_t IncrementsPerProcess() {
    if (const char* n = std::getenv("QVX_INCREMENTS"); n && *n) return std::atoll(n);
    if (const char* longTests = std::getenv("QVX_LONG_TESTS"); longTests && *longTests == '1')
        return 1000;
    return 200;
}

class ComponentProcessTest : public TableComponentTest {
  protected:
    void SetUp() override {
        TableComponentTest::SetUp();
        TQVXDatabase& shared = AddDiskDatabase("SHARED");
        // This process waits for the other as long as a test may take.
        shared.LockParams().SetRetryCount(20000);
        shared.LockParams().SetDelay(10);
        TQVXTable* creator = NewTable("Creator", "RESULTS");
        creator->FieldDefs().Add("ID", ftInteger, 0, true);
        creator->FieldDefs().Add("NAME", ftString, 20, false);
        creator->FieldDefs().Add("N", ftInteger, 0, false);
        creator->IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary});
        creator->CreateTable();
        delete creator;
    }

    bool Disk() const override { return true; }
    std::string DatabaseName() const override { return "SHARED"; }

    // A second process on the file, connected; its lock waits are given
    // as tries and milliseconds between them.
    std::unique_ptr<TChildProcess> StartHelper(int32_t retryCount, int32_t delay) {
        auto helper = std::make_unique<TChildProcess>(
            QVX_COMPONENT_HELPER, std::vector<std::string>{dir_.File("SHARED.qvx"),
                                                           std::to_string(retryCount),
                                                           std::to_string(delay)});
        EXPECT_EQ(helper->ReadLine(kMinutes).value_or("none"), "R");
        return helper;
    }

    TQVXTable& OpenResults() {
        TQVXTable* table = NewTable("Results" + std::to_string(++opened_), "RESULTS");
        table->Open();
        return *table;
    }

    static void Insert(TQVXTable& table, int32_t id, int32_t n) {
        table.Append();
        table.FieldByName("ID").SetAsInteger(id);
        table.FieldByName("NAME").SetAsString("p" + std::to_string(id));
        table.FieldByName("N").SetAsInteger(n);
        table.Post();
    }

    static std::set<int32_t> IDSet(TQVXTable& table) {
        table.Refresh();
        const std::vector<int32_t> ids = IDs(table);
        return {ids.begin(), ids.end()};
    }

    static void Find(TQVXTable& table, int32_t id) {
        ASSERT_TRUE(table.Locate("ID", Variant(id), TLocateOptions{})) << id;
    }

    // Whether the component's session holds a record lock on any table.
    static bool HoldsRecordLock(TQVXDatabase& database) {
        TQVXLocalSession& session = *database.LocalSession();
        std::vector<TQVXLockedTable> held;
        session.DatabaseData->GetSessionLockedTables(session.SessionID, held);
        for (const TQVXLockedTable& table : held)
            if (table.RecordLocked) return true;
        return false;
    }

  private:
    int opened_ = 0;
};

// The transaction's table, opened after it started, is written by the
// transaction: another process's insert into it is refused until the
// commit (or, were it let through, still there after the commit).
TEST_F(ComponentProcessTest, ATableOpenedInsideATransactionKeepsAnotherProcessFromWritingIt) {
    auto other = StartHelper(3, 1);
    ASSERT_EQ(other->Ask("open RESULTS"), "1");
    TQVXDatabase& database = Database("SHARED");
    database.StartTransaction();
    TQVXTable& table = OpenResults();
    Insert(table, 1, 10);
    std::set<int32_t> committed = {1};

    const std::string during = other->Ask("insert RESULTS 2 20", kMinutes);
    if (during == "1")
        committed.insert(2);
    else
        EXPECT_THAT(during, HasSubstr("cannot lock table")) << "refused for the lock, not otherwise";
    database.Commit();
    EXPECT_EQ(during.substr(0, 1), "E") << "the transaction holds the table until its end";

    ASSERT_EQ(other->Ask("insert RESULTS 3 30", kMinutes), "1") << "the commit let the table go";
    committed.insert(3);
    EXPECT_EQ(IDSet(table), committed);
    EXPECT_EQ(other->Ask("count RESULTS"), std::to_string(committed.size()));
}

// Another process changes the record after this one showed it: the edit
// starts from the committed record, so the post keeps that change.
TEST_F(ComponentProcessTest, AnEditStartsFromWhatAnotherProcessCommittedSinceTheRecordWasRead) {
    TQVXTable& table = OpenResults();
    Insert(table, 1, 1);
    Insert(table, 2, 2);
    Find(table, 1);
    ASSERT_EQ(table.FieldByName("N").AsInteger(), 1);
    auto other = StartHelper(200, 2);
    ASSERT_EQ(other->Ask("set RESULTS 1 5", kMinutes), "1");

    table.Edit();
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 5) << "the edit shows the record as stored";
    table.FieldByName("NAME").SetAsString("edited");
    table.Post();

    EXPECT_EQ(other->Ask("get RESULTS 1", kMinutes), "5");
    table.Refresh();
    Find(table, 1);
    EXPECT_EQ(table.FieldByName("NAME").AsString(), "edited");
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 5);
}

// A record another process deleted after this one showed it cannot be
// edited: the engine's error, the table back in browse, no lock left, and the
// next edit of another record goes through.
TEST_F(ComponentProcessTest, AnEditOfARecordAnotherProcessDeletedFailsAndLeavesTheTableInBrowse) {
    TQVXTable& table = OpenResults();
    for (int32_t id = 1; id <= 3; ++id) Insert(table, id, id);
    Find(table, 2);
    auto other = StartHelper(200, 2);
    ASSERT_EQ(other->Ask("delete RESULTS 2", kMinutes), "1");

    try {
        table.Edit();
        ADD_FAILURE() << "an edit of a deleted record went through";
    } catch (const EDatabaseError& error) {
        EXPECT_THAT(error.what(), StartsWith("Error editing record: "));
        // The disk engine's refusal to load a record whose slot is empty.
        EXPECT_THAT(error.what(), HasSubstr("Error loading record"));
    }
    EXPECT_EQ(table.State(), dsBrowse);
    EXPECT_FALSE(HoldsRecordLock(Database("SHARED"))) << "the record lock went with the edit";

    table.Refresh();
    Find(table, 3);
    table.Edit();
    EXPECT_TRUE(HoldsRecordLock(Database("SHARED"))) << "an edit holds its record lock";
    table.FieldByName("N").SetAsInteger(33);
    table.Post();
    EXPECT_EQ(other->Ask("get RESULTS 3", kMinutes), "33");
    EXPECT_EQ(IDSet(table), (std::set<int32_t>{1, 3}));
}

// Two processes each add 1 to one field, record lock by record lock: no
// increment is lost, however their edits interleave.
TEST_F(ComponentProcessTest, TwoProcessesIncrementingOneFieldLoseNoIncrement) {
    TQVXTable& table = OpenResults();
    Insert(table, 1, 0);
    Insert(table, 2, 0);
    const int64_t times = IncrementsPerProcess();
    auto first = StartHelper(500, 2);
    auto second = StartHelper(500, 2);
    const std::string command = "inc RESULTS 1 " + std::to_string(times);
    first->Send(command);
    second->Send(command);
    EXPECT_THAT(first->ReadLine(kMinutes).value_or("none"), StartsWith("D "));
    EXPECT_THAT(second->ReadLine(kMinutes).value_or("none"), StartsWith("D "));

    table.Refresh();
    Find(table, 1);
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 2 * times);
    Find(table, 2);
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 0);
}

// A Locate over a field no index serves, in the order of the primary index
// and in storage order, finds the row that First and Next meet first with
// that value: after another process changed, added and deleted rows between
// two Locates, with the pages this process read before still in its cache.
// Values held by several rows, by a row the other process gave it, by no
// row, and null; then on a set a filter event narrows.
TEST_F(ComponentProcessTest, ALocateByAFieldNoIndexServesFindsWhatAnotherProcessCommitted) {
    TQVXTable& byKey = *NewTable("ByPK", "RESULTS");
    byKey.SetIndexName("PK");
    byKey.Open();
    TQVXTable& stored = *NewTable("ByStorage", "RESULTS");
    stored.Open();
    constexpr int32_t kRows = 400;
    for (int32_t id = 1; id <= kRows; ++id) Insert(byKey, id, id % 7);
    ASSERT_TRUE(byKey.FindKey({Variant(int32_t{50})}));
    byKey.Edit();
    byKey.FieldByName("N").Clear();
    byKey.Post();
    auto other = StartHelper(200, 2);

    const auto expectLocatesAsSteps = [&](TQVXTable& table) {
        SCOPED_TRACE(table.IndexName().empty() ? "storage order" : "primary key order");
        struct Row {
            int32_t ID;
            std::optional<int32_t> N;
        };
        std::vector<Row> rows;
        for (table.First(); !table.Eof(); table.Next()) {
            const TField& n = table.FieldByName("N");
            rows.push_back({table.FieldByName("ID").AsInteger(),
                            n.IsNull() ? std::nullopt : std::optional<int32_t>(n.AsInteger())});
        }
        ASSERT_GT(rows.size(), 150u);
        const std::vector<std::optional<int32_t>> values = {0, 3, 6, 40, 77, -5, std::nullopt};
        for (const std::optional<int32_t>& value : values) {
            SCOPED_TRACE(value ? std::to_string(*value) : "null");
            int32_t expected = 0;
            for (const Row& row : rows)
                if (row.N == value) {
                    expected = row.ID;
                    break;
                }
            table.Last();
            const int32_t before = table.FieldByName("ID").AsInteger();
            EXPECT_EQ(table.Locate("N", value ? Variant(*value) : Variant::Null(), {}),
                      expected != 0);
            EXPECT_EQ(table.FieldByName("ID").AsInteger(), expected != 0 ? expected : before);
        }
    };
    {
        SCOPED_TRACE("as inserted");
        expectLocatesAsSteps(byKey);
        expectLocatesAsSteps(stored);
    }
    // The first rows of 0 and 3 gone, values no row had given late in the
    // order, the null row given a value, a new row (in storage order where a
    // deleted one stood, or at the end).
    for (const int32_t id : {7, 3, 10})
        ASSERT_EQ(other->Ask("delete RESULTS " + std::to_string(id), kMinutes), "1");
    ASSERT_EQ(other->Ask("set RESULTS 390 40", kMinutes), "1");
    ASSERT_EQ(other->Ask("set RESULTS 350 77", kMinutes), "1");
    ASSERT_EQ(other->Ask("set RESULTS 50 77", kMinutes), "1");
    ASSERT_EQ(other->Ask("insert RESULTS 401 -5", kMinutes), "1");
    {
        SCOPED_TRACE("after the other process's commits");
        expectLocatesAsSteps(byKey);
        expectLocatesAsSteps(stored);
    }
    // A filter event sees the records one at a time, between them.
    for (TQVXTable* table : {&byKey, &stored}) {
        table->SetOnFilterRecord(
            [](TDataSet& ds, bool& accept) { accept = ds.FieldByName("ID").AsInteger() % 2 == 0; });
        table->SetFiltered(true);
    }
    {
        SCOPED_TRACE("filtered by an event");
        expectLocatesAsSteps(byKey);
        expectLocatesAsSteps(stored);
    }
}

// A program that returns from main without StopEngine, its components freed
// or still open inside a transaction, ends like any other: exit code 0 and
// nothing on its standard error (where the address checker reports a crash
// or a leak at exit); what it committed is stored, its open transaction is not.
TEST_F(ComponentProcessTest, AProgramThatNeverStopsTheEngineEndsCleanly) {
    std::set<int32_t> committed;
    for (const std::string how : {"free", "keep"}) {
        SCOPED_TRACE(how);
        const int32_t id = how == "free" ? 1 : 3;
        auto other = StartHelper(3, 1);
        ASSERT_EQ(other->Ask("insert RESULTS " + std::to_string(id) + " 10", kMinutes), "1");
        committed.insert(id);
        ASSERT_EQ(other->Ask("start"), "1");
        ASSERT_EQ(other->Ask("insert RESULTS " + std::to_string(id + 1) + " 20", kMinutes), "1");
        const std::string errors = dir_.File("stderr-" + how);
        ASSERT_EQ(other->Ask("leave " + how + " " + errors), "1");
        ASSERT_TRUE(other->Wait(kMinutes).has_value()) << "the program did not end";
        EXPECT_TRUE(other->ExitedCleanly());
        std::ifstream file(errors);
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_EQ(text.str(), "") << "its standard error";
    }
    EXPECT_EQ(IDSet(OpenResults()), committed);
}

}  // namespace
}  // namespace qvx::testing::table
