// Reports over two championships of one games series, read back from their
// PDF files: every result row stands on its page under the heading of its
// own championship, and every report puts the championships, the rounds and
// the heats or groups in one order (championship by starting date, then
// title; round; number ascending), each championship and each round one
// block, whatever order the rows were entered in.
#include <gmock/gmock.h>

#include <regex>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "app/reports/athlete_results_report.h"
#include "app/reports/country_results_report.h"
#include "app/reports/heat_reports.h"
#include "app/reports/tests/report_pdf_support.h"
#include "platform/os/datetime.h"

namespace qvx::app::testing {
namespace {

constexpr int32_t kGames = 90;
constexpr int32_t kMen = 1;
constexpr int32_t kFinal = 1, kSemiFinal = 2, kHeats = 4, kQualification = 5;

std::string Ansi(const char* utf8) { return QStringToAnsiLossy(QString::fromUtf8(utf8)); }

// Tromsø 2025 is entered first (the lower code), Zürich 2024 after it (the
// earlier date). Each holds the men's 100 metres (heats 1-3, semi-finals 1-2,
// a final; entered from the highest number down) and long jump
// (qualification groups 1-2, a final). A row's mark names its championship,
// round and heat: "Z4-3-07" is Zürich, round 4, heat 3, row 7. One Zürich
// semi-final has no date.
class TwoChampionshipsTest : public ReportRunTest {
  protected:
    void SetUp() override {
        ReportRunTest::SetUp();
        Add("Games", {{"Code", Variant(kGames)}, {"Game", Variant(std::string("European Athletics Series"))}});
        tromso_ = AddChampionship(1, "European Championships Tromsø 2025", "Tromsø", 2025, EncodeDate(2025, 6, 20));
        zurich_ = AddChampionship(2, "European Championships Zürich 2024", "Zürich", 2024, EncodeDate(2024, 8, 15));
        TQVXTable athletes(nullptr);
        athletes.SetDatabaseName(std::string(kResultsDatabaseName));
        athletes.SetTableName("Athletes");
        athletes.Open();
        for (athletes.First(); !athletes.Eof() && athletes_.size() < 40; athletes.Next())
            athletes_.push_back({athletes.FieldByName("Code").AsInteger(), athletes.FieldByName("Country").AsInteger()});
        ASSERT_EQ(athletes_.size(), 40u);
        for (const auto& [code, letter, start] :
             {std::tuple{tromso_, 'T', EncodeDate(2025, 6, 20)}, std::tuple{zurich_, 'Z', EncodeDate(2024, 8, 15)}}) {
            struct Round {
                const char* Event;
                int32_t Round, Heats, Rows, Day;
            };
            for (const Round& r : {Round{"100M", kHeats, 3, 8, 0}, Round{"100M", kSemiFinal, 2, 8, 1},
                                   Round{"100M", kFinal, 1, 8, 2}, Round{"LJ", kQualification, 2, 12, 0},
                                   Round{"LJ", kFinal, 1, 12, 2}})
                for (int32_t heat = r.Heats; heat >= 1; --heat) {
                    const bool dated = !(letter == 'Z' && r.Round == kSemiFinal && heat == 2);
                    AddHeat(code, r.Event, r.Round, heat, dated ? Variant::OfDate(start + r.Day) : Variant::Null());
                    for (int32_t row = 1; row <= r.Rows; ++row) {
                        // Every athlete once in a round.
                        const auto& [athlete, country] = athletes_[static_cast<size_t>((heat - 1) * r.Rows + row - 1)];
                        char mark[16];
                        std::snprintf(mark, sizeof mark, "%c%d-%d-%02d", letter, r.Round, heat, row);
                        Add("ResultsDetails",
                            {{"Games", Variant(kGames)}, {"Championship", Variant(code)}, {"Event", Variant(r.Event)},
                             {"Category", Variant(kMen)}, {"Round", Variant(r.Round)}, {"HeatGroupNo", Variant(heat)},
                             {"Cnt", Variant(row)}, {"Position", Variant(row)}, {"Athlete", Variant(athlete)},
                             {"Country", Variant(country)}, {"Score", Variant(std::string(mark))}});
                    }
                }
        }
    }

