// UPDATE and DELETE: the batch and the record paths, rows that leave the
// view, SET values taken from the row as it was, the record handlers with
// the query as sender, the grammar's refusals, and the refusal to change a
// copy of the table.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>

#include "engine/sql/tests/sql_test_support.h"

namespace qvx::testing::sql {
namespace {

class UpdateDeleteTest : public SqlTest {
  protected:
    int32_t Exec(const std::string& sql) {
        TQVXQuery& query = NewQuery("MEMORY", sql);
        query.ExecSQL();
        return query.RowsAffected();
    }
    // T (A, B): (1, 10), (2, 20), ... (n, 10 n).
    TQVXTable& Table(int n) {
        TQVXTable& t = CreateTable("MEMORY", "T", {{"A", ftInteger}, {"B", ftInteger}},
                                   {{"BY_A", "A"}});
        for (int i = 1; i <= n; ++i) t.AppendRecord({Variant(i), Variant(i * 10)});
        return t;
    }
    std::vector<Row> All() { return Select("MEMORY", "SELECT A, B FROM T ORDER BY A, B"); }
};

TEST_F(UpdateDeleteTest, UpdateBatchAndRecordPathsChangeEveryMatchingRowOnce) {
    Table(8);
    EXPECT_EQ(Exec("UPDATE T SET B = 0 WHERE A > 6"), 2);  // batch
    // Record path; each changed row leaves the view.
    EXPECT_EQ(Exec("UPDATE T SET A = A + 10 WHERE A < 5"), 4);
    EXPECT_EQ(Ints(Select("MEMORY", "SELECT A FROM T ORDER BY A")),
              (std::vector<int>{5, 6, 7, 8, 11, 12, 13, 14}));
    EXPECT_EQ(Exec("UPDATE T SET A = B, B = A WHERE A = 5"), 1);  // swaps
    EXPECT_EQ(Select("MEMORY", "SELECT A, B FROM T WHERE B = 5"), (std::vector<Row>{{"50", "5"}}));
    EXPECT_EQ(Exec("UPDATE T SET B = NULL WHERE A > 100"), 0);
    EXPECT_EQ(Select("MEMORY", "SELECT B FROM T WHERE A = 7"), (std::vector<Row>{{"0"}}));
}

TEST_F(UpdateDeleteTest, DeleteReportsItsRowsAndAnEmptyWhereEmptiesTheTable) {
    Table(6);
    EXPECT_EQ(Exec("DELETE FROM T WHERE A IN (2, 4)"), 2);
    EXPECT_EQ(Ints(Select("MEMORY", "SELECT A FROM T ORDER BY A")), (std::vector<int>{1, 3, 5, 6}));
    EXPECT_EQ(Exec("DELETE FROM T"), 4);
    EXPECT_TRUE(All().empty());
}

TEST_F(UpdateDeleteTest, RecordHandlersFireForEachRowWithTheQueryAsSender) {
    TQVXTable& t = Table(5);
    TQVXDatabase* database = t.Database();
    ASSERT_NE(database, nullptr);
    std::vector<TQVXDataSet*> senders;
    database->BeforeUpdateRecord = [&](TQVXDataSet* sender, const std::string&,
                                       const TQVXArrayOfTQVXVariant&,
                                       const TQVXArrayOfTQVXVariant&, bool&) {
        senders.push_back(sender);
    };
    database->BeforeDeleteRecord = [&](TQVXDataSet* sender, const std::string&,
                                       const TQVXArrayOfTQVXVariant&, bool&) {
        senders.push_back(sender);
    };
    TQVXQuery& update = NewQuery("MEMORY", "UPDATE T SET B = 1 WHERE A <= 2");
    update.ExecSQL();
    EXPECT_EQ(update.RowsAffected(), 2);
    TQVXQuery& remove = NewQuery("MEMORY", "DELETE FROM T WHERE A >= 4");
    remove.ExecSQL();
    EXPECT_EQ(remove.RowsAffected(), 2);
    database->BeforeUpdateRecord = nullptr;
    database->BeforeDeleteRecord = nullptr;
    EXPECT_EQ(senders, (std::vector<TQVXDataSet*>{&update, &update, &remove, &remove}));
    EXPECT_EQ(All(), (std::vector<Row>{{"1", "1"}, {"2", "1"}, {"3", "30"}}));
}

// On disk the record path hands its record lock from row to row: a row
// another session is editing stops the statement there, and whether the
// statement fails or completes, the last row it reached is free again for the
// other session.
TEST_F(UpdateDeleteTest, TheRecordPathOnDiskLeavesNoRecordLockBehind) {
    AddShortWaitDiskDatabase();
    TQVXTable& t = CreateTable("RESULTS", "T", {{"A", ftInteger}, {"B", ftInteger}});
    for (int i = 1; i <= 4; ++i) t.AppendRecord({Variant(i), Variant(i * 10)});
    t.Close();
    auto [other, table] = OpenInOtherSession("T");
    TQVXTable* held = &table;
    // Goes to the row whose A is a and edits it (a record lock of Other).
    const auto editRow = [&](int a) {
        held->First();
        while (!held->Eof() && held->FieldByName("A").AsInteger() != a) held->Next();
        ASSERT_FALSE(held->Eof());
        held->Edit();
    };
    const auto update = [&] {
        TQVXQuery& query = NewQuery("RESULTS", "UPDATE T SET B = B + 1");
        query.ExecSQL();
        return query.RowsAffected();
    };

    // Inside a transaction an edit takes only the record lock.
    other.StartTransaction();
    editRow(3);
    EXPECT_NE(EngineErrorOf([&] { update(); }), 0);
    held->Cancel();
    other.Rollback();
    editRow(2);  // the last row the failed statement changed
    held->Cancel();
    editRow(4);
    held->Cancel();

    EXPECT_EQ(update(), 4);
    editRow(4);
    held->FieldByName("B").SetAsInteger(0);
    held->Post();
    held->Close();
    EXPECT_EQ(Select("RESULTS", "SELECT A, B FROM T ORDER BY A"),
              (std::vector<Row>{{"1", "11"}, {"2", "21"}, {"3", "31"}, {"4", "0"}}));
}

// Inside a transaction, which holds the table's "IRW" from its start, the
// record path names its record lock in this process only; a row another
// session was already editing still stops the statement, which changes
// nothing of the transaction's rows past it, and the transaction goes on.
TEST_F(UpdateDeleteTest, TheRecordPathInATransactionStopsAtARowBeingEdited) {
    TQVXDatabase& results = AddShortWaitDiskDatabase();
    TQVXTable& t = CreateTable("RESULTS", "T", {{"A", ftInteger}, {"B", ftInteger}});
    for (int i = 1; i <= 4; ++i) t.AppendRecord({Variant(i), Variant(i * 10)});
    auto [other, table] = OpenInOtherSession("T");
    table.First();
    while (table.FieldByName("A").AsInteger() != 3) table.Next();
    table.Edit();
    const auto update = [&] {
        TQVXQuery& query = NewQuery("RESULTS", "UPDATE T SET B = B + 1");
        query.ExecSQL();
        return query.RowsAffected();
    };
    results.StartTransaction();
    EXPECT_ANY_THROW(update());
    table.Cancel();
    EXPECT_EQ(update(), 4);
    results.Commit(true);
    EXPECT_EQ(Select("RESULTS", "SELECT A, B FROM T ORDER BY A"),
              (std::vector<Row>{{"1", "12"}, {"2", "22"}, {"3", "31"}, {"4", "41"}}));
    // Nothing is left behind for the other session.
    table.First();
    table.Edit();
    table.Cancel();
    table.Close();
}

// A session's own edit is no other session's: while a table component of
// the session edits a row of the disk table, the session's UPDATE of the
// whole set (constant values, one engine call) changes every row, the
// edited one too, alone and in a transaction. The edit's post then stores
// the row as the edit holds it (read when the edit began, with the edit's
// change), and the index on the changed column follows the stored rows.
TEST_F(UpdateDeleteTest, AnUpdateOfTheWholeSetChangesTheRowItsOwnSessionIsEditing) {
    TQVXDatabase& results = AddShortWaitDiskDatabase();
    TQVXTable& t = CreateTable("RESULTS", "T", {{"A", ftInteger}, {"B", ftInteger}}, {{"BY_B", "B"}});
    const auto update = [&] {
        TQVXQuery& query = NewQuery("RESULTS", "UPDATE T SET B = 0");
        query.ExecSQL();
        return query.RowsAffected();
    };
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "alone");
        t.First();
        while (!t.Eof()) t.Delete();
        for (int i = 1; i <= 3; ++i) t.AppendRecord({Variant(i), Variant(i * 10)});
        if (inTransaction) results.StartTransaction();
        ASSERT_TRUE(t.Locate("A", Variant(2), TLocateOptions{}));
        t.Edit();
        t.FieldByName("A").SetAsInteger(22);
        EXPECT_EQ(update(), 3);
        EXPECT_EQ(Select("RESULTS", "SELECT A, B FROM T ORDER BY A"),
                  (std::vector<Row>{{"1", "0"}, {"2", "0"}, {"3", "0"}}));
        t.Post();
        if (inTransaction) results.Commit(true);
        EXPECT_EQ(Select("RESULTS", "SELECT A, B FROM T ORDER BY A"),
                  (std::vector<Row>{{"1", "0"}, {"3", "0"}, {"22", "20"}}));
        EXPECT_EQ(IndexWalk("T", "BY_B", {"B"}, "A"),
                  (std::vector<std::pair<std::string, int>>{{"0\x02", 1}, {"0\x02", 3}, {"20\x02", 22}}));
    }
}

