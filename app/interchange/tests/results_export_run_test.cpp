// The export over the data module (its choices, its file and its status
// texts) and the round trip: a championship exported with each delimiter,
// imported into another championship with a format file written for the
// export's layout, and the two compared row by row (a row without a position
// comes back as a missing rank). Its comments and marks hold the delimiters,
// quotes and line breaks, and its athletes' surnames begin with prefixes or
// have two words.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <utility>

#include "app/core/athlete_names.h"
#include "app/interchange/import_write.h"
#include "app/interchange/module_import_lookups.h"
#include "app/interchange/result_parser.h"
#include "app/interchange/results_export_run.h"
#include "app/interchange/text_file.h"
#include "app/interchange/tests/module_test_support.h"
#include "platform/text/code_page.h"

namespace qvx::app::testing {
namespace {

// The export's layout as a format file, "\t" standing for the delimiter.
constexpr const char* kExportFormat =
    "[A][CATEGORY]\t[EVENT]\t[ROUND]\t[HGNO]\t[DATE:DD/MM/YY]\t[WIND]\r\n"
    "[A2]Rank\tAthlete\tCountry\tMark\tComments\r\n"
    "[B][RANK]\t[ATHLETE]\t[COUNTRY]\t[MARK]\t[COMMENTS]\r\n"
    "[B2]\t[ATHLETE1]\t[ATHLETE2]\t[ATHLETE3]\t[ATHLETE4]\r\n";

std::string ExportFormat(TExportDelimiter delimiter) {
    std::string format = kExportFormat;
    std::replace(format.begin(), format.end(), '\t', ExportDelimiterChar(delimiter));
    return format;
}

constexpr TExportDelimiter kDelimiters[] = {TExportDelimiter::Tab, TExportDelimiter::Comma,
                                            TExportDelimiter::Semicolon};

// Comments that the export must quote under one delimiter or another (the
// last one fills the 40 characters a comment holds), and line breaks a
// comment took from a paste.
const char* const kQuotedComments[] = {
    "Fell, got up; lane 6", "said \"wet\"", "\"PB\"", "tab\there",
    "Fell; got up, \"lane 6\"\tran on; finished!", "two\r\nlines", "line\nfeed"};

// Surnames with prefixes of one and two words, and of two words without
// one (engine text), with first names of one and two words.
constexpr std::pair<const char*, const char*> kCompoundNames[] = {
    {"VAN DE BERG", "Jan"},         {"DE LA FUENTE", "Maria"}, {"S\xC1NCHEZ RIVERA", "Luis Alberto"},
    {"VAN DIJK", "Kees"},           {"O'NEIL", "Jean-Pierre"}, {"VAN DER BERG", "Anna Lena"}};

class ExportRunTest : public ModuleTest {
  protected:
    void SetUp() override {
        ModuleTest::SetUp();
        StartOnSample();
    }

    // The games and championship of the sample's first heat.
    static TExportChoice FirstChampionship() {
        TComponent owner(nullptr);
        TQVXTable& heats = Own(owner, "ResultsMaster", "key");
        heats.First();
        return {heats.FieldByName("Games").AsInteger(), heats.FieldByName("Championship").AsInteger(),
                TExportDelimiter::Tab};
    }

    // The rows of the championship's heats in the table, the Championship
    // field left out and every athlete field given as the athlete's LastFirst.
    static std::multiset<TextRow> ChampionshipRows(const char* tableName, int32_t championship) {
        TComponent owner(nullptr);
        TQVXTable& table = Own(owner, tableName, "key");
        TQVXTable& athletes = Own(owner, "Athletes", "key");
        std::multiset<TextRow> rows;
        for (table.First(); !table.Eof(); table.Next()) {
            if (table.FieldByName("Championship").AsInteger() != championship) continue;
            TextRow row;
            for (int i = 0; i < table.FieldCount(); ++i) {
                const TField& field = *table.Fields()[i];
                if (field.FieldName() == "Championship") continue;
                std::string text = field.IsNull() ? "<null>" : field.AsString();
                // A relay team's row has no athlete: the sample leaves it
                // null, the import stores 0.
                if (field.FieldName().rfind("Athlete", 0) == 0 && field.IsNull()) text = "0";
                if (field.FieldName().rfind("Athlete", 0) == 0 && !field.IsNull() && field.AsInteger() != 0)
                    text = athletes.FindKey({field.AsInteger()}) ? athletes.FieldByName("LastFirst").AsString()
                                                                 : "<missing>";
                row.push_back(field.FieldName() + "=" + text);
            }
            rows.insert(row);
        }
        return rows;
    }

