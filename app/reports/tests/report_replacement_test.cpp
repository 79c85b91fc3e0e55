// The replacement handler over a small database written by hand: every
// bracketed name in each window where it counts, the pictures by window, and
// the cases that matter (a wind line with more text, heat 0 and heat 3 of a
// race and a field event, positions 99, 0 and none, a team row without an athlete,
// a preferred name found only through AthleteII, a relay member of another
// country, an empty logo and a missing placeholder).
#include <gmock/gmock.h>

#include <filesystem>

#include "app/core/live_settings.h"
#include "app/reports/athlete_results_gathering.h"
#include "app/reports/athlete_results_report.h"
#include "app/reports/country_results_report.h"
#include "app/reports/heat_reports.h"
#include "app/reports/report_picture.h"
#include "app/reports/report_own_table.h"
#include "app/reports/report_replacement.h"
#include "app/reports/report_run.h"
#include "app/reports/report_window_tables.h"
#include "app/reports/tests/reports_test_support.h"
#include "platform/data/fields.h"
#include "platform/ui/report.h"

namespace qvx::app::testing {
namespace {

// Feeds single text and picture objects to TReportReplacer::EnterRect and compares what is left in
// them with the rows that ReplacementTest inserts. SetUp adds the rows and writes two placeholder
// files before a test builds anything. HeatWindow then opens a heat report's tables and puts them
// on one heat and one result row, and the replacer reads its values from those current rows and
// from the shared lookup tables. The name choices travel through settings_, which a test sets
// before it builds a replacer. Each picture is two bytes of its own, so equality tells which
// source was used. The last test goes through the real windows and layouts to the drawn page
// instead.
const std::vector<uint8_t> kGamesLogo = {'G', 'L'}, kChampionshipLogo = {'C', 'L'},
                           kFlag = {'F', 'N'}, kEmptyLogo = {'E', 'L'}, kEmptyFlag = {'E', 'F'};

// The rows and files are made anew for each test, so a test may add relations or delete a
// placeholder without upsetting the others.
class ReplacementTest : public ReportsTest {
  protected:
    // The base SetUp and Start come first because AddRows works on module_ and the file names come
    // from dir_. The placeholders are real files on disk, since the replacer is given their paths
    // and not their contents.
    void SetUp() override {
        ReportsTest::SetUp();
        Start();
        AddRows();
        emptyLogo_ = dir_.File("emptyLogo.bmp");
        emptyFlag_ = dir_.File("emptyFlag.bmp");
        WriteFile(emptyLogo_, std::string(kEmptyLogo.begin(), kEmptyLogo.end()));
        WriteFile(emptyFlag_, std::string(kEmptyFlag.begin(), kEmptyFlag.end()));
    }

    // The plain values go in through the list, while the picture is written by the callback
    // straight into the row's field. The static_cast is unchecked, so pictureField has to name a
    // blob field.
    void AddWithPicture(const char* tableName, std::initializer_list<std::pair<const char*, Variant>> values,
                        const char* pictureField, const std::vector<uint8_t>& picture) {
        AddTableRow(tableName, TRowValues(values), [&](TQVXTable& row) {
            static_cast<TBlobField&>(row.FieldByName(pictureField)).SetAsBytes(picture);
        });
    }

