// Reports over two championships of one games series, read back from their
// PDF files: every result row stands on its page under the heading of its
// own championship, and every report puts the championships, the rounds and
// the heats or groups in one order (championship by starting date, then
// title; round; number ascending), each championship and each round one
// block, whatever order the rows were entered in. And an athlete's results
// recorded for two countries each show their own country's flag.
#include <gmock/gmock.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/reports/athlete_results_report.h"
#include "app/reports/country_results_report.h"
#include "app/reports/heat_reports.h"
#include "app/reports/tests/report_pdf_support.h"
#include "platform/ui/picture.h"

namespace qvx::app::testing {
namespace {

constexpr int32_t kGames = 90;

// Two championships entered out of date order (AddTwoChampionships).
class TwoChampionshipsTest : public ReportRunTest {
  protected:
    void SetUp() override {
        ReportRunTest::SetUp();
        added_ = AddTwoChampionships(kGames);
        ASSERT_EQ(added_.Athletes.size(), 40u);
    }

    // The PDF's text of a results window's report with the choices made
    // (and its order, for the championships window).
    template <typename Window>
    std::string PdfOf(const std::vector<std::pair<size_t, std::string>>& choices,
                      TChampionshipsReportWindow::TOrder order = {}) {
        Window window(*module_, settings_, Paths());
        window.Activate();
        for (const auto& [choice, value] : choices) window.Choose(choice, value);
        if constexpr (std::is_same_v<Window, TChampionshipsReportWindow>) window.Order = order;
        const std::string text = WritePdf(window);
        window.Close();
        return text;
    }

    std::string ByChampionships(TChampionshipsReportWindow::TOrder order) {
        return PdfOf<TChampionshipsReportWindow>({{TChampionshipsReportWindow::Games, Games()}},
                                                 order);
    }
    std::string ByEvent(const char* event) {
        return PdfOf<TEventsReportWindow>(
            {{TEventsReportWindow::Games, Games()},
             {TEventsReportWindow::Event, event},
             {TEventsReportWindow::Category, std::to_string(kShowcaseMen)}});
    }
    // The country and the athlete who ran every round of both championships.
    std::string ByCountry() {
        return PdfOf<TCountryResultsReportWindow>(
            {{TCountryResultsReportWindow::Country, std::to_string(added_.Athletes[0].second)},
             {TCountryResultsReportWindow::Games, Games()}});
    }
    std::string ByAthlete() {
        return PdfOf<TAthleteResultsReportWindow>(
            {{TAthleteResultsReportWindow::Athlete, std::to_string(added_.Athletes[0].first)},
             {TAthleteResultsReportWindow::Games, Games()}});
    }
    static std::string Games() { return std::to_string(kGames); }

