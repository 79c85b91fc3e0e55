#include "app/interchange/template_match.h"

#include <gtest/gtest.h>

namespace qvx::app {
namespace {

// "TAG=value" for a found tag, "TAG-" for a missing one.
std::string Render(const std::vector<TTagValue>& tags) {
    std::string text;
    for (const TTagValue& t : tags) {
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
        {"\xC3\xA9t\xC3\xA9 [HGNO]", "\xC3\xA0" "b 2", "HGNO=2"},  // counted in characters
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
    };
    for (const Case& c : cases)
        EXPECT_EQ(Render(MatchTags(c.templ, c.line)), c.tags) << c.templ << " / " << c.line;
}

}  // namespace
}  // namespace qvx::app
