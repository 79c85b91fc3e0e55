// START TRANSACTION, COMMIT [NOFLUSH] and ROLLBACK forward to the query's
// database component; the in-memory and temporary databases refuse them.
#include <gtest/gtest.h>

#include "engine/sql/tests/sql_test_support.h"

namespace qvx::testing::sql {
namespace {

// Runs transaction statements as query text on a disk database and watches what they do to the
// database component and to the rows. The fixture leaves one row, ID 1, stored outside a
// transaction as the common starting point. Rows are appended through the table component while
// SQL begins and ends the transaction, so the row checks show both working in the same one.
class TransactionTest : public SqlTest {
  protected:
    void SetUp() override {
        SqlTest::SetUp();
        disk_ = &AddDiskDatabase("RESULTS");
        table_ = &CreateTable("RESULTS", "T", {{"ID", ftInteger, 0, true}},
                              {{"PK", "ID", TIndexOptions{ixPrimary}}});
        table_->AppendRecord({Variant(1)});
    }
    void Exec(const std::string& sql) { NewQuery("RESULTS", sql).ExecSQL(); }
    std::vector<int> IDs() { return Ints(Select("RESULTS", "SELECT ID FROM T ORDER BY ID")); }

    TQVXDatabase* disk_ = nullptr;
    TQVXTable* table_ = nullptr;
};

TEST_F(TransactionTest, StatementsRunTheDatabaseComponentsTransaction) {
    Exec("START TRANSACTION");
    EXPECT_TRUE(disk_->InTransaction());
    table_->AppendRecord({Variant(2)});
    Exec("ROLLBACK");
    EXPECT_FALSE(disk_->InTransaction());
    // Row 2 was appended inside the transaction, so the rollback took it away and left ID 1.
    EXPECT_EQ(IDs(), (std::vector<int>{1}));
    Exec("START TRANSACTION");
    table_->AppendRecord({Variant(3)});
    Exec("COMMIT NOFLUSH");
    EXPECT_FALSE(disk_->InTransaction());
    Exec("START TRANSACTION; COMMIT");
    Exec("start transaction;\r\ncommit flush");
    EXPECT_EQ(IDs(), (std::vector<int>{1, 3}));
    // The transaction runs around the SELECT in one text.
    TQVXQuery& both = NewQuery("RESULTS", "START TRANSACTION; SELECT ID FROM T; ROLLBACK");
    both.Open();
    EXPECT_EQ(Ints(Rows(both)), (std::vector<int>{1, 3}));
    EXPECT_FALSE(disk_->InTransaction());
}

TEST_F(TransactionTest, ErrorsOfTheDatabaseComponentPassThrough) {
    Exec("START TRANSACTION");
    // The refused second start leaves the first transaction open, so the ROLLBACK below still has
    // one to end, and the COMMIT after it has none.
    EXPECT_EQ(EngineErrorOf([&] { Exec("START TRANSACTION"); }), 10814);
    Exec("ROLLBACK");
    EXPECT_EQ(EngineErrorOf([&] { Exec("COMMIT"); }), 10816);
    for (const char* database : {"MEMORY", "TEMP"}) {
        SCOPED_TRACE(database);
        TQVXQuery& query = NewQuery(database, "START TRANSACTION");
        // The query is made outside the lambda, so the error has to come from ExecSQL.
        EXPECT_EQ(EngineErrorOf([&] { query.ExecSQL(); }), 10831);
    }
}

}  // namespace
}  // namespace qvx::testing::sql
