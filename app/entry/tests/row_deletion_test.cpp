// A result row deleted with the rows' navigator ("−", "Delete record?" OK),
// in Results and in Add New Results, goes with its relay team, in one
// transaction: a new row given the same Nbr starts without a team. A
// deletion another copy of the program keeps from going through (it holds
// the row or its team for a change, or enters the row's heat) deletes
// nothing and says why; "−" on a row another copy took away says so. Rows
// typed in Add New Results that another program deletes meanwhile are never
// lost without a word: Save Results says so once, naming them, and stores
// nothing. Relay Team Details opens on the
// Tab into a row's comments and gives the focus back to them.
#include <gmock/gmock.h>

#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/core/deleted_elsewhere.h"
#include "app/core/heat_deletion.h"
#include "app/core/tests/app_instance.h"
#include "app/entry/relay_team_window.h"
#include "app/entry/results_windows.h"
#include "app/entry/tests/results_window_fixture.h"
#include "app/entry/tests/unsaved_heat_fixture.h"
#include "engine/access/database_component.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const QString kDeleteQuestion = "Delete record?";

// The first runner of the team stored for row cnt of the heat; 0 when none.
int32_t FirstRunner(const THeatKey& heat, int32_t cnt) {
    TOwnTable teams("RelayDetails", "key");
    teams->SetRange(heat.RowValues(cnt), heat.RowValues(cnt));
    if (teams->IsEmpty()) return 0;
    return teams->FieldByName("Athlete1").AsInteger();
}

class RowDeletionTest : public UnsavedHeatTest {
  protected:
    // Clicks the row shown in the panel (its mark; its athlete box when an
    // athlete is to be searched there first), then the rows' "−", and
    // answers "Delete record?".
    void DeleteRowOfPanel(TResultsEntryWindow& window, int panel, TMsgAnswer answer,
                          const QString& athleteSearched = {}) {
        QWidget& box = athleteSearched.isEmpty() ? static_cast<QWidget&>(*window.Row(panel).Mark)
                                                 : static_cast<QWidget&>(*window.Row(panel).Athlete);
        QTest::mouseClick(&box, Qt::LeftButton);
        ASSERT_EQ(Focused(), &box);
        Type(athleteSearched);
        dialogs.QueueAnswer(answer);
        QTest::mouseClick(window.RowNavigator().Button(nbDelete), Qt::LeftButton);
        EXPECT_TRUE(dialogs.AllAnswersUsed());
    }

    // Queues Relay Team Details expecting no runner, then Cancel.
    void QueueEmptyTeam() {
        QueueModal([](QDialog& shown) {
            auto& relay = dynamic_cast<TRelayTeamWindow&>(shown);
            for (int runner = 0; runner < 4; ++runner)
                EXPECT_EQ(relay.MemberCombo(runner).text(), "") << "runner " << runner + 1 << " of a new row";
            QTest::mouseClick(&relay.CancelButton(), Qt::LeftButton);
            return relay.result();
        });
    }

