// Two copies of the program on one data folder, the other copy a real
// second process; this copy runs with its main window, and opens every
// window from there as a user does. What the windows show of the rows and
// athletes the other copy stored is what is stored:
// - a search shows a heat's rows as stored when it runs, in View Results as
//   in the Results window, also a row stored after this copy showed the heat;
// - every place that turns an athlete's code into a name (View Results'
//   rows, the Results window's athlete boxes, Relay Team Details' members,
//   the related names window) names the athletes the other copy made after
//   Look up Athletes listed this copy's athletes, never another athlete.
#include <gmock/gmock.h>

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <memory>
#include <string>

#include "app/core/tests/app_instance.h"
#include "app/entry/look_up_athletes.h"
#include "app/entry/relay_team_window.h"
#include "app/entry/tests/entry_window_fixture.h"
#include "app/main_window.h"
#include "app/masterdata/athletes_related_window.h"

namespace qvx::app::testing {
namespace {

using ::testing::StartsWith;

class ShownAsStoredTest : public EntryWindowTest {
  protected:
    void SetUp() override {
        EntryWindowTest::SetUp();
        if (HasFatalFailure()) return;
        main_ = std::make_unique<TMainWindow>(*core_);
        other_ = std::make_unique<AppInstance>(Paths().DataDir());
        ASSERT_EQ(other_->Started(), "R 0");
    }
    void TearDown() override {
        if (other_) other_->Quit();
        main_.reset();
        EntryWindowTest::TearDown();
    }

    // The other copy stores a row; returns its answer's value (a new code).
    std::string Other(const std::string& command) {
        const std::string answer = other_->Value(command);
        EXPECT_THAT(answer, ::testing::Not(StartsWith("E "))) << command;
        return answer;
    }

    // One search of Edit/Search Results: the choices typed (games, then
    // championship and event when given), OK; View Results looked at by
    // view (and left with OK), then the Results window on the heat shown
    // looked at by results.
    struct TSearch {
        QString Championship, Event;
        std::function<void(TViewResultsWindow&)> View;
        std::function<void(TResultsWindow&)> Results;
    };
    // Edit/Search Results chosen in the main window's menu, the searches
    // made one after the other in the window, which Cancel closes.
    void SearchFromMenu(const std::vector<TSearch>& searches) {
        QueueModal([&](QDialog& shown) {
            auto& search = dynamic_cast<TSearchResultsWindow&>(shown);
            for (const TSearch& s : searches) {
                for (const auto& [which, text] :
                     {std::pair{TSearchResultsWindow::scGames, QString("northern")},
                      std::pair{TSearchResultsWindow::scChampionship, s.Championship},
                      std::pair{TSearchResultsWindow::scEvent, s.Event}}) {
                    TDBLookupComboPlus& combo = search.Combo(which);
                    combo.setFocus(Qt::MouseFocusReason);
                    combo.selectAll();
                    if (text.isEmpty()) Press(Qt::Key_Delete);
                    Enter(text);
                }
                QueueModal([&s](QDialog& window) {
                    auto& view = dynamic_cast<TViewResultsWindow&>(window);
                    s.View(view);
                    QTest::mouseClick(&view.OkButton(), Qt::LeftButton);
                    return view.result();
                });
                QueueModal([&s](QDialog& window) {
                    auto& results = dynamic_cast<TResultsWindow&>(window);
                    s.Results(results);
                    return int(QDialog::Rejected);
                });
                QTest::mouseClick(&search.OkButton(), Qt::LeftButton);
                EXPECT_TRUE(dialogs.AllAnswersUsed());
            }
            QTest::mouseClick(&search.CancelButton(), Qt::LeftButton);
            return search.result();
        });
        main_->Action(TWindowId::SearchResults).trigger();
        EXPECT_TRUE(dialogs.AllAnswersUsed());
        EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
    }

