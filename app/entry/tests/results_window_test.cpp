// The Results window on a stored heat, opened as the user opens it (Edit/
// Search Results, View Results, OK). A corrected key (heat number, round,
// category, event, championship, games) takes the heat's rows and relay
// teams with it, whole or not at all: rows standing under the new key and a
// row another copy of the program is changing refuse it in words with
// nothing changed. Closing the window, whichever way, stores what was typed
// or asks whether to drop it.
#include <gmock/gmock.h>

#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "app/core/deleted_elsewhere.h"
#include "app/core/tests/app_instance.h"
#include "app/entry/relay_team_window.h"
#include "app/entry/tests/results_window_fixture.h"
#include "platform/ui/db_edit.h"

namespace qvx::app::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;

// The women's relay corrected field by field, each correction posted: the
// heat, both rows and both teams stand under the new key and nothing under
// the old; the rows show in the window again. ✓ posts most; Tab from the
// heat's comments into the rows posts the round's correction on the way.
// The event corrected while Search Results selected the old one: the window
// goes on with the heat (its wind and a row's mark typed next are stored
// there: the heat and the rows this copy moved are its own to change).
TEST_F(ResultsWindowTest, ACorrectedKeyTakesTheHeatsRowsAndRelayTeamsWithIt) {
    struct TCorrection {
        const char* What;
        TResultsEntryWindow::THeaderCombo Combo;  // hcGames ... hcRound; the heat number when -1
        const char* Typed;
        THeatKey After;
    };
    THeatKey key = relay_;
    auto with = [&key](auto change) {
        change(key);
        return key;
    };
    const std::vector<TCorrection> corrections = {
        {"heat number", TResultsEntryWindow::THeaderCombo(-1), "3", with([](THeatKey& k) { k.HeatGroupNo = 3; })},
        {"round", TResultsEntryWindow::hcRound, "heats", with([](THeatKey& k) { k.Round = 4; })},
        {"category", TResultsEntryWindow::hcCategory, "u20 women", with([](THeatKey& k) { k.Category = 4; })},
        {"event", TResultsEntryWindow::hcEvent, "4 x 400", with([](THeatKey& k) { k.Event = "4X400"; })},
        {"championship", TResultsEntryWindow::hcChampionship, "northern 2026",
         with([&](THeatKey& k) { k.Championship = north26_; })},
    };
    OnResults("", 2, [&](TResultsWindow& results) {
        ASSERT_EQ(results.HeaderCombo(TResultsEntryWindow::hcEvent).text(), "4 x 100 Metres Relay");
        THeatKey before = relay_;
        for (const TCorrection& c : corrections) {
            SCOPED_TRACE(c.What);
            QWidget& box = int(c.Combo) < 0 ? static_cast<QWidget&>(results.HeatNumberEdit())
                                             : static_cast<QWidget&>(results.HeaderCombo(c.Combo));
            Retype(box, c.Typed);
            if (c.Combo == TResultsEntryWindow::hcRound) {
                while (Focused() != results.Row(0).Cnt && results.isAncestorOf(Focused())) Tab();
                ASSERT_EQ(Focused(), results.Row(0).Cnt);
            } else {
                Post(results);
            }
            EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
            EXPECT_EQ(Held(c.After), RelayHeat());
            EXPECT_EQ(Held(before), THeld{}) << "nothing stays under the old key";
            EXPECT_EQ(results.Row(0).Cnt->text(), "1");
            EXPECT_EQ(results.Row(1).Country->text(), "CAL");
            EXPECT_EQ(Module().ResultsMaster().State(), dsEdit);
            before = c.After;
        }
        // The games with its championship.
        Retype(results.HeaderCombo(TResultsEntryWindow::hcGames), "southern");
        Retype(results.HeaderCombo(TResultsEntryWindow::hcChampionship), "southern 2025");
        Post(results);
        const THeatKey southern = Key(15, south25_, 4, "4X400", 4, 3);
        EXPECT_EQ(Held(southern), RelayHeat());
        EXPECT_EQ(Held(before), THeld{});
    });

    // Search Results selects the men's 100 m: heat 2 corrected to the 200 m
    // leaves the selection, and the window goes on with it.
    OnResults("100 m", 1, [&](TResultsWindow& results) {
        ASSERT_EQ(results.HeatNumberEdit().text(), "2");
        Retype(results.HeaderCombo(TResultsEntryWindow::hcEvent), "200 m");
        Post(results);
        const THeatKey metres200 = Key(14, north25_, 1, "200M", 1, 2);
        EXPECT_THAT(StoredRows(metres200), ElementsAre(TStoredRow{1, 1, tamsel_, arc_, "10.25"},
                                                       TStoredRow{2, 2, zeller_, cal_, "10.31"}));
        EXPECT_EQ(HeatKeyOf(Module().ResultsMaster()), metres200) << "the window stays on its heat";
        Retype(results.WindEdit(), "+1.1");
        Post(results);
        EXPECT_EQ(StoredWind(metres200), "+1.1");
        EXPECT_EQ(StoredWind(sprint_), "") << "no other heat changed";
        EXPECT_THAT(StoredRows(sprint_), SizeIs(2));
        // A row the correction moved is this copy's to change.
        Retype(*results.Row(0).Mark, "10.24");
        Post(results);
        EXPECT_THAT(StoredRows(metres200), ElementsAre(TStoredRow{1, 1, tamsel_, arc_, "10.24"},
                                                       TStoredRow{2, 2, zeller_, cal_, "10.31"}));
    });
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
}