    // The team's row in the panel is deleted: "Delete record?" declined
    // first keeps it, OK deletes it with its team, the other rows and teams
    // of the heat staying (an athlete searched for in the row deleted goes
    // with it, not into the row shown in its place). Then a new row with the same
    // Nbr, appended with Down from the last row, opens Relay Team Details
    // empty and is stored without a team.
    void ExpectTheTeamGoesWithItsRow(TResultsEntryWindow& window, const THeatKey& heat, int panel, int32_t cnt) {
        const TRowsAndTeams before = RowsAndTeams(heat);
        ASSERT_THAT(before.Teams, ::testing::Contains(cnt));
        dialogs.ClearShown();
        DeleteRowOfPanel(window, panel, TMsgAnswer::Cancel);
        EXPECT_EQ(dialogs.Messages(), QStringList{kDeleteQuestion});
        EXPECT_EQ(RowsAndTeams(heat), before) << "declined: nothing deleted";

        DeleteRowOfPanel(window, panel, TMsgAnswer::Ok, "zel");
        EXPECT_EQ(dialogs.Messages(), (QStringList{kDeleteQuestion, kDeleteQuestion}))
            << dialogs.Messages().join("|").toStdString();
        TRowsAndTeams after = before;
        std::erase(after.Rows, cnt);
        std::erase(after.Teams, cnt);
        EXPECT_EQ(RowsAndTeams(heat), after) << "the row and its team deleted, the rest kept";
        EXPECT_EQ(FirstRunner(heat, cnt), 0);

        // The last row shown, Down: a new row, given the same Nbr.
        const int last = static_cast<int>(after.Rows.size()) - 1;
        QTest::mouseClick(window.Row(last).Cnt, Qt::LeftButton);
        Press(Qt::Key_Down);
        QueueEmptyTeam();
        TypeTeamRow(window, last + 1, QString::number(cnt), "emb", "41.00");
        EXPECT_TRUE(dialogs.AllAnswersUsed()) << "Relay Team Details opened on the new row";
        after.Rows.push_back(cnt);
        std::sort(after.Rows.begin(), after.Rows.end());
        EXPECT_EQ(RowsAndTeams(heat), after) << "the new row stored without a team";
        EXPECT_EQ(dialogs.Messages(), (QStringList{kDeleteQuestion, kDeleteQuestion}));
        for (const TStoredRow& row : StoredRows(heat)) EXPECT_NE(row.Athlete, zeller_) << "row " << row.Cnt;
    }

    THeatKey NewRelayHeat(int32_t number) const { return Key(14, north26_, 2, "4X100", 1, number); }

    // Add New Results on heat `number` of the women's relay of Northern
    // 2026: rows 1 (CALDERA, TAMSEL's team) and 2 (ARCADIA, no team) typed
    // and posted; the focus in row 2's comments.
    TAddNewResultsWindow& OpenOnTwoTeamRows(int32_t number) {
        TAddNewResultsWindow& window = Open();
        TypeHeader("northern 2026", "4 x 100", "women", QString::number(number));
        QueueTeam("tams");
        TypeTeamRow(window, 0, "1", "cal", "40.10");
        Press(Qt::Key_Down);
        TypeTeamRow(window, 1, "2", "arc", "40.20");  // its team left alone
        EXPECT_EQ(RowsAndTeams(NewRelayHeat(number)), (TRowsAndTeams{{1, 2}, {1}}));
        return window;
    }
};

// Results on the stored women's relay: the team's row deleted takes its
// team; a new row 1 starts without one. The wind typed before is kept and
// stored by ✓.
TEST_F(RowDeletionTest, TheResultsWindowDeletesARowWithItsRelayTeam) {
    OnResults("4 x 100", 0, [&](TResultsWindow& results) {
        ASSERT_EQ(HeatKeyOf(Module().ResultsMaster()), relay_);
        ASSERT_EQ(results.Row(0).Cnt->text(), "1");
        results.WindEdit().setFocus(Qt::MouseFocusReason);
        Type("+0.4");
        ExpectTheTeamGoesWithItsRow(results, relay_, 0, 1);
        EXPECT_EQ(results.WindEdit().text(), "+0.4");
        QTest::mouseClick(results.HeatNavigator().Button(nbPost), Qt::LeftButton);
        TOwnTable heats("ResultsMaster", "key");
        ASSERT_TRUE(heats->FindKey(relay_.Values()));
        EXPECT_EQ(heats->FieldByName("Wind").AsString(), "+0.4");
    });
    EXPECT_EQ(RowsAndTeams(relay_), (TRowsAndTeams{{1, 2}, {2}}));
    EXPECT_EQ(FirstRunner(relay_, 2), quennart_) << "the other team untouched";
}

