/*
 * Feeds short texts to the SQL lexer and compares the commands, tokens, positions and errors that
 * come out with expected values. The table tests flatten a whole read into one string: Tokens
 * renders each command the lexer returns, and ErrorOf makes the same walk but keeps just the
 * message of an error. Other tests hold a lexer themselves to look at its cursor, its line and
 * column counts, or its state after an error. GetNextCommand has to be called first, since a fresh
 * lexer has no current token. The last tests rewrite question marks into named parameters and run
 * random texts through both paths.
 */
#include "engine/foundation/sql_lexer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/foundation/exception.h"

namespace qvx {
namespace {

// Every command of the text as "type:text" items joined by blanks, commands by " | ".
std::string Tokens(const std::string& sql) {
    // An engine error is not caught here, so a text that cannot be read fails the calling test.
    // For "a b; c" the result is "1:a 1:b | 1:c".
    TQVXLexer lexer(sql);
    std::string out;
    while (lexer.GetNextCommand()) {
        if (!out.empty()) out += " | ";
        bool first = true;
        for (const TToken& t : lexer.Command().Tokens) {
            if (!first) out += ' ';
            first = false;
            out += std::to_string(t.TokenType) + ":" + t.Text;
        }
    }
    return out;
}

// The error and rewriting tests reuse this pair, with the expected message or the rewritten text
// in the second member.
struct TokenCase {
    const char* sql;
    const char* tokens;
};

// Types: 1 word, 2 quoted, 3 bracketed, 4 int, 5 float, 6 reserved word,
// 7 parameter, 8 (, 9 ), 10 comma, 11 dot, 12 back-quoted.
const TokenCase kTokenCases[] = {
    {"SELECT a FROM t; SELECT 2", "6:SELECT 1:a 6:FROM 1:t | 6:SELECT 4:2"},
    {"a != b", "1:a 1:!= 1:b"},
    {"a!=b", "1:a! 1:= 1:b"},  // "!" and "&" continue a word
    {"a&&b", "1:a&&b"},
    {"a <> b", "1:a 1:<> 1:b"},
    {"a <= b", "1:a 1:<= 1:b"},
    {"a >= b", "1:a 1:>= 1:b"},
    {"a || b", "1:a 1:|| 1:b"},
    {"a == b", "1:a 1:== 1:b"},
    {"a<<2", "1:a 1:<< 4:2"},
    {"a>>2", "1:a 1:>> 4:2"},
    {"a && b", "1:a 1:&& 1:b"},
    {"a<b", "1:a 1:< 1:b"},
    {"a>b", "1:a 1:> 1:b"},
    {"a=b", "1:a 1:= 1:b"},
    {"a-b+c*d/e", "1:a 1:- 1:b 1:+ 1:c 1:* 1:d 1:/ 1:e"},
    {"~a", "1:~ 1:a"},
    {"!a", "1:! 1:a"},
    {"x_1$#?", "1:x_1$#?"},
    {"'it''s'", "2:it's"},
    {"\"say \"\"hi\"\"\"", "2:say \"hi\""},
    {"[my field]", "3:my field"},
    {"[a]]b]", "3:a]b"},
    {"`x``y`", "12:x`y"},
    {"'a;b' c", "2:a;b 1:c"},
    {"'line\r\nnext'", "2:line\r\nnext"},
    {"''", "2:"},
    {"1.5E+3", "5:1.5E+3"},
    {"2e-3", "5:2e-3"},
    {"12", "4:12"},
    {"1-2", "4:1 1:- 4:2"},
    {"$FF", "4:255"},
    {"0xff", "4:255"},
    {"0x1E", "4:30"},
    {"$1e", "4:30"},
    {"0x1E+1", "4:30 1:+ 4:1"},
    {"0xFFFFFFFFFFFFFFFF", "4:-1"},
    {".5", "5:.5"},
    {"t.a", "1:t 11:. 1:a"},
    {"t.*", "1:t 11:. 1:*"},
    {"f(a, b)", "1:f 8:( 1:a 10:, 1:b 9:)"},
    {"ABSOLUTE absolute", "6:ABSOLUTE 6:absolute"},
    {":Name", "7:Name"},
    {":'odd name'", "7:odd name"},
    {":`x`", "7:x"},
    {"a = :p1 and", "1:a 1:= 7:p1 6:and"},
    {":1", "4::1"},
    {"a -- note\nb", "1:a 1:b"},
    {"a--note\nb", "1:a 1:b"},
    {"a/*x*/b", "1:a 1:b"},
    {"a /* never closed", "1:a"},
    {"a\tb\r\nc", "1:a 1:b 1:c"},
    {") (", "9:) 8:("},
};

TEST(SQLLexer, TokenTable) {
    // Hex literals are compared in signed decimal form, so sixteen F digits come out as -1. EXPECT
    // lets the later rows run after a mismatch, and the streamed text tells which row failed.
    for (const auto& c : kTokenCases) EXPECT_EQ(Tokens(c.sql), c.tokens) << c.sql;
}

TEST(SQLLexer, ReservedWordIndexes) {
    TQVXLexer lexer("SELECT a FROM t");
    ASSERT_TRUE(lexer.GetNextCommand());
    const auto& t = lexer.Command().Tokens;
    // The size is asserted before the tokens are indexed, because reading past the end of a vector
    // is undefined.
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].ReservedWordIndex, 184);
    EXPECT_EQ(t[1].ReservedWordIndex, kAnyReservedWord);
    EXPECT_EQ(t[2].ReservedWordIndex, 90);
    EXPECT_TRUE(TQVXLexer::TokenIsReservedWord(t[0], 184));
    EXPECT_TRUE(TQVXLexer::TokenIsReservedWord(t[0], kAnyReservedWord));
    EXPECT_FALSE(TQVXLexer::TokenIsReservedWord(t[0], 90));
    // The constant has two roles: as an argument it matches whichever reserved word the token is,
    // and in a token it marks a plain word. The word "a" holds that same value and must still be
    // refused, so comparing indexes alone is not enough.
    EXPECT_FALSE(TQVXLexer::TokenIsReservedWord(t[1], kAnyReservedWord));
}

