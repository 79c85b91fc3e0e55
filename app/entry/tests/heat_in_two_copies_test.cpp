// Two copies of the program entering results on one data folder, the other
// copy a real second process running Add New Results' rules: a heat whose
// rows one copy is typing is that copy's alone. The other copy is told in
// words, sees none of its rows, and can neither save the heat nor drop, move
// or add rows of it; once the typing copy is gone (killed), its rows are the
// next window's to save or drop.
#include <gmock/gmock.h>

#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <string>
#include <vector>

#include "app/core/tests/app_instance.h"
#include "app/entry/results_windows.h"
#include "app/entry/tests/unsaved_heat_fixture.h"
#include "platform/ui/db_ctrl_grid.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::SizeIs;

const QString kInOtherCopy =
    "CAN'T PROCEED!!! Heat is being entered in another copy of the program\r\n"
    "Save or cancel it there, or enter another heat";

class HeatInTwoCopiesTest : public UnsavedHeatTest {
  protected:
    // The other copy's command that types the heat's header and enters its rows.
    static std::string EnterHeat(const THeatKey& heat) { return EnterHeatCommand(heat); }
    // The other copy's command that types a row and posts it.
    static std::string TypeRowThere(int32_t cnt, int32_t country) {
        return "type-row " + std::to_string(cnt) + " " + std::to_string(country);
    }
    THeatKey Sprint2026(int32_t number) const { return Key(14, north26_, 1, "100M", 1, number); }
    static void ExpectNoRowOffered(TAddNewResultsWindow& window) {
        EXPECT_EQ(window.Row(0).Cnt->text(), "") << "no row of the other copy's heat";
        EXPECT_FALSE(window.RowGrid().Row(1).isEnabled());
        EXPECT_FALSE(window.RowNavigator().Button(nbDelete)->isEnabled()) << "nothing to delete";
    }
};

// The other copy types heat 2, rows 1 and 2 posted, and goes on typing.
// Here the same header: entering its rows says so and sends the focus back
// to the games combo (every time), no row of it is shown, Save Results is
// refused in the same words, Cancel Results and closing drop nothing of it
// and ask nothing. The other copy then saves its heat whole.
TEST_F(HeatInTwoCopiesTest, AHeatAnotherCopyIsEnteringIsNeitherShownNorSavedNorDroppedHere) {
    AppInstance other(dir_.File("data"));
    ASSERT_EQ(other.Started(), "R 0");
    const THeatKey heat = Sprint2026(2);
    ASSERT_EQ(other.Value(EnterHeat(heat)), "1");
    ASSERT_EQ(other.Value(TypeRowThere(1, arc_)), "1");
    ASSERT_EQ(other.Value(TypeRowThere(2, cal_)), "1");
    const std::vector<TStoredRow> othersRows = StoredRows(heat);
    ASSERT_THAT(othersRows, SizeIs(2));

    TAddNewResultsWindow& window = Open();
    TypeHeader("northern 2026", "100 m", "men", "2");
    EXPECT_EQ(dialogs.Messages(), QStringList{kInOtherCopy});
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].MessageKind, TMsgKind::Information) << "a warning, as for a stored heat";
    EXPECT_EQ(Focused(), &window.HeaderCombo(TResultsEntryWindow::hcGames));
    ExpectNoRowOffered(window);

    window.Row(0).Cnt->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(dialogs.Messages(), (QStringList{kInOtherCopy, kInOtherCopy})) << "told again on the way in";
    EXPECT_EQ(Focused(), &window.HeaderCombo(TResultsEntryWindow::hcGames));

    QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages(), (QStringList{kInOtherCopy, kInOtherCopy, kInOtherCopy}));
    EXPECT_FALSE(HeatStored(heat));
    EXPECT_EQ(StoredRows(heat), othersRows);
    ExpectNoRowOffered(window);

    QTest::mouseClick(&window.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Shown.size(), 3u);
    EXPECT_EQ(StoredRows(heat), othersRows) << "Cancel Results drops none of the other copy's rows";

    // The same heat once more, and the window closed: nothing to ask about.
    ASSERT_EQ(Focused(), &window.HeaderCombo(TResultsEntryWindow::hcEvent));
    Enter("100 m");
    Enter("men");
    Enter("fin");
    Enter("2");
    Press(Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(dialogs.Shown.size(), 3u) << dialogs.Messages().join("|").toStdString();
    EXPECT_EQ(StoredRows(heat), othersRows);

    // The other copy goes on, and its heat is stored with every row it typed.
    EXPECT_EQ(other.Value(TypeRowThere(3, dun_)), "1");
    EXPECT_EQ(other.Value("save-heat"), "1");
    EXPECT_TRUE(HeatStored(heat));
    EXPECT_THAT(StoredRows(heat), SizeIs(3));
    other.Quit();
}