// Add New Results: the same with the rows typed there. The window's own
// account of its rows stays right: Save Results stores the heat with the
// rows that stand and says nothing; a row being typed is only dropped by
// "−"; a heat whose every row was deleted here closes without a question.
TEST_F(RowDeletionTest, AddNewResultsDeletesARowWithItsRelayTeamAndKeepsItsAccount) {
    const THeatKey heat = NewRelayHeat(3);
    TAddNewResultsWindow& window = OpenOnTwoTeamRows(3);
    ExpectTheTeamGoesWithItsRow(window, heat, 0, 1);

    // A row being typed with the Nbr of a stored row: "−" drops the typing alone.
    QTest::mouseClick(window.Row(1).Cnt, Qt::LeftButton);
    Press(Qt::Key_Down);
    ASSERT_EQ(Focused(), window.Row(2).Cnt);
    Enter("2");
    ASSERT_EQ(Module().ResultsDetails().State(), dsInsert);
    dialogs.QueueAnswer(TMsgAnswer::Ok);
    QTest::mouseClick(window.RowNavigator().Button(nbDelete), Qt::LeftButton);
    EXPECT_EQ(Module().ResultsDetails().State(), dsBrowse);
    EXPECT_EQ(RowsAndTeams(heat), (TRowsAndTeams{{1, 2}, {}}));

    QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages().count(kDeleteQuestion), dialogs.Messages().size())
        << dialogs.Messages().join("|").toStdString();
    EXPECT_TRUE(HeatStored(heat));
    EXPECT_EQ(RowsAndTeams(heat), (TRowsAndTeams{{1, 2}, {}}));

    // The next heat: both rows deleted here, nothing is left to save.
    const THeatKey next = NewRelayHeat(4);
    dialogs.ClearShown();
    Enter("4 x 100");
    Enter("women");
    Enter("fin");
    Enter("4");
    Tab();
    Tab();
    Tab();
    QueueTeam("tams");
    TypeTeamRow(window, 0, "1", "cal", "40.10");
    Press(Qt::Key_Down);
    TypeTeamRow(window, 1, "2", "arc", "40.20");
    ASSERT_EQ(RowsAndTeams(next), (TRowsAndTeams{{1, 2}, {1}}));
    DeleteRowOfPanel(window, 1, TMsgAnswer::Ok);
    DeleteRowOfPanel(window, 0, TMsgAnswer::Ok);
    EXPECT_EQ(RowsAndTeams(next), TRowsAndTeams{});
    Press(Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible()) << "nothing unsaved: no question";
    EXPECT_EQ(dialogs.Messages(), (QStringList{kDeleteQuestion, kDeleteQuestion}));
    EXPECT_FALSE(HeatStored(next));
}

