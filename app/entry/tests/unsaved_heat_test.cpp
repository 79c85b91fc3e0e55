// Add New Results never leaves a heat half-stored. Closing it while the
// unsaved heat has rows, whichever way (Escape, the window system's close,
// the program's quit from the main window), asks whether to save the heat,
// drop its rows or go back to it, and a save the stored key refuses keeps
// the window open. Rows standing without their heat are a new heat's own;
// a stored heat's rows are not offered, nor changed by a Save that is
// refused; the rows typed follow the header to its key, and a row that
// cannot follow keeps Save Results from storing the heat without it.
// Cancel Results drops all of the heat's rows or, refused, none.
#include <gmock/gmock.h>

#include <QtGui/QAction>
#include <QtGui/QCloseEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "app/core/tests/app_instance.h"
#include "app/entry/results_windows.h"
#include "app/entry/tests/unsaved_heat_fixture.h"
#include "app/main_window.h"
#include "engine/access/table_component.h"
#include "platform/ui/db_ctrl_grid.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app::testing {
namespace {

using ::testing::ElementsAre;

// A new heat of the stored sprint heat's round: row 1 posted, row 2 typed
// up to its mark; then closed every way, the question answered every way.
// Yes saves the heat with both rows; No drops them; Cancel goes back with
// nothing lost (the typed row still there, saved at the next close); with
// the heat number changed to the stored heat's, Yes is refused and the
// window stays open with the rows kept, until the number is put right.
TEST_F(UnsavedHeatTest, ClosingMidHeatAsksAndLeavesNothingHalfStoredEveryWay) {
    enum class TAnswer { Save, Drop, GoBack, RefusedSave };
    const QString question = CaptionText(kUnsavedHeatQuestion);
    int32_t heatNumber = 1;
    for (const TClosing way : {TClosing::Escape, TClosing::CloseBox, TClosing::ProgramQuit}) {
        for (const TAnswer answer : {TAnswer::Save, TAnswer::Drop, TAnswer::GoBack, TAnswer::RefusedSave}) {
            SCOPED_TRACE(std::string(ClosingName(way)) + ", answer " + std::to_string(int(answer)));
            const QString number = QString::number(++heatNumber);
            const THeatKey heat = Key(14, north25_, 1, "100M", 1, heatNumber);
            dialogs.ClearShown();
            TMainWindow main(*core_);
            Activate(main);
            QueueModalLoop([&](QDialog& shown) {
                auto& window = dynamic_cast<TAddNewResultsWindow&>(shown);
                const TEndsModalLoop ends{window};
                TypeHeader("northern 2025", "100 m", "men", number);
                Enter("1");
                Enter("1");
                Enter("zel");
                Tab();
                Enter("10.50");  // into the comments: the row is posted
                Press(Qt::Key_Down);
                Enter("2");
                Enter("2");
                Enter("tam");  // the athlete's country comes with her
                Tab();
                ASSERT_EQ(Focused(), window.Row(1).Mark);
                ASSERT_EQ(Module().ResultsDetails().State(), dsInsert);
                if (answer == TAnswer::RefusedSave) {
                    RetypeHeatNumber(window, "1");  // row 2 is posted as the header changes
                    ASSERT_THAT(StoredRows(heat), ::testing::SizeIs(2));
                    dialogs.QueueAnswer(TMsgAnswer::Yes);
                    Close(way, window, main);
                    EXPECT_EQ(dialogs.Messages(), (QStringList{question, kExists}));
                    ASSERT_TRUE(window.isVisible()) << "a refused save keeps the window open";
                    EXPECT_TRUE(main.isVisible());
                    EXPECT_THAT(StoredRows(heat), ::testing::SizeIs(2));
                    // Put right, and saved from the question.
                    window.HeatNumberEdit().setFocus(Qt::MouseFocusReason);
                    window.HeatNumberEdit().selectAll();
                    Enter(number);
                } else if (answer == TAnswer::GoBack) {
                    dialogs.QueueAnswer(TMsgAnswer::Cancel);
                    Close(way, window, main);
                    EXPECT_EQ(dialogs.Messages(), QStringList{question});
                    ASSERT_TRUE(window.isVisible());
                    EXPECT_TRUE(main.isVisible()) << "the program goes on";
                    EXPECT_EQ(Module().ResultsDetails().State(), dsInsert) << "the row typed is still there";
                    EXPECT_EQ(Module().ResultsMaster().State(), dsInsert);
                }
                dialogs.QueueAnswer(answer == TAnswer::Drop ? TMsgAnswer::No : TMsgAnswer::Yes);
                Close(way, window, main);
                EXPECT_FALSE(window.isVisible());
            });
            main.Run(TWindowId::AddNewResults);
            EXPECT_TRUE(dialogs.AllAnswersUsed());
            const bool twice = answer == TAnswer::GoBack || answer == TAnswer::RefusedSave;
            EXPECT_EQ(dialogs.Messages().count(question), twice ? 2 : 1);
            EXPECT_EQ(main.isVisible(), way != TClosing::ProgramQuit);
            if (answer == TAnswer::Drop) {
                EXPECT_FALSE(HeatStored(heat));
                EXPECT_THAT(StoredRows(heat), ElementsAre());
            } else {
                EXPECT_TRUE(HeatStored(heat));
                EXPECT_THAT(StoredRows(heat), ElementsAre(TStoredRow{1, 1, zeller_, cal_, "10.50"},
                                                          TStoredRow{2, 2, tamsel_, arc_, ""}));
            }
            EXPECT_THAT(StoredRows(sprint_), ElementsAre(TStoredRow{1, 1, tamsel_, arc_, ""},
                                                         TStoredRow{2, 2, zeller_, cal_, ""}));
            EXPECT_EQ(Module().ResultsMaster().State(), dsBrowse);
            EXPECT_EQ(Module().ResultsDetails().State(), dsBrowse);
        }
    }
}

// Rows a killed program left without their heat (heats 1 and 2 of the
// women's relay) do not block it: its header shows them as the new heat's
// rows, without the duplicate-heat warning; Save Results stores the heat with
// them and their relay team, Cancel Results drops them with their team.
TEST_F(UnsavedHeatTest, RowsLeftWithoutTheirHeatAreTheNewHeatsToSaveOrDrop) {
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "Save Results" : "Cancel Results");
        const THeatKey heat = Key(14, north26_, 2, "4X100", 1, save ? 1 : 2);
        TAddNewResultsWindow& window = Open();
        TypeHeader("northern 2026", "4 x 100", "women", save ? "1" : "2");
        EXPECT_TRUE(dialogs.Shown.empty()) << dialogs.Messages().join("|").toStdString();
        ASSERT_EQ(Focused(), window.Row(0).Cnt);
        EXPECT_EQ(window.Row(0).Cnt->text(), "1");
        EXPECT_EQ(window.Row(0).Country->text(), "CAL");
        EXPECT_EQ(window.Row(1).Cnt->text(), "2");
        QTest::mouseClick(save ? &window.SaveButton() : &window.CancelButton(), Qt::LeftButton);
        EXPECT_EQ(HeatStored(heat), save);
        if (save) {
            EXPECT_THAT(StoredRows(heat), ElementsAre(TStoredRow{1, 1, 0, cal_, ""}, TStoredRow{2, 2, 0, arc_, ""}));
            EXPECT_THAT(StoredRelayCnts(heat), ElementsAre(1));
        } else {
            EXPECT_THAT(StoredRows(heat), ElementsAre());
            EXPECT_THAT(StoredRelayCnts(heat), ElementsAre());
        }
        // Nothing of the heat is left unsaved: the window closes without a question.
        Press(Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible());
        EXPECT_TRUE(dialogs.Shown.empty()) << dialogs.Messages().join("|").toStdString();
    }
}

