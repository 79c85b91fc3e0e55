// Another copy of the program (a real second process) takes away records
// the Results window shows, after it showed them: it deletes a result row,
// deletes one and stores another row (of another heat) in its place, moves
// one under another key, deletes the heat itself. Typing into such a record
// is refused once, in the program's words, and the window reads what is
// stored again: the record is gone from the screen, nothing typed is stored
// (neither in it nor in the record now in its place), and what was typed
// elsewhere in the window stays. Relay Team Details on a team whose result
// row went so stores nothing either, and OK says why.
#include <gmock/gmock.h>

#include "app/core/deleted_elsewhere.h"
#include "app/core/relay_team.h"
#include "app/core/tests/app_instance.h"
#include "app/entry/relay_team_window.h"
#include "app/entry/tests/results_window_fixture.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app::testing {
namespace {

class RecordsGoneElsewhereTest : public ResultsWindowWithOtherCopyTest {
  protected:
    // Heat 1 of the men's 100 m gets rows 3 (DUN) and 4 (EMB) with marks.
    void AddRows() override {
        ResultsWindowTest::AddRows();
        AddResult(sprint_, 3, dun_, 0, "10.40");
        AddResult(sprint_, 4, emb_, 0, "10.50");
    }

    const QString gone_ = CaptionText(kRecordDeletedMessage);
};

// Heat 1 of the men's 100 m, its wind typed (not yet stored). The other copy
// takes away the first row shown, three ways, each after the window showed
// it; here the user then clicks a box of that row and types into it. Each
// time: the message once, the row gone from the grid, nothing typed stored
// anywhere, the wind still typed; ✓ then stores the wind.
TEST_F(RecordsGoneElsewhereTest, TypingIntoARowAnotherCopyTookAwayIsRefusedInWordsAndTheRowsAreReadAgain) {
    const THeatKey heat5 = Key(14, north25_, 1, "100M", 1, 5);
    const THeatKey heat9 = Key(14, north25_, 1, "200M", 1, 9);
    struct TCase {
        const char* What;
        std::string Command;
        std::function<QWidget&(const TResultRowControls&)> Box;
        const char* Typed;
        std::string ShownAfter;
    };
    const std::vector<TCase> cases = {
        {"row 1 deleted and a row of another heat stored in its place, the mark typed",
         "delete-result " + HeatWords(sprint_) + " 1",
         [](const TResultRowControls& row) -> QWidget& { return *row.Mark; }, "9",
         "2 CAL  | 3 DUN 10.40 | 4 EMB 10.50"},
        {"row 2 deleted, a comment typed", "delete-result " + HeatWords(sprint_) + " 2",
         [](const TResultRowControls& row) -> QWidget& { return *row.Comments; }, "x", "3 DUN 10.40 | 4 EMB 10.50"},
        {"row 3 moved to heat 5, an athlete typed", "move-result " + HeatWords(sprint_) + " 3 " + HeatWords(heat5),
         [](const TResultRowControls& row) -> QWidget& { return *row.Athlete; }, "zel\t", "4 EMB 10.50"},
    };
    OnResults("100 m", 0, [&](TResultsWindow& results) {
        ASSERT_EQ(HeatKeyOf(Module().ResultsMaster()), sprint_);
        ASSERT_EQ(ShownRows(results), "1 ARC  | 2 CAL  | 3 DUN 10.40 | 4 EMB 10.50");
        results.WindEdit().setFocus(Qt::MouseFocusReason);
        Type("+0.4");
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.What);
            dialogs.ClearShown();
            const std::string shown = ShownRows(results);
            const std::vector<TStoredRow> stored = StoredRows(sprint_);
            Other(c.Command);
            // A heat stored with a row: the row takes the place row 1 had in the table.
            if (c.Command == "delete-result " + HeatWords(sprint_) + " 1")
                Other("add-heat " + HeatWords(heat9) + " 1:" + std::to_string(arc_));
            EXPECT_EQ(ShownRows(results), shown) << "shown until read again";

            QWidget& box = c.Box(results.Row(0));
            QTest::mouseClick(&box, Qt::LeftButton);
            ASSERT_EQ(Focused(), &box);
            const QString typed = c.Typed;
            Type(typed.chopped(typed.endsWith('\t') ? 1 : 0));
            if (typed.endsWith('\t')) Tab();

            EXPECT_EQ(dialogs.Messages(), QStringList{gone_}) << dialogs.Messages().join("|").toStdString();
            EXPECT_EQ(ShownRows(results), c.ShownAfter) << "read again";
            EXPECT_EQ(Module().ResultsDetails().State(), dsBrowse);
            const std::vector<TStoredRow> left(stored.begin() + 1, stored.end());
            EXPECT_EQ(StoredRows(sprint_), left) << "nothing typed stored";
            EXPECT_EQ(results.WindEdit().text(), "+0.4");
            EXPECT_EQ(Module().ResultsMaster().State(), dsEdit);
        }
        EXPECT_THAT(StoredRows(heat9), ::testing::ElementsAre(TStoredRow{1, 0, 0, arc_, ""}))
            << "the row in the deleted row's place untouched";
        EXPECT_THAT(StoredRows(heat5), ::testing::ElementsAre(TStoredRow{3, 3, 0, dun_, "10.40"}));
        dialogs.ClearShown();
        Post(results);
        EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
    });
    EXPECT_EQ(StoredWind(sprint_), "+0.4");
}

