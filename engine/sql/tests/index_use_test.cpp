// A SELECT's condition on an indexed column is searched through the index:
// the comparisons become scan conditions of the record search and are put
// back afterwards. Records the search reads are counted by a conjunct that
// stays in the filter and is evaluated first on every record read: ID >=
// LASTAUTOINC(C, K), whose table the test's query services count the calls
// of (the session's last value of C.K is 1, so the conjunct holds for every row).
#include <gtest/gtest.h>

#include "engine/access/expr_expression.h"
#include "engine/access/expr_kinds.h"
#include "engine/access/local_cursor.h"
#include "engine/sql/sql_install.h"
#include "engine/sql/sql_query_services.h"
#include "engine/sql/tests/sql_test_support.h"

namespace qvx::testing::sql {
namespace {

// The SQL layer's query services, with the LASTAUTOINC reads counted.
class CountingServices : public IQVXExpressionQueryServices {
  public:
    std::unique_ptr<IQVXSubQuery> PrepareSubQuery(const std::string& sql, const std::string& db,
                                                  const std::string& session, bool inMemory,
                                                  const TQVXSQLParams* params) override {
        return SQLQueryServicesInstance().PrepareSubQuery(sql, db, session, inMemory, params);
    }
    std::unique_ptr<IQVXAutoIncTable> OpenAutoIncTable(const std::string& db,
                                                       const std::string& session,
                                                       const std::string& table,
                                                       bool inMemory) override {
        struct Counted : IQVXAutoIncTable {
            std::unique_ptr<IQVXAutoIncTable> inner;
            int* reads;
            uint8_t FieldType(std::string_view name) override { return inner->FieldType(name); }
            int64_t GetLastAutoInc(std::string_view name) override {
                ++*reads;
                return inner->GetLastAutoInc(name);
            }
        };
        auto counted = std::make_unique<Counted>();
        counted->inner = SQLQueryServicesInstance().OpenAutoIncTable(db, session, table, inMemory);
        counted->reads = &Reads;
        return counted;
    }
    int Reads = 0;
};

// T: ID 1..100, X = ID (index BY_X), Y = ID (index BY_Y descending),
// S text (index BY_S_CI case-insensitive only), Z = ID without index,
// NAME String(10); every tenth row has X, Y and Z null.
class IndexUseTest : public SqlTest, public ::testing::WithParamInterface<TableKind> {
  protected:
    void SetUp() override {
        SqlTest::SetUp();
        SetExpressionQueryServices(&services_);
        CreateTable("MEMORY", "C", {{"K", ftAutoInc}, {"V", ftInteger}})
            .AppendRecord({Variant::Null(), Variant(0)});  // K = 1
        database_ = OnDisk(GetParam()) ? "RESULTS" : "MEMORY";
        if (OnDisk(GetParam())) AddDiskDatabase("RESULTS");
        TQVXTable& t = CreateTable(database_, "T",
                                   {{"ID", ftInteger, 0, true},
                                    {"X", ftInteger},
                                    {"Y", ftInteger},
                                    {"Z", ftInteger},
                                    {"S", ftString, 10},
                                    {"NAME", ftString, 10}},
                                   {{"PK", "ID", TIndexOptions{ixPrimary}},
                                    {"BY_X", "X", {}},
                                    {"BY_Y", "Y", {}, "Y"},
                                    {"BY_S_CI", "S", {}, "", "S"},
                                    {"BY_NAME", "NAME", {}}});
        for (int i = 1; i <= 100; ++i) {
            t.Append();
            t.FieldByName("ID").SetAsInteger(i);
            if (i % 10 != 0) {
                t.FieldByName("X").SetAsInteger(i);
                t.FieldByName("Y").SetAsInteger(i);
                t.FieldByName("Z").SetAsInteger(i);
            }
            t.FieldByName("S").SetAsString(i % 2 ? "abc" : "ABC");
            t.FieldByName("NAME").SetAsString("NAME" + std::to_string(i));
            t.Post();
        }
    }

    void TearDown() override {
        InstallSQLProcessor();
        SqlTest::TearDown();
    }

