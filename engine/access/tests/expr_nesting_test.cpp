// Deep nesting of filter text: a condition or value nested past the parsers'
// limit is refused with 30143 before the stack runs out, on the main thread's
// stack and on the smaller stacks of other threads; nesting within the limit
// parses and evaluates as usual, and the thread can parse again after a
// refusal. A text in many parentheses parses in time linear in its depth.
// A chain of ORs, like one of ANDs, is no nesting: any length answers.
#include <gmock/gmock.h>

#include <string>

#include "engine/access/tests/expr_test_support.h"
#include "engine/access/tests/nesting_test_support.h"

namespace qvx::testing {
namespace {

using ::testing::HasSubstr;

// Each shape nests n deep a condition that holds for the row I = 5,
// S = 'ABC'.
struct NestedShape {
    const char* Name;
    std::string (*Text)(int n);
};

const NestedShape kShapes[] = {
    {"a value in parentheses", [](int n) { return "I = " + Repeat("(", n) + "5" + Repeat(")", n); }},
    {"a condition in parentheses", [](int n) { return Repeat("(", n) + "I = 5" + Repeat(")", n); }},
    {"NOT of NOT in parentheses",
     [](int n) { return Repeat("NOT (", 2 * n) + "I = 5" + Repeat(")", 2 * n); }},
    {"a negated value", [](int n) { return "I = " + Repeat("-(", 2 * n) + "5" + Repeat(")", 2 * n); }},
    {"a function's argument", [](int n) { return "I = " + Repeat("ABS(", n) + "5" + Repeat(")", n); }},
    {"a string function's argument",
     [](int n) { return "S = " + Repeat("UPPER(", n) + "'abc'" + Repeat(")", n); }},
    // Read by the arithmetic production first, then by the string one: each
    // level once, not twice (which took time exponential in the depth).
    {"a text in parentheses", [](int n) { return "S = " + Repeat("(", n) + "'ABC'" + Repeat(")", n); }},
    // A chain of ORs takes no level for its length; parentheses around each
    // further OR still nest.
    {"ORs in parentheses", [](int n) { return Repeat("I = 2 OR (", n) + "I = 5" + Repeat(")", n); }},
    {"a chain of products", [](int n) { return "I = 5" + Repeat(" * 1", n); }},
};

class ExprNestingTest : public ExprTableTest {
  protected:
    void SetUp() override {
        ExprTableTest::SetUp();
        ExprRow row(1, 5);
        row.S = "ABC";
        Fill(row);
    }

    // On the current thread: every shape refused far past the limit, and
    // parsed again within it afterwards.
    void ExpectDeepShapesRefused() {
        for (const NestedShape& shape : kShapes) {
            SCOPED_TRACE(shape.Name);
            std::string message;
            EXPECT_EQ(FilterError(shape.Text(20000), &message), 30143);
            EXPECT_THAT(message, HasSubstr("nested too deeply"));
            EXPECT_EQ(Condition(shape.Text(100)), "true") << "the levels of the refused text were given back";
        }
    }
};

TEST_F(ExprNestingTest, NestingWithinTheLimitParsesAndEvaluates) {
    for (const NestedShape& shape : kShapes) {
        EXPECT_EQ(Condition(shape.Text(100)), "true") << shape.Name;
        EXPECT_EQ(Condition("NOT (" + shape.Text(100) + ")"), "false") << shape.Name;
    }
    // The term operators' chain takes one level a step: a few hundred.
    EXPECT_EQ(Condition("I = 5" + Repeat(" * 1", 400)), "true");
    EXPECT_EQ(Value(Repeat("(", 200) + "'x'" + Repeat(")", 200) + " || 'y'"), "xy");
}

// A chain of ORs is no nesting, as one of ANDs is not: a filter of 1,000 or
// 20,000 conditions joined by OR answers on the main thread's stack and on a
// thread's smaller one, three-valued as a pair of ORs answers, whichever of
// its conditions decides; NOT and parentheses around the whole chain keep
// their single level.
TEST_F(ExprNestingTest, AChainOfOrsOfAnyLengthAnswersOnAnyThread) {
    const auto answers = [this] {
        for (const int n : {1000, 20000}) {
            SCOPED_TRACE(n);
            const std::string undecided = Repeat("I = 2 OR ", n);
            EXPECT_EQ(Condition(undecided + "I = 5"), "true") << "the last decides";
            EXPECT_EQ(Condition("I = 5" + Repeat(" OR I = 2", n)), "true") << "the first decides";
            EXPECT_EQ(Condition(undecided + "I = 3"), "false");
            EXPECT_EQ(Condition(undecided + "NULL LIKE 'A'"), "null");
            EXPECT_EQ(Condition(undecided + "NULL LIKE 'A' OR I = 5"), "true");
            EXPECT_EQ(Condition("NOT (" + undecided + "I = 5)"), "false");
            EXPECT_EQ(Condition(Repeat("I = 2 AND ", n) + "I = 5 OR S = 'ABC'"), "true");
        }
    };
    answers();
    {
        SCOPED_TRACE("a thread with a 2 MB stack");
        RunOnThread(answers, 2u << 20);
    }
}

TEST_F(ExprNestingTest, NestingPastTheLimitIsRefusedOnTheMainThread) {
    ExpectDeepShapesRefused();
    // A value parsed for the SQL processor is held to the same limit.
    EXPECT_EQ(ValueError(Repeat("(", 20000) + "1" + Repeat(")", 20000)), 30143);
}

TEST_F(ExprNestingTest, NestingPastTheLimitIsRefusedOnAThreadsSmallerStack) {
    {
        SCOPED_TRACE("a thread with the default stack");
        RunOnThread([this] { ExpectDeepShapesRefused(); });
    }
    {
        // The smallest stack a thread gets by default (no stack limit set),
        // with the address checker's larger frames.
        SCOPED_TRACE("a thread with a 2 MB stack");
        RunOnThread([this] { ExpectDeepShapesRefused(); }, 2u << 20);
    }
}

}  // namespace
}  // namespace qvx::testing