    std::unique_ptr<TMainWindow> main_;
    std::unique_ptr<AppInstance> other_;
};

// This copy opens the fixture's 100 m heat (View Results, Results) and
// closes it; the other copy stores a third row of the heat; this copy's
// next search shows it in View Results as in the Results window.
TEST_F(ShownAsStoredTest, ASearchShowsTheHeatsRowsAsStoredWhenItRuns) {
    const std::string before = "1 TAMSEL, Orvin ARC | 2 ZELLER, Ann CAL";
    const std::string after = before + " | 3 QUENNART, Irsela DUN";
    std::string inView, inResults;
    const TSearch search{"northern 2025", "100 m", [&](TViewResultsWindow& view) { inView = RowsWithAthletes(view); },
                         [&](TResultsWindow& results) { inResults = RowsWithAthletes(results); }};
    SearchFromMenu({search});
    ASSERT_EQ(inView, before);
    ASSERT_EQ(inResults, before);

    Other("add-row ResultsDetails " + HeatFieldWords(sprint_) + " Cnt=3 Position=3 Country=" + std::to_string(dun_) +
          " Athlete=" + std::to_string(quennart_));
    SearchFromMenu({search});
    EXPECT_EQ(inView, after);
    EXPECT_EQ(inResults, after);
}

// Look up Athletes lists this copy's athletes and is closed, and a heat of
// the fixture is viewed (its rows name this copy's athletes); the other copy
// then makes two athletes, a 100 m heat naming them, a relay team of them
// and their relation. Every window of this copy names them.
TEST_F(ShownAsStoredTest, EveryPlaceThatNamesAnAthleteNamesTheOtherCopysAthletes) {
    dialogs.QueueModal([](QDialog& window) {
        auto& lookUp = dynamic_cast<TLookUpAthletesWindow&>(window);
        window.show();
        lookUp.NameEdit().setText("z");
        QTest::mouseClick(&lookUp.SearchButton(), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(lookUp.Grid().model()->index(0, 0).data().toString(), "ZELLER, Ann");
        window.reject();
        return window.result();
    });
    EXPECT_EQ(LookUpAthlete(*core_, main_.get(), true), std::nullopt);
    std::string inView, inResults, members;
    SearchFromMenu({{"northern 2025", "100 m", [&](TViewResultsWindow& view) { inView = RowsWithAthletes(view); },
                     [](TResultsWindow&) {}}});
    ASSERT_EQ(inView, "1 TAMSEL, Orvin ARC | 2 ZELLER, Ann CAL");

    const std::string orlando = Other("add-athlete ORLANDO Pia");
    const std::string brandt = Other("add-athlete BRANDT Kai");
    const std::string arc = std::to_string(arc_);
    const THeatKey sprint = Key(14, north26_, 1, "100M", 1, 5), relay = Key(14, north26_, 2, "4X100", 1, 5);
    for (const THeatKey& heat : {sprint, relay}) Other("add-row ResultsMaster " + HeatFieldWords(heat));
    Other("add-row ResultsDetails " + HeatFieldWords(sprint) + " Cnt=1 Position=1 Country=" + arc + " Athlete=" + orlando);
    Other("add-row ResultsDetails " + HeatFieldWords(sprint) + " Cnt=2 Position=2 Country=" + arc + " Athlete=" + brandt);
    Other("add-row ResultsDetails " + HeatFieldWords(relay) + " Cnt=1 Position=1 Country=" + arc);
    Other("add-row RelayDetails " + HeatFieldWords(relay, "HGNo") + " Cnt=1 No=1 Athlete1=" + orlando + " Country1=" + arc +
          " Athlete2=" + brandt + " Country2=" + arc);
    Other("add-row AthletesRel AthleteI=" + orlando + " AthleteII=" + brandt + " PreferedName=ORLANDO_BRANDT");

    const std::string rows = "1 ORLANDO, Pia ARC | 2 BRANDT, Kai ARC";
    SearchFromMenu(
        {{"northern 2026", "100 m", [&](TViewResultsWindow& view) { inView = RowsWithAthletes(view); },
          [&](TResultsWindow& results) { inResults = RowsWithAthletes(results); }},
         {"northern 2026", "4 x 100", [](TViewResultsWindow&) {},
          [&](TResultsWindow& results) {
              QTest::mouseClick(results.Row(0).Mark, Qt::LeftButton);
              QueueModal([&](QDialog& shown) {
                  auto& team = dynamic_cast<TRelayTeamWindow&>(shown);
                  members = (team.MemberCombo(0).text() + " / " + team.MemberCombo(1).text()).toStdString();
                  QTest::mouseClick(&team.CancelButton(), Qt::LeftButton);
                  return team.result();
              });
              Tab();
          }}});
    EXPECT_EQ(inView, rows);
    EXPECT_EQ(inResults, rows);
    EXPECT_EQ(members, "ORLANDO, Pia / BRANDT, Kai");

    std::string related;
    QueueModal([&](QDialog& shown) {
        auto& window = dynamic_cast<TAthletesRelatedWindow&>(shown);
        related = (window.FirstAthleteCombo().text() + " / " + window.SecondAthleteCombo().text()).toStdString();
        return int(QDialog::Rejected);
    });
    main_->Action(TWindowId::AthletesRelate).trigger();
    EXPECT_EQ(related, "ORLANDO, Pia / BRANDT, Kai");
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
}

}  // namespace
}  // namespace qvx::app::testing
