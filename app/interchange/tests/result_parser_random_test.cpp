// Random format files and result texts: every parse ends, with grids or the
// platform's conversion error, and its work stays in proportion to the input.
// A few hundred cases by default; QVX_LONG_TESTS=1 runs 20,000, and
// QVX_PARSER_RANDOM_CASES=<n> runs n (QVX_PARSER_RANDOM_SEED=<s> picks the
// first seed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "app/interchange/format_file.h"
#include "app/interchange/result_parser.h"
#include "app/interchange/tests/import_test_support.h"
#include "platform/os/platform_errors.h"

namespace qvx::app {
namespace {

using testing::DayMonthYear;
using testing::MakeList;
using testing::TMemoryLookups;

// A set QVX_PARSER_RANDOM_CASES wins over QVX_LONG_TESTS. atoi gives 0 for text that is no number;
// then no case runs and the outcome checks at the end are passed over.
int CaseCount() {
    if (const char* n = std::getenv("QVX_PARSER_RANDOM_CASES")) return std::atoi(n);
    if (const char* l = std::getenv("QVX_LONG_TESTS"); l && std::string(l) == "1") return 20000;
    return 300;
}

// Text that is no number gives seed 0. Case c runs on this value plus c, so a failure traced as
// "seed 57" comes back alone with the seed set to 57 and the case count to 1.
unsigned FirstSeed() {
    const char* s = std::getenv("QVX_PARSER_RANDOM_SEED");
    return s ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : 1;
}

// Both texts of a case draw on one generator, so a seed stands for the same pair only while Format
// is called before Results; an extra draw changes everything after it.
class RandomTexts {
  public:
    explicit RandomTexts(unsigned seed) : rng_(seed) {}

    std::vector<std::string> Format() {
        static const char* heads[] = {"[A]", "[A2]", "[B]", "[B2]", "", "[A]", "[B]"};
        std::vector<std::string> lines;
        // One to six lines. [A] and [B] stand twice among the seven heads and so come up more
        // often, as a format without either is refused before a line is read.
        for (int n = 1 + Pick(6); n > 0; --n) lines.push_back(heads[Pick(std::size(heads))] + Template());
        return lines;
    }

    std::vector<std::string> Results() {
        std::vector<std::string> lines;
        // Up to 29 lines, about one in five blank with zero to two spaces, so that the parser's
        // blank-line rules are reached.
        for (int n = Pick(30); n > 0; --n) lines.push_back(Pick(5) == 0 ? std::string(Pick(3), ' ') : Line());
        return lines;
    }

  private:
    // Gives 0 to n - 1; n must not be 0, as the remainder would be undefined.
    int Pick(size_t n) { return static_cast<int>(rng_() % n); }

    std::string Template() {
        // Lone brackets, braces and bars sit beside whole tags, so that joining up to eight pieces
        // makes broken templates as well as good ones.
        static const char* pieces[] = {
            "[EVENT]", "[CATEGORY]", "[ROUND]", "[HGNO]", "[DATE:DD/MM/YY]", "[DATE]", "[DATE:DD MONTH YY]",
            "[DATE:DD///]", "[DATE://]", "[WIND]", "[RANK]", "[ATHLETE]", "[ATHLETE:LAST]", "[ATHLETE1]",
            "[ATHLETE2:LAST]", "[ATHLETE4]", "[COUNTRY]", "[MARK]", "[COMMENTS]", "[BOGUS]", "{Heat|Group}",
            "{x|}", "{", "}", "|", "[", "]", " ", ". ", ", ", "/", "Wind: ", "\xC3\xA9", "\t"};
        std::string t;
        for (int n = Pick(9); n > 0; --n) t += pieces[Pick(std::size(pieces))];
        return t;
    }

    std::string Line() {
        static const char* pieces[] = {
            "100m", "4x100m", "Men", "Women", "Final", "Heat", "Group", "1", "12", "2009", "16/08/2009",
            "12 March 2004", "Bolt Usain", "Van Dijk Jan", "JAM", "USA", "9.58", "+1.2", " ", "  ", ". ",
            ", ", "/", "//", "Wind: ", "\xC3\xA9", "\t", "[", "]", "{", "|", ";", "x", "Event: "};
        std::string line;
        for (int n = Pick(10); n > 0; --n) line += pieces[Pick(std::size(pieces))];
        return line;
    }

