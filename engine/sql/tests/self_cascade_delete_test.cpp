// DELETE on a table whose rows reference rows of the same table with ON
// DELETE CASCADE or SET NULL: while the statement's one engine call walks the
// rows it deletes, an earlier row's action removes or changes rows the walk
// still has ahead.
// Memory, disk, and disk inside a transaction. The rows left and the
// table's record count are compared with SQLite's (foreign keys on); the
// rows affected are the rows the WHERE matched before the statement ran, as
// counted there.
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
};

class SelfCascadeDeleteTest : public SqlTest, public ::testing::WithParamInterface<CascadeMode> {
  protected:
    void SetUp() override {
        SqlTest::SetUp();
        if (!GetParam().Memory) AddDiskDatabase("RESULTS");
        database_ = GetParam().Memory ? "MEMORY" : "RESULTS";
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        Theirs("PRAGMA foreign_keys = ON");
    }
    void TearDown() override {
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
    void MakeTree(const std::vector<std::pair<int, int>>& rows, bool parentIndex) {
        Ours("CREATE TABLE T (ID INTEGER, PARENT INTEGER, PRIMARY KEY (ID))");
        const std::string action = GetParam().Action;
        Ours("ALTER TABLE T ADD FOREIGN KEY FK_TREE (PARENT) REFERENCES T ON DELETE " + action);
        Theirs(
            "CREATE TABLE T (ID INTEGER PRIMARY KEY, PARENT INTEGER "
            "REFERENCES T (ID) ON DELETE " + action + ")");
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
    void DeleteAndCompare(const std::string& where) {
        const std::string condition = where.empty() ? "" : " WHERE " + where;
        SCOPED_TRACE("DELETE FROM T" + condition);
        const std::vector<Row> matched = SqliteRows(db_, "SELECT COUNT(*) FROM T" + condition);
        const bool transaction = GetParam().Transaction;
        if (transaction) Ours("START TRANSACTION");
        int32_t affected = -1;
        const int32_t error = EngineErrorOf([&] { affected = Ours("DELETE FROM T" + condition); });
        if (transaction && error != 0) Ours("ROLLBACK");
        ASSERT_EQ(error, 0);
        Theirs("DELETE FROM T" + condition);
        EXPECT_EQ(std::to_string(affected), *matched[0][0]);
        EXPECT_EQ(OurRows(), TheirRows());
        if (transaction) {
            Ours("COMMIT");
            EXPECT_EQ(OurRows(), TheirRows());
        }
    }

    sqlite3* db_ = nullptr;
    std::string database_;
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

INSTANTIATE_TEST_SUITE_P(Modes, SelfCascadeDeleteTest,
                         ::testing::Values(CascadeMode{"Memory", true, false, "CASCADE"},
                                           CascadeMode{"Disk", false, false, "CASCADE"},
                                           CascadeMode{"DiskInATransaction", false, true,
                                                       "CASCADE"},
                                           CascadeMode{"MemorySetNull", true, false, "SET NULL"},
                                           CascadeMode{"DiskSetNull", false, false, "SET NULL"},
                                           CascadeMode{"DiskInATransactionSetNull", false, true,
                                                       "SET NULL"}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace qvx::testing::sql
