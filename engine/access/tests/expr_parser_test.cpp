// The grammar: the trees conditions and values parse into, the precedence
// and layering callers see, and the parse errors with token, line and column.
#include <gtest/gtest.h>

#include "engine/access/tests/expr_test_support.h"

namespace qvx::testing {
namespace {

// Parses filter and value texts against the fixture's cursor and compares the resulting trees,
// printed as text, with expected strings. The dump recurses from the root: a field prints its
// name, a constant its value, and another node its kind with the children in parentheses. Two
// fixture helpers feed it, one through ParseFilter and one through ParseValue, and table-driven
// tests loop over their cases. The other tests check error codes and messages, the token at which
// parsing stops, and the refilling of a parameter's constant.
std::string Dump(TQVXExprNode* node) {
    // "nil" marks an absent node and so stays distinct from "NULL", which is a constant node
    // holding NULL.
    if (!node) return "nil";
    if (auto* f = dynamic_cast<TQVXExprNodeField*>(node)) return f->FieldName();
    // Constants print without quotes or type: the text 'x' comes out as x, just as a field named x
    // would.
    if (auto* c = dynamic_cast<TQVXExprNodeConst*>(node))
        return c->Result.IsNull() ? "NULL" : c->Result.GetAsString();
    std::string name(qvx::KindName(node->Kind));
    // A kind without a name prints as its number, so I IN (1 2) gives #10(I,1,2). Renumbering such
    // kinds changes the expected strings below.
    if (name == "unknown") name = "#" + std::to_string(node->Kind);
    std::string out = name + "(";
    for (int32_t i = 0; i < node->ChildCount(); ++i) out += (i ? "," : "") + Dump(node->Child(i));
    // The parentheses stay even without children, which is why RAND gives #62() and COUNT(*) gives
    // COUNT(*)().
    return out + ")";
}

class ExprParserTest : public ExprTableTest {
  protected:
    // The expression dies with this call, so the tree is turned into a string before returning.
    std::string Tree(const std::string& text) {
        TQVXExpression e;
        e.ParseFilter(cursor_.get(), text, false, false);
        return Dump(e.Root.get());
    }
    std::string ValueTree(const std::string& text) { return Dump(ParseValue(text)->Root.get()); }
};

// Chains of one operator become one node with many children. The parenthesised cases differ: an OR
// group on the left stays a node of its own, while an AND group on the right is merged into the
// outer AND. NOT before a whole condition wraps it in a NOT node, but NOT IN, NOT BETWEEN and NOT
// LIKE have kinds of their own.
TEST_F(ExprParserTest, ConditionsGroupByThePrecedenceOfTheGrammar) {
    const struct {
        const char* text;
        const char* tree;
    } cases[] = {
        // A chain of ORs is one node, as a chain of ANDs; parentheses nest.
        {"I = 1 OR I = 2 OR I = 3", "OR(=(I,1),=(I,2),=(I,3))"},
        {"(I = 1 OR I = 2) OR I = 3", "OR(OR(=(I,1),=(I,2)),=(I,3))"},
        {"I = 1 AND I = 2 AND I = 3", "AND(=(I,1),=(I,2),=(I,3))"},
        {"I = 1 && I = 2 && I = 3", "AND(=(I,1),=(I,2),=(I,3))"},
        {"I = 1 AND (I = 2 AND I = 3)", "AND(=(I,1),=(I,2),=(I,3))"},
        {"I = 1 OR I = 2 AND I = 3", "OR(=(I,1),AND(=(I,2),=(I,3)))"},
        {"NOT I IS NULL", "NOT(IS NULL(I))"},
        {"!I = F", "NOT(=(I,F))"},
        {"I = 1 IS NOT TRUE", "NOT(=(I,1))"},
        {"I = 1 IS FALSE", "NOT(=(I,1))"},
        {"I = 1 IS NOT FALSE", "=(I,1)"},
        {"I = 1 IS UNKNOWN", "IS NULL(=(I,1))"},
        {"I = 1 IS NOT UNKNOWN", "IS NOT NULL(=(I,1))"},
        {"I IN (1 2)", "#10(I,1,2)"},
        {"I NOT IN (1, 2, 3)", "#11(I,1,2,3)"},
        {"I NOT BETWEEN 1 AND 5", "#13(I,1,5)"},
        {"S NOT LIKE 'a%'", "NOT LIKE(S,a%)"},
        {"ISNULL(S)", "ISNULL(S)"},
        {"NOT ISNULL(S)", "NOT(ISNULL(S))"},
        {"5 = ISNULL(I, 0)", "=(5,ISNULL(I,0))"},
        {"I <> 1 AND I != 2 AND I == 3", "AND(<>(I,1),<>(I,2),=(I,3))"},
        // A logical constant compared with a value is a comparison.
        {"TRUE = L", "=(True,L)"},
        {"TRUE", "True"},
        {"[S] = 'x'", "=(S,x)"},
        {"T.S = 'x'", "=(S,x)"},
    };
    // EXPECT lets the loop go on after a mismatch, and the streamed text tells which case failed.
    for (const auto& c : cases) EXPECT_EQ(Tree(c.text), c.tree) << c.text;
}

// Subtraction has no node of its own: I - F + W becomes one sum whose second term is -(F).
// Different spellings share a tree, as POS and POSITION do. YEAR(D) + 1 dumps only the YEAR node,
// so this path accepts text left over after the value, and DISTINCT leaves no trace in the dump of
// COUNT.
TEST_F(ExprParserTest, ValuesFollowTheLayeringOfArithmeticStringAndDateProductions) {
    const struct {
        const char* text;
        const char* tree;
    } cases[] = {
        // &, |, shifts and XOR bind as tightly as *.
        {"I + F * W & 3", "+(I,#67(*(F,W),3))"},
        {"I - F + W", "+(I,-(F),W)"},
        {"I * 2 MOD 3", "#60(*(I,2),3)"},
        {"I << 2 >> 1", "#70(#69(I,2),1)"},
        {"~I", "#66(I)"},
        {"-I", "-(I)"},
        // Named string functions are no arithmetic primaries: + concatenates.
        {"UPPER(S) + 'x'", "||(UPPER(S),x)"},
        // An arithmetic expression followed by || is re-read as a concatenation.
        {"I + F || S", "||(I,F,S)"},
        {"'a' || 'b' || 'c'", "||(a,b,c)"},
        // A date function ends the value.
        {"YEAR(D) + 1", "#45(D)"},
        {"COUNT(*)", "COUNT(*)()"},
        {"COUNT(DISTINCT I)", "COUNT(I)"},
        {"SUM(I + 1)", "SUM(+(I,1))"},
        {"POS('a', S)", "#32(a,S)"},
        {"POSITION('a' IN S)", "#32(a,S)"},
        {"SUBSTRING(S FROM 2 FOR 3)", "#33(S,2,3)"},
        {"EXTRACT(MONTH FROM D)", "#47(D)"},
        {"CAST(NULL AS INTEGER)", "#73(NULL)"},
        {"ROUND(F, 2)", "#63(F,2)"},
        {"RAND", "#62()"},
        {"NULL", "NULL"},
    };
    for (const auto& c : cases) EXPECT_EQ(ValueTree(c.text), c.tree) << c.text;
}

// A filter that goes on after a complete condition raised nothing and
// filtered on the first part only; a missing ")" after an inner condition
// was taken for granted.
TEST_F(ExprParserTest, FilterTextMustBeOneConditionWithBalancedParentheses) {
    std::string message;
    // Columns count from 1: in "I = 1 xyz" the tokens start at 1, 3, 5 and 7, so the leftover xyz
    // is reported at column 7.
    EXPECT_EQ(FilterError("I = 1 xyz", &message), 30067);
    EXPECT_EQ(message,
              "Token 'end of filter' expected, but 'xyz' found at line 1, column 7 - Native error: "
              "30067");
    // The same comparison turned round, 5 = ISNULL(I, 0), parses in the precedence test above.
    EXPECT_EQ(FilterError("ISNULL(I, 0) = 5"), 30067);
    // Inside an open parenthesis the leftover token gets a code of its own, 30071 instead of
    // 30067.
    EXPECT_EQ(FilterError("(I = 1 S = 'a')", &message), 30071);
    EXPECT_EQ(message,
              "Token ')' expected, but 'S' found at line 1, column 8 - Native error: 30071");
    // Code 0 means no error: the first closing parenthesis must not be taken for the end of the
    // filter.
    EXPECT_EQ(FilterError("(I = 1) AND (I = 2)"), 0);
}

// The condition must stop at the first token it cannot use and leave it current, or the caller
// would lose the word that opens the next clause. ParseFilter rejects such a token with 30067.
TEST_F(ExprParserTest, TheSqlPathLeavesTheTokenAfterAConditionToItsCaller) {
    TQVXLexer lexer("I = 1 ORDER BY I");
    ASSERT_TRUE(lexer.GetNextCommand());
    TQVXExpression e;
    e.Cursor = cursor_.get();
    e.ParseSearchCondition(lexer);
    TToken next;
    ASSERT_TRUE(lexer.GetCurrentToken(next));
    EXPECT_EQ(next.Text, "ORDER");
    EXPECT_EQ(Dump(e.Root.get()), "=(I,1)");
}

TEST_F(ExprParserTest, ParseErrorsNameTheTokenLineAndColumn) {
    const struct {
        const char* text;
        int32_t code;
        const char* message;
    } cases[] = {
        {"", 30119, "Blank SQL command"},
        {"(I + 1) = 2", 30066, "Boolean expression expected, but 'I' found at line 1, column 2"},
        {"I = 1 IS NULL", 30067,
         "Token 'TRUE, FALSE or UNKNOWN' expected, but 'NULL' found at line 1, column 10"},
        {"I IN ()", 30066, "Boolean expression expected, but 'I' found at line 1, column 1"},
        {"I IN (1, )", 30066, "Boolean expression expected, but 'I' found at line 1, column 1"},
        {"Year = 2000", 11603, "Token '(' expected, but '=' found at line 1, column 6"},
        {"YEAR(D) + 1 = 2000", 30066,
         "Boolean expression expected, but 'YEAR' found at line 1, column 1"},
        {"I = 1 AND", 30066, "Boolean expression expected, but '' found at line 0, column 0"},
        {"Nope = 1", 30115, "Field 'Nope' not found"},
        {"I = CAST(F AS BLOB)", 30077, "Cannot convert an expression to specified type: 'BLOB'"},
        {"I = CAST(F AS VARCHAR(20))", 30076,
         "Token ')' expected, but '(' found at line 1, column 22"},
        {"I = COUNT(* I)", 30073, "Token ')' expected, but 'I' found at line 1, column 13"},
        {"I = SUM I", 30074, "Token '(' expected, but 'I' found at line 1, column 9"},
        {"I = SUM()", 30102, "Argument expected for function 'SUM' at line 1, column 9"},
        {"I = LENGTH(NULL)", 30085, "Argument expected for function 'LENGTH' at line 1, column 12"},
        {"I = POS('a' S)", 30080, "Token ',' or 'IN' expected, but 'S' found at line 1, column 13"},
        {"S = UPPER()", 30092,
         "String argument expected for function 'UPPER', but ')' found at line 1, column 11"},
        {"S = SUBSTRING(S 1)", 30100,
         "Token ',' or 'from' expected, but '1' found at line 1, column 17"},
        {"S = SUBSTRING(S, 1 2)", 30103,
         "Token ')' or ',' or 'FOR' expected, but '2' found at line 1, column 20"},
        {"S = TOSTRING(D, YYYY)", 30096,
         "Const DateFormat string expected, but 'YYYY' found at line 1, column 17"},
        {"D = TODATE(, 'YYYY')", 30107, "Argument expected for function 'ToDate' at line 1, column 12"},
        {"I = ISNULL(I, 0 1)", 11599, "Missing symbol ')' at line 1, column 17"},
        {"I = ABS I", 11639, "'(' symbol expected, but 'I' found at line 1, column 9"},
        {"I = MOD(I 2)", 11641, "Token ',' expected, but '2' found at line 1, column 11"},
        {"I = ABS(I 1)", 11644, "')' symbol expected, but '1' found at line 1, column 11"},
        {"I = EXTRACT(YEAR D)", 11602, "FROM or ',' expected, but 'D' found at line 1, column 18"},
        {"S = TOBLOB(S)", 11346,
         "Const BLOB value as quoted string expected, but 'S' found at line 1, column 12"},
        {"S = TOBLOB('AA', BASE)", 11347,
         "BLOB value format expected, but 'BASE' found at line 1, column 18"},
        {"S = TOBLOB('zz', HEX)", 11344, "Error - cannot convert BLOB value \"zz\", format = 1"},
        {"I = :p", 30139, "Parameter 'p' has no value at line 1, column 5"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that no message carries over from the case before.
        std::string message;
        EXPECT_EQ(FilterError(c.text, &message), c.code) << c.text << ": " << message;
        // The table leaves out the common ending, which is built here from the code: Nope = 1 must
        // end in " - Native error: 30115".
        EXPECT_EQ(message, std::string(c.message) + " - Native error: " + std::to_string(c.code))
            << c.text;
    }
}

TEST_F(ExprParserTest, ParametersBecomeConstantsTheProcessorCanRefill) {
    TQVXSQLParams params;
    TQVXSQLParam& p = params.AddParam();
    p.SetName("lim");
    p.SetAsInteger(3);
    TQVXLexer lexer("I < :lim", &params);
    ASSERT_TRUE(lexer.GetNextCommand());
    TQVXExpression e;
    e.Cursor = cursor_.get();
    e.ParseSearchCondition(lexer);
    // The list holds plain pointers into the tree, so they are good only while the expression
    // lives.
    std::vector<TQVXExprNodeConst*> nodes;
    e.GetParamNodes(nodes);
    ASSERT_EQ(nodes.size(), 1u);
    // The parameter was named lim, yet its node carries the hash of LIM, so finding it by hash
    // does not depend on case.
    EXPECT_EQ(nodes[0]->ParamNameHash, GetNameHash("LIM"));
    Fill({1, 2});
    EXPECT_TRUE(e.EvaluateAsBoolean());
    TQVXVariant two;
    two.SetAsInteger(2);
    nodes[0]->SetValue(two);
    EXPECT_FALSE(e.EvaluateAsBoolean());
}

}  // namespace
}  // namespace qvx::testing
