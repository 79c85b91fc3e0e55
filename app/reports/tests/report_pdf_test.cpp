// The seven reports run from their selection windows through the shipped
// layouts to PDF files on a sample database, read back with pdftotext (the
// poppler tools, an independent reader): the page count the engine prepared
// is the file's and every page is numbered as itself; the heat reports print
// one heat line per heat ("Heat n"/"Group n", "Wind " where a wind was read),
// their rows by position with "-" for position 99 and each relay team's
// members once; every page heads its columns and a heat going on is headed
// again as continued; dates are in the program's format; the lists print
// every row; a refusal writes nothing; a big report previews its first page
// and writes every page.
#include <gmock/gmock.h>

#include <QtWidgets/QLabel>

#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "app/core/data_module.h"
#include "app/core/live_settings.h"
#include "app/reports/athlete_list_reports.h"
#include "app/reports/athlete_results_report.h"
#include "app/reports/country_results_report.h"
#include "app/reports/heat_reports.h"
#include "app/reports/report_run.h"
#include "app/reports/tests/report_pdf_support.h"
#include "platform/ui/report.h"
#include "platform/ui/report_output.h"
#include "platform/ui/report_preview.h"
#include "platform/ui/ui_text.h"

namespace qvx::app::testing {
namespace {

using ::testing::HasSubstr;

// Occurrences of word followed by a character for which follows() holds.
size_t Count(const std::string& text, const std::string& word, int (*follows)(int)) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        if (at + word.size() < text.size() && follows(static_cast<unsigned char>(text[at + word.size()]))) ++n;
    return n;
}
int IsDigit(int c) { return std::isdigit(c); }
int IsPrinted(int c) { return std::isgraph(c); }

// In the heat reports only heat lines and the footer start at the left
// margin: rows are indented, page headers centred.
bool IsHeatLine(const std::string& line) {
    return !line.empty() && line[0] != ' ' && line.rfind("Printed ", 0) != 0;
}

// Blanks run together and the continued mark dropped: a heat line as it is
// printed the first time.
std::string Squeezed(const std::string& line) {
    std::string out;
    std::istringstream words(line);
    for (std::string word; words >> word;)
        if (word != "(continued)") out += (out.empty() ? "" : " ") + word;
    return out;
}

bool HasWords(const std::string& line, const std::vector<const char*>& words) {
    for (const char* word : words)
        if (line.find(word) == std::string::npos) return false;
    return true;
}

// Occurrences of the name not inside a longer word (UTF-8 letters count as
// letters).
size_t CountName(const std::string& text, const std::string& name) {
    auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || (c & 0x80) != 0; };
    size_t n = 0;
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
        if ((at == 0 || !letter(text[at - 1])) && (at + name.size() == text.size() || !letter(text[at + name.size()])))
            ++n;
    return n;
}

class ReportPdfTest : public ReportRunTest {
  protected:
    void SetUp() override {
        ReportRunTest::SetUp();
        oracle_.Copy("ResultsMaster", {"Games", "Championship", "Event", "Category", "Round", "HeatGroupNo", "Wind"});
        oracle_.Copy("ResultsDetails", {"Games", "Championship", "Event", "Category", "Round", "HeatGroupNo", "Cnt",
                                        "Position", "Athlete", "Country", "Score"});
        oracle_.Copy("RelayDetails", {"Games", "Championship", "Event", "Category", "Round", "HGNo", "Cnt",
                                      "Athlete1", "Athlete2", "Athlete3", "Athlete4"});
        oracle_.Copy("Athletes", {"Code", "FirstName", "LastName", "Country"});
        oracle_.Copy("Countries", {"Code", "Country", "Abbrv"});
        oracle_.Copy("Events", {"Code", "IsRace"});
    }

    std::string One(const std::string& sql, const std::vector<std::optional<Variant>>& parameters = {}) {
        const auto rows = oracle_.Query(sql, parameters);
        return rows.empty() ? std::string() : rows.begin()->at(0);
    }