// A deletion another copy of the program (a real second process) keeps
// from going through deletes nothing, neither the row nor its team, and
// the window says why; once the other copy lets go, "−" deletes the row
// with its team. The other copy holds the team's runners for a change, or
// the row itself, or enters the row's heat in Add New Results (its row was
// stored under a heat that another program saved meanwhile).
TEST_F(RowDeletionTest, ADeletionAnotherCopyKeepsFromGoingThroughDeletesNothingAndSaysWhy) {
    AppInstance other(dir_.File("data"));
    ASSERT_EQ(other.Started(), "R 0");
    const std::string relay = "14 " + std::to_string(north25_) + " 2 4X100 1 1 ";
    const THeatKey entered = NewRelayHeat(3);
    const QString busy = QString::fromLatin1(kRecordBusyMessage);
    struct THold {
        const char* What;
        std::string Take, LetGo;
        THeatKey Heat;
        int Skip;  // the heat's place among those found
        int32_t Cnt;  // the row deleted, the first shown
        QString Message;
    };
    const std::vector<THold> holds = {
        {"the team's runners", "lock-team " + relay + "1", "unlock-result", relay_, 0, 1, busy},
        {"the row", "lock-result " + relay + "2", "unlock-result", relay_, 0, 2, busy},
        {"the row's heat", "enter-heat 14 " + std::to_string(north26_) + " 2 4X100 1 3", "close-heat", entered, 1,
         1, CaptionText(kRowInOtherCopyMessage)},
    };
    for (const THold& hold : holds) {
        SCOPED_TRACE(hold.What);
        ASSERT_EQ(other.Value(hold.Take), "1");
        if (hold.Heat == entered) {
            ASSERT_EQ(other.Value("type-row 1 " + std::to_string(cal_)), "1");
            AddHeat(entered);  // stored by a program that knows nothing of the other copy's heat
        }
        const TRowsAndTeams before = RowsAndTeams(hold.Heat);
        dialogs.ClearShown();
        OnResults("4 x 100", hold.Skip, [&](TResultsWindow& results) {
            ASSERT_EQ(HeatKeyOf(Module().ResultsMaster()), hold.Heat);
            ASSERT_EQ(results.Row(0).Cnt->text(), QString::number(hold.Cnt));
            // A wind corrected with ✓ first: the heat stays in edit mode.
            results.WindEdit().setFocus(Qt::MouseFocusReason);
            Type("+0.2");
            QTest::mouseClick(results.HeatNavigator().Button(nbPost), Qt::LeftButton);
            ASSERT_EQ(Module().ResultsMaster().State(), dsEdit);
            DeleteRowOfPanel(results, 0, TMsgAnswer::Ok);
            EXPECT_EQ(dialogs.Messages(), (QStringList{kDeleteQuestion, hold.Message}))
                << dialogs.Messages().join("|").toStdString();
            EXPECT_EQ(RowsAndTeams(hold.Heat), before) << "nothing deleted";
            EXPECT_FALSE(Module().QVXDatabase1().InTransaction());
            EXPECT_EQ(results.Row(0).Cnt->text(), QString::number(hold.Cnt)) << "the row still shown";
            EXPECT_EQ(Module().ResultsMaster().State(), dsEdit);

            ASSERT_EQ(other.Value(hold.LetGo), "1");
            DeleteRowOfPanel(results, 0, TMsgAnswer::Ok);
            EXPECT_EQ(dialogs.Messages().size(), 3) << dialogs.Messages().join("|").toStdString();
            TRowsAndTeams after = before;
            std::erase(after.Rows, hold.Cnt);
            std::erase(after.Teams, hold.Cnt);
            EXPECT_EQ(RowsAndTeams(hold.Heat), after);
        });
    }
    EXPECT_EQ(RowsAndTeams(relay_), TRowsAndTeams{});
    other.Quit();
}