// The header changed to a stored heat after a row was typed: the rows show
// none of the stored heat's (nothing to change or delete there), Save
// Results is refused, and the row typed is not lost: once the header is put
// right it shows again, under the new key, and is saved with the heat.
TEST_F(UnsavedHeatTest, AStoredHeatsRowsAreNotOfferedAndTheTypedRowsFollowTheHeader) {
    TAddNewResultsWindow& window = Open();
    TypeHeader("northern 2025", "100 m", "men", "2");
    Enter("3");
    Enter("3");
    Tab();
    window.Row(0).Country->selectAll();
    Enter("dun");
    Enter("11.02");  // into the comments: posted
    const THeatKey heat2 = Key(14, north25_, 1, "100M", 1, 2);
    const THeatKey heat3 = Key(14, north25_, 1, "100M", 1, 3);
    const std::vector<TStoredRow> typed = {TStoredRow{3, 3, 0, dun_, "11.02"}};
    const std::vector<TStoredRow> sprintRows = StoredRows(sprint_);
    ASSERT_EQ(StoredRows(heat2), typed);

    RetypeHeatNumber(window, "1");
    auto noStoredRowsOffered = [&] {
        EXPECT_EQ(window.Row(0).Cnt->text(), "") << "no row of the stored heat";
        EXPECT_FALSE(window.RowGrid().Row(1).isEnabled());
        EXPECT_FALSE(window.RowNavigator().Button(nbDelete)->isEnabled()) << "nothing to delete";
    };
    noStoredRowsOffered();
    QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages(), QStringList{kExists});
    noStoredRowsOffered();
    EXPECT_EQ(StoredRows(sprint_), sprintRows);
    EXPECT_EQ(StoredRows(heat2), typed) << "the row typed is kept";

    // Put right to heat 3: the row follows the header.
    window.HeatNumberEdit().setFocus(Qt::MouseFocusReason);
    window.HeatNumberEdit().selectAll();
    Enter("3");
    EXPECT_EQ(window.Row(0).Cnt->text(), "3");
    EXPECT_EQ(window.Row(0).Country->text(), "DUN");
    QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages(), QStringList{kExists});
    EXPECT_TRUE(HeatStored(heat3));
    EXPECT_EQ(StoredRows(heat3), typed);
    EXPECT_THAT(StoredRows(heat2), ElementsAre());
    EXPECT_FALSE(HeatStored(heat2));
    EXPECT_EQ(StoredRows(sprint_), sprintRows);
}