    SqliteOracle oracle_;
};

TEST_F(ReportPdfTest, TheChampionshipsReportPrintsHeatsRowsAndRelays) {
    ASSERT_GT(summary_.RelayRows, 0);
    // The games with the most relay rows.
    const std::string games = One("SELECT Games FROM RelayDetails GROUP BY Games ORDER BY count(*) DESC LIMIT 1");
    TChampionshipsReportWindow window(*module_, settings_, Paths());
    window.Activate();
    window.Choose(TChampionshipsReportWindow::Games, games);
    const std::string pdfText = WritePdf(window);
    window.Close();

    const auto gamesCode = std::optional<Variant>(Variant(std::stoi(games)));
    // One heat line per heat numbered 1 or more (besides those repeated as
    // continued); "Wind " where a wind was read.
    const std::string text = FirstPrints(pdfText);
    EXPECT_EQ(Count(text, "Heat ", IsDigit) + Count(text, "Group ", IsDigit),
              std::stoul(One("SELECT count(*) FROM ResultsMaster WHERE Games = ?1 AND HeatGroupNo >= 1", {gamesCode})));
    EXPECT_EQ(Count(text, "Wind ", IsPrinted),
              std::stoul(One("SELECT count(*) FROM ResultsMaster WHERE Games = ?1 AND trim(Wind) <> ''", {gamesCode})));
    // Races are heats and field events groups.
    EXPECT_EQ(Count(text, "Group ", IsDigit),
              std::stoul(One("SELECT count(*) FROM ResultsMaster JOIN Events ON Events.Code = Event"
                             " WHERE Games = ?1 AND HeatGroupNo >= 1 AND lower(IsRace) IN ('false', '0')", {gamesCode})));
    // Rows without rank (position 99, the sample's "DNF") print "-" in the
    // position column.
    size_t unranked = 0;
    for (const std::string& line : Lines(text))
        if (line.find(" DNF") != std::string::npos) {
            ++unranked;
            EXPECT_EQ(line.substr(line.find_first_not_of(' '), 2), "- ") << line;
        }
    EXPECT_EQ(unranked, std::stoul(One("SELECT count(*) FROM ResultsDetails WHERE Games = ?1 AND Position = 99"
                                       " AND trim(Score) = 'DNF'", {gamesCode})));
    EXPECT_GT(unranked, 0u);
    // Every ranked athlete's row and every relay member, by name.
    for (const TextRow& row : oracle_.Query(
             "SELECT DISTINCT FirstName || ' ' || LastName FROM ResultsDetails JOIN Athletes ON Athletes.Code = Athlete"
             " WHERE Games = ?1 UNION SELECT DISTINCT FirstName || ' ' || LastName FROM RelayDetails JOIN Athletes"
             " ON Athletes.Code IN (Athlete1, Athlete2, Athlete3, Athlete4) WHERE Games = ?1", {gamesCode}))
        EXPECT_THAT(text, HasSubstr(Utf8(row[0])));
    // The relay lines: the members joined by " - ", one line per relay row.
    size_t relayLines = 0;
    for (const std::string& line : Lines(text))
        if (Count(line, " - ", IsPrinted) >= 3) ++relayLines;
    EXPECT_EQ(relayLines,
              std::stoul(One("SELECT count(*) FROM RelayDetails WHERE Games = ?1", {gamesCode})));
}

