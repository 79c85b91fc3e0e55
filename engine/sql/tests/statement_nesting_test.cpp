// Statements nested past the parsers' limit (conditions and values in
// parentheses, sub-queries in conditions and FROM lists, table references
// and query expressions in parentheses, chains of set operations) are
// refused with 30143 before the stack runs out, on the main thread and on a
// thread's smaller stack; a sub-query of a FROM list reports it inside its
// own 10303. Within the limit the same shapes run and return their rows.
// Chains of ORs of any length are no nesting and run.
#include <gmock/gmock.h>

#include <string>

#include "engine/access/tests/nesting_test_support.h"
#include "engine/sql/tests/sql_test_support.h"

namespace qvx::testing::sql {
namespace {

using ::testing::HasSubstr;

// Each shape nests n deep a statement whose one row is ID 5 of T.
struct NestedStatement {
    const char* Name;
    std::string (*Text)(int n);
    // The depth far past the limit that is tried (a statement nested in
    // another takes several levels, so those shapes reach it sooner).
    int Deep;
    // The code the refusal comes with.
    int32_t Code;
};

const NestedStatement kStatements[] = {
    {"a condition in parentheses",
     [](int n) { return "SELECT ID FROM T WHERE " + Repeat("(", n) + "ID = 5" + Repeat(")", n); },
     20000, 30143},
    {"a value in parentheses",
     [](int n) { return "SELECT " + Repeat("(", n) + "ID" + Repeat(")", n) + " FROM T WHERE ID = 5"; },
     20000, 30143},
    {"IN sub-queries",
     [](int n) {
         return "SELECT ID FROM T WHERE " + Repeat("ID IN (SELECT ID FROM T WHERE ", n) + "ID = 5" +
                Repeat(")", n);
     },
     200, 30143},
    {"FROM sub-queries",
     [](int n) {
         return "SELECT ID FROM " + Repeat("(SELECT ID FROM ", n) + "T WHERE ID = 5" + Repeat(") a", n);
     },
     200, 10303},
    {"a table in parentheses",
     [](int n) { return "SELECT ID FROM " + Repeat("(", n) + "T" + Repeat(")", n) + " WHERE ID = 5"; },
     20000, 30143},
    {"a query in parentheses",
     [](int n) { return Repeat("(", n) + "SELECT ID FROM T WHERE ID = 5" + Repeat(")", n); }, 20000,
     30143},
    {"a chain of unions",
     [](int n) { return "SELECT ID FROM T WHERE ID = 5" + Repeat(" UNION SELECT ID FROM T WHERE ID = 5", n); },
     2000, 30143},
};

class StatementNestingTest : public SqlTest {
  protected:
    void SetUp() override {
        SqlTest::SetUp();
        TQVXTable& t = CreateTable("MEMORY", "T", {{"ID", ftInteger}});
        for (int id : {5, 7}) {
            t.Append();
            t.FieldByName("ID").SetAsInteger(id);
            t.Post();
        }
    }

    // On the current thread: every shape refused far past the limit; the
    // same shape within the limit runs afterwards.
    void ExpectDeepStatementsRefused() {
        for (const NestedStatement& s : kStatements) {
            SCOPED_TRACE(s.Name);
            std::string message;
            EXPECT_EQ(EngineErrorOf([&] { Select("MEMORY", s.Text(s.Deep)); }, &message), s.Code);
            EXPECT_THAT(message, HasSubstr("nested too deeply"));
            EXPECT_EQ(Ints(Select("MEMORY", s.Text(20))), std::vector<int>{5});
        }
    }
};

TEST_F(StatementNestingTest, NestingWithinTheLimitRunsAndReturnsItsRows) {
    for (const NestedStatement& s : kStatements) {
        const int depth = s.Deep < 2000 ? 30 : 150;
        EXPECT_EQ(Ints(Select("MEMORY", s.Text(depth))), std::vector<int>{5}) << s.Name;
    }
}

// A chain of ORs is no nesting, as one of ANDs is not: 20,000 conditions
// joined by OR in a WHERE, beside a join in its ON and in a WHERE pushed down
// to one of the joined tables, and in an UPDATE's WHERE, run and change their
// rows, on the main thread and on a thread's smaller stack.
TEST_F(StatementNestingTest, ChainsOfOrsOfAnyLengthRun) {
    TQVXTable& u = CreateTable("MEMORY", "U", {{"ID", ftInteger}, {"K", ftInteger}});
    for (int id : {5, 7}) u.AppendRecord({Variant(id), Variant(id * 10)});
    // Decided by the last of the chain's conditions.
    const auto chain = [](const std::string& column, int value) {
        return "(" + Repeat(column + " = 1 OR ", 20000) + column + " = " + std::to_string(value) + ")";
    };
    const auto run = [&] {
        EXPECT_EQ(Ints(Select("MEMORY", "SELECT ID FROM T WHERE " + chain("ID", 7))), std::vector<int>{7});
        EXPECT_EQ(Ints(Select("MEMORY", "SELECT T.ID FROM T JOIN U ON T.ID = U.ID AND " + chain("U.ID", 5) +
                                            " WHERE " + chain("T.ID", 5) + " OR " + chain("T.ID", 7) +
                                            " ORDER BY T.ID")),
                  (std::vector<int>{5}));
        TQVXQuery& update = NewQuery("MEMORY", "UPDATE U SET K = K + 1 WHERE " + chain("ID", 5));
        update.ExecSQL();
        EXPECT_EQ(update.RowsAffected(), 1);
    };
    run();
    RunOnThread(run, 2u << 20);
    EXPECT_EQ(Select("MEMORY", "SELECT ID, K FROM U ORDER BY ID"), (std::vector<Row>{{"5", "52"}, {"7", "70"}}));
}

TEST_F(StatementNestingTest, NestingPastTheLimitIsRefusedOnTheMainThread) {
    ExpectDeepStatementsRefused();
}

TEST_F(StatementNestingTest, NestingPastTheLimitIsRefusedOnAThreadsSmallerStack) {
    // The smallest stack a thread gets by default (no stack limit set), with
    // the address checker's larger frames.
    RunOnThread([this] { ExpectDeepStatementsRefused(); }, 2u << 20);
}

}  // namespace
}  // namespace qvx::testing::sql
