// The examples of the import's help document, read from the document itself
// and run through the parser and the name splitter, so that an example the
// program no longer reads as the document says fails here.
//
// A format example is a paragraph that begins "Example:", followed by two
// indented blocks (the result file's lines, empty lines among them kept, then
// the format file) and a table headed "| Tag | Value read |" that gives, for
// every tag of the format file, the value the import reads for the last
// result line. Event, category and round values are taken as
// the Equivalent Values of a stored event, category and round, and the
// country as a stored country's abbreviation; the example's result row must
// then pass the write's pre-check. A name example is a sentence of the form
// "<name>" gives the surname <SURNAME> and the first name <First>, read with
// the default surname prefixes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "app/interchange/athlete_name_split.h"
#include "app/interchange/import_settings_file.h"
#include "app/interchange/import_write.h"
#include "app/interchange/result_parser.h"
#include "app/interchange/tests/import_test_support.h"
#include "app/interchange/text_file.h"

namespace qvx::app {
namespace {

using testing::DayMonthYear;
using testing::TMemoryLookups;

struct THelpExample {
    size_t DocumentLine = 0;  // of "Example:", from 1
    std::vector<std::string> ResultLines, FormatLines;
    std::vector<std::pair<std::string, std::string>> Reads;  // tag (without brackets), value
};

std::vector<std::string> HelpDocumentLines() {
    std::ifstream in(QVX_IMPORT_HELP_DOCUMENT, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << QVX_IMPORT_HELP_DOCUMENT;
    return SplitTextLines(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The cells of a table line "| a | b |", trimmed.
std::vector<std::string> TableCells(const std::string& line) {
    std::vector<std::string> cells;
    size_t at = line.find('|');
    while (at != std::string::npos) {
        const size_t next = line.find('|', at + 1);
        if (next == std::string::npos) break;
        cells.push_back(Trimmed(line.substr(at + 1, next - at - 1)));
        at = next;
    }
    return cells;
}

std::vector<THelpExample> FormatExamples(const std::vector<std::string>& doc) {
    std::vector<THelpExample> examples;
    for (size_t i = 0; i < doc.size(); ++i) {
        if (!doc[i].starts_with("Example:")) continue;
        THelpExample example;
        example.DocumentLine = i + 1;
        std::vector<std::vector<std::string>> blocks;
        size_t j = i + 1;
        bool inBlock = false;  // the line before belongs to an indented block
        for (; j < doc.size() && !doc[j].starts_with("#") && !doc[j].starts_with("Example:"); ++j) {
            const bool indented = doc[j].starts_with("    ");
            // An indented block goes on over empty lines followed by an indented line.
            size_t next = j;
            while (next < doc.size() && Trimmed(doc[next]).empty()) ++next;
            const bool emptyInBlock =
                inBlock && !indented && next > j && next < doc.size() && doc[next].starts_with("    ");
            if (indented || emptyInBlock) {
                if (!inBlock) blocks.emplace_back();
                blocks.back().push_back(indented ? doc[j].substr(4) : std::string());
                inBlock = true;
                continue;
            }
            inBlock = false;
            if (blocks.size() >= 2 && TableCells(doc[j]) == std::vector<std::string>{"Tag", "Value read"}) {
                for (j += 2; j < doc.size() && doc[j].starts_with("|"); ++j) {
                    std::vector<std::string> cells = TableCells(doc[j]);
                    if (cells.size() != 2) continue;
                    std::string tag = cells[0];
                    std::erase(tag, '`');
                    if (tag.size() > 2 && tag.front() == '[' && tag.back() == ']')
                        example.Reads.emplace_back(tag.substr(1, tag.size() - 2), cells[1]);
                }
                break;
            }
        }
        if (blocks.size() >= 2) {
            example.ResultLines = blocks[0];
            example.FormatLines = blocks[1];
        }
        examples.push_back(std::move(example));
        i = j > i ? j - 1 : i;
    }
    return examples;
}

// The tags of the format file's section templates, in order.
std::vector<std::string> FormatTags(const std::vector<std::string>& formatLines) {
    std::vector<std::string> tags;
    static const std::regex head(R"(^\[(A|A2|B|B2)\])");
    static const std::regex tag(R"(\[([^\]\[]+)\])");
    for (const std::string& line : formatLines) {
        std::smatch section;
        if (!std::regex_search(line, section, head)) continue;
        const std::string templ = section.suffix();
        for (auto it = std::sregex_iterator(templ.begin(), templ.end(), tag); it != std::sregex_iterator(); ++it)
            tags.push_back((*it)[1]);
    }
    return tags;
}

bool IsMemberTag(const std::string& tag) {
    return tag.size() >= 8 && tag.starts_with("ATHLETE") && tag[7] >= '1' && tag[7] <= '4';
}

TEST(ImportHelpExamples, EveryFormatExampleReadsWhatTheDocumentSays) {
    const std::vector<THelpExample> examples = FormatExamples(HelpDocumentLines());
    ASSERT_FALSE(examples.empty()) << "the help document has no \"Example:\" paragraph";
    for (const THelpExample& example : examples) {
        SCOPED_TRACE("the example at line " + std::to_string(example.DocumentLine) + " of the help document");
        ASSERT_FALSE(example.ResultLines.empty()) << "no indented block of result lines";
        ASSERT_FALSE(example.FormatLines.empty()) << "no indented block of format lines";
        ASSERT_FALSE(example.Reads.empty()) << "no \"| Tag | Value read |\" table";
        for (const std::string& tag : FormatTags(example.FormatLines)) {
            bool given = false;
            for (const auto& read : example.Reads) given |= read.first == tag;
            EXPECT_TRUE(given) << "the table gives no value for [" << tag << "]";
        }

        // The stored rows the values name.
        bool relay = false;
        for (const auto& [tag, value] : example.Reads) relay |= IsMemberTag(tag);
        TImportSettings settings;
        settings.FillDefaultPrefixes();
        TMemoryLookups lookups;
        lookups.AddEvent("EX", relay);
        for (const auto& [tag, value] : example.Reads) {
            if (tag == "EVENT") settings.Events.Rows.push_back({ImportListKey("EX", "Example event"), value});
            if (tag == "CATEGORY") settings.Categories.Rows.push_back({ImportListKey("1", "Example category"), value});
            if (tag == "ROUND") settings.Rounds.Rows.push_back({ImportListKey("2", "Example round"), value});
            if (tag == "COUNTRY") lookups.CountriesByAbbrv[value] = 7;
        }
        TResultParser parser(settings, lookups, DayMonthYear);
        const TParseOutcome outcome = parser.Parse({"1", "3", "12"}, example.FormatLines, example.ResultLines);
        ASSERT_EQ(outcome.Refusal, "");
        ASSERT_GE(outcome.Grids.Results.size(), 2u) << "no result row was read";
        // The table gives the values of the last result read (and of its team):
        // the rows end with the one the parser would fill next.
        const TResultsGridRow& row = outcome.Grids.Results[outcome.Grids.Results.size() - 2];
        const std::vector<TRelayGridRow>& teams = outcome.Grids.Relays;
        const TRelayGridRow& team = teams[teams.size() >= 2 ? teams.size() - 2 : 0];

        for (const auto& [tag, value] : example.Reads) {
            SCOPED_TRACE("[" + tag + "] " + value);
            if (tag == "EVENT") {
                EXPECT_EQ(row[kResEvent], "EX");
            } else if (tag == "CATEGORY") {
                EXPECT_EQ(row[kResCategory], ImportListKey("1", "Example category"));
            } else if (tag == "ROUND") {
                EXPECT_EQ(row[kResRound], ImportListKey("2", "Example round"));
            } else if (tag == "HGNO") {
                EXPECT_EQ(row[kResHeat], value);
            } else if (tag.starts_with("DATE")) {
                EXPECT_EQ(row[kResDate], value);
            } else if (tag == "WIND") {
                EXPECT_EQ(row[kResWind], value);
            } else if (tag == "RANK") {
                EXPECT_EQ(row[kResRank], value);
            } else if (tag == "MARK") {
                EXPECT_EQ(row[kResMark], value);
            } else if (tag == "COMMENTS") {
                EXPECT_EQ(row[kResComments], value);
            } else if (tag == "COUNTRY") {
                EXPECT_EQ(row[kResCountry], value);
                EXPECT_EQ(row[kResCountryCode], "7");
            } else if (IsMemberTag(tag)) {
                const size_t at = kRelMember + 3 * static_cast<size_t>(tag[7] - '1');
                EXPECT_EQ(team[at + 1] + " " + team[at + 2], value);
            } else if (tag.starts_with("ATHLETE")) {
                EXPECT_EQ(row[kResLast] + " " + row[kResFirst], value);
            } else {
                ADD_FAILURE() << "a tag the import does not know";
            }
        }
        const std::optional<TRefusedCell> refused = IncompleteResultsCell(row, relay);
        EXPECT_FALSE(refused) << "the write's pre-check refuses the example's row: "
                              << refused->Reason;
    }
}

// The settings file the section "The settings file" shows, its tabs shown
// as blanks: the file "Save Settings" writes for its rows and values, and
// "Load Settings" gives each row its value and the prefixes their cells.
TEST(ImportHelpExamples, TheSettingsFileExampleIsTheFileTheProgramWritesAndReads) {
    const std::vector<std::string> doc = HelpDocumentLines();
    size_t at = 0;
    while (at < doc.size() && doc[at] != "## The settings file") ++at;
    for (++at; at < doc.size() && !doc[at].starts_with("    ") && !doc[at].starts_with("#");) ++at;
    std::vector<std::string> lines;
    static const std::regex shownTab(" {2,}");
    for (; at < doc.size() && doc[at].starts_with("    "); ++at) {
        std::string line = doc[at].substr(4);
        // A row without a value is its key and the tab alone.
        if (!line.starts_with("[") && line.find(" - ") != std::string::npos && !std::regex_search(line, shownTab))
            line += "\t";
        lines.push_back(std::regex_replace(line, shownTab, "\t", std::regex_constants::format_first_only));
    }
    ASSERT_FALSE(lines.empty()) << "the section has no example";

    // The lists of the example's rows, each with the value its line gives.
    TImportSettings written;
    TImportList* list = nullptr;
    bool prefixes = false;
    size_t prefix = 0;
    for (const std::string& line : lines) {
        if (line == "[EVENTS]") list = &written.Events;
        else if (line == "[CATEGORIES]") list = &written.Categories;
        else if (line == "[ROUNDS]") list = &written.Rounds;
        else if (line == "[PREFIXES]") prefixes = true;
        else if (line.starts_with("[/")) list = nullptr, prefixes = false;
        else if (prefixes) written.Prefixes[prefix++] = line;
        else if (list != nullptr && line.find('\t') != std::string::npos)
            list->Rows.push_back({line.substr(0, line.find('\t')), line.substr(line.find('\t') + 1)});
        else ADD_FAILURE() << "a line the program neither writes nor reads: " << line;
    }
    for (const TImportList* shown : {&written.Events, &written.Categories, &written.Rounds})
        EXPECT_FALSE(shown->Rows.empty()) << "every list has a row in the example";
    EXPECT_GT(prefix, 0u);
    EXPECT_EQ(ImportSettingsLines(written), lines);

    const std::string path = ::testing::TempDir() + "/help_example.set";
    WriteTextFileLines(path, lines);
    TImportSettings loaded = written;
    for (TImportList* emptied : {&loaded.Events, &loaded.Categories, &loaded.Rounds})
        for (TImportListRow& row : emptied->Rows) row.Value = "(not loaded)";
    loaded.Prefixes.assign(kPrefixCells, "");
    EXPECT_TRUE(LoadImportSettings(path, loaded).empty());
    for (const auto& [is, was] : {std::pair{&loaded.Events, &written.Events},
                                  std::pair{&loaded.Categories, &written.Categories},
                                  std::pair{&loaded.Rounds, &written.Rounds}})
        for (size_t i = 0; i < was->Rows.size(); ++i) EXPECT_EQ(is->Rows[i].Value, was->Rows[i].Value) << was->Rows[i].Key;
    EXPECT_EQ(loaded.Prefixes, written.Prefixes);
    std::remove(path.c_str());
}

TEST(ImportHelpExamples, EveryNameExampleSplitsAsTheDocumentSays) {
    static const std::regex sentence(R"re("([^"]+)" gives the surname ([A-Z][A-Z ]*[A-Z]) and the first names? ([A-Z][a-z]+(?: [A-Z][a-z]+)*))re");
    std::string text;
    for (const std::string& line : HelpDocumentLines()) text += line + " ";
    TImportSettings settings;
    settings.FillDefaultPrefixes();
    const TAthleteNameSplitter splitter(settings.NonEmptyPrefixes());
    size_t examples = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), sentence); it != std::sregex_iterator(); ++it) {
        const std::smatch& match = *it;
        SCOPED_TRACE(match.str());
        const TSplitName name = splitter.SplitAthleteName(match[1].str(), "ATHLETE");
        EXPECT_EQ(name.Surname, match[2].str());
        EXPECT_EQ(name.FirstNames, match[3].str());
        ++examples;
    }
    EXPECT_GT(examples, 0u) << "the help document has no name example";
}

}  // namespace
}  // namespace qvx::app