TEST_F(ReportPdfTest, TheOtherResultsReportsPrintTheirRows) {
    const TextRow row = *oracle_.Query("SELECT Games, Event, Category, Country, Athlete FROM ResultsDetails"
                                       " WHERE Athlete IS NOT NULL AND Athlete > 0 LIMIT 1", {}).begin();
    {
        TEventsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        window.Choose(TEventsReportWindow::Games, row[0]);
        window.Choose(TEventsReportWindow::Event, row[1]);
        window.Choose(TEventsReportWindow::Category, row[2]);
        const std::string text = FirstPrints(WritePdf(window));
        window.Close();
        EXPECT_EQ(Count(text, "Heat ", IsDigit) + Count(text, "Group ", IsDigit),
                  std::stoul(One("SELECT count(*) FROM ResultsMaster WHERE Games = ?1 AND Event = ?2 AND Category = ?3"
                                 " AND HeatGroupNo >= 1",
                                 {Variant(std::stoi(row[0])), Variant(row[1]), Variant(std::stoi(row[2]))})));
    }
    {
        TCountryResultsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        window.Choose(TCountryResultsReportWindow::Country, row[3]);
        window.Choose(TCountryResultsReportWindow::Games, row[0]);
        const std::string text = WritePdf(window);
        window.Close();
        EXPECT_THAT(text, HasSubstr(Utf8(One("SELECT Country FROM Countries WHERE Code = ?1", {Variant(std::stoi(row[3]))}))));
        EXPECT_THAT(text, HasSubstr("Results By Country"));
        // One printed line per result row, each with its mark.
        for (const TextRow& result : oracle_.Query("SELECT Score FROM ResultsDetails WHERE Country = ?1 AND Games = ?2"
                                                   " AND trim(Score) <> ''",
                                                   {Variant(std::stoi(row[3])), Variant(std::stoi(row[0]))}))
            EXPECT_THAT(text, HasSubstr(Utf8(result[0])));
    }
    {
        TAthleteResultsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        window.Choose(TAthleteResultsReportWindow::Athlete, row[4]);
        const std::string text = WritePdf(window);
        EXPECT_THAT(text, HasSubstr("Results by Athlete"));
        // "[AthleteII]": the recorded name, last name first.
        const TextRow athlete = *oracle_.Query("SELECT FirstName, LastName FROM Athletes WHERE Code = ?1",
                                               {Variant(std::stoi(row[4]))}).begin();
        EXPECT_THAT(text, HasSubstr(Utf8(athlete[1] + ", " + athlete[0])));
        EXPECT_GT(window.Report().RecordCount(), 0);
        window.Close();
    }
}

TEST_F(ReportPdfTest, TheListsPrintEveryRow) {
    auto dataLines = [](const std::string& text) {
        size_t n = 0;
        for (const std::string& line : Lines(text))
        {
            // A row ends in its code, after the columns' blanks.
            const size_t end = line.find_last_not_of(' ');
            if (end == std::string::npos || line.find("Page ") != std::string::npos) continue;
            const size_t digits = line.find_last_not_of("0123456789", end);
            if (digits != std::string::npos && digits < end && digits >= 2 && line[digits] == ' ' &&
                line[digits - 1] == ' ')
                ++n;
        }
        return n;
    };
    const size_t athletes = std::stoul(One("SELECT count(*) FROM Athletes"));
    {
        TAthletesAlphaReportWindow window(*module_, Paths());
        window.Activate();
        EXPECT_EQ(dataLines(WritePdf(window)), athletes);
        EXPECT_EQ(window.To, "");
        window.Close();
    }
    {
        TAthletesCountryReportWindow window(*module_, Paths());
        window.Activate();
        const std::string text = WritePdf(window);
        EXPECT_EQ(dataLines(text), athletes);
        for (const TextRow& country : oracle_.Query(
                 "SELECT DISTINCT Country || ' (' || Abbrv || ')' FROM Countries WHERE Code IN (SELECT Country FROM Athletes)", {}))
            EXPECT_THAT(text, HasSubstr(Utf8(country[0])));
        window.Close();
    }
    {
        TCountriesReportWindow window(*module_, Paths());
        window.Activate();
        const std::string text = WritePdf(window);
        for (const TextRow& country : oracle_.Query("SELECT Country FROM Countries", {}))
            EXPECT_THAT(text, HasSubstr(Utf8(country[0])));
        EXPECT_EQ(dataLines(text), std::stoul(One("SELECT count(*) FROM Countries")));
        window.Close();
    }
}