// A prepared UPDATE whose row a unique key refuses gives that row up at
// once: another session edits the row right after the refusal, and the
// statement run again with other values changes its rows.
TEST_F(UpdateDeleteTest, APreparedUpdateRunsAgainAfterAUniqueKeyRefusedARow) {
    AddShortWaitDiskDatabase();
    TQVXTable& t = CreateTable("RESULTS", "T", {{"A", ftInteger}, {"B", ftInteger}},
                               {{"BY_B", "B", TIndexOptions{ixUnique}}});
    for (int i = 1; i <= 3; ++i) t.AppendRecord({Variant(i), Variant(i * 10)});
    t.Close();
    auto [other, table] = OpenInOtherSession("T");
    // B + 100 of the row whose A is a, by the other session.
    const auto editRow = [&table = table](int a) {
        ASSERT_TRUE(table.Locate("A", Variant(a), TLocateOptions{}));
        table.Edit();
        table.FieldByName("B").SetAsInteger(table.FieldByName("B").AsInteger() + 100);
        table.Post();
    };
    TQVXQuery& update = NewQuery("RESULTS", "UPDATE T SET B = B + :D WHERE A = :A");
    update.Prepare();
    const auto run = [&](int d, int a) {
        update.ParamByName("D").SetAsInteger(d);
        update.ParamByName("A").SetAsInteger(a);
        update.ExecSQL();
        return update.RowsAffected();
    };
    EXPECT_ANY_THROW(run(10, 1)) << "row 1 would take row 2's B";
    editRow(1);
    EXPECT_EQ(run(1, 3), 1);
    EXPECT_ANY_THROW(run(11, 2)) << "row 2 would take row 3's B";
    editRow(2);
    EXPECT_EQ(run(5, 1), 1);
    table.Close();
    EXPECT_EQ(Select("RESULTS", "SELECT A, B FROM T ORDER BY A"),
              (std::vector<Row>{{"1", "115"}, {"2", "120"}, {"3", "31"}}));
}

