// The report selection windows driven as a user drives them, on a sample
// database: choices typed into their combos and left with Tab, Show Report
// clicked, the dialog double answering. Checked: captions and the order of
// the choices, the required-choice messages, the emptying of later choices,
// the restriction of the championships to the games left, the preview
// requested with the rows the choices select (against SQLite over the same
// rows), an error shown with no preview, the athlete look-up on F1 and the
// status texts, "No record found", the shared tables put back when the
// window hides, the focus on the first choice at every opening and Enter
// running Show Report, countries picked from the list by keys, clicks and
// typing, and the athlete report refused while another copy of the program
// (a real second process) holds its scratch table.
#include <gmock/gmock.h>

#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>

#include <filesystem>
#include <fstream>

#include "app/core/athlete_lookup.h"
#include "app/core/data_module.h"
#include "app/core/live_settings.h"
#include "app/core/tests/app_instance.h"
#include "app/reports/athlete_list_reports.h"
#include "app/reports/athlete_results_gathering.h"
#include "app/reports/athlete_results_report.h"
#include "app/reports/country_results_report.h"
#include "app/reports/heat_reports.h"
#include "app/reports/list_selection_windows.h"
#include "app/reports/results_selection_window.h"
#include "app/reports/tests/reports_test_support.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/dialogs_script.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/lookup_popup.h"
#include "platform/ui/report_preview.h"

namespace qvx::app::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every line of text the prepared pages hold, but for a heat line printed
// again at the top of a page (its title marked as continued).
QStringList PreviewLines(const TReportPreview& preview) {
    QStringList lines;
    for (const TPreparedPage& page : preview.Report().Pages) {
        bool repeated = false;
        for (const TDrawItem& item : page.Items) {
            if (item.Object == "HeatTitle")
                repeated = item.Lines.size() == 1 && item.Lines[0].Text.contains("(continued)");
            if (repeated && item.Object == "HeatGroupNo") continue;
            for (const TDrawTextLine& line : item.Lines) lines << line.Text;
        }
    }
    return lines;
}

// Lines beginning with prefix and a digit ("Heat 3", "Group 1").
int CountNumbered(const QStringList& lines, const QString& prefix) {
    int n = 0;
    for (const QString& line : lines)
        if (line.startsWith(prefix) && line.size() > prefix.size() && line[prefix.size()].isDigit()) ++n;
    return n;
}

class SelectionWindowsTest : public ReportsTest {
  protected:
    SelectionWindowsTest() : scope_(dialogs) {}

    void SetUp() override {
        ReportsTest::SetUp();
        TSampleOptions options = SmallSample();
        // Games and championships without logos draw the placeholder picture.
        options.Logos = false;
        StartOnSample(options);
        std::filesystem::create_directories(Paths().ProgramDir());
        for (const auto& entry : std::filesystem::directory_iterator(QVX_REPORT_LAYOUTS_DIR))
            std::filesystem::copy_file(entry.path(), Paths().ProgramDir() + "/" + entry.path().filename().string());
        oracle_.Copy("ResultsMaster", {"Games", "Championship", "Event", "Category", "Round", "HeatGroupNo"});
        oracle_.Copy("ResultsDetails", {"Games", "Championship", "Event", "Category", "Round", "HeatGroupNo", "Cnt",
                                        "Country", "Athlete"});
        oracle_.Copy("Games", {"Code", "Game"});
        oracle_.Copy("Championship", {"Code", "Games", "Title"});
        oracle_.Copy("Events", {"Code", "Title"});
        oracle_.Copy("Categories", {"Code", "Category"});
        oracle_.Copy("Rounds", {"Code", "Round"});
        oracle_.Copy("Countries", {"Code", "Country", "Abbrv"});
        oracle_.Copy("Athletes", {"Code", "Country", "LastFirst"});
        // A heat to choose: the games and championship with the most heats of
        // one event and category whose names are told apart by their text.
        const TextRow heat = *oracle_
                                  .Query("SELECT m.Games, m.Championship, m.Event, m.Category FROM ResultsMaster m"
                                         " JOIN Championship c ON c.Code = m.Championship"
                                         " WHERE (SELECT count(*) FROM Championship d WHERE d.Title = c.Title) = 1"
                                         " AND (SELECT count(*) FROM ResultsDetails r WHERE r.Games = m.Games"
                                         " AND r.Event = m.Event AND r.Category = m.Category) > 0"
                                         " GROUP BY m.Games, m.Championship, m.Event, m.Category"
                                         " ORDER BY count(*) DESC, m.Games, m.Championship, m.Event LIMIT 1",
                                         {})
                                  .begin();
        games_ = heat[0], championship_ = heat[1], event_ = heat[2], category_ = heat[3];
    }

    void TearDown() override {
        if (window_) window_->hide();
        window_.reset();
        ReportsTest::TearDown();
    }

