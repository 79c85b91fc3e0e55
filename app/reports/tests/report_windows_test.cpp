// The selection windows' rules on a sample database: the rows each report
// reads, compared with SQLite over the same rows for a table of choices; the
// required-choice messages; the emptying of later choices; the shared tables
// put back on close; "No record found"; and the athletes list's open "To".
#include <gmock/gmock.h>

#include "app/core/live_settings.h"
#include "app/reports/athlete_list_reports.h"
#include "app/reports/athlete_results_report.h"
#include "app/reports/country_results_report.h"
#include "app/reports/heat_reports.h"
#include "app/reports/report_run.h"
#include "app/reports/tests/reports_test_support.h"

namespace qvx::app::testing {
namespace {

using ::testing::ElementsAre;

// Works the report selection windows through their own calls (Activate, Choose, ShowReport, Close)
// and compares the rows a window's table is left with against SQL run on an SQLite copy of the
// same tables. Both sides are compared as multisets of text, so the order of rows doesn't matter,
// and an empty choice stands for a NULL parameter that lifts its condition. SetUp takes the
// choices from a real result row so that the queries find something. A second fixture starts on a
// newly created database, where each report has to end in a message and deliver nothing.
class ReportWindowsTest : public ReportsTest {
  protected:
    void SetUp() override {
        ReportsTest::SetUp();
        StartOnSample();
        // Copied once, after the sample is open: rows that a test adds later are not in the
        // oracle, so a test that adds some has to allow for them in what it expects.
        oracle_.Copy("ResultsMaster", {"Games", "Championship", "Event", "Category", "Round", "HeatGroupNo"});
        oracle_.Copy("ResultsDetails", {"Games", "Championship", "Event", "Category", "Round", "HeatGroupNo",
                                        "Cnt", "Country", "Athlete"});
        oracle_.Copy("Athletes", {"Code", "Country"});
        // A heat and a result row to choose from: the sample's first result row.
        const TextRow first = *oracle_.Query(
            "SELECT Country, Games, Championship, Event, Category FROM ResultsDetails"
            " WHERE Event = '100M' ORDER BY Games, Championship LIMIT 1", {}).begin();
        // The indexes follow the column order of the SELECT above, so the two have to change
        // together. Taking begin() of the result needs at least one 100M result in the sample.
        country_ = first[0], games_ = first[1], championship_ = first[2], event_ = first[3], category_ = first[4];
    }