    std::mt19937 rng_;
};

TEST(ResultParserRandom, EveryParseEndsWithBoundedWork) {
    TImportSettings settings;
    settings.Events = MakeList({{"100", "100 Metres", "100m"}, {"4X100", "Relay", "4x100m"}, {"X", "X", ""}});
    // "Heat" is also a piece of Line, so an event text can match this row, whose key is empty.
    settings.Events.Rows.push_back({"", "Heat"});
    settings.Categories = MakeList({{"1", "Men", "Men"}, {"2", "Women", "Women"}});
    settings.Rounds = MakeList({{"1", "FINAL", "Final"}, {"2", "HEATS", ""}});
    settings.FillDefaultPrefixes();
    const int cases = CaseCount();
    const unsigned first = FirstSeed();
    size_t refused = 0, converted = 0, rows = 0;
    for (int c = 0; c < cases; ++c) {
        const unsigned seed = first + static_cast<unsigned>(c);
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomTexts random(seed);
        const std::vector<std::string> format = random.Format();
        const std::vector<std::string> results = random.Results();
        // New for each case, so that Questions counts this parse alone.
        TMemoryLookups lookups;
        lookups.AddEvent("100", false);
        lookups.AddEvent("4X100", true);
        lookups.AddAthlete("BOLT", "Usain", 1);
        lookups.CountriesByAbbrv = {{"JAM", 5}};
        const TResultParser parser(settings, lookups, DayMonthYear);
        TParseOutcome outcome;
        try {
            outcome = parser.Parse({"1", "1", "1"}, format, results);
        } catch (const EConvertError&) {
            ++converted;
            continue;
        }
        if (!outcome.Refusal.empty()) {
            ++refused;
            EXPECT_EQ(lookups.Questions, 0u);
            continue;
        }
        const TImportGrids& g = outcome.Grids;
        // One row at most per line, and the open row at the end.
        ASSERT_GE(g.Results.size(), 1u);
        ASSERT_GE(g.Relays.size(), 1u);
        EXPECT_LE(g.Results.size(), results.size() + 1);
        EXPECT_LE(g.Relays.size(), results.size() + 1);
        for (const std::string& cell : g.Results.back()) EXPECT_EQ(cell, "");
        // Only the games cell is checked: the open relay row may still hold the country of a relay
        // result that had no member line.
        EXPECT_EQ(g.Relays.back()[kResGames], "");
        for (size_t r = 0; r + 1 < g.Results.size(); ++r) {
            EXPECT_GE(std::atoi(g.Results[r][kResCounter].c_str()), 1);
            // Empty only for a round text no list row holds, which the write refuses.
            EXPECT_TRUE(!g.Results[r][kResRound].empty() ||
                        (r < g.Unmatched.size() && !g.Unmatched[r].Round.empty()));
            EXPECT_FALSE(g.Results[r][kResHeat].empty());
        }
        // atoi gives 0 for an empty cell too, so this rules out negative counters and no more.
        for (size_t r = 0; r + 1 < g.Relays.size(); ++r) EXPECT_GE(std::atoi(g.Relays[r][kRelCounter].c_str()), 0);
        // Look-ups: at most two per tag of a line (a relay member asks for the
        // athlete twice) and one per result line for its event.
        size_t tags = 0;
        // Counting every "[" takes in section marks and lone brackets, so it can only overstate
        // the tags of a line. With 10 result lines and 3 brackets the limit is 10 * (2 * 3 + 1) =
        // 70 questions.
        for (const std::string& line : format) tags = std::max<size_t>(tags, std::count(line.begin(), line.end(), '['));
        EXPECT_LE(lookups.Questions, results.size() * (2 * tags + 1));
        rows += g.Results.size() - 1;
    }
    // The generator reaches each outcome.
    if (cases >= 300) {
        // A short run may miss an outcome by chance, so these hold only from the default 300 cases
        // on.
        EXPECT_GT(refused, 0u);
        EXPECT_GT(converted, 0u);
        EXPECT_GT(rows, 0u);
    }
}

}  // namespace
}  // namespace qvx::app