TEST_F(ReportPdfTest, ARefusalOrAMissingLayoutWritesNothing) {
    TChampionshipsReportWindow window(*module_, settings_, Paths());
    window.Activate();
    EXPECT_EQ(RunReport(window, PdfDelivery(pdf_)).Message, std::string(kChooseSpecificGameMessage));
    EXPECT_FALSE(std::filesystem::exists(pdf_));
    window.Choose(TChampionshipsReportWindow::Games, One("SELECT Games FROM ResultsMaster LIMIT 1"));
    std::filesystem::remove(window.LayoutFile());
    EXPECT_THROW(RunReport(window, PdfDelivery(pdf_)), qvx::EFOpenError);
    EXPECT_FALSE(std::filesystem::exists(pdf_));
    window.Close();
}

// pdfimages (poppler) lists every picture drawn with the file object that
// holds it: a logo or flag drawn on many rows and pages is held once, so the
// file holds no more pictures than the database has logos and flags, plus
// the two placeholders.
TEST_F(ReportPdfTest, EachLogoAndFlagIsHeldOnceInThePdf) {
    const std::string games = One("SELECT Games FROM ResultsDetails GROUP BY Games ORDER BY count(*) DESC LIMIT 1");
    TChampionshipsReportWindow window(*module_, settings_, Paths());
    window.Activate();
    window.Choose(TChampionshipsReportWindow::Games, games);
    WritePdf(window);
    window.Close();
    std::string listing;
    if (FILE* pipe = popen(("pdfimages -list '" + pdf_ + "' 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) listing.append(buffer, n);
        pclose(pipe);
    }
    // Lines: page num type width height color comp bpc enc interp object ID ...
    size_t drawn = 0;
    std::set<std::string> objects;
    for (const std::string& line : Lines(listing)) {
        std::istringstream fields(line);
        std::vector<std::string> columns{std::istream_iterator<std::string>(fields), {}};
        if (columns.size() < 11 || !std::isdigit(static_cast<unsigned char>(columns[0][0]))) continue;
        ++drawn;
        objects.insert(columns[10]);
    }
    const size_t rows = std::stoul(One("SELECT count(*) FROM ResultsDetails WHERE Games = ?1",
                                       {Variant(std::stoi(games))}));
    // A flag on every result row at least.
    EXPECT_GE(drawn, rows);
    const size_t championships = std::stoul(
        One("SELECT count(DISTINCT Championship) FROM ResultsDetails WHERE Games = ?1", {Variant(std::stoi(games))}));
    EXPECT_LE(objects.size(), std::stoul(One("SELECT count(*) FROM Countries")) + 1 + championships + 2);
}


// A relay team's members print once, as the team's joined line: each member's
// name as often as the athlete has result rows and relay places at the games.
TEST_F(ReportPdfTest, ARelayTeamsMembersPrintOnce) {
    const std::string games = One("SELECT Games FROM RelayDetails GROUP BY Games ORDER BY count(*) DESC LIMIT 1");
    TChampionshipsReportWindow window(*module_, settings_, Paths());
    window.Activate();
    window.Choose(TChampionshipsReportWindow::Games, games);
    const std::string text = WritePdf(window);
    window.Close();
    const auto rows = oracle_.Query(
        "SELECT a.FirstName || ' ' || a.LastName,"
        " sum((SELECT count(*) FROM ResultsDetails r WHERE r.Athlete = a.Code AND r.Games = ?1)"
        " + (SELECT coalesce(sum((d.Athlete1 = a.Code) + (d.Athlete2 = a.Code) + (d.Athlete3 = a.Code)"
        " + (d.Athlete4 = a.Code)), 0) FROM RelayDetails d WHERE d.Games = ?1))"
        " FROM Athletes a WHERE EXISTS (SELECT 1 FROM RelayDetails d WHERE d.Games = ?1"
        " AND a.Code IN (d.Athlete1, d.Athlete2, d.Athlete3, d.Athlete4))"
        " GROUP BY a.FirstName || ' ' || a.LastName",
        {Variant(std::stoi(games))});
    ASSERT_FALSE(rows.empty());
    for (const TextRow& row : rows) EXPECT_EQ(CountName(text, Utf8(row[0])), std::stoul(row[1])) << row[0];
}

// Every page of every report heads its columns. In the heat reports a page
// goes on with a heat line: the heat the page before left unfinished is
// printed again, marked as continued; and no page ends with a heat line.
TEST_F(ReportPdfTest, EveryPageHeadsItsColumnsAndAHeatGoesOnUnderItsLine) {
    const TextRow row = *oracle_.Query("SELECT Games, Event, Category, Country, Athlete FROM ResultsDetails"
                                       " WHERE Athlete > 0 GROUP BY Games, Event, Category"
                                       " ORDER BY count(*) DESC LIMIT 1", {}).begin();
    const std::string games = One("SELECT Games FROM ResultsDetails GROUP BY Games ORDER BY count(*) DESC LIMIT 1");
    struct Report {
        const char* Name;
        std::string Text;
        std::vector<const char*> Header;
    };
    std::vector<Report> reports;
    {
        TChampionshipsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        window.Choose(TChampionshipsReportWindow::Games, games);
        reports.push_back({"championships", WritePdf(window), {"Pos", "Nat", "Athlete", "Mark", "Comments"}});
        window.Close();
    }
    {
        TEventsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        window.Choose(TEventsReportWindow::Games, row[0]);
        window.Choose(TEventsReportWindow::Event, row[1]);
        window.Choose(TEventsReportWindow::Category, row[2]);
        reports.push_back({"events", WritePdf(window), {"Pos", "Nat", "Athlete", "Mark", "Comments"}});
        window.Close();
    }
    {
        TCountryResultsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        window.Choose(TCountryResultsReportWindow::Country, row[3]);
        window.Choose(TCountryResultsReportWindow::Games, row[0]);
        reports.push_back({"country results", WritePdf(window), {"Event", "Round", "Heat", "Pos", "Athlete", "Mark"}});
        window.Close();
    }
    {
        TAthleteResultsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        window.Choose(TAthleteResultsReportWindow::Athlete, row[4]);
        reports.push_back({"athlete results", WritePdf(window), {"Event", "Round", "Pos", "Mark", "Recorded as"}});
        window.Close();
    }
    {
        TAthletesAlphaReportWindow window(*module_, Paths());
        window.Activate();
        reports.push_back(
            {"athletes alphabetically", WritePdf(window), {"Last name", "First name", "Country", "Code"}});
        window.Close();
    }
    {
        TAthletesCountryReportWindow window(*module_, Paths());
        window.Activate();
        reports.push_back({"athletes by country", WritePdf(window), {"Last name", "First name", "Code"}});
        window.Close();
    }
    {
        TCountriesReportWindow window(*module_, Paths());
        window.Activate();
        reports.push_back({"countries", WritePdf(window), {"Flag", "Country", "Abbreviation", "Code"}});
        window.Close();
    }
    for (const Report& report : reports) {
        SCOPED_TRACE(report.Name);
        const std::vector<std::string> pages = Pages(report.Text);
        ASSERT_FALSE(pages.empty());
        for (size_t p = 0; p < pages.size(); ++p) {
            const std::vector<std::string> lines = Printed(pages[p]);
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return HasWords(line, report.Header); }))
                << "page " << p + 1;
        }
    }
    // The championships report runs over several pages.
    const std::vector<std::string> pages = Pages(reports[0].Text);
    ASSERT_GE(pages.size(), 3u);
    std::string lastHeat;
    size_t continued = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const std::vector<std::string> lines = Printed(pages[p]);
        const auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return HasWords(line, {"Pos", "Nat", "Athlete", "Mark"});
        });
        ASSERT_NE(header, lines.end());
        ASSERT_NE(header + 1, lines.end());
        // Under the column header a heat line, never a row.
        const std::string& first = *(header + 1);
        EXPECT_TRUE(IsHeatLine(first)) << first;
        if (first.find("(continued)") != std::string::npos) {
            ++continued;
            EXPECT_EQ(Squeezed(first), lastHeat);
        }
        // The footer last; above it a row, not a heat line.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_FALSE(IsHeatLine(lines[lines.size() - 2])) << lines[lines.size() - 2];
        for (const std::string& line : lines)
            if (IsHeatLine(line)) lastHeat = Squeezed(line);
    }
    EXPECT_GT(continued, 0u);
}