    // No code is passed, so an athlete's number follows from the order of the calls: the fifth
    // call makes athlete 5, which the results, the relay and the relation refer to. A new athlete
    // belongs after the existing ones, or those numbers shift.
    void Athlete(const char* first, const char* last, int32_t country) {
        Add("Athletes", {{"FirstName", Variant(first)}, {"LastName", Variant(last)},
                         {"Country", Variant(country)}, {"Category", Variant(1)}});
    }
    // Games 14, championship 1 and category 1 are fixed here and again in Result and HeatWindow,
    // so event, round and number are enough to tell the heats apart. An empty wind is stored as an
    // empty text.
    void Heat(const char* event, int32_t round, int32_t number, const char* wind) {
        Add("ResultsMaster", {{"Games", Variant(14)}, {"Championship", Variant(1)}, {"Event", Variant(event)},
                              {"Category", Variant(1)}, {"Round", Variant(round)},
                              {"HeatGroupNo", Variant(number)}, {"Wind", Variant(wind)}});
    }
    // An empty optional is stored as Null and not as 0, and the two print differently: position 0
    // gives "0", Null gives "-". A Null athlete makes a team row, whose name comes from the
    // country. cnt numbers the rows within a heat, and HeatWindow finds a row by it.
    void Result(const char* event, int32_t round, int32_t number, int32_t cnt, std::optional<int32_t> position,
                std::optional<int32_t> athlete, int32_t country, const char* mark = "") {
        Add("ResultsDetails", {{"Games", Variant(14)}, {"Championship", Variant(1)}, {"Event", Variant(event)},
                               {"Category", Variant(1)}, {"Round", Variant(round)},
                               {"HeatGroupNo", Variant(number)}, {"Cnt", Variant(cnt)},
                               {"Position", position ? Variant(*position) : Variant::Null()},
                               {"Athlete", athlete ? Variant(*athlete) : Variant::Null()},
                               {"Country", Variant(country)}, {"Score", Variant(mark)}});
    }

    // Games 14 with a logo and championship 1 of it with a logo; Norway (1)
    // with a flag, Sweden (2) without; athletes 1 Ann SMITH, 2 Bo BERG (SWE),
    // 3 Cy LUND, 4 Di DAHL, 5 Ed ALIAS (Norway but 2); Ann and Ed the same
    // person, preferred "Ann Smith-Alias". Heats: 100M heat 3 with wind (row
    // 4 without a position, Di's "DNF"), HJ group 3 without, 100M round 4
    // heat 0, 4X100 heat 1 with Norway's team.
    void AddRows() {
        AddWithPicture("Games", {{"Code", Variant(14)}, {"Game", Variant("Own Games")}}, "Logo", kGamesLogo);
        AddWithPicture("Championship", {{"Games", Variant(14)}, {"No", Variant(1)}, {"SerNo", Variant(1)},
                                        {"Title", Variant("Oslo 2001")}},
                       "Logo", kChampionshipLogo);
        // Its No is 1 like that of the row before, yet heats refer to it as championship 2, the
        // second row added. The empty logo test depends on this row having no picture.
        Add("Championship", {{"Games", Variant(1)}, {"No", Variant(1)}, {"SerNo", Variant(1)},
                             {"Title", Variant("No logo")}});
        // Countries are numbered by insertion as well: Norway becomes 1 and Sweden 2. Sweden gets
        // no flag, so a Swedish result row shows whether the flag placeholder is loaded.
        AddWithPicture("Countries", {{"Country", Variant("Norway")}, {"Abbrv", Variant("NOR")}}, "Flag", kFlag);
        Add("Countries", {{"Country", Variant("Sweden")}, {"Abbrv", Variant("SWE")}});
        Athlete("Ann", "SMITH", 1);
        Athlete("Bo", "BERG", 2);
        Athlete("Cy", "LUND", 1);
        Athlete("Di", "DAHL", 1);
        Athlete("Ed", "ALIAS", 1);
        // This one row has to serve two athletes. Ann (1) is found through AthleteI, but Ed (5)
        // stands only in AthleteII, so a search of AthleteI alone would leave him as "Ed ALIAS".
        Add("AthletesRel", {{"AthleteI", Variant(1)}, {"AthleteII", Variant(5)},
                            {"PreferedName", Variant("Ann Smith-Alias")}});
        // Each heat serves a different heading: number 3 of 100M gives "Heat 3", number 3 of HJ
        // gives "Group 3", and number 0 gives an empty line.
        Heat("100M", 1, 3, "+1.2");
        Heat("HJ", 1, 3, "");
        Heat("100M", 4, 0, "");
        Heat("4X100", 1, 1, "");
        // The four rows of this heat cover the position rules: 1 prints "1", 99 prints "-", 0
        // prints "0" and Null prints "-".
        Result("100M", 1, 3, 1, 1, 1, 1);
        Result("100M", 1, 3, 2, 99, 2, 2);
        Result("100M", 1, 3, 3, 0, 5, 1);
        Result("100M", 1, 3, 4, std::nullopt, 4, 1, "DNF");
        Result("HJ", 1, 3, 1, 4, 3, 1);
        Result("100M", 4, 0, 1, 2, 4, 1);
        Result("4X100", 1, 1, 1, 1, std::nullopt, 1);
        // Only Bo's country (2) differs from the team's (1), so only his name gets an abbreviation
        // in the list of members: "Bo BERG (SWE)". The per-member name [Athlete2] gives "Bo BERG"
        // without it.
        Add("RelayDetails", {{"Games", Variant(14)}, {"Championship", Variant(1)}, {"Event", Variant("4X100")},
                             {"Category", Variant(1)}, {"Round", Variant(1)}, {"HGNo", Variant(1)},
                             {"Cnt", Variant(1)}, {"No", Variant(1)}, {"Athlete1", Variant(1)},
                             {"Country1", Variant(1)}, {"Athlete2", Variant(2)}, {"Country2", Variant(2)},
                             {"Athlete3", Variant(3)}, {"Country3", Variant(1)}, {"Athlete4", Variant(5)},
                             {"Country4", Variant(1)}});
        // The championships window puts Countries on this index when it is activated. Most tests
        // here build a replacer without a window, so the fixture has to do it for the lookups by
        // country code.
        module_->Countries().SetIndexName("key");
    }

