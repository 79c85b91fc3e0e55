// A statement on a disk table works with the table's definitions as they are
// when it opens the table, whoever changed them since the last statement: a
// second process (qvx_component_helper) or a table component of this session
// adds a column, adds a unique index and drops it, and the statement after
// each shows the column, refuses a repeated value, and takes it again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/tests/definition_change_support.h"
#include "engine/sql/tests/sql_test_support.h"
#include "platform/os/testing/child_process.h"

namespace qvx::testing::sql {
namespace {

constexpr int kMinutes = 5 * 60 * 1000;

enum class Changer { OtherProcess, OtherComponent };

class DefinitionsFreshnessTest : public SqlTest, public ::testing::WithParamInterface<Changer> {
  protected:
    void SetUp() override {
        SqlTest::SetUp();
        TQVXDatabase& shared = AddDiskDatabase("SHARED");
        // This process waits for the other as long as a test may take.
        shared.LockParams().SetRetryCount(20000);
        shared.LockParams().SetDelay(10);
        Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), N INTEGER)");
        Exec("INSERT INTO T VALUES (1, 'p1', 5)");
        Exec("INSERT INTO T VALUES (2, 'p2', 6)");
        if (GetParam() == Changer::OtherProcess) {
            helper_ = std::make_unique<TChildProcess>(
                QVX_COMPONENT_HELPER,
                std::vector<std::string>{dir_.File("SHARED.qvx"), "20000", "10"});
            EXPECT_EQ(helper_->ReadLine(kMinutes).value_or("none"), "R");
        }
    }

    void Exec(const std::string& sql) { NewQuery("SHARED", sql).ExecSQL(); }

    std::vector<std::string> Columns() {
        TQVXQuery& query = NewQuery("SHARED", "SELECT * FROM T");
        query.Open();
        std::vector<std::string> names = FieldNames(query);
        query.Close();
        return names;
    }

    // "inserted", or the error that refused the row.
    std::string Insert(int id, int n) {
        try {
            Exec("INSERT INTO T (ID, NAME, N) VALUES (" + std::to_string(id) + ", 'q', " +
                 std::to_string(n) + ")");
            return "inserted";
        } catch (const std::exception& e) {
            return std::string("refused: ") + e.what();
        }
    }

    // One change of T's definitions, made by the test's changer.
    void Alter(const std::string& command, const std::string& name,
               const std::string& field = "") {
        if (helper_) {
            ASSERT_EQ(helper_->Ask(command + " T " + name + " " + field, kMinutes), "1");
            return;
        }
        TQVXTable table(nullptr);
        table.SetDatabaseName("SHARED");
        table.SetTableName("T");
        ChangeTableDefinitions(table, command, name, field);
    }

    std::unique_ptr<TChildProcess> helper_;
};

TEST_P(DefinitionsFreshnessTest, TheStatementAfterAChangeOfTheDefinitionsWorksWithTheNewOnes) {
    // Two statements first: the second one opens the table again unchanged.
    ASSERT_EQ(Columns(), (std::vector<std::string>{"ID", "NAME", "N"}));
    ASSERT_EQ(Columns(), (std::vector<std::string>{"ID", "NAME", "N"}));

    Alter("addcolumn", "EXTRA");
    EXPECT_EQ(Columns(), (std::vector<std::string>{"ID", "NAME", "N", "EXTRA"}));
    Exec("UPDATE T SET EXTRA = ID * 10 WHERE ID = 2");
    EXPECT_EQ(Select("SHARED", "SELECT ID, N, EXTRA FROM T ORDER BY ID"),
              (std::vector<Row>{{"1", "5", Cell()}, {"2", "6", "20"}}));

    // No key on N yet: a repeated N goes in.
    EXPECT_EQ(Insert(3, 5), "inserted");
    Exec("DELETE FROM T WHERE ID = 3");
    Alter("addindex", "BY_N", "N");
    EXPECT_NE(Insert(4, 6), "inserted");
    EXPECT_EQ(Insert(4, 7), "inserted");
    Alter("dropindex", "BY_N");
    EXPECT_EQ(Insert(5, 6), "inserted");
    EXPECT_EQ(Select("SHARED", "SELECT ID, N, EXTRA FROM T ORDER BY ID"),
              (std::vector<Row>{{"1", "5", Cell()},
                                {"2", "6", "20"},
                                {"4", "7", Cell()},
                                {"5", "6", Cell()}}));
}

INSTANTIATE_TEST_SUITE_P(Changers, DefinitionsFreshnessTest,
                         ::testing::Values(Changer::OtherProcess, Changer::OtherComponent),
                         [](const ::testing::TestParamInfo<Changer>& info) {
                             return info.param == Changer::OtherProcess ? "OtherProcess"
                                                                        : "OtherComponent";
                         });

}  // namespace
}  // namespace qvx::testing::sql