    // The window, shown and active, as the main window shows it.
    template <class Window, class... Args>
    Window& Show(Args&&... args) {
        auto window = std::make_unique<Window>(*module_, std::forward<Args>(args)...);
        Window& shown = *window;
        window_ = std::move(window);
        shown.show();
        QApplication::setActiveWindow(&shown);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&shown));
        return shown;
    }

    // Types text into the combo over what it holds and leaves it with Tab.
    static void Pick(TDBLookupComboPlus& combo, const std::string& text) {
        combo.setFocus();
        combo.selectAll();
        if (text.empty())
            QTest::keyClick(&combo, Qt::Key_Backspace);
        else
            QTest::keyClicks(&combo, QString::fromStdString(text));
        QTest::keyClick(&combo, Qt::Key_Tab);
    }

    std::string Name(const std::string& table, const std::string& field, const std::string& code) {
        const std::string sql = "SELECT " + field + " FROM " + table + " WHERE Code = ?1";
        return oracle_.Query(sql, {TextParameter(code)}).begin()->at(0);
    }
    std::string NameOfCode(const std::string& table, const std::string& field, const std::string& code) {
        const std::string sql = "SELECT " + field + " FROM " + table + " WHERE Code = ?1";
        return oracle_.Query(sql, {CodeParameter(code)}).begin()->at(0);
    }
    int Count(const std::string& sql, const std::vector<std::optional<Variant>>& parameters) {
        return std::stoi(oracle_.Query(sql, parameters).begin()->at(0));
    }

    // Show Report, with the preview (if one is asked for) looked at by look.
    void ClickShowReport(TSelectionWindow& window, const std::function<void(TReportPreview&)>& look = {}) {
        dialogs.ClearShown();
        if (look)
            dialogs.QueueModal([look](QDialog& shown) {
                auto* preview = dynamic_cast<TReportPreview*>(&shown);
                EXPECT_NE(preview, nullptr);
                if (preview != nullptr) look(*preview);
                return int(QDialog::Rejected);
            });
        QTest::mouseClick(&window.ShowReportButton(), Qt::LeftButton);
    }
    int PreviewsShown() const {
        int n = 0;
        for (const auto& shown : dialogs.Shown) n += shown.Kind == TScriptedDialogs::TKind::Modal;
        return n;
    }

    TScriptedDialogs dialogs;
    SqliteOracle oracle_;
    TLiveSettings settings_;
    std::unique_ptr<QWidget> window_;
    std::string games_, championship_, event_, category_;

  private:
    TDialogServiceScope scope_;
};

TEST_F(SelectionWindowsTest, ChampionshipsWindowChoosesPositionsPreviewsAndPutsTheTablesBack) {
    auto& window = Show<TChampionshipsSelectionWindow>(settings_, Paths());
    EXPECT_EQ(window.windowTitle(), "Report: By Championships");
    auto& rules = static_cast<TChampionshipsReportWindow&>(window.Rules());
    EXPECT_TRUE(rules.Tables().Heats->Active());
    EXPECT_EQ(module_->Countries().IndexName(), "Key");
    // The choices in the order Tab takes them, then the order and the button.
    EXPECT_TRUE(window.ChoiceBox(TChampionshipsReportWindow::Games).hasFocus());
    EXPECT_EQ(window.OrderGroup().checkedButton()->text(), "by &Event");

    // No games: the message and no preview.
    ClickShowReport(window);
    EXPECT_EQ(dialogs.Messages(), QStringList{"You must choose a specific game"});
    EXPECT_EQ(PreviewsShown(), 0);

    // Leaving the games restricts the championships to the games'.
    Pick(window.ChoiceBox(TChampionshipsReportWindow::Games), NameOfCode("Games", "Game", games_));
    EXPECT_EQ(window.ChoiceBox(TChampionshipsReportWindow::Games).Value(), games_);
    EXPECT_TRUE(window.ChoiceBox(TChampionshipsReportWindow::Championship).hasFocus());
    TQVXTable& championships = module_->Championship();
    EXPECT_EQ(championships.RecordCount(),
              Count("SELECT count(*) FROM Championship WHERE Games = ?1", {CodeParameter(games_)}));
    const std::string title = NameOfCode("Championship", "Title", championship_);
    Pick(window.ChoiceBox(TChampionshipsReportWindow::Championship), title);
    ASSERT_EQ(rules.Choice(TChampionshipsReportWindow::Championship), championship_);

    // Another games empties the championship, box and choice.
    const std::string otherGames = games_ == "1" ? "2" : "1";
    Pick(window.ChoiceBox(TChampionshipsReportWindow::Games), NameOfCode("Games", "Game", otherGames));
    EXPECT_EQ(rules.Choice(TChampionshipsReportWindow::Games), otherGames);
    EXPECT_EQ(window.ChoiceBox(TChampionshipsReportWindow::Championship).Value(), "");
    EXPECT_EQ(window.ChoiceBox(TChampionshipsReportWindow::Championship).text(), "");
    EXPECT_EQ(rules.Choice(TChampionshipsReportWindow::Championship), "");

    // The games and championship again, in date order: one heat line per heat.
    Pick(window.ChoiceBox(TChampionshipsReportWindow::Games), NameOfCode("Games", "Game", games_));
    Pick(window.ChoiceBox(TChampionshipsReportWindow::Championship), title);
    QTest::mouseClick(window.OrderGroup().button(1), Qt::LeftButton);
    int heatLines = -1;
    ClickShowReport(window, [&](TReportPreview& preview) {
        EXPECT_EQ(preview.windowTitle(), "Preview - Report: By Championships");
        EXPECT_EQ(rules.Tables().Heats->IndexName(), "key_date");
        const QStringList lines = PreviewLines(preview);
        heatLines = CountNumbered(lines, "Heat ") + CountNumbered(lines, "Group ");
    });
    EXPECT_THAT(dialogs.Messages(), IsEmpty());
    EXPECT_EQ(PreviewsShown(), 1);
    EXPECT_EQ(heatLines, Count("SELECT count(*) FROM ResultsMaster WHERE Games = ?1 AND Championship = ?2"
                               " AND HeatGroupNo >= 1",
                               {CodeParameter(games_), CodeParameter(championship_)}));
    // The choices survive the preview.
    EXPECT_EQ(window.ChoiceBox(TChampionshipsReportWindow::Championship).Value(), championship_);

    // Hidden: its tables closed, Countries by name, the championships whole.
    window.hide();
    EXPECT_FALSE(rules.Tables().Heats->Active());
    EXPECT_FALSE(rules.Tables().Relays->Active());
    EXPECT_EQ(module_->Countries().IndexName(), "Key_country");
    EXPECT_EQ(championships.RecordCount(), Count("SELECT count(*) FROM Championship", {}));

    // Shown again: the tables open and every choice empty.
    window.show();
    EXPECT_TRUE(rules.Tables().Heats->Active());
    EXPECT_EQ(window.ChoiceBox(TChampionshipsReportWindow::Games).Value(), "");
    EXPECT_EQ(rules.Choice(TChampionshipsReportWindow::Games), "");
}