// A corrected key whose rows cannot follow is refused in words and nothing
// changes: rows stand under the new key without their heat; another copy of
// the program is changing a row of the heat (a real second process holds
// the row's lock: the row before it, already moved in the transaction, goes
// back). Once the other copy lets go, the same Post goes through. A heat the
// other copy corrected meanwhile is no correction of this window's: typing
// into it is refused in words, and the window shows it as it now stands.
TEST_F(ResultsWindowTest, ACorrectedKeyWhoseRowsCannotFollowIsRefusedWithNothingChanged) {
    const QString rowsUnder = CaptionText(kRowsUnderNewKeyMessage);
    const QString busy = CaptionText(kHeatRowsBusyMessage);
    const THeatKey orphans = Key(14, north25_, 2, "4X100", 1, 5);
    OnResults("4 x 100", 0, [&](TResultsWindow& results) {
        Retype(results.HeatNumberEdit(), "5");
        Post(results);
        EXPECT_EQ(dialogs.Messages(), QStringList{rowsUnder});
        EXPECT_EQ(Focused(), &results.HeaderCombo(TResultsEntryWindow::hcGames));
        EXPECT_EQ(Held(relay_), RelayHeat());
        EXPECT_EQ(Held(orphans), (THeld{false, {{1, dun_}}, {}}));
        EXPECT_EQ(Module().ResultsMaster().State(), dsEdit);
        EXPECT_EQ(results.HeatNumberEdit().text(), "5") << "the key typed stays to be put right";
        QTest::mouseClick(results.HeatNavigator().Button(nbCancel), Qt::LeftButton);
    });

    AppInstance other(dir_.File("data"));
    ASSERT_EQ(other.Started(), "R 0");
    // The other copy edits ZELLER's row of heat 1 of the men's 100 m.
    ASSERT_EQ(other.Value("edit-row ResultsDetails Athlete " + std::to_string(zeller_)), "1");
    dialogs.ClearShown();
    const THeatKey heat4 = Key(14, north25_, 1, "100M", 1, 4);
    const THeld sprint{true, {{1, arc_}, {2, cal_}}, {}};
    OnResults("100 m", 0, [&](TResultsWindow& results) {
        Retype(results.HeatNumberEdit(), "4");
        Post(results);
        EXPECT_EQ(dialogs.Messages(), QStringList{busy});
        EXPECT_EQ(Held(sprint_), sprint) << "row 1 went back with the rest";
        EXPECT_EQ(Held(heat4), THeld{});
        EXPECT_EQ(Module().ResultsMaster().State(), dsEdit);

        ASSERT_EQ(other.Value("cancel-row ResultsDetails"), "1");
        Post(results);
        EXPECT_EQ(dialogs.Messages(), QStringList{busy});
        EXPECT_EQ(Held(heat4), sprint);
        EXPECT_EQ(Held(sprint_), THeld{});
    });

    // The other copy corrects heat 2 to heat 9 while this window shows it:
    // the wind typed here is refused in words as any change of a heat the
    // other copy changed, and the window shows the heat as it now stands;
    // the wind typed again is stored there.
    dialogs.ClearShown();
    const THeatKey heat9 = Key(14, north25_, 1, "100M", 1, 9);
    OnResults("100 m", 0, [&](TResultsWindow& results) {
        ASSERT_EQ(results.HeatNumberEdit().text(), "2");
        ASSERT_EQ(other.Value("edit-row ResultsMaster HeatGroupNo 2"), "1");
        ASSERT_EQ(other.Value("post-row ResultsMaster HeatGroupNo 9"), "1");
        results.WindEdit().setFocus(Qt::MouseFocusReason);
        Type("+");
        EXPECT_EQ(dialogs.Messages(), QStringList{CaptionText(kRecordDeletedMessage)});
        EXPECT_EQ(results.HeatNumberEdit().text(), "9") << "the heat as stored now";
        EXPECT_EQ(results.WindEdit().text(), "");
        dialogs.ClearShown();
        Retype(results.WindEdit(), "+0.8");
        Post(results);
        EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
        EXPECT_EQ(StoredWind(heat9), "+0.8");
    });

    // The other copy enters heat 7 in Add New Results, no row typed yet: a
    // heat corrected to 7 here is refused as that copy's, with nothing
    // changed, and goes through once that copy has left it.
    const THeatKey heat7 = Key(14, north25_, 1, "100M", 1, 7);
    ASSERT_EQ(other.Value("enter-heat 14 " + std::to_string(north25_) + " 1 100M 1 7"), "1");
    dialogs.ClearShown();
    OnResults("100 m", 0, [&](TResultsWindow& results) {
        const THeatKey shown = Key(14, north25_, 1, "100M", 1, results.HeatNumberEdit().text().toInt());
        const THeld held = Held(shown);
        ASSERT_TRUE(held.Heat);
        Retype(results.HeatNumberEdit(), "7");
        Post(results);
        EXPECT_EQ(dialogs.Messages(), QStringList{CaptionText(kHeatInOtherCopyMessage)});
        EXPECT_EQ(Held(heat7), THeld{});
        EXPECT_EQ(Held(shown), held);
        ASSERT_EQ(other.Value("close-heat"), "1");
        dialogs.ClearShown();
        Post(results);
        EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
        EXPECT_EQ(Held(heat7), held);
        EXPECT_EQ(Held(shown), THeld{});
    });
    other.Quit();
}