    struct Outcome {
        std::vector<int> IDs;
        int Tested = 0;  // records the search read
    };
    // The live result (the table's own cursor) of a SELECT of ID with the
    // condition, read to the end.
    Outcome Read(const std::string& where) {
        TQVXQuery& query = NewQuery(
            database_, "SELECT ID FROM T WHERE ID >= LASTAUTOINC(MEMORY C, K) AND " + where);
        query.SetRequestLive(true);
        Outcome outcome;
        services_.Reads = 0;
        query.Open();
        outcome.IDs = Ints(Rows(query));
        outcome.Tested = services_.Reads;
        query.Close();
        return outcome;
    }
    static std::vector<int> Range(int from, int to) {
        std::vector<int> ids;
        for (int i = from; i <= to; ++i)
            if (i % 10 != 0) ids.push_back(i);
        return ids;
    }

    std::string database_;
    CountingServices services_;
};

TEST_P(IndexUseTest, ComparisonsOnIndexedColumnsNarrowTheSearch) {
    const struct {
        const char* where;
        std::vector<int> ids;
        bool indexed;
    } cases[] = {
        {"X >= 31 AND X <= 35", Range(31, 35), true},
        {"35 >= X AND 31 <= X", Range(31, 35), true},   // mirrored
        {"X > 95", Range(96, 100), true},
        {"Y > 95", Range(96, 100), true},               // descending index
        {"Y <= 4 AND Y >= 2", Range(2, 4), true},
        {"X = 42", {42}, true},
        {"Z >= 31 AND Z <= 35", Range(31, 35), false},  // no index
        {"X + 0 >= 31 AND X + 0 <= 35", Range(31, 35), false},
        {"X <> 42 AND X > 97", Range(98, 100), true},   // <> stays a filter
        {"S = 'abc' AND ID <= 4", {1, 3}, true},        // only the case-insensitive index: not it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const Outcome outcome = Read(c.where);
        EXPECT_EQ(outcome.IDs, c.ids);
        if (c.indexed)
            EXPECT_LE(outcome.Tested, 2 * static_cast<int>(c.ids.size()) + 12);
        else
            EXPECT_GE(outcome.Tested, 90);
    }
    // S = 'abc' could not use BY_S_CI, but ID <= 4 used the primary index.
}

TEST_P(IndexUseTest, ASecondSearchFindsTheSameRowsAndTheConditionIsWhole) {
    TQVXQuery& query = NewQuery(database_, "SELECT ID FROM T WHERE X >= :LO AND X <= :HI AND ID > 0");
    query.SetRequestLive(true);
    query.ParamByName("LO").SetAsInteger(11);
    query.ParamByName("HI").SetAsInteger(15);
    query.Prepare();
    for (int run = 0; run < 2; ++run) {
        query.Open();
        EXPECT_FALSE(query.ReadOnly());
        EXPECT_EQ(Ints(Rows(query)), Range(11, 15));
        EXPECT_EQ(Ints(Rows(query)), Range(11, 15));
        auto* filter = dynamic_cast<TQVXExpression*>(query.Cursor()->EngineFilter);
        ASSERT_NE(filter, nullptr);
        ASSERT_EQ(filter->Root->Kind, ekAnd);
        EXPECT_EQ(filter->Root->ChildCount(), 3);
        query.Close();
    }
    query.ParamByName("HI").SetAsInteger(12);
    query.Open();
    EXPECT_EQ(Ints(Rows(query)), Range(11, 12));
}

TEST_P(IndexUseTest, AnEqualityLongerThanTheFieldReadsNoRecord) {
    for (const char* column : {"NAME", "S"}) {
        SCOPED_TRACE(column);
        const Outcome overlong = Read(std::string(column) + " = 'NAME123456X'");
        EXPECT_EQ(overlong.IDs, std::vector<int>{});
        EXPECT_EQ(overlong.Tested, 0);
    }
    const Outcome fits = Read("S = 'ABCDEFGHIJ'");
    EXPECT_EQ(fits.IDs, std::vector<int>{});
    EXPECT_GT(fits.Tested, 0);  // S's only index is case-insensitive: every record is tested
}

TEST_P(IndexUseTest, AComparisonWithNullFindsNoRowIndexedOrNot) {
    for (const char* where : {"X = NULL", "Z = NULL", "NULL = X", "X >= NULL", "Y < NULL"}) {
        SCOPED_TRACE(where);
        const Outcome outcome = Read(where);
        EXPECT_EQ(outcome.IDs, std::vector<int>{});
        EXPECT_EQ(outcome.Tested, 0);
    }
    EXPECT_EQ(Read("X <> NULL").IDs.size(), 100u);  // <> with null holds
    EXPECT_EQ(Read("X IS NULL").IDs,
              (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, IndexUseTest,
                         ::testing::Values(TableKind::Memory, TableKind::Disk), KindName);

}  // namespace
}  // namespace qvx::testing::sql