// Another copy of the program stores the heat while a row of it is being
// typed here: Save Results is refused with the program's message and posts
// nothing into that heat, neither then, nor when the heat number is put
// right (the row typed goes with the header), nor when the window closes.
TEST_F(UnsavedHeatTest, SaveResultsUnderAHeatStoredMeanwhilePostsNoRowIntoIt) {
    AppInstance other(dir_.File("data"));
    ASSERT_EQ(other.Started(), "R 0");
    TAddNewResultsWindow& window = Open();
    TypeHeader("northern 2026", "100 m", "men", "1");
    const THeatKey heat1 = Key(14, north26_, 1, "100M", 1, 1);
    const THeatKey heat2 = Key(14, north26_, 1, "100M", 1, 2);
    Enter("9");
    Enter("9");
    Enter("zel");
    Tab();
    Type("10.90");
    ASSERT_EQ(Module().ResultsDetails().State(), dsInsert);
    const std::string stored = "add-heat 14 " + std::to_string(north26_) + " 1 100M 1 1 1:" + std::to_string(arc_) +
                               " 2:" + std::to_string(cal_);
    ASSERT_EQ(other.Value(stored), "1");
    const std::vector<TStoredRow> heatsRows = StoredRows(heat1);
    ASSERT_EQ(heatsRows.size(), 2u);

    Press(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(Focused(), &window.SaveButton());
    Press(Qt::Key_Space);
    EXPECT_EQ(dialogs.Messages(), QStringList{kExists});
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].MessageKind, TMsgKind::Information) << "the program's message, not an error";
    EXPECT_EQ(Focused(), &window.HeaderCombo(TResultsEntryWindow::hcGames));
    EXPECT_EQ(StoredRows(heat1), heatsRows);
    EXPECT_EQ(Module().ResultsDetails().State(), dsInsert) << "the row typed is still on screen";
    EXPECT_EQ(window.Row(0).Cnt->text(), "9");

    // Heat 2 instead: the row typed goes with it, and is saved with it.
    window.HeatNumberEdit().setFocus(Qt::MouseFocusReason);
    window.HeatNumberEdit().selectAll();
    Enter("2");
    EXPECT_EQ(StoredRows(heat1), heatsRows);
    EXPECT_THAT(StoredRows(heat2), ElementsAre(TStoredRow{9, 9, zeller_, cal_, "10.90"}));
    QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Shown.size(), 1u) << dialogs.Messages().join("|").toStdString();
    EXPECT_TRUE(HeatStored(heat2));

    Press(Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(dialogs.Shown.size(), 1u) << "nothing unsaved: no question";
    EXPECT_EQ(StoredRows(heat1), heatsRows);
    EXPECT_THAT(StoredRows(heat2), ::testing::SizeIs(1));
    other.Quit();
}