    // Line 0 of a text object after the handler.
    std::string Line(TReportReplacer& replacer, const std::string& text) {
        std::vector<std::string> lines = {text, "second line"};
        TReportObject object{"Memo1", &lines, nullptr};
        replacer.EnterRect(object);
        EXPECT_EQ(lines[1], "second line");
        return lines[0];
    }

    // Paths of the two placeholder files in the test's own directory, handed to each replacer
    // built directly by a test.
    std::string emptyLogo_, emptyFlag_;
    TLiveSettings settings_;
};

// A heat report's tables positioned on a heat and one of its rows.
struct HeatWindow {
    // Places Heats first and then Results, as the second search depends on the first. A heat or
    // row that isn't there is reported as a test failure, but the constructor still finishes.
    HeatWindow(TDataMDL& module, const char* event, int32_t round, int32_t number, int32_t cnt)
        : owner(nullptr), tables(MakeHeatReportTables(&owner, module)) {
        tables.Heats->Open();
        tables.Results->Open();
        tables.Relays->Open();
        // The values follow the key's field order, in which the category stands before the event,
        // unlike the order in Heat and Result.
        EXPECT_TRUE(tables.Heats->FindKey({Variant(14), Variant(1), Variant(1), Variant(event),
                                           Variant(round), Variant(number)}));
        // Cnt alone is enough only because Results is confined to the heat just found. Cnt 1
        // occurs in four heats, and it has to give Ann in 100M heat 3 but Norway's team in 4X100.
        EXPECT_TRUE(tables.Results->Locate("Cnt", Variant(cnt), TLocateOptions()));
    }
    // These are pointers to the window's own tables and not copies, so the window has to outlive a
    // replacer built on them.
    TReportRows Rows() const { return {tables.Heats, tables.Results, tables.Relays}; }

