// DELETE on a table whose rows reference rows of the same table with ON
// DELETE CASCADE or SET NULL: while the statement's one engine call walks the
// rows it deletes, an earlier row's action removes or changes rows the walk
// still has ahead. UPDATE of the key with ON UPDATE CASCADE likewise moves
// rows the walk still has ahead.
// Memory, disk, and disk inside a transaction; each also with a record
// handler assigned, which makes the statement go row by row. The rows left
// and the table's record count are compared with SQLite's (foreign keys on);
// the rows affected are the rows the WHERE matched before the statement ran,
// as counted there.
#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/tests/sql_test_support.h"
#include "engine/sql/tests/sqlite_rows.h"

namespace qvx::testing::sql {
namespace {

struct CascadeMode {
    const char* Name;
    bool Memory;
    bool Transaction;
    const char* Action;  // what ON DELETE does to the referencing rows
    bool RecordPath = false;  // a BeforeDeleteRecord / BeforeUpdateRecord handler assigned
};

class SelfCascadeDeleteTest : public SqlTest, public ::testing::WithParamInterface<CascadeMode> {
  protected:
    void SetUp() override {
        SqlTest::SetUp();
        if (!GetParam().Memory) AddDiskDatabase("RESULTS");
        database_ = GetParam().Memory ? "MEMORY" : "RESULTS";
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        Theirs("PRAGMA foreign_keys = ON");
        if (GetParam().RecordPath) {
            TQVXDatabase& database = Database(database_);
            database.BeforeDeleteRecord = [this](TQVXDataSet*, const std::string&,
                                                 const TQVXArrayOfTQVXVariant&, bool&) {
                ++handled_;
            };
            database.BeforeUpdateRecord = [this](TQVXDataSet*, const std::string&,
                                                 const TQVXArrayOfTQVXVariant&,
                                                 const TQVXArrayOfTQVXVariant&, bool&) {
                ++handled_;
            };
        }
    }
    void TearDown() override {
        if (GetParam().RecordPath) {
            Database(database_).BeforeDeleteRecord = nullptr;
            Database(database_).BeforeUpdateRecord = nullptr;
        }
        sqlite3_close(db_);
        SqlTest::TearDown();
    }

    int32_t Ours(const std::string& sql) {
        TQVXQuery& query = NewQuery(database_, sql);
        query.ExecSQL();
        return query.RowsAffected();
    }
    void Theirs(const std::string& sql) {
        char* error = nullptr;
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }
    void Both(const std::string& sql) {
        Ours(sql);
        Theirs(sql);
    }

    // T (ID, PARENT) with PARENT referencing T's own key; rows are (id, parent
    // or 0 for null), added in the order given. A parent not added yet (the
    // row itself included: an added row must find its parent) is set after.
    // With updateCascade the key's changes also reach the referencing rows
    // (ON UPDATE CASCADE).
    void MakeTree(const std::vector<std::pair<int, int>>& rows, bool parentIndex,
                  bool updateCascade = false) {
        Ours("CREATE TABLE T (ID INTEGER, PARENT INTEGER, PRIMARY KEY (ID))");
        const std::string actions = std::string(" ON DELETE ") + GetParam().Action +
                                    (updateCascade ? " ON UPDATE CASCADE" : "");
        Ours("ALTER TABLE T ADD FOREIGN KEY FK_TREE (PARENT) REFERENCES T" + actions);
        Theirs(
            "CREATE TABLE T (ID INTEGER PRIMARY KEY, PARENT INTEGER "
            "REFERENCES T (ID)" + actions + ")");
        if (parentIndex) Both("CREATE INDEX BY_PARENT ON T (PARENT)");
        std::vector<int> added;
        std::vector<std::pair<int, int>> later;
        for (const auto& [id, parent] : rows) {
            const bool there = std::find(added.begin(), added.end(), parent) != added.end();
            Both("INSERT INTO T VALUES (" + std::to_string(id) + ", " +
                 (there ? std::to_string(parent) : std::string("NULL")) + ")");
            added.push_back(id);
            if (parent && !there) later.emplace_back(id, parent);
        }
        for (const auto& [id, parent] : later)
            Both("UPDATE T SET PARENT = " + std::to_string(parent) +
                 " WHERE ID = " + std::to_string(id));
    }
    void DropTree() {
        Ours("DROP TABLE T CASCADE");
        Theirs("DROP TABLE T");
    }