    // Every list row's equivalent value is the name the export writes.
    static TImportSettings ExportSettings() {
        TImportSettings settings;
        TComponent owner(nullptr);
        const auto fill = [&](TImportList& list, const char* table, const char* name) {
            TQVXTable& rows = Own(owner, table, "key");
            for (rows.First(); !rows.Eof(); rows.Next()) {
                const std::string title = rows.FieldByName(name).AsString();
                list.Rows.push_back({ImportListKey(rows.FieldByName("Code").AsString(), title),
                                     AnsiToUtf8(title)});
            }
        };
        fill(settings.Events, "Events", "Title");
        fill(settings.Categories, "Categories", "Category");
        fill(settings.Rounds, "Rounds", "Round");
        settings.FillDefaultPrefixes();
        return settings;
    }

    // The source championship's rows get the comments of kQuotedComments
    // (and a mark with a comma), their athletes the names of kCompoundNames.
    static void QuotedCommentsAndCompoundNames(int32_t championship) {
        TComponent owner(nullptr);
        TQVXTable& results = Own(owner, "ResultsDetails", "key");
        TQVXTable& athletes = Own(owner, "Athletes", "key");
        size_t comment = 0, name = 0;
        std::set<int32_t> renamed;
        for (results.First(); !results.Eof(); results.Next()) {
            if (results.FieldByName("Championship").AsInteger() != championship) continue;
            if (comment < std::size(kQuotedComments)) {
                results.Edit();
                results.FieldByName("Comments").SetAsString(kQuotedComments[comment]);
                if (comment == 0) results.FieldByName("Score").SetAsString("10,52");
                results.Post();
                ++comment;
            }
            const int32_t athlete = results.FieldByName("Athlete").AsInteger();
            if (athlete == 0 || name == std::size(kCompoundNames) || !renamed.insert(athlete).second) continue;
            ASSERT_TRUE(athletes.FindKey({athlete}));
            const auto [last, first] = kCompoundNames[name++];
            const TAthleteDisplayNames names = DisplayNamesOf(last, first);
            athletes.Edit();
            athletes.FieldByName("LastName").SetAsString(last);
            athletes.FieldByName("FirstName").SetAsString(first);
            athletes.FieldByName("LastFirst").SetAsString(names.LastFirst);
            athletes.FieldByName("FirstLast").SetAsString(names.FirstLast);
            athletes.Post();
        }
        ASSERT_EQ(comment, std::size(kQuotedComments));
        ASSERT_EQ(name, std::size(kCompoundNames));
    }