    // Has to stay declared before tables: members are built in declaration order, and the
    // initialiser of tables passes this component's address as the owner.
    TComponent owner;
    THeatReportTables tables;
};

// The first four fields pick the heat and row for HeatWindow. Where Expected equals Text, the case
// checks that the line is left alone.
struct HeatCase {
    const char* Event;
    int32_t Round, Number, Cnt;
    TNamePreference Preference;
    const char* Text;
    const char* Expected;
};

// Each case gets a fresh window and replacer, so no position or name carries over from the case
// before. The preference pairs show both sides: row 1 gives "Ann SMITH" when off and "Ann
// Smith-Alias" when on, while Bo has no relation and stays "Bo BERG" either way.
TEST_F(ReplacementTest, HeatReportsReplaceTheirNamesInOrder) {
    const auto Off = TNamePreference::OriginalName, On = TNamePreference::RelatedPreference;
    const HeatCase cases[] = {
        {"100M", 1, 3, 1, Off, "[Wind]", "Wind +1.2"},
        {"100M", 1, 3, 1, Off, "[Wind] m/s", "[Wind] m/s"},  // more text: not replaced
        {"HJ", 1, 3, 1, Off, "[Wind]", "[Wind]"},            // no wind: left to the engine
        {"100M", 1, 3, 1, Off, "[HeatGroupNo]", "Heat 3"},
        {"HJ", 1, 3, 1, Off, "[HeatGroupNo]", "Group 3"},
        {"100M", 4, 0, 1, Off, "[HeatGroupNo]", ""},
        {"100M", 1, 3, 1, Off, "[Position]", "1"},
        {"100M", 1, 3, 2, Off, "[Position]", "-"},
        {"100M", 1, 3, 3, Off, "[Position]", "0"},
        {"100M", 1, 3, 4, Off, "[Position]", "-"},  // no position: as a missing rank
        {"100M", 1, 3, 1, Off, "[Athlete]", "Ann SMITH"},
        {"100M", 1, 3, 1, On, "[Athlete]", "Ann Smith-Alias"},
        {"100M", 1, 3, 3, Off, "[Athlete]", "Ed ALIAS"},
        {"100M", 1, 3, 3, On, "[Athlete]", "Ann Smith-Alias"},  // only as AthleteII of the relation
        {"100M", 1, 3, 2, On, "[Athlete]", "Bo BERG"},
        {"4X100", 1, 1, 1, Off, "[Athlete]", "Norway"},  // a team row without an athlete
        {"4X100", 1, 1, 1, Off, "[Athletes]", "Ann SMITH - Bo BERG (SWE) - Cy LUND - Ed ALIAS"},
        {"4X100", 1, 1, 1, On, "[Athletes]",
         "Ann Smith-Alias - Bo BERG (SWE) - Cy LUND - Ann Smith-Alias"},
        {"4X100", 1, 1, 1, Off, "[Athlete2]", "Bo BERG"},
        {"4X100", 1, 1, 1, On, "[Athlete4]", "Ann Smith-Alias"},
        {"100M", 1, 3, 1, Off, "[athlete]", "[athlete]"},  // compared with case
        {"100M", 1, 3, 1, Off, "[AthleteII]", "[AthleteII]"},  // not a heat report's name
        {"100M", 1, 3, 1, Off, "Plain text", "Plain text"},
    };
    for (const HeatCase& c : cases) {
        SCOPED_TRACE(std::string(c.Event) + " heat " + std::to_string(c.Number) + " row " +
                     std::to_string(c.Cnt) + " " + c.Text);
        // Set before the replacer is built, so the case holds whether the choice is read then or
        // at each line.
        settings_.Choices.NamePreference = c.Preference;
        HeatWindow window(*module_, c.Event, c.Round, c.Number, c.Cnt);
        TReportReplacer replacer(TResultsReport::Championships, *module_, settings_, window.Rows(),
                                 emptyLogo_, emptyFlag_);
        EXPECT_EQ(Line(replacer, c.Text), c.Expected);
        // The relation's range is gone after every line.
        int32_t relations = 0;
        // The count has to match the single relation of AddRows. A range left on an athlete
        // without a relation, such as Bo, would make it 0 and hide Ann's relation from the next
        // lookup.
        for (module_->AthletesRel().First(); !module_->AthletesRel().Eof(); module_->AthletesRel().Next())
            ++relations;
        EXPECT_EQ(relations, 1);
    }
    // The members one by one belong to the championships report only.
    HeatWindow window(*module_, "4X100", 1, 1, 1);
    TReportReplacer events(TResultsReport::Events, *module_, settings_, window.Rows(), emptyLogo_, emptyFlag_);
    // The joined [Athletes] line is still replaced in this report, so the untouched [Athlete1]
    // comes from the choice of report and not from a missing relay row.
    EXPECT_EQ(Line(events, "[Athlete1]"), "[Athlete1]");
    EXPECT_EQ(Line(events, "[Athletes]"), "Ann SMITH - Bo BERG (SWE) - Cy LUND - Ed ALIAS");
}

// Bo's preferred name is itself a bracketed name. If the replaced line went on to the later
// comparisons, "[Athletes]" would be taken as a placeholder and replaced again, so the text has to
// come out exactly as stored.
TEST_F(ReplacementTest, AReplacedLineIsComparedWithNothingFurther) {
    Add("AthletesRel", {{"AthleteI", Variant(2)}, {"AthleteII", Variant(4)},
                        {"PreferedName", Variant("[Athletes]")}});
    settings_.Choices.NamePreference = TNamePreference::RelatedPreference;
    HeatWindow window(*module_, "100M", 1, 3, 2);
    TReportReplacer replacer(TResultsReport::Championships, *module_, settings_, window.Rows(), emptyLogo_,
                             emptyFlag_);
    EXPECT_EQ(Line(replacer, "[Athlete]"), "[Athletes]");
}

// The same picture name means different things by report: Picture1 is the games logo for
// championships but the flag for country results, where the two logos move to Picture2 and
// Picture3.
TEST_F(ReplacementTest, PicturesByWindowWithPlaceholdersForEmptyOnes) {
    struct PictureCase {
        TResultsReport Report;
        const char* Name;
        int32_t Cnt;  // the result row of the 100M heat 3 (1: Norway, 2: Sweden)
        std::vector<uint8_t> Expected;
    };
    // Stands for the picture already in the layout. It differs from every other picture here, so a
    // name that isn't matched can be told from one that loaded something.
    const std::vector<uint8_t> untouched = {'L', 'A', 'Y'};
    const PictureCase cases[] = {
        {TResultsReport::Championships, "Picture1", 1, kGamesLogo},
        {TResultsReport::Championships, "Picture2", 1, kChampionshipLogo},
        {TResultsReport::Championships, "Picture3", 1, kFlag},
        {TResultsReport::Championships, "Picture3", 2, kEmptyFlag},
        {TResultsReport::Events, "picture1", 1, untouched},  // names compared with case
        {TResultsReport::CountryResults, "Picture1", 1, kFlag},
        {TResultsReport::CountryResults, "Picture2", 1, kGamesLogo},
        {TResultsReport::CountryResults, "Picture3", 2, kChampionshipLogo},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " row " + std::to_string(c.Cnt));
        HeatWindow window(*module_, "100M", 1, 3, c.Cnt);
        TReportRows rows = window.Rows();
        // The country report has no heat table, so the games and championship have to be found
        // from the result row itself.
        if (c.Report == TResultsReport::CountryResults) rows = {nullptr, window.tables.Results, nullptr};
        TReportReplacer replacer(c.Report, *module_, settings_, rows, emptyLogo_, emptyFlag_);
        TReportPicture picture;
        picture.Assign(untouched);
        TReportObject object{c.Name, nullptr, &picture};
        replacer.EnterRect(object);
        EXPECT_EQ(picture.Bytes(), c.Expected);
    }
}

// Three outcomes are kept apart: a record found with an empty logo loads the placeholder, a code
// with no record keeps the layout's picture, and a placeholder that can't be opened raises an
// error.
TEST_F(ReplacementTest, AnEmptyLogoLoadsThePlaceholderAndAMissingOneRaisesTheFileError) {
    // A heat of games 1 (no logo) in championship 2 (no logo); a code that
    // is not found leaves the layout's picture.
    Add("ResultsMaster", {{"Games", Variant(1)}, {"Championship", Variant(2)}, {"Event", Variant("100M")},
                          {"Category", Variant(1)}, {"Round", Variant(1)}, {"HeatGroupNo", Variant(1)}});
    Add("ResultsMaster", {{"Games", Variant(77)}, {"Championship", Variant(77)}, {"Event", Variant("100M")},
                          {"Category", Variant(1)}, {"Round", Variant(1)}, {"HeatGroupNo", Variant(1)}});
    TComponent owner(nullptr);
    THeatReportTables tables = MakeHeatReportTables(&owner, *module_);
    tables.Heats->Open();
    // Only the heat table is passed, since both logos depend on nothing but the heat's games and
    // championship codes. The layout picture is the single byte 'L', which no logo or placeholder
    // equals.
    const auto picture = [&](int32_t games, int32_t championship, const char* name) {
        EXPECT_TRUE(tables.Heats->FindKey({Variant(games), Variant(championship), Variant(1), Variant("100M"),
                                           Variant(1), Variant(1)}));
        TReportReplacer replacer(TResultsReport::Events, *module_, settings_, {tables.Heats, nullptr, nullptr},
                                 emptyLogo_, emptyFlag_);
        TReportPicture result;
        result.Assign({'L'});
        TReportObject object{name, nullptr, &result};
        replacer.EnterRect(object);
        return result.Bytes();
    };
    EXPECT_EQ(picture(1, 2, "Picture1"), kEmptyLogo);
    EXPECT_EQ(picture(1, 2, "Picture2"), kEmptyLogo);
    EXPECT_EQ(picture(77, 77, "Picture1"), std::vector<uint8_t>{'L'});
    EXPECT_EQ(picture(77, 77, "Picture2"), std::vector<uint8_t>{'L'});
    // The shared tables keep their indexes.
    EXPECT_EQ(module_->Games().IndexName(), "key2");
    EXPECT_EQ(module_->Championship().IndexName(), "Key_games");
    // Comes last because the expectations above need the file. The call below is the one that gave
    // kEmptyLogo before, so only the missing file can account for the exception. SetUp writes the
    // file again for the next test.
    std::remove(emptyLogo_.c_str());
    EXPECT_THROW(picture(1, 2, "Picture1"), EFOpenError);
}

// Gathers for Ann alone, yet Ed's rows come along through their relation. [AthleteII] prints the
// name each row was recorded under, [Athlete] the athlete chosen for the report.
TEST_F(ReplacementTest, TheAthleteReportPrintsTheChosenAndTheRecordedName) {
    TComponent owner(nullptr);
    TAthleteResultsGathering gathering(&owner, *module_);
    gathering.Open();
    // An empty text means that the gathering succeeded. The test stops here otherwise, as the rows
    // read below would be missing.
    ASSERT_EQ(gathering.Gather({"1"}, nullptr), "");
    gathering.Close();
    TQVXTable* scratch = MakeOwnTable(&owner, std::string(kAthletesResultsTempName), "key");
    AddAthleteResultsLookups(*scratch, *module_);
    scratch->Open();
    // Ann's own 100M row and her relay, and Ed's 100M row and relay slot.
    std::multiset<std::string> recorded, chosen, positions;
    // Four rows are read once for each appearance, which makes eight entries in each set. The
    // recorded name follows the setting, "SMITH, Ann" and then "Ann, SMITH", while the chosen name
    // stays "Ann, SMITH" in both passes.
    for (TNameAppearance appearance : {TNameAppearance::LastFirst, TNameAppearance::FirstLast}) {
        settings_.Choices.NameAppearance = appearance;
        TReportReplacer replacer(TResultsReport::AthleteResults, *module_, settings_, {nullptr, scratch, nullptr},
                                 emptyLogo_, emptyFlag_);
        for (scratch->First(); !scratch->Eof(); scratch->Next()) {
            recorded.insert(Line(replacer, "[AthleteII]"));
            chosen.insert(Line(replacer, "[Athlete]"));
            positions.insert(Line(replacer, "[Position]"));
            EXPECT_EQ(Line(replacer, "[Athletes]"), "[Athletes]");
        }
    }
    EXPECT_EQ(recorded, (std::multiset<std::string>{"SMITH, Ann", "SMITH, Ann", "ALIAS, Ed", "ALIAS, Ed",
                                                    "Ann, SMITH", "Ann, SMITH", "Ed, ALIAS", "Ed, ALIAS"}));
    EXPECT_EQ(chosen, [] { std::multiset<std::string> s; for (int i = 0; i < 8; ++i) s.insert("Ann, SMITH"); return s; }());
    // Over two passes, Ann's 100M and the two relay rows give "1" six times, and Ed's position 0
    // in the 100M gives "0" twice. Multisets are compared, so the order of the rows isn't tested.
    EXPECT_EQ(positions, (std::multiset<std::string>{"1", "1", "1", "1", "0", "0", "1", "1"}));
}

// The four results reports through their shipped layouts: the row without a
// position (Di DAHL's "DNF" in the 100M heat 3) prints "-" beside its mark on
// the drawn page.
TEST_F(ReplacementTest, ARowWithoutAPositionPrintsADashInEveryResultsReport) {
    // The windows look for their layouts in the program directory, so the shipped ones are copied
    // there first. copy_file throws when the target already exists, which makes a leftover file
    // show up as an error.
    std::filesystem::create_directories(Paths().ProgramDir());
    for (const auto& entry : std::filesystem::directory_iterator(QVX_REPORT_LAYOUTS_DIR))
        std::filesystem::copy_file(entry.path(), Paths().ProgramDir() + "/" + entry.path().filename().string());
    // The texts drawn across the line of the text that reads "DNF", the
    // window activated and its choices made.
    const auto rowTexts = [](TResultsReportWindow& window, std::vector<std::pair<size_t, std::string>> choices) {
        std::multiset<std::string> texts;
        window.Activate();
        // The choices have to be listed from the top down, because changing one empties those that
        // depend on it.
        for (const auto& [choice, value] : choices) window.Choose(choice, value);
        const TReportOutcome outcome = RunReport(window, [&](TReport& report) {
            for (const TPreparedPage& page : report.Prepare().Pages)
                for (const TDrawItem& mark : page.Items) {
                    if (mark.Kind != TDrawItem::TKind::Text || mark.Lines.size() != 1 || mark.Lines[0].Text != "DNF")
                        continue;
                    // Items belong to the same printed row when their box spans the middle of the
                    // "DNF" box. With that box from 100 to 112, y is 106, and an item from 98 to
                    // 110 counts while one from 112 to 124 doesn't. The mark itself is among the
                    // texts collected.
                    const double y = mark.Rect.center().y();
                    for (const TDrawItem& item : page.Items)
                        if (item.Kind == TDrawItem::TKind::Text && item.Rect.top() <= y && y <= item.Rect.bottom())
                            for (const TDrawTextLine& line : item.Lines) texts.insert(line.Text.toStdString());
                }
        });
        EXPECT_TRUE(outcome.ShowsPreview()) << outcome.Message;
        window.Close();
        return texts;
    };
    const auto expectDash = [](const std::multiset<std::string>& texts) {
        // Exactly one "DNF" proves that the row was found and printed once, as the set would be
        // empty otherwise. The check for "0" catches a Null position that is read as a number.
        EXPECT_EQ(texts.count("DNF"), 1u) << ::testing::PrintToString(texts);
        EXPECT_EQ(texts.count("-"), 1u) << ::testing::PrintToString(texts);
        EXPECT_EQ(texts.count("0"), 0u) << ::testing::PrintToString(texts);
    };
    const TAppPaths paths = Paths();
    {
        SCOPED_TRACE("by championship");
        TChampionshipsReportWindow window(*module_, settings_, paths);
        expectDash(rowTexts(window, {{TChampionshipsReportWindow::Games, "14"}}));
    }
    {
        SCOPED_TRACE("by event");
        TEventsReportWindow window(*module_, settings_, paths);
        expectDash(rowTexts(window, {{TEventsReportWindow::Games, "14"},
                                     {TEventsReportWindow::Event, "100M"},
                                     {TEventsReportWindow::Category, "1"}}));
    }
    {
        SCOPED_TRACE("by country");
        TCountryResultsReportWindow window(*module_, settings_, paths);
        expectDash(rowTexts(window, {{TCountryResultsReportWindow::Country, "1"}, {TCountryResultsReportWindow::Games, "14"}}));
    }
    {
        SCOPED_TRACE("by athlete");
        TAthleteResultsReportWindow window(*module_, settings_, paths);
        // Athlete 4 is Di DAHL, who also has a placed row in 100M round 4. Only her row in heat 3
        // carries the mark, so the other row's position doesn't enter the set.
        expectDash(rowTexts(window, {{TAthleteResultsReportWindow::Athlete, "4"}}));
    }
}

}  // namespace
}  // namespace qvx::app::testing