// The preview's Save as PDF offers the report's name and the choices as the
// window shows them, no caption's colon.
TEST_F(SelectionWindowsTest, ThePdfIsOfferedUnderTheReportsNameAndTheChoices) {
    const auto offered = [&](TSelectionWindow& window) {
        QString name;
        ClickShowReport(window, [&](TReportPreview& preview) {
            dialogs.QueueFile(QString());  // cancelled
            preview.SaveAsPdf();
            name = dialogs.Shown.back().File.FileName;
        });
        return name.toStdString();
    };
    auto& championships = Show<TChampionshipsSelectionWindow>(settings_, Paths());
    const std::string games = NameOfCode("Games", "Game", games_);
    const std::string title = NameOfCode("Championship", "Title", championship_);
    Pick(championships.ChoiceBox(TChampionshipsReportWindow::Games), games);
    EXPECT_EQ(offered(championships), "By Championships - " + games + ".pdf");
    Pick(championships.ChoiceBox(TChampionshipsReportWindow::Championship), title);
    EXPECT_EQ(offered(championships), "By Championships - " + games + " " + title + ".pdf");
    championships.hide();

    auto& alpha = Show<TAthletesAlphaSelectionWindow>(Paths());
    EXPECT_EQ(offered(alpha), "Athletes Alphabetically.pdf");
    alpha.FromBox().setText("B");
    alpha.ToBox().setText("D");
    EXPECT_EQ(offered(alpha), "Athletes Alphabetically - B to D.pdf");
}

TEST_F(SelectionWindowsTest, AnErrorWhileLoadingOrPreparingShowsTheErrorBoxAndNoPreview) {
    auto& window = Show<TChampionshipsSelectionWindow>(settings_, Paths());
    Pick(window.ChoiceBox(TChampionshipsReportWindow::Games), NameOfCode("Games", "Game", games_));
    struct Case {
        const char* Missing;
        const char* Why;
    };
    for (const Case& c : {Case{"emptyLogo.bmp", "placeholder"}, Case{"fr_championships.frf", "layout"}}) {
        SCOPED_TRACE(c.Why);
        const std::string file = Paths().ProgramFile(c.Missing);
        std::filesystem::rename(file, file + ".away");
        ClickShowReport(window);
        EXPECT_EQ(PreviewsShown(), 0);
        ASSERT_EQ(dialogs.Shown.size(), 1u);
        EXPECT_EQ(dialogs.Shown[0].MessageKind, TMsgKind::Error);
        EXPECT_TRUE(dialogs.Shown[0].Text.contains(c.Missing)) << dialogs.Shown[0].Text.toStdString();
        std::filesystem::rename(file + ".away", file);
    }
    // A layout edited by hand whose sub-detail walks the heats again: refused
    // at once, naming the band, instead of preparing pages without end.
    {
        const std::string file = Paths().ProgramFile("fr_championships.frf");
        std::filesystem::rename(file, file + ".away");
        std::ofstream(file) << R"({"bands": [
            {"type": "masterData", "dataset": "frDBDataSet1", "height": 5, "objects": []},
            {"type": "detailData", "dataset": "frDBDataSet3", "height": 5, "objects": []},
            {"type": "subDetailData", "dataset": "frDBDataSet1", "height": 5, "objects": []}]})";
        ClickShowReport(window);
        EXPECT_EQ(PreviewsShown(), 0);
        ASSERT_EQ(dialogs.Shown.size(), 1u);
        EXPECT_EQ(dialogs.Shown[0].MessageKind, TMsgKind::Error);
        EXPECT_TRUE(dialogs.Shown[0].Text.contains("band 3 (subDetailData) walks \"frDBDataSet1\""))
            << dialogs.Shown[0].Text.toStdString();
        std::filesystem::remove(file);
        std::filesystem::rename(file + ".away", file);
    }
    // With both back the preview comes.
    ClickShowReport(window, [](TReportPreview& preview) { EXPECT_GT(preview.PageCount(), 0); });
    EXPECT_EQ(PreviewsShown(), 1);
}

