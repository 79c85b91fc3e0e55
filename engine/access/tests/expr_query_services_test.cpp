// What the SQL processor will drive through the declared interfaces, against
// small fakes: field references bound to operator nodes, push-down, join keys
// and table conditions, sub-queries and LASTAUTOINC.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "engine/access/expr_expression.h"
#include "engine/access/expr_subquery.h"
#include "engine/foundation/exception.h"
#include "platform/text/collation.h"

namespace qvx {
namespace {

// A table leaf (columns of Integer values) or a join of two operators.
class FakeOperator : public IQVXAlgebraOperator {
  public:
    // The row is sized from columns_ and not from the parameter, which has been moved from by
    // then. Its slots start empty, which reads as NULL until a test assigns values.
    FakeOperator(std::string table, std::vector<std::string> columns)
        : table_(std::move(table)), columns_(std::move(columns)), row(columns_.size()) {}
    // The children are borrowed, not owned, so both must outlive the join. A join's own row stays
    // empty, as its values come from the children.
    FakeOperator(TQVXJoinKind join, FakeOperator* left, FakeOperator* right)
        : join_(join), left_(left), right_(right) {}

    // Returns how many columns match and sets the column to the first match, so the output means
    // something only when the count is above zero. A count above one lets the caller see that a
    // name is ambiguous.
    int32_t FindFields(std::string_view table, std::string_view field, int32_t& column) override {
        if (left_) {
            int32_t l = -1, r = -1;
            const int32_t nl = left_->FindFields(table, field, l);
            const int32_t nr = right_->FindFields(table, field, r);
            // A join numbers the left columns first. With a(id, v) and b(aid, w), w is column 1 of
            // b and so 2 + 1 = 3 in the join.
            column = nl ? l : static_cast<int32_t>(left_->Width()) + r;
            return nl + nr;
        }
        // An empty table name matches each leaf, which is how unqualified names are looked up.
        if (!table.empty() && CollateAnsi(table, table_, true) != 0) return 0;
        int32_t n = 0;
        for (size_t i = 0; i < columns_.size(); ++i)
            if (CollateAnsi(columns_[i], field, true) == 0) {
                // Only the first match sets the column; later ones just raise the count.
                if (n++ == 0) column = static_cast<int32_t>(i);
            }
        return n;
    }
    // Undoes the numbering of FindFields: column 3 over a left side of width 2 is column 1 of the
    // right side.
    void GetFieldValue(int32_t column, TQVXVariant& value) override {
        if (left_) {
            const auto lw = static_cast<int32_t>(left_->Width());
            return column < lw ? left_->GetFieldValue(column, value)
                               : right_->GetFieldValue(column - lw, value);
        }
        // Cleared first, so an empty slot gives NULL and not the value left from an earlier read.
        value.Clear(0);
        if (row[static_cast<size_t>(column)]) value.SetAsInteger(*row[static_cast<size_t>(column)]);
    }
    uint8_t GetColumnDataType(int32_t) override { return 7; }
    int32_t GetColumnDataSize(int32_t) override { return 0; }
    int32_t GetColumnPrecision(int32_t) override { return 0; }
    // A join answers false even if a child has the field; left_ being set is what marks a join
    // throughout this class.
    bool TableHasField(std::string_view field) override {
        int32_t column;
        return !left_ && FindFields("", field, column) > 0;
    }
    TQVXJoinKind JoinKind() override { return join_; }
    IQVXAlgebraOperator* LeftChild() override { return left_; }
    IQVXAlgebraOperator* RightChild() override { return right_; }
    TQVXExpression* GetCondition() override { return condition.get(); }
    // Takes ownership and destroys the condition held before, so whoever adds to an existing one
    // must combine the two first.
    void SetCondition(std::unique_ptr<TQVXExpression> c) override { condition = std::move(c); }
    // With no cursor behind a leaf, its values can be had only through GetFieldValue.
    TQVXCursor* TableCursor() override { return nullptr; }

    size_t Width() const { return left_ ? left_->Width() + right_->Width() : columns_.size(); }

