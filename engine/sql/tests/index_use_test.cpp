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
        database_ = OnDisk(GetParam())                    ? "RESULTS"
                    : GetParam() == TableKind::Temporary ? "TEMP"
                                                         : "MEMORY";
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
        // A TEMP table is named by the engine: statements name it T.
        from_ = t.TableName() == "T" ? "T" : "[" + t.TableName() + "] T";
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
            database_, Sql("SELECT ID FROM {T} WHERE ID >= LASTAUTOINC(MEMORY C, K) AND " + where));
        // A TEMP table's rows are copied into the result, through the same search.
        query.SetRequestLive(GetParam() != TableKind::Temporary);
        Outcome outcome;
        services_.Reads = 0;
        query.Open();
        outcome.IDs = Ints(Rows(query));
        outcome.Tested = services_.Reads;
        query.Close();
        return outcome;
    }
    // The text with each {T} naming the table under test (and {V} the
    // table a derived test adds).
    std::string Sql(std::string text) const {
        for (size_t at; (at = text.find("{T}")) != std::string::npos;) text.replace(at, 3, from_);
        for (size_t at; (at = text.find("{V}")) != std::string::npos;) text.replace(at, 3, other_);
        return text;
    }
    static std::vector<int> Range(int from, int to) {
        std::vector<int> ids;
        for (int i = from; i <= to; ++i)
            if (i % 10 != 0) ids.push_back(i);
        return ids;
    }

    std::string database_;
    std::string from_ = "T";
    std::string other_ = "V";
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

// A scalar sub-query's value is a bound of the index search like a constant,
// with the same exactness; memory, disk and temporary tables. The
// sub-queries read V (ID, X and NAME as in T, beside it): one over the table
// being searched fails on its lock order, with or without an index.
class ScalarSubQueryBoundTest : public IndexUseTest {
  protected:
    void SetUp() override {
        IndexUseTest::SetUp();
        TQVXTable& v = CreateTable(database_, "V",
                                   {{"ID", ftInteger}, {"X", ftInteger}, {"NAME", ftString, 10}});
        for (int i = 1; i <= 100; ++i)
            v.AppendRecord({Variant(i), i % 10 ? Variant(i) : Variant::Null(),
                            Variant("NAME" + std::to_string(i))});
        other_ = v.TableName() == "V" ? "V" : "[" + v.TableName() + "] V";
    }
};

TEST_P(ScalarSubQueryBoundTest, ASubQuerysValueBoundsTheSearchAsAConstantWould) {
    // Each case on the indexed X, then the same on Z (the same values, no
    // index): the rows must agree, and only X's search may read few records.
    enum Reads { Few, All, None };
    const std::string v42 = "(SELECT ID FROM {V} WHERE ID = 42)";
    const std::string v95 = "(SELECT MAX(ID) - 5 FROM {V})";
    const std::string v31 = "(SELECT 31 FROM {V} WHERE ID = 1)";
    const std::string v35 = "(SELECT 35 FROM {V} WHERE ID = 1)";
    const struct {
        std::string where;  // "@" stands for the column
        std::vector<int> ids;
        Reads x;  // X's search; Z's reads all, or none where X's reads none
    } cases[] = {
        {"@ = " + v42, {42}, Few},
        {"@ > " + v95, Range(96, 100), Few},
        {"@ >= " + v95, Range(95, 100), Few},
        {"@ < (SELECT MIN(ID) + 3 FROM {V})", Range(1, 3), Few},
        {"@ <= (SELECT MIN(ID) + 3 FROM {V})", Range(1, 4), Few},
        {"@ >= " + v31 + " AND @ <= " + v35, Range(31, 35), Few},
        // A float against the integer key: < 3.5 is <= 3, > 96.5 is >= 97,
        // and = 42.5 has no key that says it (the row filter decides).
        {"@ < (SELECT ID + 0.5 FROM {V} WHERE ID = 3)", Range(1, 3), Few},
        {"@ > (SELECT ID + 0.5 FROM {V} WHERE ID = 96)", Range(97, 100), Few},
        {"@ = (SELECT ID + 0.5 FROM {V} WHERE ID = 42)", {}, All},
        // A null value: a strict comparison matches no row, and reads none.
        {"@ = (SELECT X FROM {V} WHERE ID = 50)", {}, None},
        {"@ >= (SELECT X FROM {V} WHERE ID = 50)", {}, None},
        // <> stays a filter.
        {"@ <> " + v42 + " AND @ > 97", Range(98, 100), Few},
        // BETWEEN stays a row filter, as it does with constants.
        {"@ BETWEEN " + v31 + " AND " + v35, Range(31, 35), All},
    };
    for (const auto& c : cases) {
        for (const char* column : {"X", "Z"}) {
            std::string where = c.where;
            for (size_t at; (at = where.find('@')) != std::string::npos;) where.replace(at, 1, column);
            SCOPED_TRACE(where);
            const Outcome outcome = Read(where);
            EXPECT_EQ(outcome.IDs, c.ids);
            const Reads reads = c.x == None ? None : column[0] == 'X' ? c.x : All;
            if (reads == Few)
                EXPECT_LE(outcome.Tested, 2 * static_cast<int>(c.ids.size()) + 12);
            else if (reads == All)
                EXPECT_GE(outcome.Tested, 90);
            else
                EXPECT_EQ(outcome.Tested, 0);
        }
    }
}