// The other copy deletes heat 2 of the men's 100 m while the window shows
// it; the wind typed here is refused once in words, and the window goes on
// with the heat the selection still holds, heat 1, and its rows: the wind
// typed next is stored there.
TEST_F(RecordsGoneElsewhereTest, TypingIntoAHeatAnotherCopyDeletedIsRefusedInWordsAndTheWindowGoesOnWithAStoredOne) {
    OnResults("100 m", 1, [&](TResultsWindow& results) {
        ASSERT_EQ(HeatKeyOf(Module().ResultsMaster()), heat2_);
        Other("delete-row ResultsMaster HeatGroupNo 2");
        results.WindEdit().setFocus(Qt::MouseFocusReason);
        Type("+");
        EXPECT_EQ(dialogs.Messages(), QStringList{gone_});
        EXPECT_EQ(HeatKeyOf(Module().ResultsMaster()), sprint_);
        EXPECT_EQ(results.HeatNumberEdit().text(), "1");
        EXPECT_EQ(ShownRows(results), "1 ARC  | 2 CAL  | 3 DUN 10.40 | 4 EMB 10.50");
        EXPECT_EQ(results.WindEdit().text(), "");
        dialogs.ClearShown();
        Type("-0.3");
        Post(results);
        EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
    });
    EXPECT_EQ(StoredWind(heat2_), "(no heat)");
    EXPECT_EQ(StoredWind(sprint_), "-0.3");
}

// Relay Team Details is open on a team of the women's relay; the other copy
// deletes the team's row with its team, or moves the row with its team to
// heat 7. Changing the first runner here is refused in words and the window
// shows the team as stored: none. OK (with a runner typed again into the
// empty team, or without) then says that the team's row is gone and stores
// nothing, neither a new team nor the change into the moved one; the window
// closes and the rows show what is stored.
TEST_F(RecordsGoneElsewhereTest, RelayTeamDetailsStoresNothingForATeamWhoseRowAnotherCopyTookAway) {
    const THeatKey heat7 = Key(14, north25_, 2, "4X100", 1, 7);
    struct TCase {
        const char* What;
        std::string Command;
        const char* Runner;  // the first runner shown
        bool TypedAgain;     // a runner typed again into the empty team before OK
        std::string ShownAfter;
    };
    const std::vector<TCase> cases = {
        {"row 1 deleted with its team", "delete-result-and-team " + HeatWords(relay_) + " 1", "TAMSEL, Orvin", true,
         "2 CAL "},
        {"row 2 moved with its team to heat 7", "move-result " + HeatWords(relay_) + " 2 " + HeatWords(heat7),
         "QUENNART, Irsela", false, ""},
    };
    const QString rowGone = CaptionText(kTeamRowGoneMessage);
    OnResults("4 x 100", 0, [&](TResultsWindow& results) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.What);
            dialogs.ClearShown();
            QTest::mouseClick(results.Row(0).Mark, Qt::LeftButton);
            int result = -1;
            QueueModal([&](QDialog& shown) {
                auto& relay = dynamic_cast<TRelayTeamWindow&>(shown);
                EXPECT_EQ(relay.MemberCombo(0).text(), c.Runner);
                Other(c.Command);
                relay.MemberCombo(0).setFocus(Qt::MouseFocusReason);
                relay.MemberCombo(0).selectAll();
                Enter("zel");
                EXPECT_EQ(dialogs.Messages(), QStringList{gone_});
                EXPECT_EQ(relay.MemberCombo(0).text(), "") << "the team as stored: none";
                if (c.TypedAgain) {
                    relay.MemberCombo(0).setFocus(Qt::MouseFocusReason);
                    Enter("zel");
                    EXPECT_EQ(Module().RelayDetails().State(), dsInsert);
                }
                QTest::mouseClick(&relay.OkButton(), Qt::LeftButton);
                EXPECT_EQ(dialogs.Messages(), (QStringList{gone_, rowGone}));
                result = relay.result();
                return result;
            });
            Tab();
            EXPECT_TRUE(dialogs.AllAnswersUsed()) << "Relay Team Details opened";
            EXPECT_EQ(result, int(QDialog::Rejected));
            EXPECT_EQ(ShownRows(results), c.ShownAfter);
            EXPECT_EQ(Module().RelayDetails().State(), dsBrowse);
        }
    });
    EXPECT_EQ(RowsAndTeams(relay_), TRowsAndTeams{}) << "no team left behind, none stored";
    EXPECT_EQ(RowsAndTeams(heat7), (TRowsAndTeams{{2}, {2}}));
    TOwnTable teams("RelayDetails", "key");
    for (teams->First(); !teams->Eof(); teams->Next())
        EXPECT_NE(teams->FieldByName("Athlete1").AsInteger(), zeller_) << "the change stored nowhere";
    teams->SetRange(heat7.RowValues(2), heat7.RowValues(2));
    EXPECT_EQ(teams->FieldByName("Athlete1").AsInteger(), quennart_);
}

}  // namespace
}  // namespace qvx::app::testing
