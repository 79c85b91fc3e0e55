// Add New Results: the rows of a relay event are relay teams, those of any
// other event athletes' rows. Rows typed under one kind of event never follow
// the header into an event of the other kind: they stay with the heat as it
// was, with their teams, and Save Results (Yes when the window closes too)
// stores nothing and says what to do, until the event is changed back (the
// heat is then saved with them) or the rows are dropped with Cancel Results.
// Into an event of the same kind the rows follow with their teams.
#include <gmock/gmock.h>

#include <QtWidgets/QPushButton>

#include <string>
#include <vector>

#include "app/entry/results_windows.h"
#include "app/entry/tests/unsaved_heat_fixture.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app::testing {
namespace {

using ::testing::ElementsAre;

const QString kTeamsKeptMessage =
    "CAN'T PROCEED!!! The results typed for this heat are relay teams\r\n"
    "They stayed with the heat as it was before: an event that is not a relay cannot have them\r\n"
    "Change the event back to a relay event, or drop the rows with Cancel Results";
const QString kAthletesRowsKeptMessage =
    "CAN'T PROCEED!!! The results typed for this heat are not relay teams\r\n"
    "They stayed with the heat as it was before: a relay event cannot have them\r\n"
    "Change the event back to one that is not a relay, or drop the rows with Cancel Results";

// The event typed first and the one it is changed to, as the user types
// them and as they are stored.
struct TEventChange {
    const char* What;
    const char* Category;
    int32_t CategoryCode;
    const char* Typed;
    const char* TypedCode;
    const char* ChangedTo;
    const char* ChangedCode;
    QString Refusal;  // empty: the rows follow
};

class RowsEventKindTest : public UnsavedHeatTest {
  protected:
    // Heat `number` of the case's first event, Northern 2026: rows 1 and 2
    // typed and posted, each relay team with its first runner.
    TAddNewResultsWindow& OpenOnTwoRows(const TEventChange& c, int32_t number) {
        TAddNewResultsWindow& window = Open();
        TypeHeader("northern 2026", c.Typed, c.Category, QString::number(number));
        if (EventFlagsOf(c.TypedCode).IsRelay) {
            QueueTeam("tams");
            TypeTeamRow(window, 0, "1", "cal", "40.10");
            Press(Qt::Key_Down);
            QueueTeam("quen");
            TypeTeamRow(window, 1, "2", "arc", "40.20");
        } else {
            TypeRow("1", "zel", "10.50");
            Press(Qt::Key_Down);
            TypeRow("2", "tam", "10.60");
        }
        EXPECT_TRUE(dialogs.AllAnswersUsed()) << "Relay Team Details opened for each team";
        return window;
    }
    // The event combo clicked, its text typed over, and left with Tab.
    static void RetypeEvent(TAddNewResultsWindow& window, const QString& event) {
        TDBLookupComboPlus& combo = window.HeaderCombo(TResultsEntryWindow::hcEvent);
        combo.setFocus(Qt::MouseFocusReason);
        combo.selectAll();
        Enter(event);
    }
};

TEST_F(RowsEventKindTest, RowsNeverFollowTheHeaderIntoAnEventOfTheOtherKind) {
    const QString question = CaptionText(kUnsavedHeatQuestion);
    const std::vector<TEventChange> changes = {
        {"relay teams into 100 m", "women", 2, "4 x 100", "4X100", "100 m", "100M", kTeamsKeptMessage},
        {"athletes' rows into 4 x 100", "men", 1, "100 m", "100M", "4 x 100", "4X100", kAthletesRowsKeptMessage},
        {"relay teams into 4 x 400", "women", 2, "4 x 100", "4X100", "4 x 400", "4X400", {}},
    };
    int32_t number = 2;
    for (const TEventChange& c : changes) {
        for (const bool putBack : {true, false}) {
            if (c.Refusal.isEmpty() && !putBack) continue;
            SCOPED_TRACE(std::string(c.What) + (putBack ? ", the event put back" : ", Cancel Results"));
            const THeatKey typed = Key(14, north26_, c.CategoryCode, c.TypedCode, 1, ++number);
            const THeatKey changed = Key(14, north26_, c.CategoryCode, c.ChangedCode, 1, number);
            dialogs.ClearShown();
            TAddNewResultsWindow& window = OpenOnTwoRows(c, number);
            const std::vector<TStoredRow> rows = StoredRows(typed);
            const TRowsAndTeams held = RowsAndTeams(typed);
            ASSERT_EQ(held.Rows, (std::vector<int32_t>{1, 2}));

            RetypeEvent(window, c.ChangedTo);
            ASSERT_EQ(window.HeaderCombo(TResultsEntryWindow::hcEvent).Value(), c.ChangedCode);
            if (c.Refusal.isEmpty()) {
                EXPECT_EQ(StoredRows(changed), rows) << "the rows follow the header";
                EXPECT_EQ(RowsAndTeams(changed), held) << "with their teams";
                EXPECT_EQ(RowsAndTeams(typed), TRowsAndTeams{});
                QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
                EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
                EXPECT_TRUE(HeatStored(changed));
                EXPECT_EQ(RowsAndTeams(changed), held);
                Press(Qt::Key_Escape);
                EXPECT_FALSE(window.isVisible());
                continue;
            }
            EXPECT_EQ(StoredRows(typed), rows) << "the rows stay with the heat as it was";
            EXPECT_EQ(RowsAndTeams(typed), held);
            EXPECT_EQ(RowsAndTeams(changed), TRowsAndTeams{});
            EXPECT_EQ(window.Row(0).Cnt->text(), "") << "no row shown under the new event";

            // Save Results, and Yes when the window closes: refused in words, nothing stored.
            QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
            EXPECT_EQ(dialogs.Messages(), QStringList{c.Refusal}) << dialogs.Messages().join("|").toStdString();
            EXPECT_EQ(Focused(), &window.HeaderCombo(TResultsEntryWindow::hcGames));
            dialogs.QueueAnswer(TMsgAnswer::Yes);
            Press(Qt::Key_Escape);
            EXPECT_EQ(dialogs.Messages(), (QStringList{c.Refusal, question, c.Refusal}))
                << dialogs.Messages().join("|").toStdString();
            ASSERT_TRUE(window.isVisible()) << "a refused save keeps the window open";
            EXPECT_FALSE(HeatStored(typed));
            EXPECT_FALSE(HeatStored(changed));
            EXPECT_EQ(RowsAndTeams(typed), held);
            EXPECT_EQ(RowsAndTeams(changed), TRowsAndTeams{});

            dialogs.ClearShown();
            if (putBack) {
                RetypeEvent(window, c.Typed);
                EXPECT_EQ(window.Row(0).Cnt->text(), "1") << "the rows show again";
                QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
                EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
                EXPECT_TRUE(HeatStored(typed));
                EXPECT_EQ(StoredRows(typed), rows);
                EXPECT_EQ(RowsAndTeams(typed), held);
            } else {
                QTest::mouseClick(&window.CancelButton(), Qt::LeftButton);
                EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
                EXPECT_EQ(RowsAndTeams(typed), TRowsAndTeams{}) << "the rows dropped with their teams";
                EXPECT_FALSE(HeatStored(typed));
            }
            EXPECT_FALSE(HeatStored(changed));
            EXPECT_EQ(RowsAndTeams(changed), TRowsAndTeams{});
            Press(Qt::Key_Escape);
            EXPECT_FALSE(window.isVisible());
            EXPECT_TRUE(dialogs.Messages().isEmpty()) << "nothing left to ask about";
            EXPECT_TRUE(dialogs.AllAnswersUsed());
        }
    }
}

}  // namespace
}  // namespace qvx::app::testing
