// Evaluation: the null rules of conditions, case-insensitive and partial
// comparison, the functions with their results, types and sizes, and the
// errors evaluation raises.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/expr_logic.h"
#include "engine/access/tests/expr_test_support.h"
#include "platform/os/little_endian.h"

namespace qvx::testing {
namespace {

// Supplies the type and size a parsed text reports, and two helpers that turn a result into the
// same text form, either value and type or an error code. Because the forms match, a test can
// compare an evaluated expression with operands combined by hand using plain string equality.
class ExprEvaluationTest : public ExprTableTest {
  protected:
    uint8_t TypeOf(const std::string& text) { return ParseValue(text)->GetDataType(); }
    int32_t SizeOf(const std::string& text) { return ParseValue(text)->GetDataSize(); }

    // What one evaluation of `left <op> right` gives, computed on the two values
    // directly (the operand converted where they meet), as a rendered value or
    // the error's code.
    static std::string CombinedDirectly(uint8_t kind, const TQVXVariant& left,
                                        const TQVXVariant& right) {
        try {
            TQVXVariant result;
            // The operators change the variant they are called on, so the left operand is first
            // put into a local one.
            result.Assign(left, true);
            if (kind == ekAdd)
                result.Add(right);
            else if (kind == ekMultiply)
                result.Multiply(right);
            else
                result.Divide(right);
            // The type number is part of the text, so two results that print alike but differ in
            // type do not compare equal.
            return Render(&result) + " " + std::to_string(result.BaseType);
        } catch (const EQVXException& error) {
            return "error " + std::to_string(error.NativeError);
        } catch (const std::exception& error) {
            return std::string("error ") + error.what();
        }
    }