TEST(SQLLexer, TokenPositionsAndLookAhead) {
    TQVXLexer lexer("a b c");
    TToken t;
    EXPECT_FALSE(lexer.GetCurrentToken(t));  // nothing read yet
    ASSERT_TRUE(lexer.GetNextCommand());
    // The index counts from 0 and the number from 1, so the first command is 0 and 1.
    EXPECT_EQ(lexer.CommandIndex(), 0);
    EXPECT_EQ(lexer.CommandNumber(), 1);
    ASSERT_TRUE(lexer.GetCurrentToken(t));
    EXPECT_EQ(t.Text, "a");
    // Looking ahead hands out the following token but leaves the cursor alone, which is why the
    // index is still 0 and the next GetNextToken returns "b" again.
    ASSERT_TRUE(lexer.LookAhead(t));
    EXPECT_EQ(t.Text, "b");
    EXPECT_EQ(lexer.GetTokenIndex(), 0);
    ASSERT_TRUE(lexer.GetNextToken(t));
    EXPECT_EQ(t.Text, "b");
    ASSERT_TRUE(lexer.GetNextToken(t));
    EXPECT_EQ(t.Text, "c");
    EXPECT_FALSE(lexer.GetNextToken(t));
    EXPECT_EQ(t.TokenType, tktNone);
    EXPECT_EQ(lexer.GetTokenIndex(), 3);  // moved past the end all the same
    // GotoToken takes a position counted from 0 and works even after the cursor has run off the
    // end.
    ASSERT_TRUE(lexer.GotoToken(1, t));
    EXPECT_EQ(t.Text, "b");
    EXPECT_FALSE(lexer.GotoToken(-1, t));
    EXPECT_FALSE(lexer.GetNextCommand());
}

TEST(SQLLexer, LinesAndColumns) {
    TQVXLexer lexer("SELECT a,\n  'x\ny' z;\r\n b");
    ASSERT_TRUE(lexer.GetNextCommand());
    const auto& t = lexer.Command().Tokens;
    ASSERT_EQ(t.size(), 5u);
    const int32_t expected[][2] = {{1, 1}, {1, 8}, {1, 9}, {2, 3}, {3, 4}};
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].Line, expected[i][0]) << i;
        EXPECT_EQ(t[i].Column, expected[i][1]) << i;
    }
    ASSERT_TRUE(lexer.GetNextCommand());
    EXPECT_EQ(lexer.Command().Tokens[0].Line, 4);
    EXPECT_EQ(lexer.Command().Tokens[0].Column, 2);
}

