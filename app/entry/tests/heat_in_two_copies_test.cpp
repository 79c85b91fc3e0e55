// Two copies of the program entering results on one data folder, the other
// copy a real second process running Add New Results' rules: a heat whose
// rows one copy is typing is that copy's alone. The other copy is told in
// words, sees none of its rows, and can neither save the heat nor drop, move
// or add rows of it; once the typing copy is gone (killed), its rows are the
// next window's to save or drop.
#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/heat_claims.h"
#include "app/core/tests/app_instance.h"
#include "app/entry/results_windows.h"
#include "app/entry/tests/unsaved_heat_fixture.h"
#include "platform/ui/db_ctrl_grid.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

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

// The other copy enters heat 2 of the men's 100 m final, one row posted.
// Heat 3 of the same event is free here: its rows are entered without a
// word. Its claim is kept when the heat number is left again unchanged (the
// other copy, its heat 2 saved, is refused heat 3), and heat 3 is saved here
// with its row.
TEST_F(HeatInTwoCopiesTest, AnotherHeatOfTheEventIsFreeAndStaysClaimedWhenItsNumberIsLeftUnchanged) {
    AppInstance other(dir_.File("data"));
    ASSERT_EQ(other.Started(), "R 0");
    ASSERT_EQ(other.Value(EnterHeat(Sprint2026(2))), "1");
    ASSERT_EQ(other.Value(TypeRowThere(1, arc_)), "1");

    TAddNewResultsWindow& window = Open();
    TypeHeader("northern 2026", "100 m", "men", "3");
    EXPECT_TRUE(dialogs.Shown.empty()) << dialogs.Messages().join("|").toStdString();
    EXPECT_EQ(Focused(), window.Row(0).Cnt);
    BackToHeatNumber(window);
    Tab();
    ASSERT_EQ(Focused(), &window.DateEdit());

    EXPECT_EQ(other.Value("save-heat"), "1");
    EXPECT_THAT(other.Ask(EnterHeat(Sprint2026(3))), HasSubstr("being entered in another copy"));
    EXPECT_EQ(other.Value("close-heat"), "1");

    Tab();  // the wind
    Tab();  // the comments
    Tab();
    TypeRow("1", "zel", "10.50");
    QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
    EXPECT_TRUE(dialogs.Shown.empty()) << dialogs.Messages().join("|").toStdString();
    EXPECT_TRUE(HeatStored(Sprint2026(3)));
    EXPECT_THAT(StoredRows(Sprint2026(3)), SizeIs(1));
    EXPECT_TRUE(HeatStored(Sprint2026(2)));
    EXPECT_THAT(StoredRows(Sprint2026(2)), SizeIs(1));
    other.Quit();
}

// Here heat 3, rows 1 and 2 posted; the other copy enters heat 4 (its row
// 5 posted). Heat 3 renumbered 4 here: the rows typed here stay under heat
// 3 (none joins the other copy's heat), and heat 3 stays this window's: the
// other copy, its heat 4 cancelled, is refused heat 3 and its Cancel
// Results deletes none of these rows. Renumbered 3 again, the heat is saved
// here with both.
TEST_F(HeatInTwoCopiesTest, RowsStayWithTheirHeatAndItsClaimWhenTheHeaderNamesAnotherCopysHeat) {
    AppInstance other(dir_.File("data"));
    ASSERT_EQ(other.Started(), "R 0");
    const THeatKey heat3 = Sprint2026(3), heat4 = Sprint2026(4);
    TAddNewResultsWindow& window = Open();
    TypeHeader("northern 2026", "100 m", "men", "3");
    TypeRow("1", "zel", "10.50");
    Press(Qt::Key_Down);
    TypeRow("2", "tam", "10.60");
    const std::vector<TStoredRow> typed = StoredRows(heat3);
    ASSERT_THAT(typed, SizeIs(2));
    ASSERT_EQ(other.Value(EnterHeat(heat4)), "1");
    ASSERT_EQ(other.Value(TypeRowThere(5, dun_)), "1");
    const std::vector<TStoredRow> othersRows = StoredRows(heat4);
    ASSERT_THAT(othersRows, SizeIs(1));

    RetypeHeatNumber(window, "4");
    ASSERT_EQ(Focused(), &window.DateEdit());
    EXPECT_EQ(StoredRows(heat3), typed);
    EXPECT_EQ(StoredRows(heat4), othersRows);
    ExpectNoRowOffered(window);

    EXPECT_EQ(other.Value("cancel-heat"), "1");
    EXPECT_THAT(other.Ask(EnterHeat(heat3)), HasSubstr("being entered in another copy"));
    EXPECT_EQ(other.Value("cancel-heat"), "0");
    EXPECT_EQ(other.Value("close-heat"), "1");
    EXPECT_EQ(StoredRows(heat3), typed);
    EXPECT_THAT(StoredRows(heat4), SizeIs(0));

    Tab(Qt::ShiftModifier);
    ASSERT_EQ(Focused(), &window.HeatNumberEdit());
    window.HeatNumberEdit().selectAll();
    Enter("3");
    QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
    EXPECT_TRUE(dialogs.Shown.empty()) << dialogs.Messages().join("|").toStdString();
    EXPECT_TRUE(HeatStored(heat3));
    EXPECT_EQ(StoredRows(heat3), typed);
    EXPECT_FALSE(HeatStored(heat4));
    other.Quit();
}