// Heat dates and the printing date in the program's date format, which the
// windows show.
TEST_F(ReportPdfTest, EveryDateIsInTheProgramsDateFormat) {
    const std::string games = One("SELECT Games FROM ResultsDetails GROUP BY Games ORDER BY count(*) DESC LIMIT 1");
    TChampionshipsReportWindow window(*module_, settings_, Paths());
    window.Activate();
    window.Choose(TChampionshipsReportWindow::Games, games);
    const std::string text = WritePdf(window);
    window.Close();
    const TAppDateFormat& dates = module_->DateFormat();
    EXPECT_THAT(text, HasSubstr("Printed " + dates.Format(EncodeDate(QDate::currentDate().year(),
                                                                    QDate::currentDate().month(),
                                                                    QDate::currentDate().day()))));
    TQVXTable heats(nullptr);
    heats.SetDatabaseName(std::string(kResultsDatabaseName));
    heats.SetTableName("ResultsMaster");
    heats.Open();
    size_t dated = 0;
    for (heats.First(); !heats.Eof(); heats.Next())
        if (heats.FieldByName("Games").AsString() == games && !heats.FieldByName("DateEvent").IsNull()) {
            ++dated;
            EXPECT_THAT(text, HasSubstr(dates.Format(heats.FieldByName("DateEvent").AsDateTime())));
        }
    EXPECT_GT(dated, 0u);
    // No date in another form: whatever reads as a date is dd/mm/yyyy.
    const std::regex dateLike(R"(\d{1,4}[./-]\d{1,2}[./-]\d{1,4})");
    const std::regex dayMonthYear(R"(\d{2}/\d{2}/\d{4})");
    size_t seen = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), dateLike); it != std::sregex_iterator(); ++it, ++seen)
        EXPECT_TRUE(std::regex_match(it->str(), dayMonthYear)) << it->str();
    EXPECT_GT(seen, dated);
}

