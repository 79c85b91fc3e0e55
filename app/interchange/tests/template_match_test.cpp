#include "app/interchange/template_match.h"

#include <gtest/gtest.h>

namespace qvx::app {
namespace {

// "TAG=value" for a found tag, "TAG-" for a missing one.
std::string Render(const TTagMatch& match) {
    std::string text;
    for (const TTagValue& t : match.Tags) {
        if (!text.empty()) text += " ";
        text += t.Tag + (t.Found ? "=" + t.Value : "-");
    }
    return text;
}

TEST(TemplateMatch, AlternativesTableOfCases) {
    struct Case {
        const char* templ;
        const char* line;
        const char* resolved;
    };
    const Case cases[] = {
        {"{Heat|Group} [HGNO]", "Group 3", "Group [HGNO]"},
        {"{Heat|Group} [HGNO]", "Heat 3", "Heat [HGNO]"},
        {"{Heat|Group} [HGNO]", "Race 3", " [HGNO]"},
        {"{Heat|Group}{ No.| Nr.}", "Group Nr. 4", "Group Nr."},
        // Without "|" the group is one alternative.
        {"{Heat} [HGNO]", "Group 3", " [HGNO]"},
        // An empty alternative never occurs; the other one is tried.
        {"{|Heat}[HGNO]", "Heat 3", "Heat[HGNO]"},
        // A "|" before the group is literal text.
        {"[RANK]|{Heat|Group}", "1|Group", "[RANK]|Group"},
        // A "{" without "}" stays.
        {"{Heat|Group [HGNO]", "Group 3", "{Heat|Group [HGNO]"},
        {"a}{b|c}", "c", "a}c"},
        {"{{x|y}|z}", "y", "y|z}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveAlternatives(c.templ, c.line), c.resolved) << c.templ << " / " << c.line;
}

TEST(TemplateMatch, TagsTableOfCases) {
    struct Case {
        const char* templ;
        const char* line;
        const char* tags;
    };
    const Case cases[] = {
        {"[RANK]. [ATHLETE] ([COUNTRY]) [MARK]", "1. Usain Bolt (JAM) 9.58",
         "RANK=1 ATHLETE=Usain Bolt COUNTRY=JAM MARK=9.58"},
        // The line ends before ") ": COUNTRY takes the rest, MARK is missing.
        {"[RANK]. [ATHLETE] ([COUNTRY]) [MARK]", "1. Usain Bolt (JAM",
         "RANK=1 ATHLETE=Usain Bolt COUNTRY=JAM MARK-"},
        // Adjacent tags: the first takes the whole line.
        {"[RANK][MARK]", "1 9.58", "RANK=1 9.58 MARK-"},
        // Text before the first tag is searched for and dropped with what precedes it.
        {"Heat [HGNO] Wind: [WIND]", "Round 1 Heat 2 Wind: +0.3", "HGNO=2 WIND=+0.3"},
        // Text before a tag that does not occur: its length less one is cut.
        {"Heat [HGNO]", "Group 2", "HGNO=p 2"},
        {"\xC3\xA9t\xC3\xA9 [HGNO]",
         "\xC3\xA0"
         "b 2",
         "HGNO=2"},  // counted in characters
        // `after` is cut to the characters the line has left.
        {"[RANK] abcdefgh [MARK]", "1 a", "RANK=1 a MARK-"},
        {"[RANK] abcdefgh[MARK]", " abc", "RANK= MARK="},
        // Values are not trimmed; tags are taken as written.
        {"[RANK]:[ATHLETE:LAST]:[DATE:DD/MM/YY]", " 1 : Bolt Usain :1/2/3",
         "RANK= 1  ATHLETE:LAST= Bolt Usain  DATE:DD/MM/YY=1/2/3"},
        // A "[" without "]" makes the rest a tag.
        {"[RANK] [MARK", "1 9.58", "RANK=1 MARK=9.58"},
        // A "]" with no "[" before it is literal text.
        {"x] [RANK]", "x] 5", "RANK=5"},
        {"no tags", "anything", ""},
        {"[RANK] [MARK]", "", "RANK= MARK-"},
        // The line's trailing blanks are not matched: a separator that ends
        // the line is found there without its own trailing blanks, and the
        // value before it ends where it begins: an empty last column after " | ".
        {"[RANK] | [MARK] | [COMMENTS]", "1 | 10.11 | ", "RANK=1 MARK=10.11 COMMENTS="},
        {"[RANK] | [MARK] | [COMMENTS]", "1 | 10.11 |", "RANK=1 MARK=10.11 COMMENTS="},
        {"[RANK] | [MARK] | [COMMENTS]", "1 | 10.11 | PB ", "RANK=1 MARK=10.11 COMMENTS=PB"},
        // An empty wind at the end of a header line.
        {"[DATE:DD/MM/YY], wind [WIND]", "12/06/24, wind ", "DATE:DD/MM/YY=12/06/24 WIND="},
        {"Heat [HGNO] Wind: [WIND]", "Heat 2 Wind:", "HGNO=2 WIND="},
        {"[RANK]. [ATHLETE] ([COUNTRY]) [MARK]", "1. Usain Bolt (JAM) ",
         "RANK=1 ATHLETE=Usain Bolt COUNTRY=JAM MARK="},
        // A quoted value before it.
        {"[MARK] | [COMMENTS]", "\"10 | 11\" | ", "MARK=10 | 11 COMMENTS="},
        // The first whole occurrence still counts before one at the end.
        {"[MARK] | [COMMENTS]", "10 | 11 |", "MARK=10 COMMENTS=11 |"},
        // Not at the line's end, or only part of the separator: not found.
        {"[MARK] | [COMMENTS]", "10 |x", "MARK=10 |x COMMENTS-"},
        {"[MARK] | x [COMMENTS]", "10 |", "MARK=10 | COMMENTS-"},
        // A separator of blanks alone is never found at the line's end.
        {"[RANK] [MARK]", "1 ", "RANK=1 MARK-"},
        {"[RANK]\t[MARK]", "1\t", "RANK=1 MARK-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Render(MatchTags(c.templ, c.line)), c.tags) << c.templ << " / " << c.line;
}

// A value that begins with a quote, as the export writes a field holding
// the delimiter, a quote or a line break.
TEST(TemplateMatch, QuotedValuesTableOfCases) {
    struct Case {
        const char* templ;
        const char* line;
        const char* tags;
    };
    const Case cases[] = {
        {"[RANK],[ATHLETE],[COMMENTS]", "1,\"SMITH, Jo\",\"Fell, got up\"",
         "RANK=1 ATHLETE=SMITH, Jo COMMENTS=Fell, got up"},
        {"[MARK];[COMMENTS]", "\"10;52\";\"a;b,c\"", "MARK=10;52 COMMENTS=a;b,c"},
        // A doubled quote stands for one.
        {"[RANK]\t[COMMENTS]", "1\t\"say \"\"hi\"\"\"", "RANK=1 COMMENTS=say \"hi\""},
        {"[RANK]\t[COMMENTS]", "1\t\"\"\"\"", "RANK=1 COMMENTS=\""},
        {"[MARK];[COMMENTS]", "\"\";PB", "MARK= COMMENTS=PB"},
        // Literal text of the template inside the quotes belongs to the value.
        {"[RANK]. [ATHLETE] ([COUNTRY])", "1. \"Bolt (JAM) Usain\" (JAM)",
         "RANK=1 ATHLETE=Bolt (JAM) Usain COUNTRY=JAM"},
        // Blanks inside the quotes stay; the line's trailing blanks do not.
        {"[RANK];[COMMENTS]", "1;\"  a  \"  ", "RANK=1 COMMENTS=  a  "},
        // The line ends at the closing quote: the tags after it are missing.
        {"[MARK];[COMMENTS]", "\"10;5\"", "MARK=10;5 COMMENTS-"},
        // Not as the export quotes: read as written, quotes and all.
        {"[COMMENTS]", "\"Flash\" Gordon", "COMMENTS=\"Flash\" Gordon"},
        {"[MARK];[COMMENTS]", "\"a\"b;c", "MARK=\"a\"b COMMENTS=c"},
        {"[RANK][MARK]", "\"1\"9.58", "RANK=\"1\"9.58 MARK-"},
        {"[RANK];[COMMENTS]", "1;\"open", "RANK=1 COMMENTS=\"open"},
        {"[RANK];[MARK]", "1;5'11\"", "RANK=1 MARK=5'11\""},
    };
    for (const Case& c : cases) {
        const TTagMatch match = MatchTags(c.templ, c.line);
        EXPECT_EQ(Render(match), c.tags) << c.templ << " / " << c.line;
        EXPECT_EQ(match.LinesTaken, 0u) << c.line;
    }
}

// A quoted value whose line ends inside the quotes runs on over the lines
// after it, keeping each line end as the file had it.
TEST(TemplateMatch, AQuotedValueRunsOnOverLineEnds) {
    struct Case {
        const char* line;
        std::vector<std::string> following;
        std::string tags;
        size_t taken;
    };
    const std::string tooLong(kLongestRunOnValue, 'x');
    const Case cases[] = {
        {"1;\"Fell", {"got up\";10.5", "2;x;9"}, "RANK=1 COMMENTS=Fell\ngot up MARK=10.5", 1},
        // A CR kept at a line's end stays in the value; blanks before it too.
        {"1;\"Fell \r", {"got up\";10.5\r"}, "RANK=1 COMMENTS=Fell \r\ngot up MARK=10.5", 1},
        {"1;\"a", {"", "b\"\"\";9"}, "RANK=1 COMMENTS=a\n\nb\" MARK=9", 2},
        // Two quoted values of one line, each running on.
        {"1;\"a", {"b\";\"c", "d\""}, "RANK=1 COMMENTS=a\nb MARK=c\nd", 2},
        // Never closed, or closed otherwise than the export writes: read as written.
        {"1;\"open", {"2;x;9"}, "RANK=1 COMMENTS=\"open MARK-", 0},
        {"1;\"a", {"b\"c;9"}, "RANK=1 COMMENTS=\"a MARK-", 0},
        // At most kLongestRunOnValue characters.
        {"1;\"", {tooLong.substr(1) + "\";9"}, "RANK=1 COMMENTS=\n" + tooLong.substr(1) + " MARK=9", 1},
        {"1;\"", {tooLong + "\";9"}, "RANK=1 COMMENTS=\" MARK-", 0},
    };
    for (const Case& c : cases) {
        const TTagMatch match = MatchTags("[RANK];[COMMENTS];[MARK]", c.line, c.following);
        EXPECT_EQ(Render(match), c.tags) << c.line;
        EXPECT_EQ(match.LinesTaken, c.taken) << c.line;
    }
}

}  // namespace
}  // namespace qvx::app