TEST_F(SelectionWindowsTest, EventsWindowDemandsItsChoicesInOrderAndEmptiesTheLaterOnes) {
    auto& window = Show<TEventsSelectionWindow>(settings_, Paths());
    EXPECT_EQ(window.windowTitle(), "Report By: Event");
    using C = TEventsReportWindow::Choices;
    const std::string games = NameOfCode("Games", "Game", games_), event = Name("Events", "Title", event_),
                      category = NameOfCode("Categories", "Category", category_);

    // Each missing choice in turn.
    QStringList messages;
    ClickShowReport(window);
    messages << dialogs.Messages();
    Pick(window.ChoiceBox(C::Games), games);
    ClickShowReport(window);
    messages << dialogs.Messages();
    Pick(window.ChoiceBox(C::Event), event);
    ClickShowReport(window);
    messages << dialogs.Messages();
    EXPECT_EQ(PreviewsShown(), 0);
    EXPECT_EQ(messages, (QStringList{"You must choose Games", "You must choose Event", "You must choose Category"}));

    // Emptying: category empties the round; event empties category and round;
    // games empties the other three.
    Pick(window.ChoiceBox(C::Category), category);
    Pick(window.ChoiceBox(C::Round), NameOfCode("Rounds", "Round", "1"));
    ASSERT_EQ(window.Rules().Choice(C::Round), "1");
    Pick(window.ChoiceBox(C::Category), NameOfCode("Categories", "Category", category_ == "1" ? "2" : "1"));
    EXPECT_EQ(window.ChoiceBox(C::Round).Value(), "");
    EXPECT_EQ(window.ChoiceBox(C::Event).Value(), event_);
    Pick(window.ChoiceBox(C::Category), category);
    Pick(window.ChoiceBox(C::Round), NameOfCode("Rounds", "Round", "1"));
    Pick(window.ChoiceBox(C::Event), Name("Events", "Title", event_ == "HJ" ? "100M" : "HJ"));
    EXPECT_EQ(window.ChoiceBox(C::Category).Value(), "");
    EXPECT_EQ(window.ChoiceBox(C::Round).Value(), "");
    Pick(window.ChoiceBox(C::Category), category);
    Pick(window.ChoiceBox(C::Games), NameOfCode("Games", "Game", games_ == "1" ? "2" : "1"));
    for (size_t later : {C::Event, C::Category, C::Round}) {
        EXPECT_EQ(window.ChoiceBox(later).Value(), "");
        EXPECT_EQ(window.Rules().Choice(later), "");
    }

    // Every round of the category: the preview reads the chosen heats.
    Pick(window.ChoiceBox(C::Games), games);
    Pick(window.ChoiceBox(C::Event), event);
    ClickShowReport(window);
    EXPECT_EQ(dialogs.Messages(), QStringList{"You must choose Category"});
    Pick(window.ChoiceBox(C::Category), category);
    std::multiset<TextRow> heats;
    ClickShowReport(window, [&](TReportPreview&) {
        heats = Rows(*static_cast<TEventsReportWindow&>(window.Rules()).Tables().Heats,
                     {"Games", "Event", "Category", "Round", "HeatGroupNo"});
    });
    EXPECT_EQ(PreviewsShown(), 1);
    EXPECT_FALSE(heats.empty());
    EXPECT_EQ(heats, oracle_.Query("SELECT Games, Event, Category, Round, HeatGroupNo FROM ResultsMaster"
                                   " WHERE Games = ?1 AND Event = ?2 AND Category = ?3",
                                   {CodeParameter(games_), TextParameter(event_), CodeParameter(category_)}));
}

TEST_F(SelectionWindowsTest, CountryWindowListsCountriesAsSetAndReportsTheChosenRows) {
    settings_.Choices.CountrySelection = TCountrySelection::ByName;
    auto& window = Show<TCountryResultsSelectionWindow>(settings_, Paths());
    EXPECT_EQ(window.windowTitle(), "Report: Results By Country");
    using C = TCountryResultsReportWindow::Choices;
    EXPECT_EQ(window.ChoiceBox(C::Country).ListField(), "Country");
    const std::string country = *std::prev(oracle_.Query("SELECT Country FROM ResultsDetails WHERE Games = ?1"
                                                         " AND Event = ?2 AND Category = ?3",
                                                         {CodeParameter(games_), TextParameter(event_),
                                                          CodeParameter(category_)})
                                               .end())
                                     ->begin();

    ClickShowReport(window);
    EXPECT_EQ(dialogs.Messages(), QStringList{"You must choose Country"});
    Pick(window.ChoiceBox(C::Country), NameOfCode("Countries", "Country", country));
    ASSERT_EQ(window.Rules().Choice(C::Country), country);
    ClickShowReport(window);
    EXPECT_EQ(dialogs.Messages(), QStringList{"You must choose Games"});
    Pick(window.ChoiceBox(C::Games), NameOfCode("Games", "Game", games_));
    Pick(window.ChoiceBox(C::Event), Name("Events", "Title", event_));
    ClickShowReport(window);
    EXPECT_EQ(dialogs.Messages(), QStringList{"You must choose Category"});
    EXPECT_EQ(PreviewsShown(), 0);

    // The country empties everything after it.
    Pick(window.ChoiceBox(C::Category), NameOfCode("Categories", "Category", category_));
    Pick(window.ChoiceBox(C::Country), NameOfCode("Countries", "Country", country == "1" ? "2" : "1"));
    for (size_t later : {C::Games, C::Championship, C::Event, C::Category})
        EXPECT_EQ(window.ChoiceBox(later).Value(), "");

    // No championship: every championship of the games, this event and
    // category only.
    Pick(window.ChoiceBox(C::Country), NameOfCode("Countries", "Country", country));
    Pick(window.ChoiceBox(C::Games), NameOfCode("Games", "Game", games_));
    Pick(window.ChoiceBox(C::Event), Name("Events", "Title", event_));
    Pick(window.ChoiceBox(C::Category), NameOfCode("Categories", "Category", category_));
    std::multiset<TextRow> rows;
    ClickShowReport(window, [&](TReportPreview&) {
        rows = Rows(static_cast<TCountryResultsReportWindow&>(window.Rules()).Results(),
                    {"Games", "Championship", "Event", "Category", "Round", "HeatGroupNo", "Cnt"});
    });
    EXPECT_EQ(PreviewsShown(), 1);
    EXPECT_FALSE(rows.empty());
    EXPECT_EQ(rows, oracle_.Query("SELECT Games, Championship, Event, Category, Round, HeatGroupNo, Cnt"
                                  " FROM ResultsDetails WHERE Country = ?1 AND Games = ?2 AND Event = ?3"
                                  " AND Category = ?4",
                                  {CodeParameter(country), CodeParameter(games_), TextParameter(event_),
                                   CodeParameter(category_)}));
}