// Another copy takes a row away while a window here shows it: it deletes
// the row with its team, or moves it with its team to another heat, or (a
// program deleting the row alone) leaves its team behind. The row's "−"
// here then deletes nothing of any stored row, says so once in words (a
// warning, not an error box), and the rows are read again: the row leaves
// the grid. The window goes on: the next "−" deletes the row now shown, and
// the heat's wind typed before is stored by its ✓. In Add New Results the
// row is then no longer the heat's to save: Save Results stores the heat
// with the row that stands and says nothing more.
TEST_F(RowDeletionTest, TheMinusOfARowAnotherCopyTookAwaySaysSoAndTheRowsAreReadAgain) {
    AppInstance other(dir_.File("data"));
    ASSERT_EQ(other.Started(), "R 0");
    const QString gone = CaptionText(kRecordDeletedMessage);
    const THeatKey moved = NewRelayHeat(9);
    AddResult(relay_, 3, emb_);
    OnResults("4 x 100", 0, [&](TResultsWindow& results) {
        ASSERT_EQ(HeatKeyOf(Module().ResultsMaster()), relay_);
        results.WindEdit().setFocus(Qt::MouseFocusReason);
        Type("+0.4");
        const struct {
            const char* What;
            std::string Command;
            QString ShownAfter;  // the Nbr the first panel shows after
        } cases[] = {
            {"row 1 deleted with its team", "delete-result-and-team " + HeatWords(relay_) + " 1", "2"},
            {"row 2 moved with its team", "move-result " + HeatWords(relay_) + " 2 " + HeatWords(moved), "3"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.What);
            dialogs.ClearShown();
            ASSERT_EQ(other.Value(c.Command), "1");
            DeleteRowOfPanel(results, 0, TMsgAnswer::Ok);
            EXPECT_EQ(dialogs.Messages(), (QStringList{kDeleteQuestion, gone}))
                << dialogs.Messages().join("|").toStdString();
            EXPECT_EQ(dialogs.Shown.back().MessageKind, TMsgKind::Information) << "a warning, not an error box";
            EXPECT_EQ(results.Row(0).Cnt->text(), c.ShownAfter) << "the rows read again";
            EXPECT_EQ(Module().ResultsMaster().State(), dsEdit);
            EXPECT_EQ(results.WindEdit().text(), "+0.4") << "the wind typed kept";
        }
        // The window goes on: "−" deletes the row now shown, and Post stores
        // the wind typed.
        dialogs.ClearShown();
        DeleteRowOfPanel(results, 0, TMsgAnswer::Ok);
        EXPECT_EQ(dialogs.Messages(), QStringList{kDeleteQuestion});
        EXPECT_EQ(results.Row(0).Cnt->text(), "");
        QTest::mouseClick(results.HeatNavigator().Button(nbPost), Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages(), QStringList{kDeleteQuestion});
    });
    EXPECT_EQ(StoredWind(relay_), "+0.4");
    EXPECT_EQ(RowsAndTeams(relay_), TRowsAndTeams{});
    EXPECT_EQ(RowsAndTeams(moved), (TRowsAndTeams{{2}, {2}})) << "the moved row and team untouched";
    EXPECT_EQ(FirstRunner(moved, 2), quennart_);

    const THeatKey heat = NewRelayHeat(3);
    dialogs.ClearShown();
    TAddNewResultsWindow& window = OpenOnTwoTeamRows(3);
    ASSERT_EQ(other.Value("delete-result " + HeatWords(heat) + " 1"), "1");
    DeleteRowOfPanel(window, 0, TMsgAnswer::Ok);
    EXPECT_EQ(dialogs.Messages(), (QStringList{kDeleteQuestion, gone})) << dialogs.Messages().join("|").toStdString();
    EXPECT_EQ(window.Row(0).Cnt->text(), "2");
    EXPECT_EQ(RowsAndTeams(heat), (TRowsAndTeams{{2}, {}})) << "the team the other program left went too";
    dialogs.ClearShown();
    QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
    EXPECT_THAT(dialogs.Messages(), IsEmpty()) << "told once";
    EXPECT_TRUE(HeatStored(heat));
    EXPECT_EQ(RowsAndTeams(heat), (TRowsAndTeams{{2}, {}}));
    Press(Qt::Key_Escape);
    other.Quit();
}

