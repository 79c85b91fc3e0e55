// Another copy of the program (a real second process) takes the heat the
// Results window shows away from its key: it corrects the heat's number or
// deletes the heat, with the heat's rows, or enters that number again in
// Add New Results. A row typed here is never stored where no heat stands,
// however it is posted, also while the other copy's change is under way;
// the rows the other copy is entering are never shown here, nor changed or
// deleted; and the heat's "−" while the other copy changes the heat says so
// in the words typing gets, and once it lets go deletes the heat shown.
#include <gmock/gmock.h>

#include "app/core/deleted_elsewhere.h"
#include "app/core/heat_deletion.h"
#include "app/core/new_rows_under_stored_heat.h"
#include "app/core/tests/app_instance.h"
#include "app/entry/tests/results_window_fixture.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/dialogs.h"

namespace qvx::app::testing {
namespace {

class HeatGoneElsewhereTest : public ResultsWindowWithOtherCopyTest {
  protected:
    // Heat `number` of the men's 100 m.
    THeatKey Sprint(int32_t number) const { return Key(14, north25_, 1, "100M", 1, number); }

    // A new row (Nbr 5, EMB, mark 10.90) typed after the rows shown (Down
    // from the last; into the first panel when none is shown), not yet
    // posted: the focus stays in its mark.
    void TypeNewRow(TResultsWindow& results) {
        int panel = 0;
        while (panel < 8 && !results.Row(panel).Cnt->text().isEmpty()) ++panel;
        ASSERT_LT(panel, 8);
        if (panel == 0) {
            QTest::mouseClick(results.Row(0).Cnt, Qt::LeftButton);
        } else {
            QTest::mouseClick(results.Row(panel - 1).Cnt, Qt::LeftButton);
            Press(Qt::Key_Down);
        }
        ASSERT_EQ(Focused(), results.Row(panel).Cnt);
        for (const char* typed : {"5", "5", "", "emb"}) Enter(typed);
        ASSERT_EQ(Focused(), results.Row(panel).Mark);
        Type("10.90");
        ASSERT_EQ(Module().ResultsDetails().State(), dsInsert);
    }