// Heat 2 of the men's 100 m: a mark retyped (closed from its box, or after
// Tab into the row's comments), the wind typed, the heat number corrected:
// closing, each way, stores it. Escape in a box holding typed text first
// drops that text, as in every box; the next Escape closes. A row whose Nbr
// was wiped cannot be stored: the window says why in the column's words and
// asks; No goes back to the row as typed, Yes drops it and closes.
TEST_F(ResultsWindowTest, ClosingStoresWhatWasTypedOrAsks) {
    const QString question = "Drop the change and close the window?";
    const QString noNbr = "Field 'Nbr' must have a value";
    const THeatKey heat6 = Key(14, north25_, 1, "100M", 1, 6);
    int round = 0;
    for (const TResultsClosing way : {TResultsClosing::Escape, TResultsClosing::CloseRequest}) {
        SCOPED_TRACE(way == TResultsClosing::Escape ? "Escape" : "close request");
        for (const std::string change : {"mark", "mark, then its comments", "wind", "heat number"}) {
            SCOPED_TRACE(change);
            const QString mark = QString("10.2%1").arg(++round);
            dialogs.ClearShown();
            const THeatKey heat = HeatStored(heat2_) ? heat2_ : heat6;
            const THeatKey moved = heat == heat2_ ? heat6 : heat2_;
            const std::string markBefore = StoredRows(heat).at(0).Score;
            OnResults("100 m", 1, [&](TResultsWindow& results) {
                ASSERT_EQ(HeatKeyOf(Module().ResultsMaster()), heat);
                if (change == "wind") {
                    results.WindEdit().setFocus(Qt::MouseFocusReason);
                    results.WindEdit().selectAll();
                    Type("-0.4");
                } else if (change == "heat number") {
                    Retype(results.HeatNumberEdit(), heat == heat2_ ? "6" : "2");
                } else {
                    results.Row(0).Mark->setFocus(Qt::MouseFocusReason);
                    results.Row(0).Mark->selectAll();
                    Type(mark);
                    if (change != "mark") Tab();
                }
                const bool typingDropped = way == TResultsClosing::Escape && change != "mark, then its comments" &&
                                           change != "heat number";
                CloseResults(way, results);
                if (typingDropped) {
                    EXPECT_TRUE(results.isVisible()) << "the first Escape drops the box's typing";
                    CloseResults(way, results);
                }
                EXPECT_FALSE(results.isVisible());
            });
            EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
            const bool dropped = way == TResultsClosing::Escape && (change == "mark" || change == "wind");
            if (change == "wind") {
                EXPECT_EQ(StoredWind(heat), dropped ? "" : "-0.4");
            } else if (change == "heat number") {
                EXPECT_THAT(StoredRows(moved), SizeIs(2));
                EXPECT_THAT(StoredRows(heat), ElementsAre());
                EXPECT_FALSE(HeatStored(heat));
            } else {
                EXPECT_EQ(StoredRows(heat).at(0).Score, dropped ? markBefore : mark.toStdString());
            }
        }

        // Nbr wiped: refused, No, then Yes.
        dialogs.ClearShown();
        const THeatKey heat = HeatStored(heat2_) ? heat2_ : heat6;
        const std::vector<TStoredRow> rows = StoredRows(heat);
        OnResults("100 m", 1, [&](TResultsWindow& results) {
            results.Row(1).Cnt->setFocus(Qt::MouseFocusReason);
            results.Row(1).Cnt->selectAll();
            Press(Qt::Key_Delete);
            Tab();
            dialogs.QueueAnswer(TMsgAnswer::No);
            CloseResults(way, results);
            EXPECT_EQ(dialogs.Messages(), QStringList{noNbr + "\r\n\r\n" + question});
            ASSERT_TRUE(results.isVisible());
            EXPECT_EQ(results.Row(1).Cnt->text(), "") << "the row as typed";
            EXPECT_EQ(Module().ResultsDetails().State(), dsEdit);
            dialogs.QueueAnswer(TMsgAnswer::Yes);
            CloseResults(way, results);
            EXPECT_FALSE(results.isVisible());
        });
        EXPECT_EQ(dialogs.Messages().size(), 2);
        EXPECT_EQ(StoredRows(heat), rows) << "dropped";
        EXPECT_EQ(Module().ResultsDetails().State(), dsBrowse);
        EXPECT_EQ(Module().ResultsMaster().State(), dsBrowse);
    }
}

