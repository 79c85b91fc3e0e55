// Another copy of the program (a real second process) takes away records
// the Results window shows, after it showed them: it deletes a result row,
// deletes one and stores another row (of another heat) in its place, moves
// one under another key, deletes the heat itself; or it stores another heat
// or row in the place or under the key of the one shown, or changes it.
// Typing into such a record, or its "−", is refused once, in the program's
// words, and the window reads what is stored again: the record is gone from
// the screen or shown as stored, nothing typed is stored (neither in it nor
// in the record now in its place), nothing is deleted, and what was typed
// elsewhere in the window stays. Relay Team Details on a team whose result
// row went so, or was stored anew, stores nothing either, and OK says why.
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

// The other copy's command that stores a result row of the heat through a
// component of its own: its Nbr, country and mark.
std::string AddResultCommand(const THeatKey& heat, int32_t cnt, int32_t country, const std::string& mark = {}) {
    std::string command = "add-row ResultsDetails " + HeatFieldWords(heat) + " Cnt=" + std::to_string(cnt) +
                          " Position=" + std::to_string(cnt) + " Country=" + std::to_string(country);
    return mark.empty() ? command : command + " Score=" + mark;
}

class RecordsGoneElsewhereTest : public ResultsWindowWithOtherCopyTest {
  protected:
    // Heat 1 of the men's 100 m gets rows 3 (DUN) and 4 (EMB) with marks.
    void AddRows() override {
        ResultsWindowTest::AddRows();
        AddResult(sprint_, 3, dun_, 0, "10.40");
        AddResult(sprint_, 4, emb_, 0, "10.50");
    }
    // The Results window on heat 1 of the men's 100 m, its four rows shown:
    // its wind typed, not stored.
    void TypeWindOfHeatOne(TResultsWindow& results) {
        ASSERT_EQ(HeatKeyOf(Module().ResultsMaster()), sprint_);
        ASSERT_EQ(ShownRows(results), "1 ARC  | 2 CAL  | 3 DUN 10.40 | 4 EMB 10.50");
        results.WindEdit().setFocus(Qt::MouseFocusReason);
        Type("+0.4");
    }
    // The navigator's "−", "Delete record?" answered OK: the messages then
    // shown when the deletion is refused as a record no longer stored.
    QStringList RefusedDeletion(TDBNavigator& navigator) {
        dialogs.QueueAnswer(TMsgAnswer::Ok);
        QTest::mouseClick(navigator.Button(nbDelete), Qt::LeftButton);
        return {"Delete record?", gone_};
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
        TypeWindOfHeatOne(results);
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
                EXPECT_FALSE(relay.isVisible()) << "the window closed after its refused OK";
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

// The other copy deletes the heat, or the row, this window shows and stores
// another heat in its place (the table gives a new record the place a
// deleted one left; another heat number, a row of its own), or another row
// under the row's Nbr (another mark), or changes a row's mark. Here the user
// then presses the heat's "−" or types the heat's wind, presses the rows'
// "−" or types a row's mark: each is refused once in words, the window shows
// what is stored (the heat or row the other copy stored), and nothing is
// stored or deleted: the other copy's heat keeps its row and its wind, its
// rows their marks.
TEST_F(RecordsGoneElsewhereTest, AHeatOrRowAnotherCopyStoredOrChangedSinceItWasShownIsNeitherChangedNorDeleted) {
    const THeatKey heat7 = Key(14, north25_, 1, "100M", 1, 7);
    const THeatKey heat8 = Key(14, north25_, 1, "100M", 1, 8);
    struct THeatCase {
        const char* What;
        THeatKey Shown, Stored;  // the heat deleted there, the heat stored in its place
        int32_t Country;         // of the stored heat's row
        bool Deleted;            // the heat's "−" (else its wind typed)
    };
    const std::vector<THeatCase> heatCases = {
        {"the heat's \"-\"", heat2_, heat7, dun_, true},
        {"the wind typed", heat7, heat8, emb_, false},
    };
    OnResults("100 m", 1, [&](TResultsWindow& results) {
        for (const THeatCase& c : heatCases) {
            SCOPED_TRACE(c.What);
            dialogs.ClearShown();
            ASSERT_EQ(HeatKeyOf(Module().ResultsMaster()), c.Shown);
            Other("delete-heat " + HeatWords(c.Shown));
            Other("add-heat " + HeatWords(c.Stored) + " 1:" + std::to_string(c.Country));
            QStringList told{gone_};
            if (c.Deleted) {
                told = RefusedDeletion(results.HeatNavigator());
            } else {
                results.WindEdit().setFocus(Qt::MouseFocusReason);
                Type("+");
            }
            EXPECT_EQ(dialogs.Messages(), told) << dialogs.Messages().join("|").toStdString();
            EXPECT_TRUE(dialogs.AllAnswersUsed());
            EXPECT_EQ(Held(c.Stored), (THeld{true, {{1, c.Country}}, {}})) << "the other copy's heat and row kept";
            EXPECT_EQ(StoredWind(c.Stored), "");
            EXPECT_EQ(HeatKeyOf(Module().ResultsMaster()), c.Stored) << "the heat stored in its place shown";
            EXPECT_EQ(results.HeatNumberEdit().text(), QString::number(c.Stored.HeatGroupNo));
            EXPECT_EQ(results.WindEdit().text(), "");
            EXPECT_EQ(ShownRows(results), c.Country == dun_ ? "1 DUN " : "1 EMB ");
        }
    });
    EXPECT_EQ(Held(heat2_), THeld{});

    struct TRowCase {
        const char* What;
        std::vector<std::string> Commands;  // the other copy's
        int Panel;                          // the row's panel here
        bool Deleted;                       // the rows' "−" (else a mark typed)
        TStoredRow Stored;                  // the row as the other copy left it
    };
    const std::vector<TRowCase> rowCases = {
        {"row 2's mark changed there, \"-\" here",
         {"change-result " + HeatWords(sprint_) + " 2 Score 10.39"}, 1, true,
         {2, 2, zeller_, cal_, "10.39"}},
        {"row 3 deleted and another row 3 stored there, \"-\" here",
         {"delete-result-and-team " + HeatWords(sprint_) + " 3", AddResultCommand(sprint_, 3, dun_, "10.45")}, 2, true,
         {3, 3, 0, dun_, "10.45"}},
        {"row 4 deleted and another row 4 stored there, a mark typed here",
         {"delete-result-and-team " + HeatWords(sprint_) + " 4", AddResultCommand(sprint_, 4, emb_, "10.55")}, 3, false,
         {4, 4, 0, emb_, "10.55"}},
    };
    OnResults("100 m", 0, [&](TResultsWindow& results) {
        TypeWindOfHeatOne(results);
        for (const TRowCase& c : rowCases) {
            SCOPED_TRACE(c.What);
            dialogs.ClearShown();
            for (const std::string& command : c.Commands) Other(command);
            std::vector<TStoredRow> stored = StoredRows(sprint_);
            QTest::mouseClick(results.Row(c.Panel).Mark, Qt::LeftButton);
            QStringList told{gone_};
            if (c.Deleted)
                told = RefusedDeletion(results.RowNavigator());
            else
                Type("9");
            EXPECT_EQ(dialogs.Messages(), told) << dialogs.Messages().join("|").toStdString();
            EXPECT_TRUE(dialogs.AllAnswersUsed());
            EXPECT_EQ(StoredRows(sprint_), stored) << "nothing stored or deleted";
            EXPECT_THAT(stored, ::testing::Contains(c.Stored));
            EXPECT_EQ(Module().ResultsDetails().State(), dsBrowse);
            EXPECT_EQ(results.Row(c.Panel).Mark->text().toStdString(), c.Stored.Score) << "the row as stored shown";
            EXPECT_EQ(results.WindEdit().text(), "+0.4") << "the wind typed kept";
        }
        dialogs.ClearShown();
        Post(results);
        EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
    });
    EXPECT_EQ(StoredWind(sprint_), "+0.4");
}

// Relay Team Details is open on the team of row 1 of the women's relay (ARC,
// TAMSEL first); the other copy deletes the row with its team and stores
// another row 1 (EMB) with a team of four runners. Changing the first
// runner here is refused in words and the window shows the team as stored;
// OK then says that the team's row is no longer the one shown, stores
// nothing and closes; the rows show what is stored.
TEST_F(RecordsGoneElsewhereTest, RelayTeamDetailsChangesNoTeamAnotherCopyStoredUnderTheSameNbr) {
    const std::string row = AddResultCommand(relay_, 1, emb_);
    const auto member = [](int n, int32_t athlete, int32_t country) {
        return " Athlete" + std::to_string(n) + "=" + std::to_string(athlete) + " Country" + std::to_string(n) + "=" +
               std::to_string(country);
    };
    const std::string team = "add-row RelayDetails Games=14 Championship=" + std::to_string(north25_) +
                              " Category=2 Event=4X100 Round=1 HGNo=1 Cnt=1 No=1" + member(1, zeller_, emb_) +
                              member(2, quennart_, emb_) + member(3, tamsel_, emb_) + member(4, zeller_, emb_);
    const QString rowGone = CaptionText(kTeamRowGoneMessage);
    bool closed = false;
    OnResults("4 x 100", 0, [&](TResultsWindow& results) {
        QTest::mouseClick(results.Row(0).Mark, Qt::LeftButton);
        QueueModal([&](QDialog& shown) {
            auto& relay = dynamic_cast<TRelayTeamWindow&>(shown);
            EXPECT_EQ(relay.MemberCombo(0).text(), "TAMSEL, Orvin");
            Other("delete-result-and-team " + HeatWords(relay_) + " 1");
            Other(row);
            Other(team);
            relay.MemberCombo(0).setFocus(Qt::MouseFocusReason);
            relay.MemberCombo(0).selectAll();
            Enter("que");
            EXPECT_EQ(dialogs.Messages(), QStringList{gone_});
            EXPECT_EQ(relay.MemberCombo(0).text(), "ZELLER, Ann") << "the team as stored";
            EXPECT_EQ(relay.MemberCombo(1).text(), "QUENNART, Irsela");
            EXPECT_EQ(relay.MemberCombo(3).text(), "ZELLER, Ann");
            EXPECT_EQ(Module().RelayDetails().State(), dsBrowse);
            QTest::mouseClick(&relay.OkButton(), Qt::LeftButton);
            EXPECT_EQ(dialogs.Messages(), (QStringList{gone_, rowGone}));
            closed = !relay.isVisible();
            return relay.result();
        });
        Tab();
        EXPECT_TRUE(dialogs.AllAnswersUsed()) << "Relay Team Details opened";
        EXPECT_TRUE(closed) << "Relay Team Details closed after its refused OK";
        EXPECT_EQ(ShownRows(results), "1 EMB  | 2 CAL ") << "the rows as stored";
        EXPECT_EQ(Module().RelayDetails().State(), dsBrowse);
    });
    TOwnTable teams("RelayDetails", "key");
    teams->SetRange(relay_.RowValues(1), relay_.RowValues(1));
    ASSERT_EQ(teams->RecordCount(), 1);
    EXPECT_EQ(teams->FieldByName("Athlete1").AsInteger(), zeller_) << "the other copy's first runner kept";
    EXPECT_EQ(teams->FieldByName("Athlete2").AsInteger(), quennart_);
    EXPECT_EQ(teams->FieldByName("Country1").AsInteger(), emb_);
}

}  // namespace
}  // namespace qvx::app::testing