    const QString heatGone_ = CaptionText(kRowHeatGoneMessage);
};

// How the row typed is posted.
enum class TRowPost { TabIntoComments, Down, RowsPost, HeatEditedMeanwhile, Closing };

// Heat 1 of the men's 100 m (rows 1 ARC, 2 CAL). A row is typed; the other
// copy then corrects the heat's number or deletes the heat, committed before
// the row's post or still under way in its transaction (the row's post waits
// for it); the row is posted by each way the window has. Each time the row is
// refused in words once, nothing is stored under the heat's old key, and the
// window shows the heat as stored: under its new number with its rows, or
// the other heat of the selection (heat 2) once heat 1 is deleted.
TEST_F(HeatGoneElsewhereTest, ARowTypedForAHeatAnotherCopyRenumberedOrDeletedIsStoredNowhere) {
    struct TCase {
        const char* What;
        int32_t From;
        int32_t To;  // 0: the heat deleted
        bool Held;   // the other copy's transaction under way while the row is posted
        TRowPost Post;
        const char* NumberAfter;
        std::string ShownAfter;
    };
    const std::string heat1Rows = "1 ARC  | 2 CAL ";
    const std::vector<TCase> cases = {
        {"1 -> 3, Tab into the comments", 1, 3, false, TRowPost::TabIntoComments, "3", heat1Rows},
        {"3 -> 4, Down", 3, 4, false, TRowPost::Down, "4", heat1Rows},
        {"4 -> 5, the rows' Post", 4, 5, false, TRowPost::RowsPost, "5", heat1Rows},
        {"5 -> 6, the wind typed meanwhile, the heat's Post", 5, 6, false, TRowPost::HeatEditedMeanwhile, "6",
         heat1Rows},
        {"6 -> 7 under way, Tab into the comments", 6, 7, true, TRowPost::TabIntoComments, "7", heat1Rows},
        {"7 deleted, Tab into the comments", 7, 0, false, TRowPost::TabIntoComments, "2",
         "1 ARC 10.25 | 2 CAL 10.31"},
        {"2 deleted under way, closing the window", 2, 0, true, TRowPost::Closing, "", ""},
    };
    const QString dropAndClose = heatGone_ + "\r\n\r\nDrop the change and close the window?";
    OnResults("100 m", 0, [&](TResultsWindow& results) {
        ASSERT_EQ(ShownRows(results), heat1Rows);
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.What);
            dialogs.ClearShown();
            TypeNewRow(results);
            other_->Send("change-heat " + std::string(c.Held ? "300 " : "0 ") + HeatWords(Sprint(c.From)) +
                         (c.To != 0 ? " " + std::to_string(c.To) : std::string()));
            ASSERT_EQ(other_->Line(), "B") << "the other copy's change made";
            if (!c.Held) {
                ASSERT_THAT(other_->Line(), ::testing::StartsWith("1 ")) << "and committed";
            }
            QStringList told{heatGone_};
            switch (c.Post) {
                case TRowPost::TabIntoComments: Tab(); break;
                case TRowPost::Down: Press(Qt::Key_Down); break;
                case TRowPost::RowsPost:
                    QTest::mouseClick(results.RowNavigator().Button(nbPost), Qt::LeftButton);
                    break;
                case TRowPost::HeatEditedMeanwhile:
                    // The heat is no longer the one shown: its edit is
                    // refused once (that key is lost) and the heat read
                    // again; the keys after it go onto the heat as stored.
                    // The row typed waits for its post.
                    results.WindEdit().setFocus(Qt::MouseFocusReason);
                    Type("+1.0");
                    EXPECT_EQ(dialogs.Messages(), QStringList{CaptionText(kRecordDeletedMessage)});
                    ASSERT_EQ(Module().ResultsMaster().State(), dsEdit);
                    EXPECT_EQ(results.HeatNumberEdit().text(), c.NumberAfter) << "the heat as stored";
                    Post(results);
                    told = QStringList{CaptionText(kRecordDeletedMessage), heatGone_};
                    break;
                case TRowPost::Closing:
                    dialogs.QueueAnswer(TMsgAnswer::Yes);
                    CloseResults(TResultsClosing::CloseRequest, results);
                    told = QStringList{dropAndClose};
                    break;
            }
            if (c.Held) {
                EXPECT_THAT(other_->Line(), ::testing::StartsWith("1 ")) << "committed";
            }
            EXPECT_EQ(dialogs.Messages(), told) << dialogs.Messages().join("|").toStdString();
            EXPECT_EQ(Held(Sprint(c.From)), THeld{}) << "nothing under the old key";
            EXPECT_EQ(Module().ResultsDetails().State(), dsBrowse);
            if (c.Post == TRowPost::Closing) {
                EXPECT_FALSE(results.isVisible());
                break;
            }
            EXPECT_EQ(results.HeatNumberEdit().text(), c.NumberAfter);
            EXPECT_EQ(ShownRows(results), c.ShownAfter);
            if (c.Post == TRowPost::HeatEditedMeanwhile) {
                // The wind typed after the refusal stays, and is stored by
                // the next Post. The heat's edit then holds its record,
                // which the other copy's next change needs: the edit is
                // dropped.
                EXPECT_EQ(results.WindEdit().text(), "1.0");
                dialogs.ClearShown();
                Post(results);
                EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
                EXPECT_EQ(StoredWind(Sprint(c.To)), "1.0");
                QTest::mouseClick(results.HeatNavigator().Button(nbCancel), Qt::LeftButton);
            }
        }
    });
    for (const int32_t number : {1, 2, 3, 4, 5, 6, 7}) EXPECT_EQ(Held(Sprint(number)), THeld{}) << number;
}