// A heat whose rows are relay teams keeps a relay event, one whose rows
// are athletes an individual event: the correction is refused in words with
// nothing changed, by ✓ and by closing the window (which asks; Yes drops
// it). A heat without rows changes freely.
TEST_F(ResultsWindowTest, AHeatsEventStaysARelayWhileItsRowsAreTeamsAndAnIndividualOneWhileTheyAreNot) {
    const THeatKey empty = Key(14, north25_, 1, "100M", 1, 3);
    AddHeat(empty);
    const QString question = "Drop the change and close the window?";
    struct TCase {
        const char* Searched;
        int Skip;
        THeatKey Heat;
        const char* Event;
        bool Closed;  // by the close box, else by ✓
        QString Refusal;  // empty: stored
    };
    const TCase cases[] = {
        {"4 x 100", 0, relay_, "100 m", false, CaptionText(RelayEventKeptMessage(true))},
        {"4 x 100", 0, relay_, "100 m", true, CaptionText(RelayEventKeptMessage(true))},
        {"100 m", 0, sprint_, "4 x 100", false, CaptionText(RelayEventKeptMessage(false))},
        {"100 m", 0, sprint_, "4 x 400", true, CaptionText(RelayEventKeptMessage(false))},
        {"100 m", 2, empty, "4 x 100", false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Searched) + " to " + c.Event + (c.Closed ? ", closed" : ", ✓"));
        dialogs.ClearShown();
        const THeld before = Held(c.Heat);
        OnResults(c.Searched, c.Skip, [&](TResultsWindow& results) {
            ASSERT_EQ(HeatKeyOf(Module().ResultsMaster()), c.Heat);
            Retype(results.HeaderCombo(TResultsEntryWindow::hcEvent), c.Event);
            if (c.Closed) {
                dialogs.QueueAnswer(TMsgAnswer::Yes);
                CloseResults(TResultsClosing::CloseRequest, results);
                EXPECT_FALSE(results.isVisible());
                return;
            }
            Post(results);
            if (c.Refusal.isEmpty()) return;
            EXPECT_EQ(Module().ResultsMaster().State(), dsEdit);
            EXPECT_EQ(Focused(), &results.HeaderCombo(TResultsEntryWindow::hcGames));
            QTest::mouseClick(results.HeatNavigator().Button(nbCancel), Qt::LeftButton);
        });
        if (c.Refusal.isEmpty()) {
            EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
            EXPECT_FALSE(HeatStored(c.Heat));
            EXPECT_EQ(Held(Key(14, north25_, 1, "4X100", 1, 3)), before);
            continue;
        }
        EXPECT_EQ(dialogs.Messages(), QStringList{c.Closed ? c.Refusal + "\r\n\r\n" + question : c.Refusal});
        EXPECT_EQ(Held(c.Heat), before) << "nothing changed";
        THeatKey moved = c.Heat;
        moved.Event = c.Heat == relay_ ? "100M" : c.Event == std::string("4 x 100") ? "4X100" : "4X400";
        EXPECT_EQ(Held(moved), THeld{});
    }
    EXPECT_EQ(Held(relay_), RelayHeat());
}