// The other copy types heat 2, rows 1 and 2, and is killed. Its header was
// typed here while it ran: told, no row shown. Entering the rows again once
// it is gone (a click in the first row's Nbr) shows its rows as this
// window's, the first row current, and Save Results stores them.
TEST_F(HeatInTwoCopiesTest, RowsHiddenAsAnotherCopysShowWhenTheRowsAreEnteredOnceItIsGone) {
    const THeatKey heat = Sprint2026(2);
    AppInstance killed(dir_.File("data"));
    ASSERT_EQ(killed.Started(), "R 0");
    ASSERT_EQ(killed.Value(EnterHeat(heat)), "1");
    ASSERT_EQ(killed.Value(TypeRowThere(1, arc_)), "1");
    ASSERT_EQ(killed.Value(TypeRowThere(2, cal_)), "1");

    TAddNewResultsWindow& window = Open();
    TypeHeader("northern 2026", "100 m", "men", "2");
    EXPECT_EQ(dialogs.Messages(), QStringList{kInOtherCopy});
    ExpectNoRowOffered(window);
    killed.Kill();

    window.Row(0).Cnt->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(dialogs.Messages(), QStringList{kInOtherCopy}) << "nothing more to tell";
    EXPECT_EQ(Focused(), window.Row(0).Cnt);
    EXPECT_EQ(window.Row(0).Cnt->text(), "1");
    EXPECT_EQ(window.Row(1).Cnt->text(), "2");
    QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages(), QStringList{kInOtherCopy});
    EXPECT_TRUE(HeatStored(heat));
    EXPECT_THAT(StoredRows(heat), SizeIs(2));
}

// A data folder shared by the users of one group, as the README says (the
// folder group-owned with its setgid bit, its files readable and writable by
// the group), used by this copy and by a copy of another user of the group.
// The heats' lock file this copy makes takes the database's access, so the
// other user claims, types and saves a heat of their own, and is refused the
// heat this copy enters. A user who may only read the database cannot start
// on it.
TEST_F(HeatInTwoCopiesTest, AnotherUserOfTheFoldersGroupEntersHeatsBesideThisCopy) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can start a copy as another user";
    constexpr gid_t kGroup = 4242;
    const AppInstance::TUser otherUser{4243, kGroup};
    const std::string data = dir_.File("data");
    const std::string heatsFile = HeatClaimsFileName(data + "/Velkaro.kvb");
    ASSERT_FALSE(std::filesystem::exists(heatsFile)) << "made by the first heat entered below";
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0711), 0) << "the test's folder, passed through";
    ASSERT_EQ(::chown(data.c_str(), static_cast<uid_t>(-1), kGroup), 0);
    ASSERT_EQ(::chmod(data.c_str(), 02770), 0);
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
        if (!entry.is_regular_file()) continue;
        ASSERT_EQ(::chown(entry.path().c_str(), static_cast<uid_t>(-1), kGroup), 0);
        ASSERT_EQ(::chmod(entry.path().c_str(), 0660), 0);
    }

    TAddNewResultsWindow& window = Open();
    TypeHeader("northern 2026", "100 m", "men", "3");
    TypeRow("1", "zel", "10.50");
    struct stat heats {};
    ASSERT_EQ(::stat(heatsFile.c_str(), &heats), 0);
    EXPECT_EQ(heats.st_mode & 07777, 0660u);
    EXPECT_EQ(heats.st_gid, kGroup);

    AppInstance other(data, otherUser);
    ASSERT_EQ(other.Started(), "R 0");
    EXPECT_EQ(other.Value(EnterHeat(Sprint2026(2))), "1");
    EXPECT_EQ(other.Value(TypeRowThere(1, arc_)), "1");
    EXPECT_EQ(other.Value("save-heat"), "1");
    EXPECT_THAT(other.Ask(EnterHeat(Sprint2026(3))), HasSubstr("being entered in another copy"));
    EXPECT_EQ(other.Value("close-heat"), "1");
    other.Quit();
    QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
    EXPECT_TRUE(dialogs.Shown.empty()) << dialogs.Messages().join("|").toStdString();
    EXPECT_THAT(StoredRows(Sprint2026(2)), SizeIs(1));
    EXPECT_THAT(StoredRows(Sprint2026(3)), SizeIs(1));

    ASSERT_EQ(::chmod((data + "/Velkaro.kvb").c_str(), 0640), 0);
    AppInstance reader(data, otherUser);
    EXPECT_THAT(reader.Started(), AllOf(StartsWith("S Cannot open file"), HasSubstr("Permission denied")));
}

}  // namespace
}  // namespace qvx::app::testing