    // Exports the championship with the delimiter, checks the file with
    // checkExport, and imports it into a new championship numbered no of the
    // same games through a format file of the export's layout; every athlete
    // must be found (none made). The new championship's code.
    int32_t ExportAndImportBack(TExportChoice source, int32_t no, TExportDelimiter delimiter,
                                const std::function<void(const std::string& exported)>& checkExport) {
        const std::string exported = dir_.File("export.txt");
        source.Delimiter = delimiter;
        ExportResults(*module_, source, exported);
        checkExport(exported);
        const int32_t target = Add("Championship",
                                   {{"Games", *source.Games}, {"No", no}, {"Title", "Copy"}, {"SerNo", 1}},
                                   "Code");
        const std::string format = dir_.File("format.txt");
        WriteFile(format, ExportFormat(delimiter));
        const TImportSettings settings = ExportSettings();
        TModuleImportLookups lookups;
        const TResultParser parser(settings, lookups, [this](TDateTime date) {
            return module_->DateFormat().Format(date);
        });
        TParseOutcome parsed = parser.ParseFiles(
            {"2", std::to_string(*source.Games), std::to_string(target)}, format, exported);
        EXPECT_EQ(parsed.Refusal, "");
        const size_t athletes = Count("Athletes");
        const TImportWriteOutcome written = TImportWrite(*module_, WriteOptions()).Write(parsed.Grids);
        EXPECT_EQ(written.Kind, TImportWriteOutcome::TKind::Completed) << written.Message;
        EXPECT_EQ(Count("Athletes"), athletes) << "every athlete found, none made";
        return target;
    }
};

TEST_F(ExportRunTest, TheChoicesAreRequired) {
    EXPECT_EQ(ExportRefusal({std::nullopt, 3, TExportDelimiter::Tab}), "You must choose games");
    EXPECT_EQ(ExportRefusal({14, std::nullopt, TExportDelimiter::Tab}), "You must choose Championship");
    EXPECT_EQ(ExportRefusal({14, 3, TExportDelimiter::Tab}), "");
}

TEST_F(ExportRunTest, TheFileHoldsEveryHeatAndTheTotalIsItsLinesLessOne) {
    const TExportChoice choice = FirstChampionship();
    std::vector<std::string> shown;
    const std::string path = dir_.File("export.txt");
    const int total = ExportResults(*module_, choice, path, [&](std::string_view text) {
        shown.emplace_back(text);
    });
    const std::string bytes = FileText(path);
    const std::vector<std::string> lines = SplitTextLines(bytes);
    EXPECT_EQ(static_cast<int>(lines.size()), total + 1);
    // Every line ends with CR LF; the file ends with the last heat's empty line.
    size_t lineEnds = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\n') {
            ++lineEnds;
            EXPECT_EQ(bytes[i - 1], '\r');
        }
    EXPECT_EQ(lineEnds, lines.size());
    EXPECT_EQ(lines.back(), "");

    // One heat line and header per heat, one line per result row and relay team.
    const size_t heats = ChampionshipRows("ResultsMaster", *choice.Championship).size();
    const size_t results = ChampionshipRows("ResultsDetails", *choice.Championship).size();
    const size_t relays = ChampionshipRows("RelayDetails", *choice.Championship).size();
    EXPECT_EQ(lines.size(), 1 + 3 * heats + results + relays);
    size_t headers = 0;
    for (const std::string& line : lines) headers += line == "Rank\tAthlete\tCountry\tMark\tComments";
    EXPECT_EQ(headers, heats);

    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.front(), "Export begins...");
    EXPECT_EQ(shown[shown.size() - 2], "Written line #" + std::to_string(total));
    EXPECT_EQ(shown.back(), "Export Ends. Total lines Written: " + std::to_string(total));
}

TEST_F(ExportRunTest, AChampionshipExportedAndImportedIntoAnotherGivesTheSameRows) {
    const TExportChoice source = FirstChampionship();
    {
        // Relay members of their team's country, so the export writes their names alone.
        TComponent owner(nullptr);
        TQVXTable& relays = Own(owner, "RelayDetails", "key");
        TQVXTable& results = Own(owner, "ResultsDetails", "key");
        for (relays.First(); !relays.Eof(); relays.Next()) {
            ASSERT_TRUE(results.FindKey({relays.FieldByName("Games").Value(),
                                         relays.FieldByName("Championship").Value(),
                                         relays.FieldByName("Category").Value(),
                                         relays.FieldByName("Event").Value(),
                                         relays.FieldByName("Round").Value(),
                                         relays.FieldByName("HGNo").Value(),
                                         relays.FieldByName("Cnt").Value()}));
            relays.Edit();
            for (const char* country : {"Country1", "Country2", "Country3", "Country4"})
                relays.FieldByName(country).SetAsInteger(results.FieldByName("Country").AsInteger());
            relays.Post();
        }
    }
    // A row without a position (a DNF entered with Position left empty).
    std::vector<Variant> unplaced;
    {
        TComponent owner(nullptr);
        TQVXTable& results = Own(owner, "ResultsDetails", "key");
        for (results.First(); !results.Eof(); results.Next())
            if (results.FieldByName("Championship").AsInteger() == *source.Championship &&
                results.FieldByName("Athlete").AsInteger() != 0)
                break;
        ASSERT_FALSE(results.Eof());
        for (const char* field : {"Games", "Championship", "Category", "Event", "Round", "HeatGroupNo", "Cnt"})
            unplaced.push_back(results.FieldByName(field).Value());
        results.Edit();
        results.FieldByName("Position").Clear();
        results.Post();
    }
    QuotedCommentsAndCompoundNames(*source.Championship);
    int32_t no = 91;
    for (const TExportDelimiter delimiter : kDelimiters) {
        SCOPED_TRACE(kExportDelimiterItems[static_cast<size_t>(delimiter)]);
        const int32_t target = ExportAndImportBack(source, no++, delimiter, [&](const std::string&) {
            EXPECT_GT(ChampionshipRows("RelayDetails", *source.Championship).size(), 0u);
        });

        // The row without a position came back as a missing rank (99, printed "-").
        {
            TComponent owner(nullptr);
            TQVXTable& results = Own(owner, "ResultsDetails", "key");
            unplaced[1] = Variant(target);
            ASSERT_TRUE(results.FindKey(unplaced));
            EXPECT_EQ(results.FieldByName("Position").AsString(), "99");
        }
        for (const char* table : {"ResultsMaster", "ResultsDetails", "RelayDetails"}) {
            SCOPED_TRACE(table);
            const std::multiset<TextRow> copied = ChampionshipRows(table, target);
            std::multiset<TextRow> original;
            for (TextRow row : ChampionshipRows(table, *source.Championship)) {
                std::replace(row.begin(), row.end(), std::string("Position=<null>"), std::string("Position=99"));
                original.insert(std::move(row));
            }
            std::vector<TextRow> onlyOne;
            std::set_symmetric_difference(copied.begin(), copied.end(), original.begin(), original.end(),
                                          std::back_inserter(onlyOne));
            EXPECT_EQ(copied.size(), original.size());
            EXPECT_TRUE(onlyOne.empty()) << ::testing::PrintToString(onlyOne);
        }
    }
}