// The error code and message the text raises, or "" when it reads through.
std::string ErrorOf(const std::string& sql) {
    try {
        TQVXLexer lexer(sql);
        // The commands themselves are dropped. The loop reads to the end so that an error in a
        // later command is reported as well.
        while (lexer.GetNextCommand()) {
        }
    } catch (const EQVXException& e) {
        return e.Message();
    }
    return "";
}

TEST(SQLLexer, EndOfCommandErrors) {
    // A missing ")" is reported at the last "(" read, which is column 6 for "f(x, (y)". It also
    // wins over an unterminated string, as "('abc" shows. Parentheses are balanced by count within
    // a command, so ") (" raises nothing.
    const TokenCase cases[] = {
        {"(a", "Missing symbol ')' at line 1, column 1 - Native error: 30059"},
        {"f(x, (y)\n", "Missing symbol ')' at line 1, column 6 - Native error: 30059"},
        {"a)", "Unexpected symbol ')' found at line 1, column 2 - Native error: 30060"},
        {"'abc", "Unterminated string at line 1, column 1 - Native error: 30061"},
        {"x\n  [abc", "Unterminated string at line 2, column 3 - Native error: 30061"},
        {"('abc", "Missing symbol ')' at line 1, column 1 - Native error: 30059"},
        {"12g", "Invalid numeric symbol 'g' at line 1, column 3 - Native error: 30062"},
        {"$FG", "Invalid numeric symbol 'G' at line 1, column 3 - Native error: 30062"},
        {"0x1.5", "Invalid numeric symbol '.' at line 1, column 4 - Native error: 30062"},
        {"SELECT 1; (", "Missing symbol ')' at line 1, column 11 - Native error: 30059"},
        {") (", ""},
        {"a; b)", "Unexpected symbol ')' found at line 1, column 5 - Native error: 30060"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.sql), c.tokens) << c.sql;
}

TEST(SQLLexer, ReadingEndsAfterAnError) {
    TQVXLexer lexer("(a; SELECT 2");
    // The semicolon ends the command while the parenthesis is still open, which raises the error.
    // The next call then returns false although "SELECT 2" has not been read.
    EXPECT_THROW(lexer.GetNextCommand(), EQVXException);
    EXPECT_FALSE(lexer.GetNextCommand());
}

// An empty command used to end the reading, silently dropping the commands after it.
TEST(SQLLexer, EmptyCommandsArePassedOver) {
    EXPECT_EQ(Tokens("SELECT 1;;SELECT 2"), "6:SELECT 4:1 | 6:SELECT 4:2");
    EXPECT_EQ(Tokens("SELECT 1; /* nothing */ ; SELECT 2"), "6:SELECT 4:1 | 6:SELECT 4:2");
    // The line feed ends the comment; without it the semicolon and the second SELECT would belong
    // to the comment.
    EXPECT_EQ(Tokens("SELECT 1; -- nothing\n; SELECT 2"), "6:SELECT 4:1 | 6:SELECT 4:2");
    EXPECT_EQ(Tokens(";  ;SELECT 3;"), "6:SELECT 4:3");
    EXPECT_EQ(Tokens("SELECT 1; -- trailing comment"), "6:SELECT 4:1");
    TQVXLexer lexer(";;");
    EXPECT_FALSE(lexer.GetNextCommand());
    // When no command is found, the current command is left empty.
    EXPECT_EQ(lexer.Command().TokenCount(), 0);
}

// A colon at the very end of the text used to take the character past the end.
TEST(SQLLexer, ALoneColonTakesNothingAfterIt) {
    // The expected "1::" is type 1, the separator and then the colon itself as text. With a blank,
    // a semicolon or the end behind it, a colon is a plain word, and the semicolon still ends the
    // command.
    EXPECT_EQ(Tokens("a :"), "1:a 1::");
    EXPECT_EQ(Tokens(":"), "1::");
    EXPECT_EQ(Tokens("a : b"), "1:a 1:: 1:b");
    EXPECT_EQ(Tokens("a :; b"), "1:a 1:: | 1:b");
}