// A heat with a wind and comments, six rows, its number and wind corrected
// and stored with ✓, back and forth, then once more by closing the window:
// each time nothing is said, and the heat with its wind, its comments and
// its rows stands under the new number.
TEST_F(ResultsWindowTest, AStoredCorrectionOfAHeatWithCommentsIsNotReportedAsAnError) {
    const THeatKey semi1 = Key(14, north25_, 1, "100M", 2, 1), semi2 = Key(14, north25_, 1, "100M", 2, 2);
    {
        TOwnTable heats("ResultsMaster", "");
        heats->Append();
        PutHeatKey(*heats, semi1);
        heats->FieldByName("Wind").SetAsString("+0.3");
        heats->FieldByName("Comments").SetAsString("Headwind on the straight");
        heats->Post();
    }
    for (int32_t cnt = 1; cnt <= 6; ++cnt) AddResult(semi1, cnt, cnt % 2 ? arc_ : cal_);
    auto comments = [](const THeatKey& key) {
        TOwnTable heats("ResultsMaster", "key");
        return heats->FindKey(key.Values()) ? heats->FieldByName("Comments").AsString() : "(no heat)";
    };
    struct TStep {
        const char* Number;
        const char* Wind;
        bool Closed;
    };
    for (const TStep& step : {TStep{"2", "-0.1", false}, TStep{"1", "+0.4", false}, TStep{"2", "0.0", true}}) {
        SCOPED_TRACE(std::string("to heat ") + step.Number + (step.Closed ? ", closed" : ", ✓"));
        dialogs.ClearShown();
        const THeatKey to = step.Number == std::string("2") ? semi2 : semi1;
        const THeatKey from = to == semi2 ? semi1 : semi2;
        OnResults("100 m", 2, [&](TResultsWindow& results) {
            ASSERT_EQ(HeatKeyOf(Module().ResultsMaster()), from);
            Retype(results.HeatNumberEdit(), step.Number);
            Retype(results.WindEdit(), step.Wind);
            if (step.Closed)
                CloseResults(TResultsClosing::CloseRequest, results);
            else
                Post(results);
            EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
            if (!step.Closed) {
                EXPECT_EQ(results.WindEdit().text(), step.Wind);
                EXPECT_EQ(ShownRows(results).substr(0, 6), "1 ARC ");
                CloseResults(TResultsClosing::CloseRequest, results);
            }
        });
        EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
        EXPECT_EQ(StoredWind(to), step.Wind);
        EXPECT_EQ(comments(to), "Headwind on the straight");
        EXPECT_THAT(StoredRows(to), SizeIs(6));
        EXPECT_FALSE(HeatStored(from));
        EXPECT_THAT(StoredRows(from), ElementsAre());
    }
}