// Here heat 3 is typed, rows 1 and 2 posted. The other copy meets the same
// heat: entering its rows, posting a row, Save and Cancel Results are all
// refused or change nothing. Here the heat goes on: a row tabbed afterwards
// is posted, and Save Results stores the heat with all three rows.
TEST_F(HeatInTwoCopiesTest, TheRowsTypedHereAreNotTakenOverNorDroppedByAnotherCopy) {
    AppInstance other(dir_.File("data"));
    ASSERT_EQ(other.Started(), "R 0");
    const THeatKey heat = Sprint2026(3);
    TAddNewResultsWindow& window = Open();
    TypeHeader("northern 2026", "100 m", "men", "3");
    ASSERT_TRUE(dialogs.Shown.empty()) << dialogs.Messages().join("|").toStdString();
    TypeRow("1", "zel", "10.50");
    Press(Qt::Key_Down);
    TypeRow("2", "tam", "10.60");
    const std::vector<TStoredRow> typed = StoredRows(heat);
    ASSERT_THAT(typed, SizeIs(2));

    EXPECT_THAT(other.Ask(EnterHeat(heat)), HasSubstr("being entered in another copy"));
    EXPECT_THAT(other.Ask(TypeRowThere(4, dun_)), HasSubstr("being entered in another copy"));
    EXPECT_THAT(other.Ask("save-heat"), HasSubstr("being entered in another copy"));
    EXPECT_EQ(other.Value("cancel-heat"), "0");
    EXPECT_EQ(other.Value("close-heat"), "1");
    EXPECT_FALSE(HeatStored(heat));
    EXPECT_EQ(StoredRows(heat), typed);

    Press(Qt::Key_Down);
    TypeRow("3", "zel", "10.70");
    EXPECT_THAT(StoredRows(heat), SizeIs(3));
    QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
    EXPECT_TRUE(dialogs.Shown.empty()) << dialogs.Messages().join("|").toStdString();
    EXPECT_TRUE(HeatStored(heat));
    EXPECT_THAT(StoredRows(heat), SizeIs(3));
    EXPECT_THAT(other.Ask(EnterHeat(heat)), HasSubstr("Record already exists"));
    other.Quit();
}

// A copy killed while typing a heat (rows 1 and 2 posted) left the rows
// without their heat. Its header typed here shows them as this window's,
// with no warning, and closing asks what becomes of them as of rows typed
// here: Yes saves the heat with them, No drops them.
TEST_F(HeatInTwoCopiesTest, RowsOfACopyThatWasKilledAreThisWindowsToSaveOrDrop) {
    const QString question = CaptionText(kUnsavedHeatQuestion);
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "Yes" : "No");
        const int32_t number = save ? 4 : 5;
        const THeatKey heat = Sprint2026(number);
        AppInstance killed(dir_.File("data"));
        ASSERT_EQ(killed.Started(), "R 0");
        ASSERT_EQ(killed.Value(EnterHeat(heat)), "1");
        ASSERT_EQ(killed.Value(TypeRowThere(1, arc_)), "1");
        ASSERT_EQ(killed.Value(TypeRowThere(2, cal_)), "1");
        killed.Kill();

        dialogs.ClearShown();
        TAddNewResultsWindow& window = Open();
        TypeHeader("northern 2026", "100 m", "men", QString::number(number));
        EXPECT_TRUE(dialogs.Shown.empty()) << dialogs.Messages().join("|").toStdString();
        ASSERT_EQ(Focused(), window.Row(0).Cnt);
        EXPECT_EQ(window.Row(0).Cnt->text(), "1");
        EXPECT_EQ(window.Row(1).Cnt->text(), "2");

        dialogs.QueueAnswer(save ? TMsgAnswer::Yes : TMsgAnswer::No);
        Press(Qt::Key_Escape);
        EXPECT_EQ(dialogs.Messages(), QStringList{question});
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(HeatStored(heat), save);
        EXPECT_THAT(StoredRows(heat), SizeIs(save ? 2 : 0));
    }
}

}  // namespace
}  // namespace qvx::app::testing