// Heat 1 of the men's 100 m. The other copy corrects its number to 3 and
// enters heat 1 again in Add New Results, its row 1 (DUN) typed and not
// saved. Here a row's "−", and the heat's, are refused as that copy's (the
// heat's would delete the rows under heat 1's key); typing into a row is
// refused as the row is gone, and the rows read again show none: not the
// other copy's row. A row typed is refused too, and the window shows heat 3
// as stored. The other copy saves heat 1 with its row as it typed it. While
// the other copy then changes heat 3, the heat's "−" here says so as typing
// would, and deletes nothing; so it does while the other copy holds one of
// heat 3's rows, the window staying on heat 3; once the other copy lets go,
// "−" deletes heat 3, the heat shown, with its rows, and no other heat.
TEST_F(HeatGoneElsewhereTest, RowsAnotherCopyEntersUnderTheHeatsOldNumberAreNeverShownChangedNorDeletedHere) {
    const THeatKey heat3 = Sprint(3);
    const THeld heat3Stored{true, {{1, arc_}, {2, cal_}}, {}};
    const THeld heat2Stored = Held(Sprint(2));
    ASSERT_TRUE(heat2Stored.Heat);
    const QString deleteQuestion = "Delete record?";
    OnResults("100 m", 0, [&](TResultsWindow& results) {
        ASSERT_EQ(ShownRows(results), "1 ARC  | 2 CAL ");
        other_->Send("change-heat 0 " + HeatWords(sprint_) + " 3");
        ASSERT_EQ(other_->Line(), "B");
        ASSERT_THAT(other_->Line(), ::testing::StartsWith("1 "));
        Other(EnterHeatCommand(sprint_));
        Other("type-row 1 " + std::to_string(dun_));
        const THeld typedThere{false, {{1, dun_}}, {}};
        ASSERT_EQ(Held(sprint_), typedThere);

        dialogs.QueueAnswer(TMsgAnswer::Ok);
        QTest::mouseClick(results.Row(0).Cnt, Qt::LeftButton);
        QTest::mouseClick(results.RowNavigator().Button(nbDelete), Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages(), (QStringList{deleteQuestion, CaptionText(kRowInOtherCopyMessage)}));
        EXPECT_EQ(Held(sprint_), typedThere);

        dialogs.ClearShown();
        dialogs.QueueAnswer(TMsgAnswer::Ok);
        QTest::mouseClick(results.HeatNavigator().Button(nbDelete), Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages(), (QStringList{deleteQuestion, CaptionText(kHeatInOtherCopyMessage)}));
        EXPECT_EQ(Held(sprint_), typedThere);
        EXPECT_EQ(Held(heat3), heat3Stored);

        dialogs.ClearShown();
        QTest::mouseClick(results.Row(1).Mark, Qt::LeftButton);
        Type("9");
        EXPECT_EQ(dialogs.Messages(), QStringList{CaptionText(kRecordDeletedMessage)});
        EXPECT_EQ(ShownRows(results), "") << "the rows read again: none is heat 1's";

        dialogs.ClearShown();
        TypeNewRow(results);
        Tab();
        EXPECT_EQ(dialogs.Messages(), QStringList{heatGone_});
        EXPECT_EQ(results.HeatNumberEdit().text(), "3");
        EXPECT_EQ(ShownRows(results), "1 ARC  | 2 CAL ");
        EXPECT_EQ(Held(sprint_), typedThere);

        Other("save-heat");
        Other("close-heat");
        EXPECT_THAT(StoredRows(sprint_), ::testing::ElementsAre(TStoredRow{1, 0, 0, dun_, ""}));
        EXPECT_TRUE(HeatStored(sprint_));

        dialogs.ClearShown();
        Other("edit-row ResultsMaster HeatGroupNo 3");
        dialogs.QueueAnswer(TMsgAnswer::Ok);
        QTest::mouseClick(results.HeatNavigator().Button(nbDelete), Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages(), (QStringList{deleteQuestion, QString::fromLatin1(kRecordBusyMessage)}));
        EXPECT_EQ(Held(heat3), heat3Stored) << "nothing deleted";
        EXPECT_EQ(ShownRows(results), "1 ARC  | 2 CAL ");
        Other("cancel-row ResultsMaster");

        // A row of the heat held there: the heat's "−" deletes nothing, and
        // the window stays on the heat, which is still stored.
        dialogs.ClearShown();
        Other("lock-result " + HeatWords(heat3) + " 1");
        dialogs.QueueAnswer(TMsgAnswer::Ok);
        QTest::mouseClick(results.HeatNavigator().Button(nbDelete), Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages(), (QStringList{deleteQuestion, QString::fromLatin1(kRecordBusyMessage)}));
        EXPECT_EQ(Held(heat3), heat3Stored) << "nothing deleted";
        EXPECT_EQ(results.HeatNumberEdit().text(), "3") << "the heat shown still";
        EXPECT_EQ(ShownRows(results), "1 ARC  | 2 CAL ");
        Other("unlock-result");

        dialogs.ClearShown();
        dialogs.QueueAnswer(TMsgAnswer::Ok);
        QTest::mouseClick(results.HeatNavigator().Button(nbDelete), Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages(), QStringList{deleteQuestion});
        EXPECT_EQ(Held(heat3), THeld{});
    });
    EXPECT_EQ(Held(heat3), THeld{});
    EXPECT_EQ(Held(Sprint(2)), heat2Stored) << "the other heat of the selection kept";
    EXPECT_THAT(StoredRows(sprint_), ::testing::ElementsAre(TStoredRow{1, 0, 0, dun_, ""}));
}

}  // namespace
}  // namespace qvx::app::testing
