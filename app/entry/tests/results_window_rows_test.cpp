// The rows the Results window shows are those of its heat as stored: a key
// typed in the header moves them only once it is stored. While a change is
// not stored, or was refused, the rows of the heat the typed key names (a
// stored heat's, rows left without their heat, or those another copy of the
// program is typing in Add New Results, a real second process) are never
// shown, nor deleted here. A new heat, offered when the last heat of the
// selection was deleted, is refused as every heat is where another copy is
// entering it or rows stand under its key without it.
#include <gmock/gmock.h>

#include "app/core/tests/app_instance.h"
#include "app/entry/tests/results_window_fixture.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"

namespace qvx::app::testing {
namespace {

class ResultsWindowRowsTest : public ResultsWindowTest {
  protected:
    // Another copy of the program, a real second process, entering the heat
    // in Add New Results with its row 1 (of the country) typed and posted.
    std::unique_ptr<AppInstance> OtherCopyTyping(const THeatKey& heat, int32_t country) {
        auto other = std::make_unique<AppInstance>(dir_.File("data"));
        EXPECT_EQ(other->Started(), "R 0");
        EXPECT_EQ(other->Value(EnterHeatCommand(heat)), "1");
        EXPECT_EQ(other->Value("type-row 1 " + std::to_string(country)), "1");
        return other;
    }
    // Types the header of the women's relay's heat `number` (its round left
    // empty unless withRound) into the new heat the window offers.
    static void TypeRelayHeader(TResultsWindow& results, const char* number, bool withRound = true) {
        using H = TResultsEntryWindow;
        for (const auto& [combo, text] : {std::pair{H::hcGames, "northern"}, std::pair{H::hcChampionship, "northern 2025"},
                                          std::pair{H::hcEvent, "4 x 100"}, std::pair{H::hcCategory, "women"}})
            Retype(results.HeaderCombo(combo), text);
        if (withRound) Retype(results.HeaderCombo(H::hcRound), "final");
        Retype(results.HeatNumberEdit(), number);
    }
    // Heat 5 of the women's relay: a row stands there without its heat.
    THeatKey Orphans() const { return Key(14, north25_, 2, "4X100", 1, 5); }
    const QString question_ = "Drop the change and close the window?";
};

// How a key change stays unstored.
enum class TUnstored { Typed, Posted, RowsEntered, ClosedAndWentBack };

// Heat 1 of the men's 100 m with heat 2's number (a stored heat's key), the
// women's relay with heat 5's (a row without its heat stands there): the
// key typed, then refused by ✓, on entering the rows, and on closing the
// window answered No. Each time the window shows the heat's own rows, and
// the relay's team is its own row's; the heat's navigator's Cancel puts the
// key back.
TEST_F(ResultsWindowRowsTest, TheRowsShownAreTheHeatsOwnUntilAKeyChangeIsStored) {
    struct THeatCase {
        const char* Event;
        THeatKey Heat;
        const char* Number;
        QString Refusal;
    };
    const THeatCase heats[] = {
        {"100 m", sprint_, "2", CaptionText(kHeatKeyTakenMessage)},
        {"4 x 100", relay_, "5", CaptionText(kRowsUnderNewKeyMessage)},
    };
    const std::string own = "1 ARC  | 2 CAL ";
    for (const THeatCase& heat : heats) {
        SCOPED_TRACE(heat.Event);
        OnResults(heat.Event, 0, [&](TResultsWindow& results) {
            ASSERT_EQ(ShownRows(results), own);
            for (const TUnstored way :
                 {TUnstored::Typed, TUnstored::Posted, TUnstored::RowsEntered, TUnstored::ClosedAndWentBack}) {
                SCOPED_TRACE(int(way));
                dialogs.ClearShown();
                Retype(results.HeatNumberEdit(), heat.Number);
                QStringList told;
                switch (way) {
                    case TUnstored::Typed: break;
                    case TUnstored::Posted:
                        Post(results);
                        told << heat.Refusal;
                        break;
                    case TUnstored::RowsEntered:
                        results.Row(1).Cnt->setFocus(Qt::MouseFocusReason);
                        told << heat.Refusal;
                        EXPECT_EQ(Focused(), &results.HeaderCombo(TResultsEntryWindow::hcGames));
                        break;
                    case TUnstored::ClosedAndWentBack:
                        dialogs.QueueAnswer(TMsgAnswer::No);
                        CloseResults(TResultsClosing::CloseRequest, results);
                        told << heat.Refusal + "\r\n\r\n" + question_;
                        ASSERT_TRUE(results.isVisible());
                        break;
                }
                EXPECT_EQ(dialogs.Messages(), told);
                EXPECT_EQ(results.HeatNumberEdit().text(), heat.Number) << "the key typed stays to be put right";
                EXPECT_EQ(ShownRows(results), own);
                if (heat.Heat == relay_) {
                    EXPECT_EQ(HeatKeyOf(Module().RelayDetails()), relay_) << "the team of the heat's own row";
                    EXPECT_EQ(Module().RelayDetails().FieldByName("Cnt").AsInteger(),
                              Module().ResultsDetails().FieldByName("Cnt").AsInteger());
                }
                QTest::mouseClick(results.HeatNavigator().Button(nbCancel), Qt::LeftButton);
                EXPECT_EQ(ShownRows(results), own);
            }
        });
    }
    EXPECT_EQ(Held(relay_), RelayHeat());
    EXPECT_EQ(Held(Orphans()), (THeld{false, {{1, dun_}}, {}}));
    EXPECT_EQ(Held(heat2_), (THeld{true, {{1, arc_}, {2, cal_}}, {}}));
    EXPECT_EQ(StoredRows(heat2_).at(0).Score, "10.25");
}

// The other copy enters heat 3 of the men's 100 m in Add New Results, its
// row 1 typed. Here heat 1 corrected to 3 is refused as that copy's; the
// window goes on showing heat 1's rows, so the row "−" deletes is heat 1's
// own; closing asks, and Yes drops the change. The other copy's row stays,
// and its Save Results stores heat 3 with it.
TEST_F(ResultsWindowRowsTest, ARowAnotherCopyIsTypingIsNeitherShownNorDeletedHere) {
    const THeatKey heat3 = Key(14, north25_, 1, "100M", 1, 3);
    const std::unique_ptr<AppInstance> other = OtherCopyTyping(heat3, dun_);
    const THeld typedThere{false, {{1, dun_}}, {}};
    ASSERT_EQ(Held(heat3), typedThere);

    const QString inOtherCopy = CaptionText(kHeatInOtherCopyMessage);
    OnResults("100 m", 0, [&](TResultsWindow& results) {
        Retype(results.HeatNumberEdit(), "3");
        EXPECT_EQ(ShownRows(results), "1 ARC  | 2 CAL ");
        Post(results);
        EXPECT_EQ(dialogs.Messages(), QStringList{inOtherCopy});
        EXPECT_EQ(ShownRows(results), "1 ARC  | 2 CAL ");

        dialogs.QueueAnswer(TMsgAnswer::Ok);
        QTest::mouseClick(results.RowNavigator().Button(nbDelete), Qt::LeftButton);
        EXPECT_EQ(Held(sprint_), (THeld{true, {{2, cal_}}, {}})) << "heat 1's row was deleted";
        EXPECT_EQ(Held(heat3), typedThere);
        EXPECT_EQ(ShownRows(results), "2 CAL ");

        dialogs.QueueAnswer(TMsgAnswer::Yes);
        CloseResults(TResultsClosing::CloseRequest, results);
        EXPECT_FALSE(results.isVisible());
    });
    EXPECT_EQ(dialogs.Messages(),
              (QStringList{inOtherCopy, "Delete record?", inOtherCopy + "\r\n\r\n" + question_}));
    EXPECT_EQ(Held(sprint_), (THeld{true, {{2, cal_}}, {}}));
    EXPECT_EQ(other->Value("save-heat"), "1");
    EXPECT_EQ(Held(heat3), (THeld{true, {{1, dun_}}, {}}));
    other->Quit();

    // Closed, the window gives the rows back to the heats: View Results
    // shows each heat's own as it moves through heats 1, 2 and 3.
    QueueModal([](QDialog& shown) {
        auto& view = dynamic_cast<TViewResultsWindow&>(shown);
        std::vector<int> rows;
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            rows.push_back(view.RowsGrid().model()->rowCount());
            view.Navigator().BtnClick(nbNext);
        }
        EXPECT_THAT(rows, ::testing::ElementsAre(1, 2, 1));
        return int(QDialog::Rejected);
    });
    QTest::mouseClick(&search_->OkButton(), Qt::LeftButton);
    EXPECT_TRUE(dialogs.AllAnswersUsed());
}

// Search Results selects the women's relay, its only heat deleted: the
// window offers a new heat, and shows no row. The other copy is entering
// heat 7 (row 1 typed), rows stand without their heat under heat 5: both
// keys are refused in words (by ✓, on entering the rows) and nothing is
// stored; heat 8 of the 4 x 400 is stored on entering its rows, and the
// window goes on with it and its first row. The other copy then saves heat 7 whole.
TEST_F(ResultsWindowRowsTest, ANewHeatIsRefusedWhereAnotherCopyIsEnteringItOrRowsStandWithoutIt) {
    const THeatKey heat7 = Key(14, north25_, 2, "4X100", 1, 7);
    const std::unique_ptr<AppInstance> other = OtherCopyTyping(heat7, arc_);

    OnResults("4 x 100", 0, [&](TResultsWindow& results) {
        dialogs.QueueAnswer(TMsgAnswer::Ok);
        QTest::mouseClick(results.HeatNavigator().Button(nbDelete), Qt::LeftButton);
        ASSERT_EQ(Module().ResultsMaster().State(), dsInsert);
        EXPECT_EQ(ShownRows(results), "");
        TypeRelayHeader(results, "7");
        EXPECT_EQ(ShownRows(results), "") << "the other copy's row is not shown";
        Post(results);
        EXPECT_FALSE(HeatStored(heat7));

        // Entering the rows stores the new heat first.
        Retype(results.HeatNumberEdit(), "5");
        EXPECT_EQ(ShownRows(results), "");
        results.Row(0).Cnt->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(Focused(), &results.HeaderCombo(TResultsEntryWindow::hcGames));
        EXPECT_FALSE(HeatStored(Orphans()));

        // Heat 8 of the 4 x 400, outside Search Results' selection.
        const THeatKey heat8 = Key(14, north25_, 2, "4X400", 1, 8);
        Retype(results.HeaderCombo(TResultsEntryWindow::hcEvent), "4 x 400");
        Retype(results.HeatNumberEdit(), "8");
        results.Row(0).Cnt->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(Held(heat8), (THeld{true, {}, {}}));
        EXPECT_EQ(Module().ResultsMaster().State(), dsEdit);
        EXPECT_EQ(HeatKeyOf(Module().ResultsMaster()), heat8) << "the window goes on with it";
        // Its first row, typed and posted by the Tab into its comments.
        ASSERT_EQ(Focused(), results.Row(0).Cnt);
        QueueModal([](QDialog& relay) { return int(QDialog::Rejected); });
        for (const char* typed : {"1", "1", "", "emb", "41.50"}) Enter(typed);
        EXPECT_EQ(Held(heat8), (THeld{true, {{1, emb_}}, {}}));
        EXPECT_EQ(ShownRows(results), "1 EMB 41.50");
    });
    EXPECT_EQ(dialogs.Messages(), (QStringList{"Delete record?", CaptionText(kHeatInOtherCopyMessage),
                                               CaptionText(kRowsUnderNewHeatMessage)}));
    EXPECT_EQ(Held(Orphans()), (THeld{false, {{1, dun_}}, {}}));
    EXPECT_EQ(other->Value("save-heat"), "1");
    EXPECT_EQ(Held(heat7), (THeld{true, {{1, arc_}}, {}}));
    other->Quit();
}

// The new heat offered once the last heat found is deleted: closing the
// window untouched asks nothing and stores nothing; a header typed is stored
// on closing as a corrected one is, and one that cannot be stored (its
// round left empty) makes the window ask: No goes back to it, Yes drops it.
TEST_F(ResultsWindowRowsTest, ANewHeatIsStoredOnClosingOrTheWindowAsks) {
    const THeatKey heat9 = Key(14, north25_, 2, "4X100", 1, 9);
    auto deleteTheHeat = [this](TResultsWindow& results) {
        dialogs.QueueAnswer(TMsgAnswer::Ok);
        QTest::mouseClick(results.HeatNavigator().Button(nbDelete), Qt::LeftButton);
        ASSERT_EQ(Module().ResultsMaster().State(), dsInsert);
    };
    OnResults("4 x 100", 0, [&](TResultsWindow& results) {
        deleteTheHeat(results);
        CloseResults(TResultsClosing::CloseRequest, results);
        EXPECT_FALSE(results.isVisible());
    });
    EXPECT_EQ(dialogs.Messages(), QStringList{"Delete record?"});
    EXPECT_EQ(Module().ResultsMaster().RecordCount(), 0) << "nothing stored";

    dialogs.ClearShown();
    AddHeat(relay_);
    OnResults("4 x 100", 0, [&](TResultsWindow& results) {
        deleteTheHeat(results);
        TypeRelayHeader(results, "9", false);
        dialogs.QueueAnswer(TMsgAnswer::No);
        CloseResults(TResultsClosing::CloseRequest, results);
        ASSERT_TRUE(results.isVisible());
        EXPECT_EQ(results.HeatNumberEdit().text(), "9") << "the heat as typed";
        dialogs.QueueAnswer(TMsgAnswer::Yes);
        CloseResults(TResultsClosing::CloseRequest, results);
        EXPECT_FALSE(results.isVisible());
    });
    const QString asked = "Field 'Round' must have a value\r\n\r\nDrop the change and close the window?";
    EXPECT_EQ(dialogs.Messages(), (QStringList{"Delete record?", asked, asked}));
    EXPECT_FALSE(HeatStored(heat9));

    dialogs.ClearShown();
    AddHeat(relay_);
    OnResults("4 x 100", 0, [&](TResultsWindow& results) {
        deleteTheHeat(results);
        TypeRelayHeader(results, "9");
        CloseResults(TResultsClosing::CloseRequest, results);
        EXPECT_FALSE(results.isVisible());
    });
    EXPECT_EQ(dialogs.Messages(), QStringList{"Delete record?"});
    EXPECT_EQ(Held(heat9), (THeld{true, {}, {}}));
}

}  // namespace
}  // namespace qvx::app::testing