    // The rows, then the table's own record count (as a row of its own).
    std::vector<Row> OurRows() {
        std::vector<Row> rows = Select(database_, "SELECT ID, PARENT FROM T ORDER BY ID");
        rows.push_back(Select(database_, "SELECT COUNT(*) FROM T")[0]);
        return rows;
    }
    std::vector<Row> TheirRows() {
        std::vector<Row> rows = SqliteRows(db_, "SELECT ID, PARENT FROM T ORDER BY ID");
        rows.push_back(SqliteRows(db_, "SELECT COUNT(*) FROM T")[0]);
        return rows;
    }

    // Runs DELETE FROM T [WHERE where] on both sides (ours inside a
    // transaction when the mode asks) and compares rows affected and rows left,
    // also before the COMMIT.
    void DeleteAndCompare(const std::string& where) { ChangeAndCompare("DELETE FROM T", where); }
    // The same for statement (DELETE or UPDATE of T) with the WHERE given.
    void ChangeAndCompare(const std::string& statement, const std::string& where) {
        const std::string condition = where.empty() ? "" : " WHERE " + where;
        SCOPED_TRACE(statement + condition);
        const std::vector<Row> matched = SqliteRows(db_, "SELECT COUNT(*) FROM T" + condition);
        const bool transaction = GetParam().Transaction;
        if (transaction) Ours("START TRANSACTION");
        int32_t affected = -1;
        handled_ = 0;
        const int32_t error = EngineErrorOf([&] { affected = Ours(statement + condition); });
        if (transaction && error != 0) Ours("ROLLBACK");
        ASSERT_EQ(error, 0);
        Theirs(statement + condition);
        if (GetParam().RecordPath) {
            // Row by row the statement counts, and the handler sees, the
            // rows it reached itself: a row an action removed first is not
            // among them.
            EXPECT_EQ(handled_, affected);
            EXPECT_LE(affected, std::stoi(*matched[0][0]));
        } else {
            EXPECT_EQ(std::to_string(affected), *matched[0][0]);
        }
        EXPECT_EQ(OurRows(), TheirRows());
        if (transaction) {
            Ours("COMMIT");
            EXPECT_EQ(OurRows(), TheirRows());
        }
    }