// Rows of a heat print by their position, rows without one last, in the
// three reports that print rows of heats; the rows are stored in another
// order.
TEST_F(ReportPdfTest, RowsOfAHeatPrintByPositionWithoutPositionLast) {
    const TextRow heat = *oracle_.Query("SELECT Games, Championship, Event, Category, Round, Country"
                                        " FROM ResultsDetails WHERE Event = '100M' LIMIT 1", {}).begin();
    const int32_t games = std::stoi(heat[0]), championship = std::stoi(heat[1]), category = std::stoi(heat[3]),
                  round = std::stoi(heat[4]), country = std::stoi(heat[5]);
    const int32_t number = std::stoi(One("SELECT max(HeatGroupNo) + 1 FROM ResultsMaster"));
    Add("ResultsMaster", {{"Games", Variant(games)}, {"Championship", Variant(championship)},
                          {"Event", Variant(heat[2])}, {"Category", Variant(category)}, {"Round", Variant(round)},
                          {"HeatGroupNo", Variant(number)}});
    struct Row {
        std::optional<int32_t> Position;
        const char* Mark;
    };
    const Row stored[] = {{5, "X5.55"}, {std::nullopt, "NOMARK"}, {1, "X1.11"}, {3, "X3.33"}};
    int32_t cnt = 0;
    for (const Row& row : stored)
        Add("ResultsDetails", {{"Games", Variant(games)}, {"Championship", Variant(championship)},
                               {"Event", Variant(heat[2])}, {"Category", Variant(category)},
                               {"Round", Variant(round)}, {"HeatGroupNo", Variant(number)}, {"Cnt", Variant(++cnt)},
                               {"Position", row.Position ? Variant(*row.Position) : Variant::Null()},
                               {"Country", Variant(country)}, {"Score", Variant(std::string(row.Mark))}});
    const auto order = [](const std::string& text) {
        std::vector<std::string> marks;
        for (const std::string& line : Lines(text))
            for (const char* mark : {"X1.11", "X3.33", "X5.55", "NOMARK"})
                if (line.find(mark) != std::string::npos) marks.emplace_back(mark);
        return marks;
    };
    const std::vector<std::string> expected = {"X1.11", "X3.33", "X5.55", "NOMARK"};
    {
        TChampionshipsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        window.Choose(TChampionshipsReportWindow::Games, heat[0]);
        EXPECT_EQ(order(WritePdf(window)), expected) << "by championships";
        window.Close();
    }
    {
        TEventsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        window.Choose(TEventsReportWindow::Games, heat[0]);
        window.Choose(TEventsReportWindow::Event, heat[2]);
        window.Choose(TEventsReportWindow::Category, heat[3]);
        EXPECT_EQ(order(WritePdf(window)), expected) << "by event";
        window.Close();
    }
    {
        TCountryResultsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        window.Choose(TCountryResultsReportWindow::Country, heat[5]);
        window.Choose(TCountryResultsReportWindow::Games, heat[0]);
        EXPECT_EQ(order(WritePdf(window)), expected) << "by country";
        window.Close();
    }
}