// Heat 6 holds row 2 without its heat (left by a stopped program). Heat 5
// is typed with rows 1 and 2, then its number changed to 6: row 1 follows,
// row 2 cannot (heat 6 has a row 2) and stays under heat 5. Save Results
// then stores nothing and says why, and closing asks about the rows: the
// typed row 2 belongs to no heat until the user decides. Put back to heat
// 5, the rows come together again and the heat is saved with both, heat 6's
// row left as it was; or Cancel Results drops every row of it, row 2 under
// heat 5 with the rest.
TEST_F(UnsavedHeatTest, ARowThatCouldNotFollowTheHeaderIsNeverLeftBehindBySaveResults) {
    const QString question = CaptionText(kUnsavedHeatQuestion);
    const QString keptApart =
        "CAN'T PROCEED!!! This heat already has a row Nbr 2\r\n"
        "The row typed as Nbr 2 stayed with the heat as it was before\r\n"
        "Change the heat back and give that row another Nbr, or drop the rows with Cancel Results";
    for (const bool putBack : {true, false}) {
        SCOPED_TRACE(putBack ? "heat put back" : "Cancel Results");
        const int32_t typedNumber = putBack ? 5 : 7;
        const THeatKey typedHeat = Key(14, north26_, 1, "100M", 1, typedNumber);
        const THeatKey otherHeat = Key(14, north26_, 1, "100M", 1, typedNumber + 1);
        AddResult(otherHeat, 2, emb_);
        const TStoredRow leftBehind{2, 2, 0, emb_, ""};
        const TStoredRow row1{1, 1, zeller_, cal_, "10.50"}, row2{2, 2, tamsel_, arc_, "10.60"};
        dialogs.ClearShown();
        TAddNewResultsWindow& window = Open();
        TypeTwoRowsAndRenumber(window, typedNumber, typedNumber + 1);
        ASSERT_THAT(StoredRows(otherHeat), ElementsAre(row1, leftBehind));
        ASSERT_THAT(StoredRows(typedHeat), ElementsAre(row2));

        QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages(), QStringList{keptApart});
        EXPECT_FALSE(HeatStored(otherHeat));
        EXPECT_EQ(Focused(), &window.HeaderCombo(TResultsEntryWindow::hcGames));
        dialogs.QueueAnswer(TMsgAnswer::Cancel);
        Press(Qt::Key_Escape);
        EXPECT_EQ(dialogs.Messages(), (QStringList{keptApart, question}));
        ASSERT_TRUE(window.isVisible());

        if (putBack) {
            window.HeatNumberEdit().setFocus(Qt::MouseFocusReason);
            window.HeatNumberEdit().selectAll();
            Enter(QString::number(typedNumber));
            QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
            EXPECT_EQ(dialogs.Shown.size(), 2u) << dialogs.Messages().join("|").toStdString();
            EXPECT_TRUE(HeatStored(typedHeat));
            EXPECT_THAT(StoredRows(typedHeat), ElementsAre(row1, row2));
            EXPECT_THAT(StoredRows(otherHeat), ElementsAre(leftBehind));
        } else {
            QTest::mouseClick(&window.CancelButton(), Qt::LeftButton);
            EXPECT_EQ(dialogs.Shown.size(), 2u) << dialogs.Messages().join("|").toStdString();
            EXPECT_THAT(StoredRows(typedHeat), ElementsAre());
            EXPECT_THAT(StoredRows(otherHeat), ElementsAre()) << "the heat's rows as its header showed them";
        }
        Press(Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(dialogs.Shown.size(), 2u) << "nothing left to ask about";
    }
}

// Cancel Results drops the heat's rows and a row typed for it under its
// earlier header in one transaction. While another copy holds that row (its
// record lock), Cancel Results is refused with a warning and drops nothing:
// every row stays, the heat's on screen with them. Once the other copy lets
// the row go, Cancel Results drops them all.
TEST_F(UnsavedHeatTest, CancelResultsDropsAllOfTheHeatsRowsOrNone) {
    AppInstance other(dir_.File("data"));
    ASSERT_EQ(other.Started(), "R 0");
    const THeatKey typedHeat = Key(14, north26_, 1, "100M", 1, 5);
    const THeatKey heat = Key(14, north26_, 1, "100M", 1, 6);
    AddResult(heat, 2, emb_);
    TAddNewResultsWindow& window = Open();
    TypeTwoRowsAndRenumber(window, 5, 6);
    const std::vector<TStoredRow> heatsRows = StoredRows(heat), typedRows = StoredRows(typedHeat);
    ASSERT_EQ(heatsRows.size(), 2u);
    ASSERT_EQ(typedRows.size(), 1u);
    ASSERT_EQ(other.Value("lock-result 14 " + std::to_string(north26_) + " 1 100M 1 5 2"), "1");

    QTest::mouseClick(&window.CancelButton(), Qt::LeftButton);
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Messages(), QStringList{kRecordBusyMessage});
    EXPECT_EQ(dialogs.Shown[0].MessageKind, TMsgKind::Warning);
    EXPECT_EQ(StoredRows(heat), heatsRows) << "nothing dropped";
    EXPECT_EQ(StoredRows(typedHeat), typedRows);
    EXPECT_FALSE(Module().QVXDatabase1().InTransaction());
    EXPECT_EQ(window.Row(0).Cnt->text(), "1") << "the heat's rows still on screen";

    ASSERT_EQ(other.Value("unlock-result"), "1");
    QTest::mouseClick(&window.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Shown.size(), 1u) << dialogs.Messages().join("|").toStdString();
    EXPECT_THAT(StoredRows(heat), ElementsAre());
    EXPECT_THAT(StoredRows(typedHeat), ElementsAre());
    Press(Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(dialogs.Shown.size(), 1u) << "nothing left to ask about";
    other.Quit();
}

}  // namespace
}  // namespace qvx::app::testing
