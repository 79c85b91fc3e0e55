/*
 * Holds the byte and the wide LIKE matcher to hand-picked cases, to a slow table-based matcher on
 * random input, and to a long pattern that defeats naive backtracking. The random test gives the
 * same ASCII strings to both matchers, so they are also held to each other.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/foundation/like_matcher.h"

namespace qvx {
namespace {

// Reference: the textbook table over prefixes of text and pattern.
bool ReferenceLike(const std::string& t, const std::string& p) {
    std::vector<std::vector<bool>> m(t.size() + 1, std::vector<bool>(p.size() + 1));
    m[0][0] = true;
    // An empty text matches only a pattern made wholly of '%', so this row stays true up to the
    // first other character. Column 0 stays false below the first row: an empty pattern matches
    // only an empty text.
    for (size_t j = 1; j <= p.size(); ++j) m[0][j] = m[0][j - 1] && p[j - 1] == '%';
    for (size_t i = 1; i <= t.size(); ++i)
        for (size_t j = 1; j <= p.size(); ++j) {
            // A '%' either matches nothing, m[i][j - 1], or takes one more text character and
            // stays in force, m[i - 1][j]. For "ab" against "a%", m[2][2] is true through m[1][2],
            // which is true through m[1][1].
            if (p[j - 1] == '%')
                m[i][j] = m[i][j - 1] || m[i - 1][j];
            else
                m[i][j] = m[i - 1][j - 1] && (p[j - 1] == '_' || p[j - 1] == t[i - 1]);
        }
    return m[t.size()][p.size()];
}

TEST(Like, TableOfCases) {
    struct Case {
        const char* text;
        const char* pattern;
        bool ci;
        bool match;
    };
    const Case cases[] = {
        {"abc", "a%", false, true},     {"abc", "%c", false, true},
        {"abc", "_b_", false, true},    {"abc", "ab", false, false},
        {"", "%", false, true},         {"", "", false, true},
        {"a", "a%%", false, true},      {"", "%%", false, true},
        {"ABC", "a_c", true, true},     {"ABC", "a_c", false, false},
        {"ab", "a_", false, true},      {"ab", "a__", false, false},
        {"abc", "%b%", false, true},    {"\xC9T\xC9", "\xE9t%", true, true},
        {"ete", "\xE9t%", true, false}, {"a%b", "a%b", false, true},
        {"x", "", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchLikePattern(c.text, c.pattern, c.ci), c.match)
            << "'" << c.text << "' LIKE '" << c.pattern << "' ci=" << c.ci;
}

TEST(Like, WideMatcherTreatsOnlyTheAsciiWildcardsAsWildcards) {
    EXPECT_TRUE(WideMatchLikePattern(u"\u0125x", u"\u0125%", false));
    // The low byte of U+0125 is 0x25, '%', and that of U+015F is 0x5F, '_'. A matcher that cut
    // code units down to bytes would take both for wildcards and match here.
    EXPECT_FALSE(WideMatchLikePattern(u"ab", u"a\u0125", false));
    EXPECT_FALSE(WideMatchLikePattern(u"ab", u"a\u015F", false));
    EXPECT_TRUE(WideMatchLikePattern(u"\u0124BC", u"\u0125_c", true));
    EXPECT_TRUE(WideMatchLikePattern(u"a", u"a%%", false));
}

TEST(Like, AgreesWithTheReferenceOverRandomPatterns) {
    std::mt19937 rng(99);
    const std::string alpha = "ab%_";
    for (int i = 0; i < 20000; ++i) {
        // Texts have 0 to 6 characters and patterns 0 to 5, so empty strings on either side come
        // up often.
        std::string t(rng() % 7, 'a'), p(rng() % 6, 'a');
        for (char& c : t) c = "ab"[rng() % 2];
        for (char& c : p) c = alpha[rng() % alpha.size()];
        ASSERT_EQ(MatchLikePattern(t, p, false), ReferenceLike(t, p)) << t << " / " << p;
        std::u16string wt(t.begin(), t.end()), wp(p.begin(), p.end());
        ASSERT_EQ(WideMatchLikePattern(wt, wp, false), ReferenceLike(t, p));
    }
}

TEST(Like, ManyPercentRunsStayFast) {
    // Exponential backtracking would not finish here.
    std::string text(5000, 'a');
    std::string pattern;
    for (int i = 0; i < 200; ++i) pattern += "%a";
    pattern += "%b";
    EXPECT_FALSE(MatchLikePattern(text, pattern, false));
    EXPECT_FALSE(MatchLikePattern(text, pattern, true));
    EXPECT_TRUE(MatchLikePattern(text + "b", pattern, false));
}

}  // namespace
}  // namespace qvx