TEST(SQLLexer, HexDigits) {
    EXPECT_EQ(HexDigitValue('0'), 0);
    EXPECT_EQ(HexDigitValue('9'), 9);
    EXPECT_EQ(HexDigitValue('a'), 10);
    EXPECT_EQ(HexDigitValue('F'), 15);
    // A character that is no hex digit gives 0, the same as '0', so the result cannot reveal bad
    // input.
    EXPECT_EQ(HexDigitValue('g'), 0);
    EXPECT_EQ(HexToInt64(""), 0);
    EXPECT_EQ(HexToInt64("7fffffffffffffff"), INT64_MAX);
    // Seventeen digits do not fit in 64 bits: the leading 1 is shifted out and the last sixteen
    // digits remain.
    EXPECT_EQ(HexToInt64("1234567890abcdef1"), static_cast<int64_t>(0x234567890abcdef1));
}

TEST(ReplaceQuestionMarkParams, RewritesQuestionMarks) {
    // A rewritten text is rebuilt from its tokens, so blanks are evened out, single quotes become
    // double ones and each command ends in " ; ". Parameter numbers run on across commands, as in
    // "a=?;b=?". A text with no question mark outside quotes comes back exactly as given.
    const TokenCase cases[] = {
        {"select * from t where a = ? and b = ?",
         "select * from t where a = :QVX_MS_Param1 and b = :QVX_MS_Param2 ; "},
        {"x = 'a'", "x = 'a'"},
        {"x = 'a?'", "x = 'a?'"},
        {"x = 'a' and y=?", "x = \"a\" and y = :QVX_MS_Param1 ; "},
        {"a=?;b=?", "a = :QVX_MS_Param1 ; b = :QVX_MS_Param2 ; "},
        {"a=? and b=:`n``x` and c=[d]]e] and f=`g`",
         "a = :QVX_MS_Param1 and b = :`n``x` and c = "
         "[d]]e] and f = `g` ; "},
        {"a = 'it''s' or b = ?", "a = \"it's\" or b = :QVX_MS_Param1 ; "},
        {"a = ? and (", "a = ? and ("},  // cannot be tokenized: unchanged
    };
    for (const auto& c : cases) EXPECT_EQ(ReplaceQuestionMarkParams(c.sql), c.tokens) << c.sql;
}

// Random texts over the characters the lexer treats specially: every text
// either reads through or raises the engine error, and every token lies
// within the text.
TEST(SQLLexer, RandomTextsReadOrRaise) {
    // The zero character is appended separately, because inside the literal it would end the
    // string.
    const std::string alphabet = std::string("ab0x1E$.:;'\"`[]()-/*!=<>|&~+ \n\r\t?") + '\0';
    // A fixed seed makes each run produce the same texts, so a failure can be repeated.
    std::mt19937 rng(2024);
    for (int round = 0; round < 3000; ++round) {
        std::string sql;
        const size_t length = rng() % 24;
        for (size_t i = 0; i < length; ++i) sql += alphabet[rng() % alphabet.size()];
        try {
            TQVXLexer lexer(sql);
            int commands = 0;
            while (lexer.GetNextCommand()) {
                // A returned command uses up at least one character, so more commands than
                // characters means the lexer has stopped advancing. The assertion then leaves the
                // test instead of looping forever.
                ASSERT_LE(++commands, static_cast<int>(sql.size()));
                for (const TToken& t : lexer.Command().Tokens) {
                    ASSERT_NE(t.TokenType, tktNone);
                    ASSERT_GE(t.Line, 1);
                    ASSERT_GE(t.Column, 1);
                }
            }
        } catch (const EQVXException& e) {
            const int32_t code = e.NativeError;
            ASSERT_TRUE(code >= 30059 && code <= 30062) << code;
        }
        // This call stands outside the try block, so the rewriting must deal with unreadable text
        // itself; an exception escaping from it fails the test.
        ReplaceQuestionMarkParams(sql);
    }
}

}  // namespace
}  // namespace qvx