// The athlete report of an athlete who ran relays only, first alone, then
// with a related name under which an own result is recorded.
TEST_F(ReportPdfTest, TheAthleteReportOfARelayRunnerWithARelatedName) {
    const auto addAthlete = [&](const char* first, const char* last, int32_t country) {
        return Add("Athletes", {{"FirstName", Variant(std::string(first))}, {"LastName", Variant(std::string(last))},
                                {"LastFirst", Variant(std::string(last) + ", " + first)},
                                {"Country", Variant(country)}, {"Category", Variant(1)}});
    };
    const TextRow relay = *oracle_.Query("SELECT d.Games, d.Championship, d.Event, d.Category, d.Round, d.HGNo,"
                                         " d.Athlete2, d.Athlete3, d.Athlete4, r.Country"
                                         " FROM RelayDetails d JOIN ResultsDetails r ON r.Games = d.Games"
                                         " AND r.Championship = d.Championship AND r.Event = d.Event"
                                         " AND r.Category = d.Category AND r.Round = d.Round"
                                         " AND r.HeatGroupNo = d.HGNo AND r.Cnt = d.Cnt LIMIT 1", {}).begin();
    const auto number = [&](size_t i) { return Variant(std::stoi(relay[i])); };
    const int32_t country = std::stoi(relay[9]);
    const int32_t runner = addAthlete("Rhea", "RELAYONLY", country);
    const std::vector<std::pair<const char*, Variant>> heat = {
        {"Games", number(0)}, {"Championship", number(1)}, {"Event", Variant(relay[2])},
        {"Category", number(3)}, {"Round", number(4)}};
    // A row of the relay's heat (its key fields first, the event's unless given).
    const auto addRow = [&](const char* table, std::vector<std::pair<const char*, Variant>> values) {
        values.insert(values.begin(), heat.begin(), heat.end());
        Add(table, values);
    };
    addRow("ResultsDetails", {{"HeatGroupNo", number(5)}, {"Cnt", Variant(90)}, {"Position", Variant(9)},
                              {"Country", Variant(country)}, {"Score", Variant(std::string("R9.99"))}});
    addRow("RelayDetails", {{"HGNo", number(5)}, {"Cnt", Variant(90)}, {"No", Variant(1)},
                            {"Athlete1", Variant(runner)}, {"Country1", Variant(country)},
                            {"Athlete2", number(6)}, {"Athlete3", number(7)}, {"Athlete4", number(8)}});
    const auto lineWith = [](const std::string& text, const std::string& a, const std::string& b) {
        for (const std::string& line : Lines(text))
            if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) return true;
        return false;
    };
    TAthleteResultsReportWindow window(*module_, settings_, Paths());
    window.Activate();
    window.Choose(TAthleteResultsReportWindow::Athlete, std::to_string(runner));
    std::string text = WritePdf(window);
    EXPECT_THAT(text, HasSubstr("Rhea, RELAYONLY"));
    EXPECT_TRUE(lineWith(text, "R9.99", "RELAYONLY, Rhea")) << text;
    EXPECT_EQ(window.Report().RecordCount(), 1);

    // The same person under another name, with a result of her own.
    const int32_t alias = addAthlete("Rhea", "ALIASNAME", country);
    const std::string event = relay[2] == "100M" ? "200M" : "100M";
    addRow("ResultsDetails", {{"Event", Variant(event)}, {"HeatGroupNo", Variant(77)}, {"Cnt", Variant(1)},
                              {"Position", Variant(4)}, {"Athlete", Variant(alias)}, {"Country", Variant(country)},
                              {"Score", Variant(std::string("S4.44"))}});
    Add("AthletesRel", {{"AthleteI", Variant(runner)}, {"AthleteII", Variant(alias)}});
    window.Choose(TAthleteResultsReportWindow::Athlete, "");
    window.Choose(TAthleteResultsReportWindow::Athlete, std::to_string(runner));
    text = WritePdf(window);
    EXPECT_TRUE(lineWith(text, "R9.99", "RELAYONLY, Rhea")) << text;
    EXPECT_TRUE(lineWith(text, "S4.44", "ALIASNAME, Rhea")) << text;
    EXPECT_EQ(window.Report().RecordCount(), 2);
    window.Close();
}

