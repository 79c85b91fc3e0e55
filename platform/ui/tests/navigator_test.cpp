// The navigator: its buttons, hints and enabled states follow the dataset;
// BeforeAction can abort silently; "Delete record?" is asked before a delete;
// the click event follows every press, also a declined delete.
#include <QtWidgets/QToolButton>

#include <functional>
#include <string>

#include "platform/ui/db_navigator.h"
#include "ui_test_support.h"

namespace qvx::testing {
namespace {

// Three rows keyed 13, 14 and 15, opened in the constructor, so a test starts in browse state on
// 13. The keys matter: 14 is the one row with neighbours on both sides, and 13 is the one row
// below the limit of 14 that the BeforeAction test guards.
struct Games : TestTable {
    Games() : TestTable({{"Code", ftInteger, 0, true}, {"Game", ftString, 50}}) {
        rows->Put({13, "Reserved"});
        rows->Put({14, "Open Games"});
        rows->Put({15, "Indoor Games"});
        ds->Open();
    }
};

// Each test gets its own table, navigator and click list. The dialogs it reads come from UiTest,
// where answers are scripted and shown messages are kept.
class Navigator : public UiTest {
  protected:
    Games games;
    TDBNavigator* nav = nullptr;
    std::vector<TNavigateBtn> clicks;