TEST_P(ScalarSubQueryBoundTest, ATextLongerThanTheFieldReadsNothingAndErrorsStay) {
    // NAME is String(10): a longer text equals no value of it.
    const Outcome overlong = Read("NAME = (SELECT 'NAME123456X' FROM {V} WHERE ID = 1)");
    EXPECT_EQ(overlong.IDs, std::vector<int>{});
    EXPECT_EQ(overlong.Tested, 0);
    const Outcome fits = Read("NAME = (SELECT NAME FROM {V} WHERE ID = 7)");
    EXPECT_EQ(fits.IDs, std::vector<int>{7});
    EXPECT_LE(fits.Tested, 3);
    // No row, two rows: the sub-query's own errors, as without the index.
    for (const char* column : {"X", "Z"}) {
        SCOPED_TRACE(column);
        const std::string c = column;
        EXPECT_EQ(EngineErrorOf([&] { Read(c + " = (SELECT X FROM {V} WHERE ID > 100)"); }),
                  10848);
        EXPECT_EQ(EngineErrorOf([&] { Read(c + " < (SELECT X FROM {V} WHERE ID < 3)"); }),
                  10849);
        // A conjunct that no row passes first: the sub-query is never
        // evaluated by the rows, so its error is not raised.
        EXPECT_EQ(Read("ID < 0 AND " + c + " = (SELECT X FROM {V} WHERE ID < 3)").IDs,
                  std::vector<int>{});
    }
}

TEST_P(ScalarSubQueryBoundTest, APreparedRerunSearchesWithTheNewValue) {
    TQVXQuery& query = NewQuery(
        database_, Sql("SELECT ID FROM {T} WHERE ID >= LASTAUTOINC(MEMORY C, K) AND "
                       "X = (SELECT ID FROM {V} WHERE ID = :P)"));
    query.SetRequestLive(GetParam() != TableKind::Temporary);
    query.ParamByName("P").SetAsInteger(42);
    query.Prepare();
    for (const int value : {42, 43, 50, 43}) {
        SCOPED_TRACE(value);
        query.ParamByName("P").SetAsInteger(value);
        services_.Reads = 0;
        query.Open();
        EXPECT_EQ(Ints(Rows(query)), value == 50 ? std::vector<int>{} : std::vector<int>{value});
        EXPECT_LE(services_.Reads, 3);
        query.Close();
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScalarSubQueryBoundTest,
                         ::testing::Values(TableKind::Memory, TableKind::Disk,
                                           TableKind::Temporary),
                         KindName);

INSTANTIATE_TEST_SUITE_P(Kinds, IndexUseTest,
                         ::testing::Values(TableKind::Memory, TableKind::Disk), KindName);

}  // namespace
}  // namespace qvx::testing::sql