// The championships report of a games series with a thousand rows (some
// 650 pages with QVX_LONG_TESTS=1, as in the report benchmark): the preview
// opens on its first page of all of them, and the PDF holds every page,
// each numbered "Page N of M" as the page it is.
class BigReportPdfTest : public ReportPdfTest {
  protected:
    TSampleOptions Options() const override {
        const bool long_ = std::getenv("QVX_LONG_TESTS") != nullptr;
        TSampleOptions options;
        options.Countries = 48;
        options.Athletes = long_ ? 2000 : 200;
        options.RelatedPairs = 20;
        options.OwnGames = 1;
        options.Championships = 1;
        options.ResultRows = long_ ? 20000 : 1000;
        options.PhotoEvery = 100;
        return options;
    }
};

TEST_F(BigReportPdfTest, ThePreviewOpensOnPageOneAndThePdfHoldsEveryPageNumbered) {
    const std::string games = One("SELECT Games FROM ResultsMaster LIMIT 1");
    TChampionshipsReportWindow window(*module_, settings_, Paths());
    window.Activate();
    window.Choose(TChampionshipsReportWindow::Games, games);
    int pages = 0;
    RunReport(window, [&](TReport& report) {
        TReportPreview preview(report.Prepare(), "Report: By Championships");
        pages = preview.PageCount();
        EXPECT_EQ(preview.CurrentPage(), 0);
        bool labelled = false;
        for (const QLabel* label : preview.findChildren<QLabel*>())
            labelled = labelled || label->text() == QStringLiteral("Page 1 of %1").arg(pages);
        EXPECT_TRUE(labelled);
        // Page 1 drawn: its heat lines and rows, not a blank page.
        const QImage first = RenderPageImage(preview.Report(), 0, 48);
        int dark = 0;
        for (int y = 0; y < first.height(); ++y)
            for (int x = 0; x < first.width(); ++x) dark += qGray(first.pixel(x, y)) < 128;
        EXPECT_GT(dark, 2000);
    });
    EXPECT_GT(pages, std::getenv("QVX_LONG_TESTS") != nullptr ? 600 : 25);
    const std::string text = WritePdf(window);
    EXPECT_EQ(Pages(text).size(), static_cast<size_t>(pages));
    window.Close();
}
}  // namespace
}  // namespace qvx::app::testing