TEST_F(SelectionWindowsTest, AthleteWindowTakesTheLookedUpAthleteShowsItsStatusAndGathers) {
    // The athlete with the most result rows.
    const std::string athlete =
        oracle_.Query("SELECT Athlete FROM ResultsDetails WHERE Athlete IS NOT NULL GROUP BY Athlete"
                      " ORDER BY count(*) DESC, Athlete LIMIT 1", {})
            .begin()
            ->at(0);
    std::vector<QWidget*> lookUpParents;
    std::optional<int32_t> lookedUp;
    auto& window = Show<TAthleteResultsSelectionWindow>(settings_, Paths(), [&](QWidget* parent) {
        lookUpParents.push_back(parent);
        return lookedUp;
    });
    EXPECT_EQ(window.windowTitle(), "Report: Results by Athlete");
    using C = TAthleteResultsReportWindow::Choices;
    EXPECT_EQ(window.ChoiceBox(C::Athlete).ListField(), "LastFirst");
    EXPECT_EQ(window.ChoiceBox(C::Country).ListField(), "Abbrv");

    QSignalSpy status(&window.StatusBar(), &QStatusBar::messageChanged);
    ClickShowReport(window);
    EXPECT_EQ(dialogs.Messages(), QStringList{"You must choose Athlete"});
    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(status.front().front().toString(), "Initializing temp file. Please wait...");

    // F1: the look-up closed without an athlete changes nothing; with one,
    // the combo takes it and the later choices empty.
    Pick(window.ChoiceBox(C::Games), NameOfCode("Games", "Game", games_));
    window.ChoiceBox(C::Athlete).setFocus();
    QTest::keyClick(&window.ChoiceBox(C::Athlete), Qt::Key_F1);
    EXPECT_EQ(window.ChoiceBox(C::Athlete).Value(), "");
    EXPECT_EQ(window.Rules().Choice(C::Games), games_);
    lookedUp = std::stoi(athlete);
    QTest::keyClick(&window.ChoiceBox(C::Athlete), Qt::Key_F1);
    EXPECT_THAT(lookUpParents, ElementsAre(&window, &window));
    EXPECT_EQ(window.ChoiceBox(C::Athlete).Value(), athlete);
    EXPECT_EQ(window.ChoiceBox(C::Athlete).text().toStdString(), NameOfCode("Athletes", "LastFirst", athlete));
    EXPECT_EQ(window.Rules().Choice(C::Athlete), athlete);
    EXPECT_EQ(window.ChoiceBox(C::Games).Value(), "");

    // The gathering's status texts in order, cleared at the end, and the
    // preview over the athlete's own rows (no relations, no relays here).
    status.clear();
    int scratchRows = -1;
    ClickShowReport(window, [&](TReportPreview& preview) {
        scratchRows = static_cast<TAthleteResultsReportWindow&>(window.Rules()).Report().RecordCount();
        EXPECT_GT(preview.PageCount(), 0);
    });
    EXPECT_EQ(PreviewsShown(), 1);
    QStringList texts;
    for (const QList<QVariant>& signal : status) texts << signal.front().toString();
    ASSERT_GE(texts.size(), 3);
    EXPECT_EQ(texts.front(), "Initializing temp file. Please wait...");
    EXPECT_TRUE(texts.contains("Adding records to temp file from Athletes. Please wait..."));
    EXPECT_EQ(texts.back(), "");
    EXPECT_GE(scratchRows, Count("SELECT count(*) FROM ResultsDetails WHERE Athlete = ?1", {CodeParameter(athlete)}));
}

// Another copy of the program on the same data folder has the athlete report
// open (its scratch table held open by a real second process): Show Report
// here says so plainly, leaves nothing in the status bar and leaves the
// other copy's rows as they were; once that copy lets go the report runs.
TEST_F(SelectionWindowsTest, TheAthleteReportOpenInAnotherCopyIsRefusedPlainlyAndLeftAlone) {
    // Two of the athletes with the most result rows, and their counts.
    std::vector<TextRow> athletes;
    for (const TextRow& row : oracle_.Query("SELECT Athlete, count(*) FROM ResultsDetails WHERE Athlete IS NOT NULL"
                                            " GROUP BY Athlete ORDER BY count(*) DESC, Athlete LIMIT 2", {}))
        athletes.push_back(row);
    ASSERT_EQ(athletes.size(), 2u);
    std::optional<int32_t> lookedUp = std::stoi(athletes[0][0]);
    auto& window = Show<TAthleteResultsSelectionWindow>(settings_, Paths(),
                                                        [&](QWidget*) { return lookedUp; });
    using C = TAthleteResultsReportWindow::Choices;
    TDBLookupComboPlus& athlete = window.ChoiceBox(C::Athlete);
    athlete.setFocus();
    QTest::keyClick(&athlete, Qt::Key_F1);
    ClickShowReport(window, [](TReportPreview&) {});
    ASSERT_EQ(PreviewsShown(), 1);
    const auto scratchRows = [] {
        TQVXTable scratch(nullptr);
        scratch.SetDatabaseName(std::string(kResultsDatabaseName));
        scratch.SetTableName(std::string(kAthletesResultsTempName));
        scratch.Open();
        return Rows(scratch, {"Athlete", "Games", "Championship", "Event", "Round", "HeatGroupNo", "Cnt",
                              "AthleteII"});
    };
    const std::multiset<TextRow> firstCopysRows = scratchRows();
    ASSERT_FALSE(firstCopysRows.empty());

    AppInstance other(Paths().DataDir());
    ASSERT_EQ(other.Started(), "R 0");
    ASSERT_EQ(other.Value("open-scratch"), "1");
    lookedUp = std::stoi(athletes[1][0]);
    QTest::keyClick(&athlete, Qt::Key_F1);
    ASSERT_EQ(window.Rules().Choice(C::Athlete), athletes[1][0]);
    QSignalSpy status(&window.StatusBar(), &QStatusBar::messageChanged);
    ClickShowReport(window);
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].MessageKind, TMsgKind::Information);
    EXPECT_EQ(dialogs.Shown[0].Text.toStdString(),
              "Another copy of the program has the athlete report open. Close it there and try again.");
    EXPECT_EQ(PreviewsShown(), 0);
    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(status.front().front().toString(), "Initializing temp file. Please wait...");
    EXPECT_EQ(window.StatusBar().currentMessage().toStdString(), "") << "nothing left in the status bar";
    EXPECT_EQ(scratchRows(), firstCopysRows) << "the other copy's report keeps its rows";
    EXPECT_EQ(window.Rules().Choice(C::Athlete), athletes[1][0]) << "the choice stays for the next try";

    // The other copy closes its report: the same Show Report now gathers.
    ASSERT_EQ(other.Value("close-scratch"), "1");
    int rows = -1;
    ClickShowReport(window, [&](TReportPreview&) {
        rows = static_cast<TAthleteResultsReportWindow&>(window.Rules()).Report().RecordCount();
    });
    EXPECT_THAT(dialogs.Messages(), IsEmpty());
    EXPECT_EQ(PreviewsShown(), 1);
    EXPECT_GE(rows, std::stoi(athletes[1][1]));
    other.Quit();
}