// On disk the record path keeps the stored item of every text a row's change
// leaves alone: changing a number in every row rewrites the record pages
// only, where changing the texts rewrites their item pages too. Seen in the
// file: the 4 KB blocks a statement changes. The texts read back as set.
TEST_F(UpdateDeleteTest, TheRecordPathOnDiskKeepsTheStoredTextsItLeavesAlone) {
    AddShortWaitDiskDatabase();
    TQVXTable& t =
        CreateTable("RESULTS", "T", {{"A", ftInteger}, {"B", ftInteger}, {"S", ftString, 40}});
    for (int i = 1; i <= 2000; ++i)
        t.AppendRecord({Variant(i), Variant(i), Variant("the text of row " + std::to_string(i))});
    t.Close();
    const std::string file = dir_.File("RESULTS.qvx");
    const auto read = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    // The 4 KB blocks that differ between two images of the file.
    static constexpr size_t kBlock = 4096;
    const auto block = [](const std::vector<char>& v, size_t at) {
        return at >= v.size() ? std::string_view()
                              : std::string_view(v.data() + at, std::min(kBlock, v.size() - at));
    };
    const auto changedBlocks = [&](const std::vector<char>& a, const std::vector<char>& b) {
        int changed = 0;
        for (size_t at = 0; at < std::max(a.size(), b.size()); at += kBlock)
            changed += block(a, at) != block(b, at) ? 1 : 0;
        return changed;
    };
    const auto run = [&](const std::string& sql) {
        TQVXQuery& query = NewQuery("RESULTS", sql);
        query.ExecSQL();
        return query.RowsAffected();
    };
    const std::vector<char> first = read();
    EXPECT_EQ(run("UPDATE T SET B = B + 1"), 2000);
    const std::vector<char> second = read();
    EXPECT_EQ(run("UPDATE T SET S = 'changed', B = B + 1 WHERE A <= 1990"), 1990);
    const std::vector<char> third = read();
    const int numbersOnly = changedBlocks(first, second);
    const int textsToo = changedBlocks(second, third);
    EXPECT_LT(numbersOnly * 3, textsToo * 2) << numbersOnly << " blocks against " << textsToo;
    EXPECT_EQ(Select("RESULTS", "SELECT A, B, S FROM T WHERE A <= 2 OR A >= 1999 ORDER BY A"),
              (std::vector<Row>{{"1", "3", "changed"},
                                {"2", "4", "changed"},
                                {"1999", "2000", "the text of row 1999"},
                                {"2000", "2001", "the text of row 2000"}}));
}

TEST_F(UpdateDeleteTest, MalformedChangesAreRefusedAndChangeNothing) {
    Table(3);
    const struct {
        const char* sql;
        int32_t code;
    } cases[] = {
        {"UPDATE T SET A = 1,", 30223},
        {"UPDATE T SET A = 1 B = 2", 30222},
        {"UPDATE T A = 1", 30220},
        {"UPDATE T SET A 1", 30221},
        {"UPDATE T SET Z = 1", 11590},
        // The view would be a sorted copy: changing it would leave T as it was.
        {"DELETE FROM T ORDER BY B DESC", 11393},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EngineErrorOf([&] { Exec(c.sql); }), c.code) << c.sql;
    EXPECT_EQ(All(), (std::vector<Row>{{"1", "10"}, {"2", "20"}, {"3", "30"}}));
}

}  // namespace
}  // namespace qvx::testing::sql