    static std::string EvaluatedOrError(TQVXExpression& e) {
        try {
            const TQVXVariant* v = e.Evaluate(true);
            // Evaluate can return a null pointer, as it does for an empty expression, so the type
            // then reads as 0.
            return Render(v) + " " + std::to_string(v ? v->BaseType : 0);
        } catch (const EQVXException& error) {
            return "error " + std::to_string(error.NativeError);
        } catch (const std::exception& error) {
            return std::string("error ") + error.what();
        }
    }
};

struct Case {
    const char* text;
    const char* result;
};

TEST_F(ExprEvaluationTest, NullsFollowStrictComparisonAndThreeValuedLogic) {
    // W is 2 and the other fields apart from the first are null, so the table can set a null
    // operand against a known one.
    Fill({1, std::nullopt, std::nullopt, nullptr, std::nullopt, std::nullopt, 2});
    // A comparison with a null operand gives a plain true or false, and true just for <>. IN,
    // BETWEEN and LIKE give null instead, which AND, OR and NOT then combine: null AND FALSE is
    // false, null OR TRUE is true. A null inside an IN list is passed over when the left side is
    // known, so W IN (1, NULL) is false rather than null. IN and BETWEEN ignore case, while = does
    // not.
    const Case nullRow[] = {
        {"I = 1", "false"},           {"I <> 1", "true"},          {"I < 1", "false"},
        {"I >= 1", "false"},          {"NOT (I = 1)", "true"},     {"NOT (I <> 1)", "false"},
        {"I = I", "false"},           {"I IN (1, NULL)", "null"},  {"I NOT IN (1, NULL)", "null"},
        {"I BETWEEN 1 AND 2", "null"}, {"S LIKE 'a%'", "null"},    {"I IS NULL", "true"},
        {"I IS NOT NULL", "false"},   {"I IN (1) AND FALSE", "false"},
        {"I IN (1) AND TRUE", "null"}, {"I IN (1) OR TRUE", "true"}, {"I IN (1) OR FALSE", "null"},
        {"NOT I IN (1)", "null"},     {"I IN (1) IS UNKNOWN", "true"},
        {"W IN (1, NULL)", "false"},  {"W NOT IN (1, NULL)", "true"}, {"W IN (NULL, 2)", "true"},
        {"W BETWEEN NULL AND 5", "null"}, {"S LIKE NULL", "null"}, {"5 LIKE '5%'", "true"},
        {"'abc' BETWEEN 'ABC' AND 'ABD'", "true"}, {"'a' IN ('A')", "true"},
        {"'a' = 'A'", "false"},       {"TRUE = L", "false"},       {"L <> TRUE", "true"},
    };
    for (const Case& c : nullRow) EXPECT_EQ(Condition(c.text), c.result) << c.text;
    // Without KeepNull a null result reads as the logical false, whatever its type.
    EXPECT_EQ(Render(ParseValue("I")->Evaluate(false)), "false");
    EXPECT_EQ(Render(ParseValue("I")->Evaluate(true)), "null");
}

// The second argument of Condition turns off case sensitivity and the third turns on comparison by
// prefix; both are off when left out.
TEST_F(ExprEvaluationTest, FiltersMayCompareWithoutCaseAndByPrefix) {
    Fill({1, 1, 1.0, "Smith"});
    EXPECT_EQ(Condition("S = 'SMITH'"), "false");
    EXPECT_EQ(Condition("S = 'SMITH'", true), "true");
    EXPECT_EQ(Condition("S LIKE 'sm%'"), "false");
    EXPECT_EQ(Condition("S LIKE 'sm%'", true), "true");
    // With prefix comparison on, the closing * stands for any ending. With it off, the * is an
    // ordinary character, which the last check shows by storing "Smi*" itself.
    EXPECT_EQ(Condition("S = 'Smi*'", false, true), "true");
    EXPECT_EQ(Condition("S = 'Smi*'"), "false");
    EXPECT_EQ(Condition("S = 'smi*'", true, true), "true");
    Fill({1, 1, 1.0, "Smi*"});
    EXPECT_EQ(Condition("S = 'Smi*'"), "true");
}

TEST_F(ExprEvaluationTest, FunctionsGiveTheirResults) {
    // 2026-12-13 is a Sunday: day 739598 of the stored calendar.
    Fill({1, std::nullopt, 2.5, nullptr, DayNumberOf(2026, 9, 30), true, 255});
    // Null text counts as empty in LENGTH, POS and ||, but SUBSTRING of it stays null. A start of
    // 0 works like 1, and a negative length gives null. Integer division drops the fraction (7 / 2
    // is 3), and MOD keeps the sign of the dividend (-7 gives -1). HEX writes two digits per byte
    // of the operand's type, so the literal 255 takes 16 digits and the field W takes 4. For the
    // same Sunday WEEKDAY counts 1 and DAYOFWEEK counts 7.
    const Case cases[] = {
        {"LENGTH(S)", "0"},
        {"LENGTH('abc')", "3"},
        {"POS('a', S)", "0"},
        {"POS('c', 'abcabc')", "3"},
        {"POSITION('x' IN 'abc')", "0"},
        {"SUBSTRING('abcdef', 2)", "bcdef"},
        {"SUBSTRING('abc', 0, 2)", "ab"},
        {"SUBSTRING('abc' FROM 2 FOR 5)", "bc"},
        {"SUBSTRING('abc', 2, -1)", "null"},
        {"SUBSTRING(S, 1, 2)", "null"},
        {"UPPER(5)", "5"},
        {"UPPER('aBc')", "ABC"},
        {"LOWER('aBc')", "abc"},
        {"TRIM('  a b  ')", "a b"},
        {"LTRIM('  a ')", "a "},
        {"RTRIM('  a ')", "  a"},
        {"'a' || 5 || 'b'", "a5b"},
        {"I || 'x'", "x"},
        {"7 / 2", "3"},
        {"7 MOD 3", "1"},
        {"7 % 3", "1"},
        {"MOD(-7, 3)", "-1"},
        {"POWER(2, 10)", "1024"},
        {"ABS(-3)", "3"},
        {"SIGN(-5)", "-1"},
        {"1 << 4", "16"},
        {"256 >> 4", "16"},
        {"6 & 3", "2"},
        {"6 | 3", "7"},
        {"6 ^ 3", "5"},
        {"6 XOR 3", "5"},
        {"-W", "-255"},
        {"HEX(255)", "00000000000000FF"},
        {"HEX(255, 2)", "0x00000000000000ff"},
        {"HEX(255, 1)", "$00000000000000FF"},
        {"HEX(W)", "00FF"},
        {"CAST(NULL AS INTEGER)", "null"},
        {"CAST('12' AS INTEGER) + 1", "13"},
        {"ISNULL(I, 7)", "7"},
        {"ISNULL(F, 7)", "2.5"},
        {"YEAR(D)", "2026"},
        {"QUARTER(D)", "3"},
        {"MONTH(D)", "9"},
        {"DAY(D)", "30"},
        {"EXTRACT(DAY FROM D)", "30"},
        {"MONTHNAME(D)", "September"},
        {"WEEKDAY(TODATE('2026-12-13', 'YYYY-MM-DD'))", "1"},
        {"DAYOFWEEK(TODATE('2026-12-13', 'YYYY-MM-DD'))", "7"},
        {"DAYNAME(TODATE('2026-12-13', 'YYYY-MM-DD'))", "Sunday"},
        {"HOUR(TODATE('12:30', 'HH24:NN'))", "12"},
        {"MINUTE(TODATE('12:30', 'HH24:NN'))", "30"},
        {"TOSTRING(D, 'YYYY/MM/DD')", "2026/09/30"},
        {"TOSTRING(NULL, 'YYYY')", "null"},
    };
    for (const Case& c : cases) {
        try {
            // An exception is caught per case and reported with its text, so one failing function
            // does not hide the results of those after it.
            EXPECT_EQ(Value(c.text), c.result) << c.text;
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.text << " raised " << error.what();
        }
    }
    // Both texts must give the same three bytes, one written as hex digits and the other in the
    // encoding used when none is named.
    EXPECT_EQ(Value("TOBLOB('414243', HEX)"), "ABC");
    EXPECT_EQ(Value("TOBLOB('QUJD')"), "ABC");
}

TEST_F(ExprEvaluationTest, WideTextMeetsOneByteTextInItsOwnWidth) {
    ExprRow row(1, 1, 1.0, "Smith");
    row.U = u"ab\u00e9c";
    Fill(row);
    // The literals are split after \xe9 and \xc9 because a hex escape takes in all hex digits that
    // follow, and the c or C would become part of it. U > S is false although 'a' has a higher
    // character code than 'S', so the order is not that of the raw codes.
    const Case conditions[] = {
        {"U = 'ab\xe9" "c'", "true"},   {"U LIKE 'ab%'", "true"},   {"U LIKE 'AB%'", "false"},
        {"U > S", "false"},           {"LENGTH(U) = 4", "true"},  {"POS('\xe9', U) = 3", "true"},
        {"U IN ('AB\xc9" "C')", "true"}, {"UPPER(U) = 'AB\xc9" "C'", "true"},
    };
    for (const Case& c : conditions) EXPECT_EQ(Condition(c.text), c.result) << c.text;
    EXPECT_EQ(Condition("U LIKE 'AB%'", true), "true");
    EXPECT_EQ(Value("S || U"), "Smithab\xe9" "c");
    // S accounts for 20 of the 30, which leaves 10 for U.
    EXPECT_EQ(ParseValue("S || U")->GetDataSize(), 30);

    // A wide parameter compared with a one-byte text field is narrowed once.
    TQVXSQLParams params;
    TQVXSQLParam& p = params.AddParam();
    p.SetName("w");
    p.SetAsWideString(u"Smith");
    TQVXLexer lexer("S = :w", &params);
    ASSERT_TRUE(lexer.GetNextCommand());
    TQVXExpression e;
    e.Cursor = cursor_.get();
    e.ParseSearchCondition(lexer);
    // Nothing has been prepared or evaluated yet, so the parse itself must have narrowed the
    // constant.
    EXPECT_EQ(e.Root->Child(1)->Result.BaseType, bftString);
    EXPECT_TRUE(e.EvaluateAsBoolean());
}

TEST_F(ExprEvaluationTest, NodesReportTypesAndSizesForResultColumns) {
    const struct {
        const char* text;
        uint8_t type;
        int32_t size;
    } cases[] = {
        {"'abc'", 2, 3},          {"12", 8, 0},           {"1.5", 21, 0},
        {"TRUE", 23, 0},          {"I", 7, 0},            {"S", 2, 20},
        {"S || 'xy'", 2, 22},     {"UPPER(S)", 2, 20},    {"UPPER(5)", 8, 0},
        {"LENGTH(S)", 7, 0},      {"POS('a', S)", 7, 0},  {"I + F", 21, 0},
        {"I + 1", 8, 0},          {"S + 'x'", 2, 21},     {"I MOD 2", 8, 0},
        {"CEIL(F)", 7, 0},        {"ROUND(F)", 8, 0},     {"ROUND(F, 2)", 22, 0},
        {"POWER(I, 2)", 8, 0},    {"POWER(F, 2)", 22, 0}, {"RAND", 22, 0},
        {"RAND(10)", 7, 0},       {"HEX(W)", 1, 5},       {"HEX(I, 2)", 1, 11},
        {"HEX(S)", 1, 42},        {"CAST(I AS VARCHAR)", 2, 1024},
        {"CAST(S AS CHAR)", 1, 20}, {"YEAR(D)", 10, 0},   {"DAYNAME(D)", 2, 9},
        {"TOSTRING(D, 'YYYY-MM-DD')", 2, 10},              {"SYSDATE", 27, 0},
        {"ISNULL(I, 7)", 8, 0},   {"ISNULL(S, 'abc')", 2, 20},
        {"SUM(I)", 8, 0},         {"SUM(F)", 21, 0},      {"AVG(I)", 21, 0},
        {"MIN(S)", 2, 1024},      {"COUNT(*)", 7, 0},     {"COUNT(S)", 7, 0},
        {"TOBLOB('QUJD')", 31, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TypeOf(c.text), c.type) << c.text;
        EXPECT_EQ(SizeOf(c.text), c.size) << c.text;
    }
}

TEST_F(ExprEvaluationTest, EvaluationErrorsCarryTheirCodes) {
    Fill({1, std::nullopt, 2.5, "abc"});
    const struct {
        const char* text;
        int32_t code;
        const char* message;
    } cases[] = {
        {"S LIKE 5", 0, ""},
        {"5 LIKE 5", 30120, "Not string argument in function 'LIKE'"},
        {"ISNULL(I, TOBLOB('QUJD'))", 11600, "Types mismatches in SQL function ISNULL: 7, 31"},
        {"SUM(S)", 30132, "Not numeric argument in numeric operator 'SUM'"},
    };
    for (const auto& c : cases) {
        std::string message;
        int32_t code = 0;
        try {
            // Parsing and preparing happen inside the try as well, so the code is caught at
            // whichever step raises it.
            TQVXExpression e;
            e.Cursor = cursor_.get();
            TQVXLexer lexer(c.text);
            lexer.GetNextCommand();
            // LIKE is a condition and goes through the condition parser; the other cases are
            // values.
            if (std::string(c.text).find("LIKE") != std::string::npos)
                e.ParseSearchCondition(lexer);
            else
                e.ParseValueExpression(lexer);
            e.Prepare();
            // An aggregate must be reset and fed a row before it is read, so SUM(S) gets to see
            // its text argument.
            if (e.HasAggregates()) {
                e.ResetAggregates();
                e.AccumulateAggregates(1);
            }
            e.Evaluate(true);
        } catch (const EQVXException& error) {
            code = error.NativeError;
            message = error.Message();
        }
        EXPECT_EQ(code, c.code) << c.text;
        // The message carries the code as a suffix, which is added to the expected text here. For
        // code 0 there is no message to compare.
        if (c.code) {
            EXPECT_EQ(message, std::string(c.message) + " - Native error: " + std::to_string(c.code));
        }
    }
    // An expression that was never parsed has no value: asking for a truth value raises 30110,
    // while Evaluate returns a null pointer.
    TQVXExpression empty;
    try {
        empty.EvaluateAsBoolean();
        ADD_FAILURE() << "an empty expression evaluated";
    } catch (const EQVXException& error) {
        EXPECT_EQ(error.NativeError, 30110);
    }
    EXPECT_EQ(empty.Evaluate(true), nullptr);
}

TEST_F(ExprEvaluationTest, AConstantOperandGivesWhatItsOwnConversionGivesRowAfterRow) {
    // One parsed expression evaluated over changing rows, against the two
    // operands combined afresh: a constant converted once must give every
    // row's value, type and error.
    const char* texts[] = {"F + 1",   "F * 3",        "F / 4",     "W + 1",
                           "W * 2.5", "I / 0.5",      "I + 70000", "I * 4000000000",
                           "F / 0",   "I + 1 + 0.25", "W + 'a'",   "I + 1.5e308 * 10"};
    // The rows sit at the edges of the types: 65535 + 1 no longer fits 16 bits, and both ends of
    // the 32-bit range appear. The smallest integer is written as a subtraction because 2147483648
    // does not fit an int. Nulls stand between known values, so a null result that lingered into
    // the next row would show.
    const ExprRow rows[] = {
        {1, 7, 1.5, "x", std::nullopt, std::nullopt, 65535},
        {2, -2147483647 - 1, -3.25, "y", std::nullopt, std::nullopt, 0},
        {3, std::nullopt, 1e300, nullptr, std::nullopt, std::nullopt, std::nullopt},
        {4, 2147483647, std::nullopt, "z", std::nullopt, std::nullopt, 1},
        {5, 0, 0.0, "", std::nullopt, std::nullopt, 300},
    };
    for (const char* text : texts) {
        std::unique_ptr<TQVXExpression> e = ParseValue(text);
        ASSERT_FALSE(e->IsEmpty()) << text;
        // The second pass evaluates the first row again after the last one, when the converted
        // constant has already served all the rows.
        for (int pass = 0; pass < 2; ++pass) {
            for (const ExprRow& row : rows) {
                Fill(row);
                const std::string got = EvaluatedOrError(*e);
                // The same text parsed for this row alone.
                std::unique_ptr<TQVXExpression> fresh = ParseValue(text);
                EXPECT_EQ(got, EvaluatedOrError(*fresh)) << text << " row " << row.ID;
                // Two operands: the root's children combined directly.
                TQVXExprNode* root = e->Root.get();
                // Only a root with two operands and a plain constant on the right can be redone by
                // one operator call. Other shapes rely on the fresh parse above.
                const bool arithmetic =
                    root->Kind == ekAdd || root->Kind == ekMultiply || root->Kind == ekDivide;
                if (arithmetic && root->ChildCount() == 2 && root->Child(1)->Kind == ekValue) {
                    // CombinedDirectly turns its own errors into text, so an operator that raises
                    // is still compared. The catch is for an operand that raises while being
                    // evaluated.
                    try {
                        TQVXVariant left;
                        left.Assign(root->Child(0)->Evaluate(), true);
                        EXPECT_EQ(got,
                                  CombinedDirectly(root->Kind, left, root->Child(1)->Evaluate()))
                            << text << " row " << row.ID;
                    } catch (const EQVXException&) {
                        // The left operand itself failed: the fresh parse covered it.
                    }
                }
            }
        }
    }
}

TEST_F(ExprEvaluationTest, AParameterGivenANewValueIsConvertedAgain) {
    // A value over the current record with the parameter p, first 1.
    auto parseWithP = [this](const char* text) {
        // The parameter list and the lexer end with this call, so the returned expression must
        // hold the value of p in its own node.
        TQVXSQLParams given;
        TQVXSQLParam& p = given.AddParam();
        p.SetName("p");
        p.SetAsInteger(1);
        TQVXLexer lexer(text, &given);
        lexer.GetNextCommand();
        auto e = std::make_unique<TQVXExpression>();
        e->Cursor = cursor_.get();
        e->ParseValueExpression(lexer);
        e->Prepare();
        return e;
    };
    std::unique_ptr<TQVXExpression> e = parseWithP("F + :p");
    // These pointers lead into the expression's own tree and are valid only as long as it lives.
    std::vector<TQVXExprNodeConst*> params;
    e->GetParamNodes(params);
    ASSERT_EQ(params.size(), 1u);
    Fill({1, 1, 2.5});
    // F is 2.5 throughout. The value 1 comes twice to cover an unchanged constant, then the value
    // and its integer type change: 2.5 + 10 = 12.5 and 2.5 - 4 = -1.5. The null comes before 7 to
    // show that the expression recovers from it and gives 9.5.
    const struct {
        std::function<void(TQVXVariant&)> set;
        const char* result;
    } runs[] = {
        {[](TQVXVariant& v) { v.SetAsInteger(1); }, "3.5"},
        {[](TQVXVariant& v) { v.SetAsInteger(1); }, "3.5"},
        {[](TQVXVariant& v) { v.SetAsInteger(2); }, "4.5"},
        {[](TQVXVariant& v) { v.SetAsLargeInt(10); }, "12.5"},
        {[](TQVXVariant& v) { v.SetAsSmallInt(-4); }, "-1.5"},
        {[](TQVXVariant& v) { v.SetAsInteger(2); }, "4.5"},
        {[](TQVXVariant& v) { v.Clear(bftInt32); }, "null"},
        {[](TQVXVariant& v) { v.SetAsInteger(7); }, "9.5"},
    };
    for (const auto& run : runs) {
        TQVXVariant value;
        run.set(value);
        // There is no new Prepare between runs, so setting the value must be enough to drop the
        // earlier conversion.
        params[0]->SetValue(value);
        EXPECT_EQ(Render(e->Evaluate(true)), run.result);
    }
    // Another type for the same parameter.
    std::unique_ptr<TQVXExpression> w = parseWithP("W * :p");
    // The vector still holds the node of the first expression and is emptied so that params[0] is
    // the node of this one.
    params.clear();
    w->GetParamNodes(params);
    TQVXVariant two;
    two.SetAsInteger(2);
    params[0]->SetValue(two);
    // 40000 * 2 = 80000 goes beyond 16 bits, so the product needs a wider type than the field. The
    // same node then gets a double, and 40000 * 0.5 = 20000.
    Fill({1, 1, 2.5, nullptr, std::nullopt, std::nullopt, 40000});
    EXPECT_EQ(Render(w->Evaluate(true)), "80000");
    TQVXVariant half;
    half.SetAsDouble(0.5);
    params[0]->SetValue(half);
    EXPECT_EQ(Render(w->Evaluate(true)), "20000");
}

// A field compared with a constant gives what the rules give for every pair
// of numbers: their exact order with NaN first; without StrictNulls null
// equals null and sorts below every value, with it a null operand makes every
// comparison but <> false. Integer and Double fields, on either side, against
// constants of their own type, of the other type and null, the constant
// changed between rows as a parameter's is. The answer for the field's bytes
// alone (what a search tests before reading a record) is the same wherever
// the bytes can decide it: a constant of the field's own type.
TEST_F(ExprEvaluationTest, AFieldAgainstAConstantComparesAsTheNumbersDo) {
    using Number = std::optional<long double>;
    // Numbers are kept as long double, which holds each double and each 32-bit integer exactly, so
    // the expected order involves no rounding.
    const long double nan = std::numeric_limits<double>::quiet_NaN();
    const long double inf = std::numeric_limits<double>::infinity();
    // The list includes both zeros, which must compare equal, and the infinities, which must still
    // sort above null and NaN.
    const std::vector<Number> doubles = {std::nullopt, nan, -inf, -2.5L, -0.0L, 0.0L, 1.0L, 2.5L, inf};
    const std::vector<Number> ints = {std::nullopt, -2147483648.0L, -1.0L, 0.0L, 1.0L, 7.0L, 2147483647.0L};
    // Works out the expected answer independently of the engine. It ranks the operands as -1, 0 or
    // 1, with null below NaN and NaN below the numbers, and then reads the operator off that rank.
    const auto holds = [](uint8_t kind, bool strict, Number a, Number b) {
        int order = 0;
        if (!a || !b) {
            // This comes before the check for two nulls, so under strict rules even null <> null
            // is true and null = null is false.
            if (strict) return kind == ekNotEqual;
            order = !a && !b ? 0 : (!a ? -1 : 1);
        } else if (std::isnan(*a) || std::isnan(*b)) {
            // NaN needs its own branch: < and > are both false for it, so the plain comparison
            // below would rank it equal to any number.
            order = std::isnan(*a) && std::isnan(*b) ? 0 : (std::isnan(*a) ? -1 : 1);
        } else {
            order = *a < *b ? -1 : (*a > *b ? 1 : 0);
        }
        switch (kind) {
            case ekEqual: return order == 0;
            case ekNotEqual: return order != 0;
            case ekLess: return order < 0;
            case ekGreater: return order > 0;
            case ekLessOrEqual: return order <= 0;
            // The loops pass six kinds, and the one not named above is ekGreaterOrEqual.
            default: return order >= 0;
        }
    };
    const auto set = [](TQVXVariant& v, Number n, bool isDouble) {
        // The null is given a type as well, so nulls of the field's type and of the other type are
        // both tried.
        if (!n)
            v.Clear(isDouble ? bftDouble : bftInt32);
        else if (isDouble)
            v.SetAsDouble(static_cast<double>(*n));
        else
            v.SetAsInteger(static_cast<int32_t>(*n));
    };
    // The loops cover 6 operators, 2 null rules, 2 sides and 16 constants against 7 integer or 9
    // double rows, which makes 24 * 16 * 16 = 6144 comparisons.
    for (const bool fieldIsDouble : {false, true}) {
        const std::vector<Number>& rows = fieldIsDouble ? doubles : ints;
        for (const uint8_t kind : {ekEqual, ekNotEqual, ekLess, ekGreater, ekLessOrEqual,
                                   ekGreaterOrEqual})
            for (const bool strict : {false, true})
                for (const bool fieldLeft : {true, false}) {
                    TQVXExprNodePtr field = std::make_unique<TQVXExprNodeField>(
                        cursor_.get(), "", fieldIsDouble ? "F" : "I");
                    // The constant starts without a value, so preparing the node cannot settle on
                    // a type for it; the values arrive later through SetValue.
                    TQVXExprNodePtr constant = MakeConst(TQVXVariant());
                    // This pointer is taken before the move below. It stays valid because moving a
                    // unique_ptr hands over ownership and leaves the object where it is.
                    auto* given = static_cast<TQVXExprNodeConst*>(constant.get());
                    TQVXExprNodeComparison node(
                        kind, false, false, strict,
                        fieldLeft ? std::move(field) : std::move(constant),
                        fieldLeft ? std::move(constant) : std::move(field));
                    // One Prepare serves all the constants that follow, including the change from
                    // the field's type to the other one.
                    node.Prepare();
                    for (const bool constantIsDouble : {fieldIsDouble, !fieldIsDouble})
                        for (const Number c : constantIsDouble ? doubles : ints) {
                            TQVXVariant value;
                            set(value, c, constantIsDouble);
                            given->SetValue(value);
                            for (const Number row : rows) {
                                if (fieldIsDouble)
                                    Fill({1, std::nullopt,
                                          row ? std::optional<double>(static_cast<double>(*row))
                                              : std::nullopt});
                                else
                                    Fill({1, row ? std::optional<int32_t>(static_cast<int32_t>(*row))
                                                 : std::nullopt});
                                // The operands go back into written order. With the field on the
                                // right, a < test asks whether the constant is below the row's
                                // value.
                                const Number left = fieldLeft ? row : c;
                                const Number right = fieldLeft ? c : row;
                                const TQVXVariant& result = node.Evaluate();
                                // A comparison yields true or false even when an operand is null,
                                // unlike IN or LIKE.
                                ASSERT_FALSE(result.IsNull());
                                const bool expected = holds(kind, strict, left, right);
                                const std::string trace =
                                    "kind " + std::to_string(int{kind}) +
                                    (strict ? " strict" : "") +
                                    (fieldLeft ? " field left" : " field right") + " field " +
                                    (row ? std::to_string(static_cast<double>(*row)) : "null") +
                                    " constant " +
                                    (c ? std::to_string(static_cast<double>(*c)) : "null") +
                                    (constantIsDouble ? " double" : " integer");
                                EXPECT_EQ(result.GetAsBoolean(), expected) << trace;
                                // Holds the field as a record would: 8 little-endian bytes for a
                                // double, 4 for an integer. For a null row the bytes stay zero and
                                // the last argument of the call below reports the null.
                                alignas(8) uint8_t bytes[8] = {};
                                if (row && fieldIsDouble)
                                    le::PutF64(bytes, static_cast<double>(*row));
                                else if (row)
                                    le::PutI32(bytes, static_cast<int32_t>(*row));
                                const int32_t byBytes =
                                    node.HoldsForFieldBytes(bytes, fieldIsDouble ? 8 : 4, !row);
                                // The bytes decide the answer when the constant is not null and
                                // has the field's own type; otherwise -1 is due. An integer field
                                // of 1 equals the double 1.0 in Evaluate, yet here it must give
                                // -1.
                                const bool decides = c && constantIsDouble == fieldIsDouble;
                                EXPECT_EQ(byBytes, decides ? int32_t{expected} : -1) << trace;
                            }
                        }
                }
    }
}

TEST_F(ExprEvaluationTest, FieldReferencesFindTableAndProjectedNamesAndReadTheBufferGiven) {
    Fill({1, 5});
    TQVXExpression e;
    e.ParseFilter(cursor_.get(), "I = 5", false, false);
    EXPECT_TRUE(e.EvaluateAsBoolean());
    // Another record buffer: the expression reads the one it was given.
    uint8_t* other = cursor_->AllocRecordBuffer();
    std::memcpy(other, cursor_->CurrentRecordBuffer, static_cast<size_t>(cursor_->RecordBufferSize));
    // The copy keeps I = 5 while the cursor's own record changes to 6, so the two buffers give
    // different answers to the same filter.
    Fill({1, 6});
    EXPECT_FALSE(e.EvaluateAsBoolean());
    e.SetRecordBuffer(other);
    EXPECT_TRUE(e.EvaluateAsBoolean());
    // The expression still refers to this buffer, so it must not be evaluated after this line.
    cursor_->FreeRecordBuffer(other);

    // A projected field under a new name: the filter may use either name.
    cursor_->VisibleFieldDefs.GetFieldDef(1)->Name = "Amount";
    cursor_->VisibleFieldDefs.GetFieldDef(1)->TableFieldNo = 1;
    Fill({1, 5});
    EXPECT_EQ(Condition("Amount = 5"), "true");
    EXPECT_EQ(Condition("I = 5"), "true");
    std::string table, field;
    std::unique_ptr<TQVXExpression> ref = ParseValue("T.Amount");
    // The reference is split at the dot and gives the name as written, not the name of the table
    // field behind it.
    ref->GetFieldReference(table, field);
    EXPECT_EQ(table + "." + field, "T.Amount");
    EXPECT_TRUE(ref->IsFieldReference());
}

}  // namespace
}  // namespace qvx::testing