// Look up Athletes' listing was made and closed, and the championships
// report read the athletes of its rows; the other copy of the program (a
// real second process) then makes an athlete and a result row naming it in
// the reported championship. The championships report prints the row under
// the athlete's own name; the athlete report takes the athlete from F1, its
// box names it, and its report prints its name.
TEST_F(SelectionWindowsTest, ReportsNameTheAthleteAnotherCopyMadeAfterThisCopyReadItsAthletes) {
    TAthleteLookup lookUp(*module_);
    lookUp.Search("a");
    lookUp.Closed();
    const TextRow heat = *oracle_
                              .Query("SELECT Round, HeatGroupNo, Country FROM ResultsDetails WHERE Games = ?1 AND"
                                     " Championship = ?2 AND Event = ?3 AND Category = ?4 LIMIT 1",
                                     {CodeParameter(games_), CodeParameter(championship_), TextParameter(event_),
                                      CodeParameter(category_)})
                              .begin();
    const auto reported = [&] {
        auto& window = Show<TChampionshipsSelectionWindow>(settings_, Paths());
        Pick(window.ChoiceBox(TChampionshipsReportWindow::Games), NameOfCode("Games", "Game", games_));
        Pick(window.ChoiceBox(TChampionshipsReportWindow::Championship),
             NameOfCode("Championship", "Title", championship_));
        QStringList lines;
        ClickShowReport(window, [&](TReportPreview& preview) { lines = PreviewLines(preview); });
        return lines;
    };
    const QStringList before = reported();
    ASSERT_FALSE(before.isEmpty());

    AppInstance other(Paths().DataDir());
    ASSERT_EQ(other.Started(), "R 0");
    const std::string orlando = other.Value("add-athlete ORLANDO Pia");
    ASSERT_EQ(other.Value("add-row ResultsDetails Games=" + games_ + " Championship=" + championship_ +
                          " Category=" + category_ + " Event=" + event_ + " Round=" + heat[0] +
                          " HeatGroupNo=" + heat[1] + " Cnt=900 Position=1 Country=" + heat[2] +
                          " Athlete=" + orlando),
              "1");
    other.Quit();
    const QStringList after = reported();
    EXPECT_FALSE(before.contains("Pia ORLANDO"));
    EXPECT_EQ(after.count("Pia ORLANDO"), 1);

    auto& window = Show<TAthleteResultsSelectionWindow>(settings_, Paths(),
                                                        [&](QWidget*) { return std::stoi(orlando); });
    TDBLookupComboPlus& athlete = window.ChoiceBox(TAthleteResultsReportWindow::Athlete);
    athlete.setFocus();
    QTest::keyClick(&athlete, Qt::Key_F1);
    EXPECT_EQ(athlete.text().toStdString(), "ORLANDO, Pia");
    QStringList lines;
    ClickShowReport(window, [&](TReportPreview& preview) { lines = PreviewLines(preview); });
    EXPECT_THAT(dialogs.Messages(), IsEmpty());
    EXPECT_TRUE(lines.contains("Pia, ORLANDO")) << lines.join(" | ").toStdString();
}