    TTwoChampionships added_;
};

// The championship a line heads ('Z', 'T'), or 0.
char Heading(const std::string& line) {
    if (line.find("Zürich 2024") != std::string::npos) return 'Z';
    if (line.find("Tromsø 2025") != std::string::npos) return 'T';
    return 0;
}

// The championship of the result row a line prints ('Z', 'T'), or 0.
char RowOf(const std::string& line) {
    static const std::regex mark(R"(\b([ZT])\d-\d-\d\d\b)");
    std::smatch found;
    return std::regex_search(line, found, mark) ? found[1].str()[0] : 0;
}

// What the text prints, in order: the championships' headings ("Z", "T") and
// the heat lines ("HEATS Heat 2", "QUALIFICATION Group 1"); a heading of the
// championship that goes on (its two lines, its repetition on the next page)
// and the heat lines printed again as continued are left out.
std::vector<std::string> Sequence(const std::string& text) {
    static const std::regex heat(R"((SEMI-FINAL|FINAL|HEATS|QUALIFICATION)\s+(Heat|Group) (\d+))");
    std::vector<std::string> sequence;
    char current = 0;
    for (const std::string& line : Lines(FirstPrints(text))) {
        std::smatch found;
        if (const char championship = Heading(line)) {
            if (championship != current) sequence.emplace_back(1, championship);
            current = championship;
        } else if (std::regex_search(line, found, heat)) {
            sequence.push_back(found[1].str() + " " + found[2].str() + " " + found[3].str());
        }
    }
    return sequence;
}

std::vector<std::string> Championships(const std::string& text) {
    std::vector<std::string> order;
    for (const std::string& item : Sequence(text))
        if (item.size() == 1) order.push_back(item);
    return order;
}

// On every page each result row stands under the heading of its own
// championship, printed on that page above it; the first report has a page
// on which one championship ends and the other begins.
TEST_F(TwoChampionshipsTest, EveryRowPrintsUnderItsOwnChampionshipsHeadingOnItsPage) {
    size_t pagesWithBoth = 0;
    const struct {
        const char* Name;
        std::string Text;
    } reports[] = {
        {"by championships, by event",
         ByChampionships(TChampionshipsReportWindow::TOrder::ByEvent)},
        {"by championships, by date", ByChampionships(TChampionshipsReportWindow::TOrder::ByDate)},
        {"by event", ByEvent("100M")},
        {"by country", ByCountry()},
        {"by athlete", ByAthlete()},
    };
    for (const auto& report : reports) {
        const std::vector<std::string> pages = Pages(report.Text);
        for (size_t p = 0; p < pages.size(); ++p) {
            char heading = 0;
            std::set<char> rows;
            for (const std::string& line : Printed(pages[p])) {
                if (const char h = Heading(line)) heading = h;
                if (const char row = RowOf(line)) {
                    rows.insert(row);
                    EXPECT_EQ(row, heading) << report.Name << ", page " << p + 1 << ": " << line;
                }
            }
            pagesWithBoth += rows.size() == 2;
        }
    }
    EXPECT_GT(pagesWithBoth, 0u);
}

// Championships by date (Zürich 2024 before Tromsø 2025, though entered
// later), then rounds by their code and heats and groups ascending, in the
// event report as in the championships report; the undated semi-final stays
// in its championship's block.
TEST_F(TwoChampionshipsTest, ChampionshipsRoundsAndHeatsComeInOneOrderInEveryReport) {
    const std::vector<std::string> sprint = {"FINAL Heat 1",      "SEMI-FINAL Heat 1",
                                             "SEMI-FINAL Heat 2", "HEATS Heat 1",
                                             "HEATS Heat 2",      "HEATS Heat 3"};
    const std::vector<std::string> jump = {"FINAL Group 1", "QUALIFICATION Group 1",
                                           "QUALIFICATION Group 2"};
    const auto both = [](const std::vector<std::vector<std::string>>& blocks) {
        std::vector<std::string> sequence;
        for (const char* championship : {"Z", "T"}) {
            sequence.push_back(championship);
            for (const auto& block : blocks)
                sequence.insert(sequence.end(), block.begin(), block.end());
        }
        return sequence;
    };
    EXPECT_EQ(Sequence(ByEvent("100M")), both({sprint}));
    EXPECT_EQ(Sequence(ByEvent("LJ")), both({jump}));
    EXPECT_EQ(Sequence(ByChampionships(TChampionshipsReportWindow::TOrder::ByEvent)),
              both({sprint, jump}));
    const std::vector<std::string> byDate = {"Z", "T"};
    EXPECT_EQ(Championships(ByChampionships(TChampionshipsReportWindow::TOrder::ByDate)), byDate);
    EXPECT_EQ(Championships(ByCountry()), byDate);
    EXPECT_EQ(Championships(ByAthlete()), byDate);
}

// By date, each championship's heats go by their date, the undated
// semi-final (heat 2; heat 1 has a date) after every dated heat of its
// championship; heats of one date in the order by event: event, round,
// number.
TEST_F(TwoChampionshipsTest, ByDateTheHeatsWithoutADateComeAfterTheDatedOnes) {
    const std::vector<std::string> firstDay = {"HEATS Heat 1", "HEATS Heat 2", "HEATS Heat 3",
                                               "QUALIFICATION Group 1", "QUALIFICATION Group 2"};
    const std::vector<std::string> lastDay = {"FINAL Heat 1", "FINAL Group 1"};
    std::vector<std::string> expected = {"Z"};
    expected.insert(expected.end(), firstDay.begin(), firstDay.end());
    expected.push_back("SEMI-FINAL Heat 1");
    expected.insert(expected.end(), lastDay.begin(), lastDay.end());
    expected.push_back("SEMI-FINAL Heat 2");
    expected.push_back("T");
    expected.insert(expected.end(), firstDay.begin(), firstDay.end());
    expected.insert(expected.end(), {"SEMI-FINAL Heat 1", "SEMI-FINAL Heat 2"});
    expected.insert(expected.end(), lastDay.begin(), lastDay.end());
    EXPECT_EQ(Sequence(ByChampionships(TChampionshipsReportWindow::TOrder::ByDate)), expected);
}

// An athlete recorded for one country and, under a related name, for
// another: each row of the athlete report shows the flag of its own country
// (the report's heading shows none, since the rows may differ).
TEST_F(ReportRunTest, EachRowOfTheAthleteReportShowsItsOwnCountrysFlag) {
    TQVXTable athletes(nullptr);
    athletes.SetDatabaseName(std::string(kResultsDatabaseName));
    athletes.SetTableName("Athletes");
    athletes.Open();
    athletes.First();
    const int32_t athlete = athletes.FieldByName("Code").AsInteger();
    const int32_t country = athletes.FieldByName("Country").AsInteger();
    while (!athletes.Eof() && athletes.FieldByName("Country").AsInteger() == country)
        athletes.Next();
    ASSERT_FALSE(athletes.Eof());
    const int32_t related = athletes.FieldByName("Code").AsInteger();
    const int32_t otherCountry = athletes.FieldByName("Country").AsInteger();
    Add("AthletesRel", {{"AthleteI", Variant(athlete)}, {"AthleteII", Variant(related)}});
    constexpr int32_t games = 92;
    Add("Games", {{"Code", Variant(games)}, {"Game", Variant("Flags Games")}});
    const int32_t championship = Add("Championship", {{"Games", Variant(games)},
                                                      {"No", Variant(1)},
                                                      {"SerNo", Variant(1)},
                                                      {"Title", Variant("Flags")}});
    for (const auto& [event, runner, nation] :
         {std::tuple{"100M", athlete, country}, std::tuple{"200M", related, otherCountry}})
        Add("ResultsDetails", {{"Games", Variant(games)},
                               {"Championship", Variant(championship)},
                               {"Event", Variant(event)},
                               {"Category", Variant(kShowcaseMen)},
                               {"Round", Variant(kShowcaseFinal)},
                               {"HeatGroupNo", Variant(1)},
                               {"Cnt", Variant(1)},
                               {"Position", Variant(1)},
                               {"Athlete", Variant(runner)},
                               {"Country", Variant(nation)}});
    // The flags as stored, by country name.
    std::map<QString, QImage> flags;
    TQVXTable countries(nullptr);
    countries.SetDatabaseName(std::string(kResultsDatabaseName));
    countries.SetTableName("Countries");
    countries.Open();
    for (countries.First(); !countries.Eof(); countries.Next()) {
        const std::string bytes = countries.FieldByName("Flag").AsString();
        flags[AnsiToQString(countries.FieldByName("Country").AsString())] =
            DecodePicture(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }

    TAthleteResultsReportWindow window(*module_, settings_, Paths());
    window.Activate();
    window.Choose(TAthleteResultsReportWindow::Athlete, std::to_string(athlete));
    window.Choose(TAthleteResultsReportWindow::Games, std::to_string(games));
    const TPreparedReport report = Prepared(window);
    window.Close();
    ASSERT_EQ(report.Pages.size(), 1u);
    const std::vector<TDrawItem>& items = report.Pages[0].Items;
    std::set<QString> shown;
    for (const TDrawItem& row : items) {
        if (row.Kind != TDrawItem::TKind::Text || row.Object != "CountryName") continue;
        const QString name = row.Lines.at(0).Text;
        ASSERT_TRUE(flags.count(name)) << name.toStdString();
        ASSERT_FALSE(flags[name].isNull()) << name.toStdString();
        // The flag drawn beside the row's country.
        const auto flag = std::find_if(items.begin(), items.end(), [&](const TDrawItem& item) {
            return item.Kind == TDrawItem::TKind::Picture && item.Rect.top() >= row.Rect.top() &&
                   item.Rect.bottom() <= row.Rect.bottom() + 0.01;
        });
        ASSERT_NE(flag, items.end()) << name.toStdString();
        EXPECT_EQ(flag->Picture->convertToFormat(QImage::Format_RGB32),
                  flags[name].convertToFormat(QImage::Format_RGB32))
            << name.toStdString();
        shown.insert(name);
    }
    EXPECT_EQ(shown.size(), 2u);
}

}  // namespace
}  // namespace qvx::app::testing