    // Must run first in a test, since nav is null until then. The click recorder is attached
    // before anything is pressed, so clicks holds every press reported from the start. Show comes
    // last because Qt reports a child widget as visible only once its window is shown.
    void Build() {
        nav = Add(new TDBNavigator);
        nav->SetDataSource(games.source);
        nav->OnClick = [this](TNavigateBtn b) { clicks.push_back(b); };
        Show();
    }
    bool Enabled(TNavigateBtn b) { return nav->Button(b)->isEnabled(); }
};

TEST_F(Navigator, EightButtonsWithTheirHintsAndAVisibleSetPerUse) {
    Build();
    const char* hints[] = {"First record",  "Prior record",  "Next record", "Last record",
                           "Insert record", "Delete record", "Post edit",   "Cancel edit"};
    // The loop value is also the index into hints, so the enumerators must run without gaps from
    // nbFirst = 0 to nbCancel = 7, in the order of the texts.
    for (int b = nbFirst; b <= nbCancel; ++b) {
        EXPECT_EQ(nav->Button(static_cast<TNavigateBtn>(b))->toolTip(), hints[b]);
        EXPECT_TRUE(nav->Button(static_cast<TNavigateBtn>(b))->isVisible());
        // With no focus to take, a press causes no focus-out in the editor being typed in, so the
        // navigator has to settle that text itself.
        EXPECT_EQ(nav->Button(static_cast<TNavigateBtn>(b))->focusPolicy(), Qt::NoFocus);
    }
    nav->SetVisibleButtons({nbDelete, nbPost, nbCancel});
    EXPECT_FALSE(nav->Button(nbFirst)->isVisible());
    EXPECT_TRUE(nav->Button(nbPost)->isVisible());
    nav->BtnClick(nbNext);  // a hidden button does nothing
    EXPECT_EQ(games.Key(), 13);
}

TEST_F(Navigator, EnabledStatesFollowTheDataSet) {
    Build();
    EXPECT_FALSE(Enabled(nbFirst));
    EXPECT_FALSE(Enabled(nbPrior));
    EXPECT_TRUE(Enabled(nbNext));
    EXPECT_TRUE(Enabled(nbDelete));
    EXPECT_FALSE(Enabled(nbPost));
    EXPECT_FALSE(Enabled(nbCancel));
    games.ds->Last();
    EXPECT_TRUE(Enabled(nbPrior));
    EXPECT_FALSE(Enabled(nbNext));
    EXPECT_FALSE(Enabled(nbLast));
    // The edit starts on the last row, so Post and Cancel are seen to follow the state and not the
    // position.
    games.ds->Edit();
    EXPECT_TRUE(Enabled(nbPost));
    EXPECT_TRUE(Enabled(nbCancel));
    games.ds->Cancel();
    // The states are read after a close and a reopen, so this does not show whether setting
    // ReadOnly on an open dataset is enough to disable the buttons.
    games.ds->ReadOnly = true;
    games.ds->Close();
    games.ds->Open();
    EXPECT_FALSE(Enabled(nbInsert));
    EXPECT_FALSE(Enabled(nbDelete));
    games.ds->Close();
    EXPECT_FALSE(Enabled(nbNext));
}

// The moves a record allows, however it was reached: steps onto the last or
// first record disable the moves past it, as Last and First do; an edit keeps
// them; a record being inserted can be left either way; a range's ends count.
// A dataset that shows no record keeps First and Last, which read it again:
// a row stored meanwhile comes into view.
TEST_F(Navigator, MovesStopAtTheFirstAndLastRecordHoweverReached) {
    Build();
    // Gives the four move buttons as one string in the order first, prior, next, last, with a dash
    // for a disabled one: on 13 of 13, 14, 15 it is "--NL".
    auto moves = [&] {
        return std::string(Enabled(nbFirst) ? "F" : "-") + (Enabled(nbPrior) ? "P" : "-") +
               (Enabled(nbNext) ? "N" : "-") + (Enabled(nbLast) ? "L" : "-");
    };
    // The steps share one dataset and each starts where the one before left it, so adding,
    // removing or reordering one changes what the later ones must expect. For example, the range
    // step leaves 14 alone, first and last at once, hence "----"; lifting it leaves 14 between 13
    // and 15, hence "FPNL".
    struct Step {
        const char* What;
        std::function<void()> Do;
        const char* Moves;
    } const steps[] = {
        {"opened on the first", [] {}, "--NL"},
        {"Next", [&] { nav->BtnClick(nbNext); }, "FPNL"},
        {"Next onto the last", [&] { nav->BtnClick(nbNext); }, "FP--"},
        {"edit on the last", [&] { games.ds->Edit(); }, "FP--"},
        {"cancel", [&] { nav->BtnClick(nbCancel); }, "FP--"},
        {"Prior", [&] { nav->BtnClick(nbPrior); }, "FPNL"},
        {"Prior onto the first", [&] { nav->BtnClick(nbPrior); }, "--NL"},
        {"insert before the first", [&] { nav->BtnClick(nbInsert); }, "FPNL"},
        {"cancel", [&] { nav->BtnClick(nbCancel); }, "--NL"},
        {"Last", [&] { nav->BtnClick(nbLast); }, "FP--"},
        {"range 14 only", [&] { games.ds->SetRange(0, 14); }, "----"},
        {"range gone, on 14 again", [&] { games.ds->CancelRange(); }, "FPNL"},
        {"every row deleted", [&] { games.rows->Rows.clear(); games.ds->Refresh(); }, "F--L"},
        {"insert into the empty table", [&] { nav->BtnClick(nbInsert); }, "----"},
        {"cancel", [&] { nav->BtnClick(nbCancel); }, "F--L"},
        {"First with nothing stored", [&] { nav->BtnClick(nbFirst); }, "F--L"},
        {"a row stored meanwhile, then Last",
         [&] {
             // The row goes into the store without a Refresh, so it is the press of Last that
             // brings it into view. As the only row it is both first and last, which disables all
             // four moves.
             games.rows->Put({16, "Spring Games"});
             nav->BtnClick(nbLast);
         },
         "----"},
    };
    // A mismatch does not stop the loop; What tells which step failed first, and failures after it
    // may only be its consequence.
    for (const Step& step : steps) {
        step.Do();
        EXPECT_EQ(moves(), step.Moves) << step.What;
    }
    // Shows that the dataset really stands on the new row, which "----" alone would not: the
    // insert into the empty table gives the same string.
    EXPECT_EQ(games.Key(), 16);
}

TEST_F(Navigator, ButtonsMoveAndEdit) {
    Build();
    nav->Button(nbNext)->click();
    EXPECT_EQ(games.Key(), 14);
    nav->Button(nbLast)->click();
    EXPECT_EQ(games.Key(), 15);
    nav->Button(nbInsert)->click();
    EXPECT_EQ(games.ds->State(), dsInsert);
    // The new record needs a key not yet in the table, and 13 to 15 are taken.
    games.Field("Code").SetAsInteger(16);
    nav->Button(nbPost)->click();
    EXPECT_EQ(games.rows->Rows.size(), 4u);
    EXPECT_EQ(clicks, (std::vector<TNavigateBtn>{nbNext, nbLast, nbInsert, nbPost}));
}

TEST_F(Navigator, ADeclinedDeleteKeepsTheRowAndStillClicks) {
    Build();
    // The answer has to be queued before the press, because the question is asked and answered
    // inside click().
    dialogs.QueueAnswer(TMsgAnswer::Cancel);
    nav->Button(nbDelete)->click();
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Text, "Delete record?");
    EXPECT_EQ(dialogs.Shown[0].MessageKind, TMsgKind::Confirmation);
    EXPECT_EQ(dialogs.Shown[0].Buttons, TMsgButtons::OkCancel);
    EXPECT_EQ(games.rows->Rows.size(), 3u);
    EXPECT_EQ(clicks, std::vector<TNavigateBtn>{nbDelete});
    // The same press with the other answer: the rows go from 3 to 2, while the clicks grow by one
    // just as they did for the refusal.
    dialogs.QueueAnswer(TMsgAnswer::Ok);
    nav->Button(nbDelete)->click();
    EXPECT_EQ(games.rows->Rows.size(), 2u);
    EXPECT_EQ(clicks.size(), 2u);
}

TEST_F(Navigator, BeforeActionAbortsSilently) {
    Build();
    std::vector<TNavigateBtn> asked;
    nav->BeforeAction = [&](TNavigateBtn b, bool& abort) {
        asked.push_back(b);
        // The dataset still stands on 13, so the condition holds and the handler stops the delete
        // before the question is asked; no answer needs to be queued.
        if (b == nbDelete && games.Key() < 14) {
            ShowMessage("This record is reserved\r\nDeletion is NOT allowed. Aborting!");
            abort = true;
        }
    };
    nav->Button(nbDelete)->click();
    EXPECT_EQ(dialogs.Messages(), QStringList{"This record is reserved\r\nDeletion is NOT allowed. Aborting!"});
    EXPECT_EQ(games.rows->Rows.size(), 3u);
    EXPECT_TRUE(clicks.empty());  // no question, no click
    // The count of one message below is the text shown by the first handler; the exception adds
    // none, and the dataset stays on 13.
    nav->BeforeAction = [&](TNavigateBtn, bool&) { Abort(); };  // EAbort: just as silent
    nav->Button(nbNext)->click();
    EXPECT_EQ(games.Key(), 13);
    EXPECT_EQ(dialogs.Messages().size(), 1);
    EXPECT_TRUE(clicks.empty());
}

TEST_F(Navigator, AFailedActionShowsItsErrorAndNoClick) {
    Build();
    games.ds->Edit();
    games.Field("Game").SetAsString("x");
    // Set after the edit has begun, so the refusal meets the post made by the button.
    games.ds->FailNextPost = true;
    nav->Button(nbPost)->click();
    EXPECT_EQ(dialogs.Messages(), QStringList{"Post refused by the test table"});
    EXPECT_TRUE(clicks.empty());
    // The failed post leaves the record in edit, so the user can correct it and post again, or
    // cancel.
    EXPECT_EQ(games.ds->State(), dsEdit);
}

}  // namespace
}  // namespace qvx::testing