// Row 2 of the women's relay (CAL, QUENNART's team) renumbered 3 here: the
// new Nbr typed and the row's comments tabbed into while it is being typed,
// or the row stored first (Down and Up again) and its comments tabbed into
// then; and the team stored so opened and changed once more. Relay Team
// Details opens on the row; a runner chosen there and OK store the team
// with no refusal (the row and the team are this copy's own changes), and
// the window closes.
TEST_F(ResultsWindowTest, RelayTeamDetailsStoresTheTeamOfARowWhoseNbrWasCorrectedHere) {
    const struct {
        const char* What;
        bool Stored;  // the row stored before its comments are tabbed into
        const char* From;
        const char* To;
        const char* Runner;  // typed as the first runner
    } cases[] = {
        {"the row being typed", false, "2", "3", "zel"},
        {"the row stored", true, "3", "4", "zel"},
        {"the team stored here changed again", true, "4", "4", "que"},
    };
    OnResults("4 x 100", 0, [&](TResultsWindow& results) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.What);
            dialogs.ClearShown();
            const TResultRowControls row = results.Row(1);
            ASSERT_EQ(row.Cnt->text(), c.From);
            Retype(*row.Cnt, c.To);
            if (c.Stored) {
                Press(Qt::Key_Down);
                QTest::mouseClick(row.Cnt, Qt::LeftButton);
                ASSERT_EQ(Module().ResultsDetails().State(), dsBrowse);
                ASSERT_EQ(row.Cnt->text(), c.To);
            }
            QTest::mouseClick(row.Mark, Qt::LeftButton);
            bool accepted = false;
            QueueModal([&](QDialog& shown) {
                auto& relay = dynamic_cast<TRelayTeamWindow&>(shown);
                relay.MemberCombo(0).setFocus(Qt::MouseFocusReason);
                relay.MemberCombo(0).selectAll();
                Enter(c.Runner);
                QTest::mouseClick(&relay.OkButton(), Qt::LeftButton);
                accepted = !relay.isVisible() && relay.result() == QDialog::Accepted;
                return relay.result();
            });
            Tab();
            EXPECT_TRUE(dialogs.AllAnswersUsed()) << "Relay Team Details opened";
            EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
            EXPECT_TRUE(accepted) << "closed by OK";
        }
    });
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
    EXPECT_EQ(RowsAndTeams(relay_).Rows, (std::vector<int32_t>{1, 4}));
    TOwnTable teams("RelayDetails", "key");
    teams->SetRange(relay_.RowValues(4), relay_.RowValues(4));
    ASSERT_EQ(teams->RecordCount(), 1) << "the team of the row as numbered now";
    EXPECT_EQ(teams->FieldByName("Athlete1").AsInteger(), quennart_);
}

}  // namespace
}  // namespace qvx::app::testing