// Rows typed here, posted, not saved; another program deletes some of them
// (a real second process, through the engine: row 1's team is left behind
// by it). Save Results, or closing with Yes to the question, then stores
// nothing and says which rows are gone; the team of a row gone goes too.
// The next Save Results stores the heat with the rows that stand.
TEST_F(RowDeletionTest, SaveResultsSaysSoWhenRowsTypedForTheHeatWereDeletedElsewhere) {
    const QString question = CaptionText(kUnsavedHeatQuestion);
    AppInstance other(dir_.File("data"));
    ASSERT_EQ(other.Started(), "R 0");
    struct TCase {
        std::set<int32_t> Deleted;
        bool ByClosing;  // Escape and Yes, else Save Results
        QString Message;
    };
    const std::vector<TCase> cases = {
        {{1}, false, CaptionText(RowsGoneMessage({1}))},
        {{1, 2}, false, CaptionText(RowsGoneMessage({1, 2}))},
        {{1}, true, CaptionText(RowsGoneMessage({1}))},
        {{1, 2}, true, CaptionText(RowsGoneMessage({1, 2}))},
    };
    ASSERT_EQ(CaptionText(RowsGoneMessage({1})),
              "CAN'T PROCEED!!! The result Nbr 1 typed for this heat is no longer stored\r\n"
              "Another user has deleted it; the heat was not saved\r\n"
              "Check the heat's results and save it again");
    ASSERT_THAT(CaptionText(RowsGoneMessage({1, 2})).toStdString(),
                ::testing::StartsWith("CAN'T PROCEED!!! The results Nbr 1, 2 typed for this heat are no longer "
                                      "stored\r\nAnother user has deleted them;"));
    int32_t number = 2;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message.toStdString() + (c.ByClosing ? ", closing" : ", Save Results"));
        const THeatKey heat = NewRelayHeat(++number);
        dialogs.ClearShown();
        TAddNewResultsWindow& window = OpenOnTwoTeamRows(number);
        const std::string key = "14 " + std::to_string(north26_) + " 2 4X100 1 " + std::to_string(number);
        for (const int32_t cnt : c.Deleted)
            ASSERT_EQ(other.Value("delete-result " + key + " " + std::to_string(cnt)), "1");
        ASSERT_EQ(RowsAndTeams(heat).Teams, std::vector<int32_t>{1}) << "the other program left the team";
        // A look at the header meanwhile: the heat number left as it was.
        window.HeatNumberEdit().setFocus(Qt::MouseFocusReason);
        Tab();

        const bool rowLeft = c.Deleted.size() == 1;
        if (c.ByClosing) {
            dialogs.QueueAnswer(TMsgAnswer::Yes);
            Press(Qt::Key_Escape);
            EXPECT_EQ(dialogs.Messages(), (QStringList{question, c.Message}));
            ASSERT_TRUE(window.isVisible()) << "a refused save keeps the window open";
        } else {
            QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
            EXPECT_EQ(dialogs.Messages(), QStringList{c.Message});
        }
        EXPECT_EQ(Focused(), &window.HeaderCombo(TResultsEntryWindow::hcGames));
        EXPECT_FALSE(HeatStored(heat)) << "nothing stored";
        EXPECT_EQ(RowsAndTeams(heat), (TRowsAndTeams{rowLeft ? std::vector<int32_t>{2} : std::vector<int32_t>{}, {}}))
            << "the team of the row gone went with it";

        dialogs.ClearShown();
        if (c.ByClosing) {
            if (rowLeft) dialogs.QueueAnswer(TMsgAnswer::Yes);
            Press(Qt::Key_Escape);
            EXPECT_EQ(dialogs.Messages(), rowLeft ? QStringList{question} : QStringList{})
                << "asked only about what stands";
            EXPECT_FALSE(window.isVisible());
            EXPECT_EQ(HeatStored(heat), rowLeft) << "nothing typed stands: no heat";
        } else {
            QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
            EXPECT_THAT(dialogs.Messages(), IsEmpty()) << "told once";
            EXPECT_TRUE(HeatStored(heat)) << "what stands is saved";
            Press(Qt::Key_Escape);
            EXPECT_FALSE(window.isVisible());
        }
        EXPECT_EQ(RowsAndTeams(heat).Rows, rowLeft ? std::vector<int32_t>{2} : std::vector<int32_t>{});
        EXPECT_TRUE(dialogs.AllAnswersUsed());
    }
    other.Quit();
}

// Relay Team Details, run in its modal loop as the program runs it, opens
// on the Tab from Mark into a row's comments; once it is closed the focus
// is back in those comments, so a comment typed then is the row's, stored
// as the row is left.
TEST_F(RowDeletionTest, RelayTeamDetailsOpensOnTheTabIntoTheCommentsAndGivesThemTheFocusBack) {
    TAddNewResultsWindow& window = Open();
    TypeHeader("northern 2026", "4 x 100", "women", "3");
    const TResultRowControls row = window.Row(0);
    bool opened = false;
    QueueModalLoop([&](QDialog& shown) {
        auto& relay = dynamic_cast<TRelayTeamWindow&>(shown);
        opened = true;
        EXPECT_EQ(Focused(), &relay.MemberCombo(0));
        Type("tams");
        Tab();
        QTest::mouseClick(&relay.OkButton(), Qt::LeftButton);
    });
    TypeTeamRow(window, 0, "1", "cal", "40.10");
    EXPECT_TRUE(opened) << "the Tab from Mark into the comments opens the team";
    EXPECT_EQ(Focused(), row.Comments);
    Type("photo finish");
    Press(Qt::Key_Down);  // on to the next row: the comment is stored
    const THeatKey heat = NewRelayHeat(3);
    ASSERT_THAT(StoredRows(heat), ElementsAre(TStoredRow{1, 1, 0, cal_, "40.10", "photo finish"}));
    EXPECT_EQ(FirstRunner(heat, 1), tamsel_);
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
}

}  // namespace
}  // namespace qvx::app::testing