    sqlite3* db_ = nullptr;
    std::string database_;
    int32_t handled_ = 0;
};

// Rows 11 and 12 hang from row 1; the walk meets them after nine more rows,
// by then far more rows have gone than the walk itself removed. Row 14's
// parent, row 13, comes later, and row 15 references itself.
TEST_P(SelfCascadeDeleteTest, RowsAnEarlierRowsCascadeRemovedArePassedOver) {
    const std::vector<std::pair<int, int>> rows = {{1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 0},
                                                   {6, 0},  {7, 0},  {8, 0},  {9, 0},  {10, 0},
                                                   {11, 1}, {12, 1}, {13, 0}, {14, 0}, {15, 15}};
    for (bool parentIndex : {false, true}) {
        SCOPED_TRACE(parentIndex ? "with an index on PARENT" : "without an index on PARENT");
        for (const char* where : {"", "ID <> 5", "ID <= 12", "ID > 1 OR PARENT IS NULL"}) {
            MakeTree(rows, parentIndex);
            Both("UPDATE T SET PARENT = 13 WHERE ID = 14");
            Both("UPDATE T SET PARENT = 14 WHERE ID = 13");  // a ring of two
            DeleteAndCompare(where);
            DropTree();
        }
    }
}

// Random forests (parents before and after their children, rings, rows
// referencing themselves) and random deletes, three on each forest.
TEST_P(SelfCascadeDeleteTest, RandomForestsAgreeWithSqlite) {
    std::mt19937 rng(4242);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int n = 20 + pick(30);
        std::vector<std::pair<int, int>> rows;
        for (int id = 1; id <= n; ++id) {
            const int kind = pick(4);
            rows.emplace_back(id, kind == 0 ? 0 : kind == 1 ? id : 1 + pick(id));
        }
        MakeTree(rows, round % 2 == 1);
        for (int k = 0; k < n / 5; ++k)  // parents that come after their children
            Both("UPDATE T SET PARENT = " + std::to_string(1 + pick(n)) +
                 " WHERE ID = " + std::to_string(1 + pick(n)));
        for (int step = 0; step < 3; ++step) {
            const int a = 1 + pick(n), b = a + pick(n);
            const std::string wheres[] = {
                "ID BETWEEN " + std::to_string(a) + " AND " + std::to_string(b),
                "PARENT IS NULL OR ID > " + std::to_string(b),
                "PARENT = " + std::to_string(a),
                "ID IN (" + std::to_string(a) + ", " + std::to_string(b) + ", " +
                    std::to_string(1 + pick(n)) + ")",
                "ID >= " + std::to_string(a),
            };
            DeleteAndCompare(wheres[pick(5)]);
        }
        DropTree();
    }
}

// A key changed by UPDATE moves the rows that reference it (ON UPDATE
// CASCADE through the table itself); the statement's own later rows may be
// among them. Shifts of every key (one row at a time, the statement's
// expression) and a single key set to a new constant. No row references
// itself here: changing such a row's key is refused (11459) while its own
// update is in progress.
TEST_P(SelfCascadeDeleteTest, KeyChangesReachTheirChildrenOnce) {
    std::mt19937 rng(777);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int n = 15 + pick(20);
        std::vector<std::pair<int, int>> rows;
        for (int id = 1; id <= n; ++id) {
            const int kind = pick(4);
            const int parent = 1 + pick(n);
            rows.emplace_back(id, kind == 0 || parent == id ? 0 : parent);
        }
        MakeTree(rows, round % 2 == 1, true);
        const int a = 1 + pick(n);
        ChangeAndCompare("UPDATE T SET ID = ID + 1000", "ID >= " + std::to_string(a));
        ChangeAndCompare("UPDATE T SET ID = ID + 1000", "PARENT IS NULL OR ID < 1000");
        const int b = 1 + pick(n);
        ChangeAndCompare("UPDATE T SET ID = 5000", "ID = " + std::to_string(b) + " OR ID = " +
                                                       std::to_string(b + 1000));
        DeleteAndCompare("ID = 5000");
        DropTree();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SelfCascadeDeleteTest,
                         ::testing::Values(CascadeMode{"Memory", true, false, "CASCADE"},
                                           CascadeMode{"Disk", false, false, "CASCADE"},
                                           CascadeMode{"DiskInATransaction", false, true,
                                                       "CASCADE"},
                                           CascadeMode{"MemorySetNull", true, false, "SET NULL"},
                                           CascadeMode{"DiskSetNull", false, false, "SET NULL"},
                                           CascadeMode{"DiskInATransactionSetNull", false, true,
                                                       "SET NULL"},
                                           CascadeMode{"MemoryRecordPath", true, false, "CASCADE",
                                                       true},
                                           CascadeMode{"DiskRecordPath", false, false, "CASCADE",
                                                       true},
                                           CascadeMode{"DiskInATransactionRecordPath", false,
                                                       true, "CASCADE", true},
                                           CascadeMode{"DiskSetNullRecordPath", false, false,
                                                       "SET NULL", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace qvx::testing::sql
