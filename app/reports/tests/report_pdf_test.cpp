// The seven reports run from their selection windows through the shipped
// layouts to PDF files on a sample database, read back with pdftotext (the
// poppler tools, an independent reader): the page count the engine prepared
// is the file's and every page is numbered; the heat reports print one heat
// line per heat ("Heat n"/"Group n", "Wind " where a wind was read), their
// rows with "-" for position 99 and the relay teams' members; the lists print
// every row; a refusal writes nothing.
#include <gmock/gmock.h>

#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>

#include "app/core/live_settings.h"
#include "app/reports/athlete_list_reports.h"
#include "app/reports/athlete_results_report.h"
#include "app/reports/country_results_report.h"
#include "app/reports/heat_reports.h"
#include "app/reports/report_run.h"
#include "app/reports/tests/reports_test_support.h"
#include "platform/ui/report.h"
#include "platform/ui/report_output.h"
#include "platform/ui/ui_text.h"

namespace qvx::app::testing {
namespace {

using ::testing::HasSubstr;

// The file's text as pdftotext gives it; -layout keeps a printed line on one
// line. Pages end with a form feed.
std::string PdfText(const std::string& pdf) {
    const std::string command = "pdftotext -layout '" + pdf + "' - 2>/dev/null";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

// Occurrences of word followed by a character for which follows() holds.
size_t Count(const std::string& text, const std::string& word, int (*follows)(int)) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        if (at + word.size() < text.size() && follows(static_cast<unsigned char>(text[at + word.size()]))) ++n;
    return n;
}
int IsDigit(int c) { return std::isdigit(c); }
int IsPrinted(int c) { return std::isgraph(c); }

// Stored text (Windows-1252) as pdftotext writes it (UTF-8).
std::string Utf8(const std::string& ansi) { return AnsiToQString(ansi).toStdString(); }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t to = text.find('\n', from);
        if (to == std::string::npos) to = text.size();
        lines.push_back(text.substr(from, to - from));
        from = to + 1;
    }
    return lines;
}

class ReportPdfTest : public ReportsTest {
  protected:
    void SetUp() override {
        ReportsTest::SetUp();
        StartOnSample();
        std::filesystem::create_directories(Paths().ProgramDir());
        for (const auto& entry : std::filesystem::directory_iterator(QVX_REPORT_LAYOUTS_DIR))
            std::filesystem::copy_file(entry.path(), Paths().ProgramDir() + "/" + entry.path().filename().string());
        oracle_.Copy("ResultsMaster", {"Games", "Championship", "Event", "Category", "Round", "HeatGroupNo", "Wind"});
        oracle_.Copy("ResultsDetails", {"Games", "Championship", "Event", "Category", "Round", "HeatGroupNo", "Cnt",
                                        "Position", "Athlete", "Country", "Score"});
        oracle_.Copy("RelayDetails", {"Games", "Championship", "Event", "Category", "Round", "HGNo", "Cnt",
                                      "Athlete1", "Athlete2", "Athlete3", "Athlete4"});
        oracle_.Copy("Athletes", {"Code", "FirstName", "LastName", "Country"});
        oracle_.Copy("Countries", {"Code", "Country", "Abbrv"});
        oracle_.Copy("Events", {"Code", "IsRace"});
        pdf_ = dir_.File("report.pdf");
    }

    // Runs the window's report into pdf_, checks its pages against the
    // engine's and returns the file's text.
    template <typename Window>
    std::string WritePdf(Window& window) {
        size_t pages = 0;
        const TReportOutcome outcome = RunReport(window, [&](TReport& report) {
            const TPreparedReport prepared = report.Prepare();
            pages = prepared.Pages.size();
            qvx::WritePdf(prepared, QString::fromStdString(pdf_));
        });
        EXPECT_TRUE(outcome.ShowsPreview()) << outcome.Message;
        // QVX_REPORT_PDF_DIR keeps each report's file (named after its layout)
        // for a look or for page images.
        if (const char* keep = std::getenv("QVX_REPORT_PDF_DIR"); keep != nullptr && *keep != '\0')
            std::filesystem::copy_file(
                pdf_, std::string(keep) + "/" + std::filesystem::path(window.LayoutFile()).stem().string() + ".pdf",
                std::filesystem::copy_options::overwrite_existing);
        const std::string text = PdfText(pdf_);
        EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\f')), pages);
        for (size_t page = 1; page <= pages; ++page)
            EXPECT_THAT(text, HasSubstr("Page " + std::to_string(page) + " of " + std::to_string(pages)));
        return text;
    }

    std::string One(const std::string& sql, const std::vector<std::optional<Variant>>& parameters = {}) {
        const auto rows = oracle_.Query(sql, parameters);
        return rows.empty() ? std::string() : rows.begin()->at(0);
    }

    SqliteOracle oracle_;
    TLiveSettings settings_;
    std::string pdf_;
};

TEST_F(ReportPdfTest, TheChampionshipsReportPrintsHeatsRowsAndRelays) {
    ASSERT_GT(summary_.RelayRows, 0);
    // The games with the most relay rows.
    const std::string games = One("SELECT Games FROM RelayDetails GROUP BY Games ORDER BY count(*) DESC LIMIT 1");
    TChampionshipsReportWindow window(*module_, settings_, Paths());
    window.Activate();
    window.Choose(TChampionshipsReportWindow::Games, games);
    const std::string text = WritePdf(window);
    window.Close();

    const auto gamesCode = std::optional<Variant>(Variant(std::stoi(games)));
    // One heat line per heat numbered 1 or more; "Wind " where a wind was read.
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
        const std::string text = WritePdf(window);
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
        EXPECT_EQ(window.To, std::string(kOpenToText));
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
        TCountriesReportWindow window(Paths());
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

}  // namespace
}  // namespace qvx::app::testing