    std::unique_ptr<TQVXExpression> condition;

  private:
    std::string table_;
    std::vector<std::string> columns_;
    TQVXJoinKind join_ = TQVXJoinKind::NotAJoin;
    FakeOperator* left_ = nullptr;
    FakeOperator* right_ = nullptr;

  public:
    // Must stay declared after columns_: members are initialised in declaration order, and the
    // leaf constructor sizes this one from columns_.
    std::vector<std::optional<int32_t>> row;
};

// No cursor is set, so column names stay unresolved until the test binds the expression or hands
// it operators. Syntax errors are thrown from here.
std::unique_ptr<TQVXExpression> Condition(const std::string& text) {
    TQVXLexer lexer(text);
    lexer.GetNextCommand();
    auto e = std::make_unique<TQVXExpression>();
    e->ParseSearchCondition(lexer);
    return e;
}

// Table names are dropped: a.v > 1 gives "v". A null or empty expression gives "", and testing for
// that first keeps Root from being used when there is none.
std::string Names(TQVXExpression* e) {
    if (!e || e->IsEmpty()) return "";
    std::vector<std::string> names;
    e->Root->AddFieldNames(names);
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

TEST(ExprQueryTest, FieldReferencesBoundToAnOperatorReadItsCurrentRow) {
    FakeOperator a("a", {"id", "v"}), b("b", {"aid", "w"});
    FakeOperator join(TQVXJoinKind::Inner, &a, &b);
    // First row pair: 4 + 7 = 11 > 10 and aid 1 = id 1, so true. After aid becomes 2 the sum still
    // holds but the keys differ, so false, without binding again.
    std::unique_ptr<TQVXExpression> e = Condition("a.v + w > 10 AND b.aid = id");
    e->BindToAO(&join);
    a.row = {1, 4};
    b.row = {1, 7};
    EXPECT_TRUE(e->EvaluateAsBoolean());
    b.row = {2, 7};
    EXPECT_FALSE(e->EvaluateAsBoolean());
    try {
        // Parsing c.id succeeds; the unknown table comes out only when binding looks the name up.
        Condition("c.id = 1")->BindToAO(&join);
        ADD_FAILURE() << "bound an unknown column";
    } catch (const EQVXException& error) {
        EXPECT_EQ(error.Message(), "Field 'c.id' not found - Native error: 30197");
    }
}

TEST(ExprQueryTest, JoinKeysLeaveTheOtherConjuncts) {
    FakeOperator a("a", {"id", "v"}), b("b", {"aid", "w", "v"});
    // Two conjuncts equate a column of a with one of b and become key pairs; a.v > 1 names one
    // table only and stays. Each field lands on the side of its table, whichever side of the
    // equals sign it stood on, so b.aid = a.id puts a.id in the left list.
    std::unique_ptr<TQVXExpression> e = Condition("b.aid = a.id AND a.v > 1 AND w = a.v");
    TQVXFields left, right;
    EXPECT_EQ(e->ExtractJoinFields(&a, &b, left, right), 2);
    ASSERT_EQ(left.Count(), 2);
    EXPECT_EQ(left[0].TableName + "." + left[0].FieldName, "a.id");
    EXPECT_EQ(right[0].TableName + "." + right[0].FieldName, "b.aid");
    EXPECT_EQ(left[1].FieldName + right[1].FieldName, "vw");
    EXPECT_EQ(Names(e.get()), "v");
    try {
        // Both tables have a column v, so the unqualified name matches twice and must raise an
        // error instead of picking one.
        Condition("v = id")->ExtractJoinFields(&a, &b, left, right);
        ADD_FAILURE() << "an ambiguous name passed";
    } catch (const EQVXException& error) {
        EXPECT_EQ(error.Message(), "Ambiguous field reference to 'v' - Native error: 10404");
    }
}

TEST(ExprQueryTest, PushDownRespectsOuterJoinsAndJoinsWithExistingConditions) {
    FakeOperator a("a", {"id", "v"}), b("b", {"aid", "w"});
    FakeOperator join(TQVXJoinKind::Left, &a, &b);
    join.condition = Condition("b.aid = a.id");
    // The conjunct on a moves down to the left leaf. The one on b stops at the join and is added
    // after the condition already there, hence "aid id w". Both have left the WHERE, which ends up
    // empty.
    std::unique_ptr<TQVXExpression> where = Condition("a.v > 1 AND b.w = 2");
    where->PushDownConditions(&join, false);
    EXPECT_TRUE(where->IsEmpty());
    EXPECT_EQ(Names(a.condition.get()), "v");
    EXPECT_EQ(b.condition, nullptr);  // no push into the right side of a LEFT join
    EXPECT_EQ(Names(join.condition.get()), "aid id w");
}

TEST(ExprQueryTest, TableConditionsTakeTheConjunctsOfOneTable) {
    FakeOperator a("a", {"id", "v"});
    std::unique_ptr<TQVXExpression> e = Condition("a.v > 1 AND a.id = 3");
    e->BindToAO(&a);
    // Ownership of the extracted part passes to the caller. Both conjuncts concern a, so nothing
    // remains in the source expression.
    std::unique_ptr<TQVXExpression> own = e->ExtractTableCondition(&a);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(Names(own.get()), "v id");
    EXPECT_TRUE(e->IsEmpty());
}

// ---- Sub-queries and LASTAUTOINC ----

struct FakeQuery : IQVXSubQuery {
    explicit FakeQuery(std::vector<std::optional<int32_t>> rows) : rows(std::move(rows)) {}
    // Counts through a pointer because the expression owns the query, while the test reads the
    // total from the services. The pointer must be set before the first Open.
    void Open() override { ++*opens; }
    void Close() override {}
    bool HasRows() override { return !rows.empty(); }
    bool HasMoreThanOneRow() override { return rows.size() > 1; }
    // Reads rows[0] unchecked, so a caller must have asked HasRows first.
    void GetFirstFieldValue(TQVXVariant& value) override {
        value.Clear(0);
        if (rows[0]) value.SetAsInteger(*rows[0]);
    }
    // A NULL value finds a NULL row, which makes NULL IN (...) true for the rows 1, NULL, 3.
    bool LocateFirstField(const TQVXVariant& value) override {
        for (const auto& r : rows)
            if (value.IsNull() ? !r : (r && *r == value.GetAsInteger())) return true;
        return false;
    }
    std::vector<std::optional<int32_t>> rows;
    int* opens = nullptr;
};

struct FakeTable : IQVXAutoIncTable {
    // F is the only field; type 0 for other names stands for a missing field and leads to the
    // error on G.
    uint8_t FieldType(std::string_view name) override { return name == "F" ? 16 : 0; }
    int64_t GetLastAutoInc(std::string_view) override { return 41; }
};

struct FakeServices : IQVXExpressionQueryServices {
    std::unique_ptr<IQVXSubQuery> PrepareSubQuery(const std::string& sql, const std::string&,
                                                  const std::string&, bool,
                                                  const TQVXSQLParams*) override {
        statements.push_back(sql);
        // A statement with no entry in the map gets an empty result, not a failure, so a
        // difference of one space in the rebuilt text shows up as a query without rows.
        auto q = std::make_unique<FakeQuery>(rows[sql]);
        q->opens = &opens;
        return q;
    }
    std::unique_ptr<IQVXAutoIncTable> OpenAutoIncTable(const std::string&, const std::string&,
                                                       const std::string& table,
                                                       bool inMemory) override {
        // The suffix records the flag, so one string comparison checks both table name and memory
        // option.
        tables.push_back(table + (inMemory ? " in memory" : ""));
        return std::make_unique<FakeTable>();
    }
    std::map<std::string, std::vector<std::optional<int32_t>>> rows;
    std::vector<std::string> statements, tables;
    int opens = 0;
};

class ExprSubQueryTest : public ::testing::Test {
  protected:
    void SetUp() override { SetExpressionQueryServices(&services); }
    // The registration is global and points at a member of this fixture, so it must be withdrawn
    // before the fixture is destroyed.
    void TearDown() override { SetExpressionQueryServices(nullptr); }
    bool Eval(const std::string& text) {
        std::unique_ptr<TQVXExpression> e = Condition(text);
        return e->EvaluateAsBoolean();
    }
    FakeServices services;
};

TEST_F(ExprSubQueryTest, StatementsAreRebuiltFromTheirTokensAndRunOnce) {
    // The key is the statement as rebuilt: tokens joined by single spaces, with t.a kept whole and
    // the quotes and brackets put back.
    services.rows["SELECT MAX ( x ) FROM t WHERE t.a = 'q' AND [b c] = :p"] = {5};
    // A leading parenthesis opens a condition, never a sub-query.
    try {
        Condition("(SELECT MAX(x) FROM t) = 5");
        ADD_FAILURE() << "a condition began with a sub-query";
    } catch (const EQVXException& error) {
        EXPECT_EQ(error.NativeError, 30066);
    }
    ASSERT_EQ(services.statements.size(), 0u);
    std::unique_ptr<TQVXExpression> e = Condition("5 = (SELECT MAX(x) FROM t WHERE t.a = 'q' AND [b c] = :p)");
    // The statement is prepared while parsing, before the first evaluation.
    ASSERT_EQ(services.statements.size(), 1u);
    EXPECT_TRUE(e->EvaluateAsBoolean());
    EXPECT_TRUE(e->EvaluateAsBoolean());
    // Two evaluations but one Open: the result of the first is used again.
    EXPECT_EQ(services.opens, 1);
}

TEST_F(ExprSubQueryTest, ScalarInAndExistsFormsGiveTheirResultsAndErrors) {
    services.rows["SELECT y FROM t"] = {1, std::nullopt, 3};
    services.rows["SELECT y FROM none"] = {};
    services.rows["SELECT y FROM one"] = {7};
    EXPECT_TRUE(Eval("3 IN (SELECT y FROM t)"));
    EXPECT_FALSE(Eval("2 IN (SELECT y FROM t)"));
    EXPECT_TRUE(Eval("NULL IN (SELECT y FROM t)"));
    EXPECT_TRUE(Eval("2 NOT IN (SELECT y FROM t)"));
    EXPECT_TRUE(Eval("EXISTS (SELECT y FROM t)"));
    EXPECT_TRUE(Eval("NOT EXISTS (SELECT y FROM none)"));
    EXPECT_TRUE(Eval("7 = (SELECT y FROM one)"));
    // A scalar sub-query must give exactly one row: none raises 10848, and the three rows of t
    // raise 10849.
    for (const auto& [text, code] : {std::pair{"1 = (SELECT y FROM none)", 10848},
                                     std::pair{"1 = (SELECT y FROM t)", 10849}}) {
        try {
            Eval(text);
            ADD_FAILURE() << text;
        } catch (const EQVXException& error) {
            EXPECT_EQ(error.NativeError, code) << text;
        }
    }
}

TEST_F(ExprSubQueryTest, LastAutoIncReadsTheNamedTableFromParseTimeOn) {
    TQVXLexer lexer("LASTAUTOINC(MEMORY t, F) + 1");
    lexer.GetNextCommand();
    TQVXExpression e;
    e.ParseValueExpression(lexer);
    // The table was opened during the parse, as nothing has been evaluated yet.
    ASSERT_EQ(services.tables.size(), 1u);
    EXPECT_EQ(services.tables[0], "t in memory");
    // The fake's last value is 41, so adding 1 gives 42; the sum also shows that the function can
    // be an operand in arithmetic.
    EXPECT_EQ(e.Evaluate(true)->GetAsLargeInt(), 42);
    TQVXLexer misspelt("LASTAUTOINC(t, G)");
    misspelt.GetNextCommand();
    try {
        // The missing field is caught while parsing, so no evaluation is needed to see the error.
        e.ParseValueExpression(misspelt);
        ADD_FAILURE() << "a missing field passed";
    } catch (const EQVXException& error) {
        EXPECT_EQ(error.Message(), "Field 'G' not found - Native error: 30337");
    }
}

}  // namespace
}  // namespace qvx