TEST_F(SelectionWindowsTest, AthletesListsShowTheOpenEndAndSayNoRecordFound) {
    auto& alpha = Show<TAthletesAlphaSelectionWindow>(Paths());
    EXPECT_EQ(alpha.windowTitle(), "Report: Athletes Alphabetically");
    // Both boxes empty: every athlete, and "To" stays empty (no "ÿ").
    int rows = -1;
    ClickShowReport(alpha, [&](TReportPreview&) { rows = alpha.Rules().Table().RecordCount(); });
    EXPECT_EQ(rows, Count("SELECT count(*) FROM Athletes", {}));
    EXPECT_EQ(alpha.ToBox().text(), QString());
    // After the preview the range is gone.
    EXPECT_EQ(alpha.Rules().Table().RecordCount(), rows);

    // A range: From and To both included.
    alpha.FromBox().setFocus();
    QTest::keyClicks(&alpha.FromBox(), "B");
    alpha.ToBox().clear();
    QTest::keyClicks(&alpha.ToBox(), "D");
    ClickShowReport(alpha, [&](TReportPreview&) { rows = alpha.Rules().Table().RecordCount(); });
    EXPECT_EQ(rows, Count("SELECT count(*) FROM Athletes WHERE upper(LastFirst) >= 'B' AND upper(LastFirst) <= 'D'",
                          {}));
    // Nothing between: "No record found", no preview.
    alpha.FromBox().setText("ZZZZ");
    alpha.ToBox().setText("ZZZZZ");
    ClickShowReport(alpha);
    EXPECT_EQ(dialogs.Messages(), QStringList{"No record found"});
    EXPECT_EQ(PreviewsShown(), 0);
    alpha.hide();
    EXPECT_FALSE(alpha.Rules().Table().Active());

    Add("Countries", {{"Country", Variant(std::string("Nowhere Land"))}, {"Abbrv", Variant(std::string("NWL"))}});
    module_->Countries().Refresh();
    auto& byCountry = Show<TAthletesCountrySelectionWindow>(Paths());
    EXPECT_EQ(byCountry.windowTitle(), "Report: Athletes By Country");
    ClickShowReport(byCountry, [&](TReportPreview&) { rows = byCountry.Rules().Table().RecordCount(); });
    EXPECT_EQ(rows, Count("SELECT count(*) FROM Athletes", {}));
    const std::string country = oracle_.Query("SELECT Country FROM Athletes ORDER BY Country LIMIT 1", {})
                                    .begin()
                                    ->at(0);
    Pick(byCountry.CountryBox(), NameOfCode("Countries", "Country", country));
    ClickShowReport(byCountry, [&](TReportPreview&) { rows = byCountry.Rules().Table().RecordCount(); });
    EXPECT_EQ(rows, Count("SELECT count(*) FROM Athletes WHERE Country = ?1", {CodeParameter(country)}));
    Pick(byCountry.CountryBox(), "Nowhere Land");
    EXPECT_FALSE(byCountry.CountryBox().Value().empty());
    ClickShowReport(byCountry);
    EXPECT_EQ(dialogs.Messages(), QStringList{"No record found"});
    EXPECT_EQ(PreviewsShown(), 0);
}

// Each window opened as the main window opens it (a modal loop), twice, the
// second time after the focus was left on the button: typing goes into the
// first choice, and Enter runs Show Report (a refusal or a preview shows it
// ran). Enter in the open list of a combo only picks the row.
TEST_F(SelectionWindowsTest, EveryWindowOpensOnItsFirstChoiceAndEnterShowsTheReport) {
    const std::string athlete =
        oracle_.Query("SELECT Athlete FROM ResultsDetails WHERE Athlete IS NOT NULL GROUP BY Athlete"
                      " ORDER BY count(*) DESC, Athlete LIMIT 1", {})
            .begin()
            ->at(0);
    const std::string country = oracle_.Query("SELECT Country FROM Athletes ORDER BY Country LIMIT 1", {})
                                    .begin()
                                    ->at(0);
    const std::string games = NameOfCode("Games", "Game", games_);
    struct Case {
        const char* Caption;
        std::function<std::unique_ptr<TSelectionWindow>()> Make;
        std::string Typed;
        QStringList Messages;  // none: the preview
    };
    const TAthleteLookUp noLookUp;
    const Case cases[] = {
        {"Report: By Championships",
         [&] { return std::make_unique<TChampionshipsSelectionWindow>(*module_, settings_, Paths()); }, games, {}},
        {"Report By: Event", [&] { return std::make_unique<TEventsSelectionWindow>(*module_, settings_, Paths()); },
         games, {"You must choose Event"}},
        {"Report: Results By Country",
         [&] { return std::make_unique<TCountryResultsSelectionWindow>(*module_, settings_, Paths()); },
         NameOfCode("Countries", "Abbrv", country), {"You must choose Games"}},
        {"Report: Results by Athlete",
         [&] {
             return std::make_unique<TAthleteResultsSelectionWindow>(*module_, settings_, Paths(), noLookUp);
         },
         NameOfCode("Athletes", "LastFirst", athlete), {}},
        {"Report: Athletes Alphabetically",
         [&] { return std::make_unique<TAthletesAlphaSelectionWindow>(*module_, Paths()); }, "B", {}},
        {"Report: Athletes By Country",
         [&] { return std::make_unique<TAthletesCountrySelectionWindow>(*module_, Paths()); },
         NameOfCode("Countries", "Country", country), {}},
    };
    // Runs body inside the window's modal loop once it is the active window.
    const auto exec = [](QDialog& window, const std::function<void()>& body) {
        QTimer::singleShot(0, &window, [&] {
            for (int i = 0; i < 500 && QApplication::activeWindow() != &window; ++i) QTest::qWait(10);
            EXPECT_EQ(QApplication::activeWindow(), &window);
            body();
            if (window.isVisible()) window.reject();
        });
        window.exec();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Caption);
        std::unique_ptr<TSelectionWindow> window = c.Make();
        ASSERT_EQ(window->windowTitle().toStdString(), c.Caption);
        QWidget* first = nullptr;
        exec(*window, [&] {
            first = QApplication::focusWidget();
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->window(), window.get());
            EXPECT_NE(first, &window->ShowReportButton());
            QTest::keyClicks(first, QString::fromStdString(c.Typed));
            dialogs.ClearShown();
            QTest::keyClick(first, Qt::Key_Return);
            EXPECT_EQ(dialogs.Messages(), c.Messages);
            EXPECT_EQ(PreviewsShown(), c.Messages.isEmpty() ? 1 : 0);
            window->ShowReportButton().setFocus();
        });
        exec(*window, [&] { EXPECT_EQ(QApplication::focusWidget(), first) << "opened again"; });
    }

    // Enter in the open list picks the row and shows no report; the next
    // Enter does.
    auto& byCountry = Show<TAthletesCountrySelectionWindow>(Paths());
    TDBLookupComboPlus& combo = byCountry.CountryBox();
    combo.setFocus();
    QTest::keyClick(&combo, Qt::Key_Down, Qt::AltModifier);
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    dialogs.ClearShown();
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(combo.Value().empty());
    EXPECT_EQ(PreviewsShown(), 0);
    QTest::keyClick(&combo, Qt::Key_Return);
    EXPECT_EQ(PreviewsShown(), 1);
}