// A relay member of another country than the team's is exported with that
// country's abbreviation in parentheses after the name; imported back, the
// member is the same athlete (not a new one whose surname ends in the
// mark), of the team's country as every member the import writes.
TEST_F(ExportRunTest, ARelayMemberOfAnotherCountryImportsBackAsTheSameAthlete) {
    const TExportChoice source = FirstChampionship();
    std::vector<Variant> teamKey;
    int32_t member = 0;
    int32_t teamCountry = 0;
    {
        TComponent owner(nullptr);
        TQVXTable& relays = Own(owner, "RelayDetails", "key");
        TQVXTable& results = Own(owner, "ResultsDetails", "key");
        TQVXTable& countries = Own(owner, "Countries", "key");
        for (relays.First(); !relays.Eof(); relays.Next())
            if (relays.FieldByName("Championship").AsInteger() == *source.Championship &&
                relays.FieldByName("Athlete2").AsInteger() != 0)
                break;
        ASSERT_FALSE(relays.Eof());
        for (const char* field : {"Games", "Championship", "Category", "Event", "Round", "HGNo", "Cnt"})
            teamKey.push_back(relays.FieldByName(field).Value());
        ASSERT_TRUE(results.FindKey(teamKey));
        teamCountry = results.FieldByName("Country").AsInteger();
        // Another country with an abbreviation: the member's.
        for (countries.First(); !countries.Eof(); countries.Next())
            if (countries.FieldByName("Code").AsInteger() != teamCountry &&
                !countries.FieldByName("Abbrv").AsString().empty())
                break;
        ASSERT_FALSE(countries.Eof());
        member = relays.FieldByName("Athlete2").AsInteger();
        relays.Edit();
        for (const char* country : {"Country1", "Country2", "Country3", "Country4"})
            relays.FieldByName(country).SetAsInteger(teamCountry);
        relays.FieldByName("Country2").SetAsInteger(countries.FieldByName("Code").AsInteger());
        relays.Post();
    }
    const int32_t target = ExportAndImportBack(source, 92, TExportDelimiter::Tab, [](const std::string& exported) {
        EXPECT_NE(ReadFileBytes(exported).find(")\t"), std::string::npos) << "the member's mark is written";
    });

    TComponent owner(nullptr);
    TQVXTable& relays = Own(owner, "RelayDetails", "key");
    teamKey[1] = Variant(target);
    ASSERT_TRUE(relays.FindKey(teamKey));
    EXPECT_EQ(relays.FieldByName("Athlete2").AsInteger(), member);
    EXPECT_EQ(relays.FieldByName("Country2").AsInteger(), teamCountry);
}

}  // namespace
}  // namespace qvx::app::testing