    int32_t AddChampionship(int32_t no, const char* title, const char* city, int32_t year, TDateTime start) {
        return Add("Championship", {{"Games", Variant(kGames)}, {"No", Variant(no)}, {"SerNo", Variant(no)},
                                    {"Title", Variant(Ansi(title))}, {"City", Variant(Ansi(city))},
                                    {"Year", Variant(year)}, {"DateStart", Variant::OfDate(start)}});
    }

    void AddHeat(int32_t championship, const char* event, int32_t round, int32_t heat, const Variant& date) {
        Add("ResultsMaster", {{"Games", Variant(kGames)}, {"Championship", Variant(championship)},
                              {"Event", Variant(event)}, {"Category", Variant(kMen)}, {"Round", Variant(round)},
                              {"HeatGroupNo", Variant(heat)}, {"DateEvent", date}});
    }

    std::string ByChampionships(TChampionshipsReportWindow::TOrder order) {
        TChampionshipsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        window.Choose(TChampionshipsReportWindow::Games, std::to_string(kGames));
        window.Order = order;
        const std::string text = WritePdf(window);
        window.Close();
        return text;
    }

    std::string ByEvent(const char* event) {
        TEventsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        window.Choose(TEventsReportWindow::Games, std::to_string(kGames));
        window.Choose(TEventsReportWindow::Event, event);
        window.Choose(TEventsReportWindow::Category, std::to_string(kMen));
        const std::string text = WritePdf(window);
        window.Close();
        return text;
    }

    // The country of the athlete who ran every round of both championships.
    std::string ByCountry() {
        TCountryResultsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        window.Choose(TCountryResultsReportWindow::Country, std::to_string(athletes_[0].second));
        window.Choose(TCountryResultsReportWindow::Games, std::to_string(kGames));
        const std::string text = WritePdf(window);
        window.Close();
        return text;
    }

    std::string ByAthlete() {
        TAthleteResultsReportWindow window(*module_, settings_, Paths());
        window.Activate();
        window.Choose(TAthleteResultsReportWindow::Athlete, std::to_string(athletes_[0].first));
        window.Choose(TAthleteResultsReportWindow::Games, std::to_string(kGames));
        const std::string text = WritePdf(window);
        window.Close();
        return text;
    }

    int32_t tromso_ = 0, zurich_ = 0;
    std::vector<std::pair<int32_t, int32_t>> athletes_;  // code, country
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
        {"by championships, by event", ByChampionships(TChampionshipsReportWindow::TOrder::ByEvent)},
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
    const std::vector<std::string> sprint = {"FINAL Heat 1", "SEMI-FINAL Heat 1", "SEMI-FINAL Heat 2",
                                             "HEATS Heat 1", "HEATS Heat 2",      "HEATS Heat 3"};
    const std::vector<std::string> jump = {"FINAL Group 1", "QUALIFICATION Group 1", "QUALIFICATION Group 2"};
    const auto both = [](const std::vector<std::vector<std::string>>& blocks) {
        std::vector<std::string> sequence;
        for (const char* championship : {"Z", "T"}) {
            sequence.push_back(championship);
            for (const auto& block : blocks) sequence.insert(sequence.end(), block.begin(), block.end());
        }
        return sequence;
    };
    EXPECT_EQ(Sequence(ByEvent("100M")), both({sprint}));
    EXPECT_EQ(Sequence(ByEvent("LJ")), both({jump}));
    EXPECT_EQ(Sequence(ByChampionships(TChampionshipsReportWindow::TOrder::ByEvent)), both({sprint, jump}));
    const std::vector<std::string> byDate = {"Z", "T"};
    EXPECT_EQ(Championships(ByChampionships(TChampionshipsReportWindow::TOrder::ByDate)), byDate);
    EXPECT_EQ(Championships(ByCountry()), byDate);
    EXPECT_EQ(Championships(ByAthlete()), byDate);
}

}  // namespace
}  // namespace qvx::app::testing