// Picking a country from the list as a person does, over and over: the list
// opened, moved past its first and its last row, a row taken by Enter and by
// a click, a name typed, the report shown between the picks. A move past
// either end once ran without end inside the list and closed the program.
TEST_F(SelectionWindowsTest, ACountryIsPickedFromTheListByKeysClicksAndTypingAgainAndAgain) {
    auto& window = Show<TAthletesCountrySelectionWindow>(Paths());
    TDBLookupComboPlus& combo = window.CountryBox();
    const int countries = Count("SELECT count(*) FROM Countries", {});
    // Keys go to the open list, as the platform sends them, else to the combo.
    const auto key = [&](Qt::Key pressed, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* popup = QApplication::activePopupWidget();
        QTest::keyClick(popup != nullptr ? popup : &combo, pressed, modifiers);
    };
    const auto list = [&]() -> TDBGrid& {
        auto* popup = dynamic_cast<TLookupPopup*>(QApplication::activePopupWidget());
        EXPECT_NE(popup, nullptr) << "the list is open";
        return popup->Grid();
    };
    // The report of the country picked: its athletes, every one.
    const auto report = [&] {
        int rows = -1;
        ClickShowReport(window, [&](TReportPreview&) { rows = window.Rules().Table().RecordCount(); });
        EXPECT_EQ(PreviewsShown(), 1);
        EXPECT_EQ(rows, Count("SELECT count(*) FROM Athletes WHERE Country = ?1", {CodeParameter(combo.Value())}));
    };
    const auto picked = [&] {
        EXPECT_FALSE(combo.Value().empty());
        EXPECT_EQ(combo.text().toStdString(), NameOfCode("Countries", "Country", combo.Value()));
    };
    combo.setFocus();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Past the first row, then Enter.
        key(Qt::Key_Down, Qt::AltModifier);
        ASSERT_TRUE(combo.DroppedDown());
        const QString top = list().Model().index(0, 0).data().toString();
        for (int i = 0; i <= countries; ++i) key(Qt::Key_Up);
        key(Qt::Key_Return);
        EXPECT_FALSE(combo.DroppedDown());
        picked();
        EXPECT_EQ(combo.text(), top);
        const std::string first = combo.Value();
        report();

        // Past the last row by PageDown and Down, then Enter: another country.
        key(Qt::Key_F4);
        ASSERT_TRUE(combo.DroppedDown());
        const QString bottom = list().Model().index(countries - 1, 0).data().toString();
        for (int i = 0; i <= countries; ++i) key(i % 2 == 0 ? Qt::Key_PageDown : Qt::Key_Down);
        key(Qt::Key_Return);
        picked();
        EXPECT_EQ(combo.text(), bottom);
        report();

        // A click on the list's third row takes that row.
        key(Qt::Key_Down, Qt::AltModifier);
        TDBGrid& grid = list();
        const QModelIndex third = grid.Model().index(2, 0);
        const QString clicked = third.data().toString();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(third).center());
        EXPECT_FALSE(combo.DroppedDown());
        EXPECT_EQ(combo.text(), clicked);
        picked();

        // A name typed over it while the list is open, then Tab.
        key(Qt::Key_Down, Qt::AltModifier);
        combo.selectAll();
        const std::string typed = NameOfCode("Countries", "Country", first);
        QTest::keyClicks(QApplication::activePopupWidget(), QString::fromStdString(typed));
        key(Qt::Key_Escape);
        EXPECT_FALSE(combo.DroppedDown()) << "Escape closes the list only";
        EXPECT_TRUE(window.isVisible());
        QTest::keyClick(&combo, Qt::Key_Tab);
        EXPECT_EQ(combo.Value(), first);
        report();
        combo.setFocus();
    }
}

TEST_F(SelectionWindowsTest, TheCountriesReportPreviewsEveryCountryOrSaysNoRecordFound) {
    QStringList lines;
    dialogs.QueueModal([&](QDialog& shown) {
        auto* preview = dynamic_cast<TReportPreview*>(&shown);
        EXPECT_NE(preview, nullptr);
        if (preview != nullptr) {
            EXPECT_EQ(preview->windowTitle(), "Preview - Report: Countries");
            lines = PreviewLines(*preview);
        }
        return int(QDialog::Rejected);
    });
    RunCountriesReport(*module_, Paths());
    EXPECT_EQ(PreviewsShown(), 1);
    for (const TextRow& country : oracle_.Query("SELECT Country FROM Countries", {}))
        EXPECT_TRUE(lines.contains(QString::fromStdString(country[0]).trimmed())) << country[0];

    // Emptied: the message and no preview.
    {
        TQVXTable countries(nullptr);
        countries.SetDatabaseName(std::string(kResultsDatabaseName));
        countries.SetTableName("Countries");
        countries.Open();
        while (!countries.IsEmpty()) countries.Delete();
    }
    dialogs.ClearShown();
    RunCountriesReport(*module_, Paths());
    EXPECT_EQ(dialogs.Messages(), QStringList{"No record found"});
    EXPECT_EQ(PreviewsShown(), 0);
}

}  // namespace
}  // namespace qvx::app::testing