    SqliteOracle oracle_;
    TLiveSettings settings_;
    // Kept as text because Choose takes text; CodeParameter and TextParameter turn the same values
    // into query parameters.
    std::string country_, games_, championship_, event_, category_;
};

// The names have to stand in the same order as the columns of the queries they are compared with,
// since each row is compared as a list of texts.
const std::vector<std::string> kHeatKey = {"Games", "Championship", "Event", "Category", "Round", "HeatGroupNo"};
const std::vector<std::string> kResultKey = {"Games", "Championship", "Event", "Category",
                                             "Round", "HeatGroupNo", "Cnt"};

TEST_F(ReportWindowsTest, TheHeatReportsReadTheChosenHeats) {
    TChampionshipsReportWindow championships(*module_, settings_, Paths());
    championships.Activate();
    // Both orders have to read the same heats, because the order may change only their sequence,
    // which the comparison ignores.
    for (auto order : {TChampionshipsReportWindow::TOrder::ByEvent, TChampionshipsReportWindow::TOrder::ByDate}) {
        for (const std::string& championship : {std::string(), championship_}) {
            SCOPED_TRACE("championship '" + championship + "'");
            championships.Order = order;
            // Games comes before the championship. The pass before ended on games "4242", so this
            // is a change and empties the championship, which would be lost if it had been chosen
            // first.
            championships.Choose(TChampionshipsReportWindow::Games, games_);
            championships.Choose(TChampionshipsReportWindow::Championship, championship);
            ASSERT_TRUE(championships.ShowReport().ShowsPreview());
            EXPECT_EQ(Rows(*championships.Tables().Heats, kHeatKey),
                      oracle_.Query("SELECT Games, Championship, Event, Category, Round, HeatGroupNo"
                                    " FROM ResultsMaster WHERE Games = ?1 AND (?2 IS NULL OR Championship = ?2)",
                                    {CodeParameter(games_), CodeParameter(championship)}));
            // A games without heats: a message, no preview.
            championships.Choose(TChampionshipsReportWindow::Games, "4242");
            EXPECT_EQ(championships.ShowReport().Message, "No record found");
        }
    }
    championships.Close();

    TEventsReportWindow events(*module_, settings_, Paths());
    events.Activate();
    // An empty round means all rounds. A round without heats in the sample is allowed too: the
    // expected message follows from the query's result.
    for (const std::string& round : {std::string(), std::string("1"), std::string("4")}) {
        SCOPED_TRACE("round '" + round + "'");
        events.Choose(TEventsReportWindow::Games, games_);
        events.Choose(TEventsReportWindow::Event, event_);
        events.Choose(TEventsReportWindow::Category, category_);
        events.Choose(TEventsReportWindow::Round, round);
        const TReportOutcome outcome = events.ShowReport();
        const std::multiset<TextRow> expected = oracle_.Query(
            "SELECT Games, Championship, Event, Category, Round, HeatGroupNo FROM ResultsMaster"
            " WHERE Games = ?1 AND Event = ?2 AND Category = ?3 AND (?4 IS NULL OR Round = ?4)",
            {CodeParameter(games_), TextParameter(event_), CodeParameter(category_), CodeParameter(round)});
        // The case without a round has to find heats, or the test could pass by comparing nothing
        // with nothing.
        if (round.empty()) {
            EXPECT_FALSE(expected.empty());
        }
        // No heat: "No record found" instead of a blank preview.
        EXPECT_EQ(outcome.Message, expected.empty() ? "No record found" : "");
        // Compared in the empty case too, so a window that says "No record found" must not have
        // stray heats in its table.
        EXPECT_EQ(Rows(*events.Tables().Heats, kHeatKey), expected);
    }
    events.Close();
}

// Each choice narrows the results on its own, even when one before it is empty. The same window
// serves all the cases, so a condition left over from the case before would show up as missing
// rows.
TEST_F(ReportWindowsTest, TheCountryReportSelectsFieldByField) {
    TCountryResultsReportWindow window(*module_, settings_, Paths());
    window.Activate();
    // Any category that isn't category_ will do: "1" turns into "2", and anything else into "1".
    const std::string otherCategory = category_ == "1" ? "2" : "1";
    struct Case {
        std::string Championship, Event, Category;
    };
    const Case cases[] = {
        {"", "", ""},
        {championship_, "", ""},
        {"", event_, category_},  // no championship: every championship, this event and category only
        {championship_, event_, category_},
        {"", "", otherCategory},  // a category without an event counts for nothing
        {"", event_, otherCategory},
        {"", "HJ", category_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("championship '" + c.Championship + "' event '" + c.Event + "' category '" + c.Category + "'");
        // All five are chosen anew for each case, the empty ones too, so nothing is left from the
        // case before. Country and games keep their values after the first pass, and choosing the
        // same value again changes nothing.
        window.Choose(TCountryResultsReportWindow::Country, country_);
        window.Choose(TCountryResultsReportWindow::Games, games_);
        window.Choose(TCountryResultsReportWindow::Championship, c.Championship);
        window.Choose(TCountryResultsReportWindow::Event, c.Event);
        window.Choose(TCountryResultsReportWindow::Category, c.Category);
        const TReportOutcome outcome = window.ShowReport();
        const std::multiset<TextRow> expected =
                  oracle_.Query("SELECT Games, Championship, Event, Category, Round, HeatGroupNo, Cnt"
                                " FROM ResultsDetails WHERE Country = ?1 AND Games = ?2"
                                " AND (?3 IS NULL OR Championship = ?3)"
                                " AND (?4 IS NULL OR (Event = ?4 AND Category = ?5))",
                                {CodeParameter(country_), CodeParameter(games_), CodeParameter(c.Championship),
                                 TextParameter(c.Event), CodeParameter(c.Category)});
        EXPECT_EQ(Rows(window.Results(), kResultKey), expected);
        EXPECT_EQ(outcome.Message, expected.empty() ? "No record found" : "");
    }
    window.Close();
}

// The windows are asked for a report before anything is chosen, and then after each choice, so
// each message shows which check comes first. The three result windows that are not activated here
// still have to refuse properly.
TEST_F(ReportWindowsTest, RequiredChoicesAreRefusedWithTheirMessagesInOrder) {
    TChampionshipsReportWindow championships(*module_, settings_, Paths());
    EXPECT_EQ(championships.ShowReport().Message, "You must choose a specific game");
    // A code of "0" counts as no choice and gets the same message as an empty one.
    championships.Choose(TChampionshipsReportWindow::Games, "0");
    EXPECT_EQ(championships.ShowReport().Message, "You must choose a specific game");

    TEventsReportWindow events(*module_, settings_, Paths());
    EXPECT_EQ(events.ShowReport().Message, "You must choose Games");
    // The category is chosen first on purpose. Choosing games then empties it, so the last message
    // of this window still asks for a category even though one was given.
    events.Choose(TEventsReportWindow::Category, "1");
    events.Choose(TEventsReportWindow::Games, "1");  // empties the category
    EXPECT_EQ(events.ShowReport().Message, "You must choose Event");
    events.Choose(TEventsReportWindow::Event, "100M");
    EXPECT_EQ(events.ShowReport().Message, "You must choose Category");

    TCountryResultsReportWindow country(*module_, settings_, Paths());
    EXPECT_EQ(country.ShowReport().Message, "You must choose Country");
    country.Choose(TCountryResultsReportWindow::Country, "1");
    EXPECT_EQ(country.ShowReport().Message, "You must choose Games");
    country.Choose(TCountryResultsReportWindow::Games, "1");
    // Category becomes required only through the event: TheCountryReportSelectsFieldByField shows
    // the report without either.
    country.Choose(TCountryResultsReportWindow::Event, "100M");
    EXPECT_EQ(country.ShowReport().Message, "You must choose Category");

    TAthleteResultsReportWindow athlete(*module_, settings_, Paths());
    athlete.Activate();
    EXPECT_EQ(athlete.ShowReport().Message, "You must choose Athlete");
    athlete.Close();
}

TEST_F(ReportWindowsTest, AChangedChoiceEmptiesTheChoicesBelowIt) {
    // For each window and each choice: which choices are left after it changes.
    const auto after = [](TResultsReportWindow& window, size_t count, size_t changed) {
        // Filled from the top down, because a change empties what is below it; filling upwards
        // would wipe the values just set. Choosing the same value next must not empty anything.
        for (size_t i = 0; i < count; ++i) window.Choose(i, "7");
        window.Choose(changed, "7");  // the same value: nothing changes
        // The only real change. In the result 'x' is a choice still set and '-' an emptied one:
        // changing the second of four choices gives "xx--", which keeps the first and the changed
        // one itself.
        window.Choose(changed, "8");
        std::string left;
        for (size_t i = 0; i < count; ++i) left += window.Choice(i).empty() ? '-' : 'x';
        return left;
    };
    TChampionshipsReportWindow championships(*module_, settings_, Paths());
    EXPECT_EQ(after(championships, 2, 0), "x-");
    EXPECT_EQ(after(championships, 2, 1), "xx");
    TEventsReportWindow events(*module_, settings_, Paths());
    EXPECT_THAT((std::vector<std::string>{after(events, 4, 0), after(events, 4, 1), after(events, 4, 2),
                                          after(events, 4, 3)}),
                ElementsAre("x---", "xx--", "xxx-", "xxxx"));
    // This window isn't a plain chain. Changing the second choice empties the third and fourth but
    // leaves the fifth, and changing the fourth empties nothing.
    TCountryResultsReportWindow country(*module_, settings_, Paths());
    EXPECT_THAT((std::vector<std::string>{after(country, 5, 0), after(country, 5, 1), after(country, 5, 2),
                                          after(country, 5, 3), after(country, 5, 4)}),
                ElementsAre("x----", "xx--x", "xxx-x", "xxxxx", "xxxxx"));
    // Here each choice empties all those after it, so the kept part grows by one from case to
    // case.
    TAthleteResultsReportWindow athlete(*module_, settings_, Paths());
    EXPECT_THAT((std::vector<std::string>{after(athlete, 5, 0), after(athlete, 5, 1), after(athlete, 5, 2),
                                          after(athlete, 5, 3), after(athlete, 5, 4)}),
                ElementsAre("x----", "xx---", "xxx--", "xxxx-", "xxxxx"));
}

TEST_F(ReportWindowsTest, TheSharedTablesArePutBackOnClose) {
    TQVXTable& championship = module_->Championship();
    // Taken before the window narrows the table; the same number has to come back after Close.
    const int32_t all = championship.RecordCount();
    TChampionshipsReportWindow window(*module_, settings_, Paths());
    window.Activate();
    EXPECT_EQ(module_->Countries().IndexName(), "Key");
    window.Choose(TChampionshipsReportWindow::Games, games_);
    // Leaving the games choice confines the shared Championship table to the chosen games, as the
    // loop below checks row by row.
    window.LeaveGames();
    int32_t ofGames = 0;
    for (championship.First(); !championship.Eof(); championship.Next()) {
        EXPECT_EQ(championship.FieldByName("Games").AsString(), games_);
        ++ofGames;
    }
    // Without this check the test would also pass if the table were never narrowed and held only
    // these games. It needs championships of other games in the sample.
    EXPECT_LT(ofGames, all);
    EXPECT_EQ(window.EmptyLogoPath(), Paths().ProgramFile("emptyLogo.bmp"));
    EXPECT_EQ(window.LayoutFile(), Paths().ProgramFile("fr_championships.frf"));
    window.Close();
    // Close has to undo both changes to the shared tables, the index and the narrowing, because
    // other users of the module read the same table objects. The window's own heat table is closed
    // as well.
    EXPECT_EQ(module_->Countries().IndexName(), "Key_country");
    EXPECT_EQ(championship.RecordCount(), all);
    EXPECT_FALSE(window.Tables().Heats->Active());
}

TEST_F(ReportWindowsTest, TheAthleteReportGathersAndReadsWithItsLookups) {
    TAthleteResultsReportWindow window(*module_, settings_, Paths());
    std::vector<std::string> shown;
    // Set before Activate so that no text is missed. The view is copied into a string, as it need
    // not stay valid after the call.
    window.OnStatus = [&](std::string_view text) { shown.emplace_back(text); };
    window.Activate();
    // An athlete with nothing to report: a message, not an empty report.
    window.Choose(TAthleteResultsReportWindow::Athlete, "4242");
    EXPECT_EQ(window.ShowReport().Message, "No record found");
    // The condition leaves out team rows, which have no athlete code, so min gives the code of a
    // real athlete with at least one result.
    const std::string athlete =
        *oracle_.Query("SELECT min(Athlete) FROM ResultsDetails WHERE Athlete > 0", {}).begin()->begin();
    window.Choose(TAthleteResultsReportWindow::Athlete, athlete);
    ASSERT_TRUE(window.ShowReport().ShowsPreview());
    // The list has been filling since Activate, so this is the first text of the whole session,
    // including the report for the unknown athlete.
    EXPECT_EQ(shown.front(), "Initializing temp file. Please wait...");
    TQVXTable& report = window.Report();
    for (report.First(); !report.Eof(); report.Next()) {
        // Names are looked up by code, so an empty one would mean that a gathered row points to no
        // record or that the lookup isn't connected.
        EXPECT_FALSE(report.FieldByName("AthleteIILast").AsString().empty());
        EXPECT_FALSE(report.FieldByName("GamesName").AsString().empty());
    }
    window.Close();
}

TEST_F(ReportWindowsTest, TheLookUpWindowsAthleteBecomesTheChoice) {
    TAthleteResultsReportWindow window(*module_, settings_, Paths());
    window.Activate();
    window.Choose(TAthleteResultsReportWindow::Athlete, "1");
    window.Choose(TAthleteResultsReportWindow::Games, games_);
    TQVXTable& athletes = module_->Athletes();
    // Takes the place of picking someone in the look-up window: TakeLookedUpAthlete reads
    // whichever record the shared Athletes table stands on.
    athletes.Last();
    window.TakeLookedUpAthlete();
    EXPECT_EQ(window.Choice(TAthleteResultsReportWindow::Athlete), athletes.FieldByName("Code").AsString());
    // The new athlete empties the games chosen before it, just as Choose would. This needs the
    // last athlete's code to differ from "1", because an equal value changes nothing.
    EXPECT_EQ(window.Choice(TAthleteResultsReportWindow::Games), "");
    window.Close();
}

TEST_F(ReportWindowsTest, TheAthleteListsSelectOrSayNoRecordFound) {
    Add("Athletes", {{"FirstName", Variant("Zed")}, {"LastName", Variant("ZORRO")},
                     {"LastFirst", Variant("ZORRO, Zed")}, {"Category", Variant(1)}});
    // The escape ends before the V because V isn't a hexadecimal digit. A name that went on with a
    // letter from A to F would be read as part of the escape. Neither of the two added athletes
    // has a country.
    Add("Athletes", {{"FirstName", Variant("Yo")}, {"LastName", Variant("\xFFVES")},
                     {"LastFirst", Variant("\xFFVES, Yo")}, {"Category", Variant(1)}});
    TAthletesAlphaReportWindow alpha(*module_, Paths());
    alpha.Activate();
    // Reads what the last ShowReport selected. As a set it drops duplicates, so comparing its size
    // with the number of athletes needs each LastFirst in the sample to be different.
    const auto names = [&] {
        std::set<std::string> listed;
        for (alpha.Table().First(); !alpha.Table().Eof(); alpha.Table().Next())
            listed.insert(alpha.Table().FieldByName("LastFirst").AsString());
        return listed;
    };
    ASSERT_TRUE(alpha.ShowReport().ShowsPreview());
    EXPECT_EQ(alpha.To, "");  // the open end stays empty
    EXPECT_EQ(int32_t(names().size()), summary_.Athletes + 2);
    EXPECT_THAT(names(), ::testing::IsSupersetOf({"ZORRO, Zed", "\xFFVES, Yo"}));
    alpha.To = "";
    alpha.From = "ZO";
    ASSERT_TRUE(alpha.ShowReport().ShowsPreview());
    // Only Zed is left, which shows that the table's order puts the \xFF name before "ZO" and not
    // after Z, where its byte value would place it.
    EXPECT_THAT(names(), ElementsAre("ZORRO, Zed"));
    alpha.From = "B";
    alpha.To = "C";
    ASSERT_TRUE(alpha.ShowReport().ShowsPreview());
    // The upper end is the text "C" itself, so a longer name such as "CARL" sorts after it and is
    // left out, and only names with B remain.
    for (const std::string& name : names()) EXPECT_EQ(name[0], 'B');
    alpha.From = "Q";
    alpha.To = "QZ";
    EXPECT_EQ(alpha.ShowReport().Message, "No record found");
    // Called after a refused report as well, so it has to cope with a preview that never opened.
    alpha.AfterPreview();
    alpha.Close();

    TAthletesCountryReportWindow byCountry(*module_, Paths());
    byCountry.Activate();
    const auto codes = [&] {
        std::multiset<TextRow> listed;
        for (byCountry.Table().First(); !byCountry.Table().Eof(); byCountry.Table().Next())
            listed.insert({byCountry.Table().FieldByName("Code").AsString()});
        return listed;
    };
    byCountry.Country = country_;
    ASSERT_TRUE(byCountry.ShowReport().ShowsPreview());
    // The oracle's copy is older than the two athletes added above, but they have no country, so
    // both sides still agree.
    EXPECT_EQ(codes(), oracle_.Query("SELECT Code FROM Athletes WHERE Country = ?1", {CodeParameter(country_)}));
    byCountry.Country = "";
    ASSERT_TRUE(byCountry.ShowReport().ShowsPreview());
    EXPECT_EQ(int32_t(codes().size()), summary_.Athletes + 2);  // those without a country too
    byCountry.Country = "4242";
    EXPECT_EQ(byCountry.ShowReport().Message, "No record found");
    byCountry.Close();

    TCountriesReportWindow countries(*module_, Paths());
    countries.Activate();
    EXPECT_TRUE(countries.ShowReport().ShowsPreview());
    countries.Close();
    TQVXTable& shared = module_->Countries();
    // First runs again after each Delete, so the loop doesn't depend on where the cursor lands,
    // and it ends when the table is empty.
    for (shared.First(); !shared.IsEmpty(); shared.First()) shared.Delete();
    // The window closed above is activated a second time and has to notice that the table has
    // since been emptied.
    countries.Activate();
    EXPECT_EQ(countries.ShowReport().Message, "No record found");
    countries.Close();
}


// On a new database (its starting rows only: no results, athletes or
// countries) every report says "No record found" rather than showing an
// empty page; nothing is delivered.
class EmptyDatabaseReportsTest : public ReportsTest {
  protected:
    void SetUp() override {
        ReportsTest::SetUp();
        Paths().MakeDataDir();
        {
            // The inner block destroys the maker, and with it any hold on the new file, before
            // Start opens the database.
            TDataMDL maker;
            maker.CreateDatabaseFile(Paths().DatabaseFile(), SecretBuffer(kDefaultDatabasePassword));
        }
        Start();
    }
};

// Each window gets the choices it requires, so the message can't come from a missing choice and
// has to come from finding no rows.
TEST_F(EmptyDatabaseReportsTest, EveryReportSaysNoRecordFound) {
    TLiveSettings settings;
    int delivered = 0;
    // Counts deliveries instead of preparing the report; RunReport has to return without calling
    // it.
    const TReportDelivery deliver = [&](TReport&) { ++delivered; };
    std::vector<std::pair<const char*, TReportOutcome>> outcomes;
    {
        TChampionshipsReportWindow window(*module_, settings, Paths());
        window.Activate();
        window.Choose(TChampionshipsReportWindow::Games, "1");
        outcomes.emplace_back("by championships", RunReport(window, deliver));
        window.Close();
    }
    {
        TEventsReportWindow window(*module_, settings, Paths());
        window.Activate();
        window.Choose(TEventsReportWindow::Games, "1");
        window.Choose(TEventsReportWindow::Event, "100M");
        window.Choose(TEventsReportWindow::Category, "1");
        outcomes.emplace_back("by event", RunReport(window, deliver));
        window.Close();
    }
    {
        TCountryResultsReportWindow window(*module_, settings, Paths());
        window.Activate();
        // The new database has no country 1, and the code isn't refused as a choice; the report
        // simply finds nothing.
        window.Choose(TCountryResultsReportWindow::Country, "1");
        window.Choose(TCountryResultsReportWindow::Games, "1");
        outcomes.emplace_back("by country", RunReport(window, deliver));
        window.Close();
    }
    {
        TAthleteResultsReportWindow window(*module_, settings, Paths());
        window.Activate();
        window.Choose(TAthleteResultsReportWindow::Athlete, "1");
        outcomes.emplace_back("by athlete", RunReport(window, deliver));
        window.Close();
    }
    {
        // The three lists need no choices, so activating the window is enough before running the
        // report.
        TAthletesAlphaReportWindow window(*module_, Paths());
        window.Activate();
        outcomes.emplace_back("athletes alphabetically", RunReport(window, deliver));
        window.Close();
    }
    {
        TAthletesCountryReportWindow window(*module_, Paths());
        window.Activate();
        outcomes.emplace_back("athletes by country", RunReport(window, deliver));
        window.Close();
    }
    {
        TCountriesReportWindow window(*module_, Paths());
        window.Activate();
        outcomes.emplace_back("countries", RunReport(window, deliver));
        window.Close();
    }
    // Checked together at the end, so one failing report doesn't hide the others, and the name
    // printed with a failure tells which report it was.
    for (const auto& [report, outcome] : outcomes) EXPECT_EQ(outcome.Message, "No record found") << report;
    EXPECT_EQ(delivered, 0);
}
}  // namespace
}  // namespace qvx::app::testing
