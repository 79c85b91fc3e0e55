// LASTAUTOINC reads the last value a table generated for an auto-increment
// field, through a table the SQL layer opens for the expression.
#include <gtest/gtest.h>

#include "engine/access/expr_expression.h"
#include "engine/sql/tests/sql_test_support.h"

namespace qvx::testing::sql {
namespace {

class LastAutoIncTest : public SqlTest {
  protected:
    TQVXTable& Counted(const std::string& database) {
        TQVXTable& t = CreateTable(database, "C", {{"K", ftAutoInc}, {"V", ftInteger}});
        for (int i = 0; i < 3; ++i) Add(t, i);
        return t;
    }
    // A row with the next K.
    static void Add(TQVXTable& t, int v) {
        t.Append();
        t.FieldByName("V").SetAsInteger(v);
        t.Post();
    }
    // The value of the expression text over an expression of database.
    int64_t Evaluate(const std::string& database, const std::string& text) {
        TQVXExpression e;
        e.DatabaseName = database;
        e.InMemory = database == "MEMORY";
        TQVXLexer lexer(text);
        lexer.GetNextCommand();
        e.ParseValueExpression(lexer);
        return e.Evaluate(true)->GetAsLargeInt();
    }
};

TEST_F(LastAutoIncTest, ReadsTheLastGeneratedValue) {
    TQVXTable& memory = Counted("MEMORY");
    EXPECT_EQ(Evaluate("MEMORY", "LASTAUTOINC(C, K)"), memory.GetLastAutoInc("K"));
    EXPECT_EQ(Evaluate("RESULTS", "LASTAUTOINC(MEMORY C, K) + 1"), memory.GetLastAutoInc("K") + 1);
    AddDiskDatabase("RESULTS");
    TQVXTable& disk = Counted("RESULTS");
    Add(disk, 9);
    EXPECT_EQ(Evaluate("RESULTS", "LASTAUTOINC(C, K)"), 4);
    // In a statement, as any value.
    EXPECT_EQ(Ints(Select("RESULTS", "SELECT V FROM C WHERE K = LASTAUTOINC(C, K)")),
              (std::vector<int>{9}));
}

TEST_F(LastAutoIncTest, AMisspeltFieldIsRefusedWhileParsing) {
    Counted("MEMORY");
    EXPECT_EQ(EngineErrorOf([&] { Evaluate("MEMORY", "LASTAUTOINC(C, KK)"); }), 30337);
    EXPECT_NE(EngineErrorOf([&] { Evaluate("MEMORY", "LASTAUTOINC(NOWHERE, K)"); }), 0);
}

}  // namespace
}  // namespace qvx::testing::sql
