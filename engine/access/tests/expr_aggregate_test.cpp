// Aggregates as the grouping operator drives them: reset before each group,
// fed once per row, read at the end of the group.
#include <gtest/gtest.h>

#include "engine/access/tests/expr_test_support.h"

namespace qvx::testing {
namespace {

// Runs an aggregate over a list of rows the way one group is processed: parse, reset, then fill
// the record and accumulate for each row, and evaluate at the end.
class ExprAggregateTest : public ExprTableTest {
  protected:
    // The aggregate over the rows, each fed with a row count of 1.
    std::string Over(const std::string& text, const std::vector<ExprRow>& rows) {
        std::unique_ptr<TQVXExpression> e = ParseValue(text);
        // The reset also makes an empty list meaningful: a group that was started but never fed.
        e->ResetAggregates();
        for (const ExprRow& row : rows) {
            // The expression reads the current record, so the row must be filled before it is
            // accumulated.
            Fill(row);
            e->AccumulateAggregates(1);
        }
        return Render(e->Evaluate(true));
    }
};

ExprRow WithI(std::optional<int32_t> i) {
    ExprRow r;
    r.I = i;
    return r;
}
ExprRow WithS(std::optional<std::string> s) {
    ExprRow r;
    r.S = std::move(s);
    return r;
}

TEST_F(ExprAggregateTest, EachAggregateFollowsItsRuleForNullsAndEmptyGroups) {
    const std::vector<ExprRow> ints = {WithI(1), WithI(2), WithI(std::nullopt)};
    const std::vector<ExprRow> nulls = {WithI(std::nullopt), WithI(std::nullopt)};
    EXPECT_EQ(Over("SUM(I)", ints), "3");
    // A group holding nothing but nulls sums to 0, while a group without rows gives null; MAX
    // gives null for the former.
    EXPECT_EQ(Over("SUM(I)", nulls), "0");
    EXPECT_EQ(Over("SUM(I)", {}), "null");
    EXPECT_EQ(Over("AVG(I)", ints), "1");  // integer sums give the integer quotient
    EXPECT_EQ(Over("AVG(I)", {}), "null");
    EXPECT_EQ(Over("COUNT(I)", ints), "2");
    EXPECT_EQ(Over("COUNT(*)", ints), "3");
    EXPECT_EQ(Over("MIN(I)", ints), "1");
    EXPECT_EQ(Over("MAX(I)", ints), "2");
    EXPECT_EQ(Over("MAX(I)", nulls), "null");
    // The product is taken per row and the 1 is added once at the end: 10 + 20 + 1 = 31.
    EXPECT_EQ(Over("SUM(I * 10) + 1", ints), "31");

    const std::vector<ExprRow> texts = {WithS("b"), WithS("A"), WithS("c"), WithS("a"),
                                        WithS(std::nullopt)};
    // "A" and "a" tie here, and the one fed first stays.
    EXPECT_EQ(Over("MIN(S)", texts), "A");  // compared without regard to case
    EXPECT_EQ(Over("MAX(S)", texts), "c");
    // The five rows give b, A, c and a; the null is not counted.
    EXPECT_EQ(Over("COUNT(DISTINCT S)", texts), "4");  // 'a' and 'A' are two values
    EXPECT_EQ(Over("COUNT(DISTINCT S)", {WithS("a"), WithS("a"), WithS("A")}), "2");
    EXPECT_EQ(Over("SUM(DISTINCT I)", {WithI(2), WithI(2), WithI(3)}), "5");
}

TEST_F(ExprAggregateTest, ResettingStartsAFreshGroupAndRowCountsWeighRows) {
    std::unique_ptr<TQVXExpression> sum = ParseValue("SUM(I)");
    std::unique_ptr<TQVXExpression> count = ParseValue("COUNT(DISTINCT I)");
    std::unique_ptr<TQVXExpression> all = ParseValue("COUNT(*)");
    EXPECT_TRUE(sum->HasAggregates());
    EXPECT_FALSE(sum->HasCountAll());
    EXPECT_TRUE(all->IsCountAll());
    for (int group = 0; group < 2; ++group) {
        sum->ResetAggregates();
        count->ResetAggregates();
        all->ResetAggregates();
        for (int32_t v : {4, 4, 5}) {
            // Group 0 sums 4 + 4 + 5 = 13 and group 1 sums 5 + 5 + 6 = 16. Without the reset the
            // second sum would be 29.
            Fill(WithI(v + group));
            sum->AccumulateAggregates(1);
            count->AccumulateAggregates(1);
            // Three rows, each standing for 3, count as 9.
            all->AccumulateAggregates(3);
        }
        EXPECT_EQ(Render(sum->Evaluate(true)), std::to_string(13 + 3 * group));
        EXPECT_EQ(Render(count->Evaluate(true)), "2");
        EXPECT_EQ(Render(all->Evaluate(true)), "9");
    }
}

}  // namespace
}  // namespace qvx::testing
