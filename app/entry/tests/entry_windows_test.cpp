// Search Results to View Results to Results on the heats found, with the
// Results window's Post and Delete; Look up Athletes with its comma message,
// New Athlete and its listing removed however it closes; Add Country.
#include <gmock/gmock.h>

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include "app/core/own_table.h"
#include "app/entry/look_up_athletes.h"
#include "app/entry/quick_creation_windows.h"
#include "app/entry/relay_team_window.h"
#include "app/entry/results_windows.h"
#include "app/entry/search_results_window.h"
#include "app/entry/tests/entry_window_fixture.h"
#include "app/window_registry.h"
#include "platform/ui/db_ctrl_grid.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app::testing {
namespace {

// The heat key is both ends of the range, so a table with several rows per heat gives them all: 2
// in ResultsDetails for the relay. It counts through a table of its own, so the range set here
// does not touch the module's datasets that the windows are showing.
int32_t RowsOf(const char* table, const THeatKey& key) {
    TOwnTable rows(table, "key");
    rows->SetRange(key.Values(), key.Values());
    return rows->RecordCount();
}

// The tests rely on three stored heats which View Results steps through in the order sprint, high
// jump, relay. Another heat added here would change the counts of 3 and the number of Next clicks
// needed.
class SearchResultsTest : public EntryWindowTest {
  protected:
    // A high-jump group between the two heats of the fixture in key order.
    void AddRows() override {
        // Kept in a member because the tests later count the stored rows under this same key.
        jump_ = Key(14, north25_, 1, "HJ", 1, 1);
        AddHeat(jump_);
        // A single row, where the sprint has two, so a grid showing one row proves that View
        // Results has moved on to this heat.
        AddResult(jump_, 1, dun_, quennart_);
    }
    // The fixture takes over the window, so the reference stays good after this method returns.
    // The window is activated because the tests type into whatever control has the focus.
    TSearchResultsWindow& Open() {
        TSearchResultsWindow& window = Keep(std::make_unique<TSearchResultsWindow>(*core_, nullptr));
        Activate(window);
        return window;
    }
    THeatKey jump_;
};

TEST_F(SearchResultsTest, TheWindowsAreRegisteredForTheirCommands) {
    EXPECT_TRUE(WindowRegistry().Has(TWindowId::AddNewResults));
    EXPECT_TRUE(WindowRegistry().Has(TWindowId::SearchResults));
}

TEST_F(SearchResultsTest, ViewResultsMovesThroughTheHeatsFoundAndResultsEditsTheOneChosen) {
    // Both windows are queued before OK is clicked, since that one click runs them in turn: View
    // Results first, then Results if View Results was closed with OK.
    TSearchResultsWindow& window = Open();
    EXPECT_EQ(window.windowTitle(), "Search Results");
    EXPECT_EQ(Focused(), &window.Combo(TSearchResultsWindow::scGames));
    Enter("northern");

    // Filled inside the queued handler and compared after the click. The handler holds it by
    // reference, so it has to live as long as the click takes.
    QStringList labels;
    QueueModal([&labels](QDialog& shown) {
        // A cast to a reference throws if another kind of window is shown, so each cast also
        // checks that the windows come in the expected order.
        auto& view = dynamic_cast<TViewResultsWindow&>(shown);
        EXPECT_EQ(view.windowTitle(), "View Results");
        labels << view.HeatNumberLabel().text();
        view.Navigator().BtnClick(nbNext);
        labels << view.HeatNumberLabel().text();
        // Runs the events still pending after the move, so that the header and grid are not read
        // before queued updates have reached them.
        QApplication::processEvents();
        EXPECT_EQ(view.HeaderEdit(2).text(), "High Jump");
        EXPECT_EQ(view.RowsGrid().model()->rowCount(), 1);
        view.Navigator().BtnClick(nbNext);
        labels << view.HeatNumberLabel().text();
        EXPECT_EQ(view.RowsGrid().model()->headerData(2, Qt::Horizontal).toString(), "Athlete (Last, Firstname)");
        // The navigator has gone Next twice, so OK is given on the relay, and that is the heat
        // Results must open on.
        QTest::mouseClick(&view.OkButton(), Qt::LeftButton);
        return view.result();
    });
    // Results on the third heat: its wind posted, then the heat deleted,
    // declined once and agreed once.
    QueueModal([this](QDialog& shown) {
        auto& results = dynamic_cast<TResultsWindow&>(shown);
        EXPECT_EQ(results.windowTitle(), "Results");
        EXPECT_EQ(results.HeaderCombo(TResultsEntryWindow::hcEvent).text(), "4 x 100 Metres Relay");
        EXPECT_EQ(results.HeatNumberLabel().text(), " Heat No");
        // Panels count from 0, so this is the second runner's row.
        EXPECT_EQ(results.Row(1).Country->text(), "CAL");
        EXPECT_EQ(core_->LiveSettings().CurrentCategory, "2");
        // Tab into the comments of a row being edited opens the team, and does not post the row.
        results.Row(0).Mark->setFocus(Qt::MouseFocusReason);
        // Selects the text already there so that the typed mark replaces it instead of being added
        // to it.
        results.Row(0).Mark->selectAll();
        Type("39.99");
        // Queued before the Tab below, because that key opens the team window and does not return
        // until it has closed.
        QueueModal([](QDialog& shown) {
            auto& relay = dynamic_cast<TRelayTeamWindow&>(shown);
            EXPECT_EQ(relay.MemberCombo(0).text(), "TAMSEL, Orvin");
            // Another runner is typed over the first member and then cancelled, so the check on
            // the stored team has a real change to find if Cancel should keep it.
            relay.MemberCombo(0).selectAll();
            Type("zel");
            Tab();
            QTest::mouseClick(&relay.CancelButton(), Qt::LeftButton);
            return relay.result();
        });
        Tab();
        // Still dsEdit after the team window has closed: the mark 39.99 is typed but the row is
        // not posted.
        EXPECT_EQ(Module().ResultsDetails().State(), dsEdit);
        EXPECT_EQ(dialogs.Shown.back().Text, "Relay Team Details");
        {
            // Reads the team as stored through a separate table, which is closed again at the end
            // of this block, before the heat is posted.
            TOwnTable team("RelayDetails", "key");
            team->SetRange(relay_.Values(), relay_.Values());
            EXPECT_EQ(team->FieldByName("Athlete1").AsInteger(), tamsel_) << "Cancel left the team as it was";
        }

        results.WindEdit().setFocus(Qt::MouseFocusReason);
        Type("-0.3");
        results.HeatNavigator().BtnClick(nbPost);
        {
            TOwnTable heats("ResultsMaster", "key");
            EXPECT_TRUE(heats->FindKey(relay_.Values()));
            EXPECT_EQ(heats->FieldByName("Wind").AsString(), "-0.3");
        }
        EXPECT_EQ(Module().ResultsMaster().State(), dsEdit) << "the heat stays open for the next change";
        EXPECT_EQ(Focused(), &results.HeaderCombo(TResultsEntryWindow::hcEvent));

        // The answer must be waiting before the click, because the question is asked while
        // BtnClick is still running.
        dialogs.QueueAnswer(TMsgAnswer::Cancel);
        results.HeatNavigator().BtnClick(nbDelete);
        EXPECT_EQ(RowsOf("ResultsDetails", relay_), 2) << "declined: the heat and its rows stay";
        dialogs.QueueAnswer(TMsgAnswer::Ok);
        results.HeatNavigator().BtnClick(nbDelete);
        EXPECT_EQ(RowsOf("ResultsMaster", relay_), 0);
        EXPECT_EQ(RowsOf("ResultsDetails", relay_), 0);
        EXPECT_EQ(RowsOf("RelayDetails", relay_), 0) << "the teams go with their rows";
        // No button closes Results in this handler, so it supplies the dialog result itself.
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(&window.OkButton(), Qt::LeftButton);
    EXPECT_EQ(labels, (QStringList{" Heat No", "Group No", " Heat No"}));
    // Messages holds the two questions alone; windows such as Relay Team Details are recorded in
    // Shown but not here.
    EXPECT_EQ(dialogs.Messages(), (QStringList{"Delete record?", "Delete record?"}));
    EXPECT_TRUE(dialogs.AllAnswersUsed());
    EXPECT_TRUE(window.isVisible()) << "Search Results stays open";
    // The delete took only the rows under the relay's key: the sprint keeps its 2 and the high
    // jump its 1.
    EXPECT_EQ(RowsOf("ResultsDetails", sprint_), 2);
    EXPECT_EQ(RowsOf("ResultsDetails", jump_), 1);

    // A games without heats: nothing found.
    dialogs.ClearShown();
    window.Combo(TSearchResultsWindow::scGames).setFocus(Qt::MouseFocusReason);
    // Without this, "southern" would be added to the games already chosen instead of replacing
    // them.
    window.Combo(TSearchResultsWindow::scGames).selectAll();
    Enter("southern");
    QTest::mouseClick(&window.OkButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages(), QStringList{"No Records Found!"});
    EXPECT_TRUE(window.isVisible());
}

// Results on the high jump, its event changed to the 100 metres: the key of
// the stored sprint heat. Post gives the program's message, not the
// engine's, saying what to do from this window, and stores nothing; the heat
// stays open.
TEST_F(SearchResultsTest, PostingAHeatUnderAnotherStoredHeatsKeyShowsTheProgramsMessage) {
    TSearchResultsWindow& window = Open();
    Enter("northern");
    QueueModal([](QDialog& shown) {
        auto& view = dynamic_cast<TViewResultsWindow&>(shown);
        // One Next from the sprint, the first heat found, reaches the high jump.
        view.Navigator().BtnClick(nbNext);
        QTest::mouseClick(&view.OkButton(), Qt::LeftButton);
        return view.result();
    });
    QueueModal([this](QDialog& shown) {
        auto& results = dynamic_cast<TResultsWindow&>(shown);
        TDBLookupComboPlus& event = results.HeaderCombo(TResultsEntryWindow::hcEvent);
        EXPECT_EQ(event.text(), "High Jump");
        event.setFocus(Qt::MouseFocusReason);
        event.selectAll();
        // The two keys differ in the event alone: 14, north25_, 1, HJ, 1, 1 becomes 14, north25_,
        // 1, 100M, 1, 1, which is the sprint heat already stored.
        Enter("100 m");
        results.HeatNavigator().BtnClick(nbPost);
        EXPECT_EQ(dialogs.Messages(),
                  QStringList{"CAN'T PROCEED!!! Record already exists\r\nAnother heat is stored under this key\r\n"
                              "Type another key, or undo the change with the heat's \"Cancel edit\" button"});
        // The refused post leaves the edit open, so both ways out named in the message, another
        // key or "Cancel edit", still work.
        EXPECT_EQ(Module().ResultsMaster().State(), dsEdit);
        EXPECT_EQ(RowsOf("ResultsMaster", jump_), 1);
        EXPECT_EQ(RowsOf("ResultsDetails", jump_), 1);
        EXPECT_EQ(RowsOf("ResultsDetails", sprint_), 2);
        // Undoes the event change so that no edit is pending when the window closes.
        results.HeatNavigator().BtnClick(nbCancel);
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(&window.OkButton(), Qt::LeftButton);
    EXPECT_TRUE(dialogs.AllAnswersUsed());
    TOwnTable heats("ResultsMaster", "key");
    // Sprint, high jump and relay: the refused post neither added a heat nor replaced one.
    EXPECT_EQ(heats->RecordCount(), 3);
}

// Results on the sprint heat: a row inserted above row 2 and typed up to its
// comments is posted and sorts after row 2; the focus goes with it, so the
// comment typed next is that row's and no other runner's.
TEST_F(SearchResultsTest, ACommentTypedAfterAnInsertedRowIsPostedLandsInThatRow) {
    TSearchResultsWindow& window = Open();
    Enter("northern");
    QueueModal([](QDialog& shown) {
        // OK without a Next keeps the first heat found, the sprint.
        QTest::mouseClick(&dynamic_cast<TViewResultsWindow&>(shown).OkButton(), Qt::LeftButton);
        return shown.result();
    });
    QueueModal([this](QDialog& shown) {
        auto& results = dynamic_cast<TResultsWindow&>(shown);
        // Focusing a panel also moves the dataset to its row, as the next check shows. The insert
        // depends on this, since it goes above the current row.
        results.Row(1).Cnt->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(Module().ResultsDetails().FieldByName("Cnt").AsInteger(), 2);
        results.RowNavigator().BtnClick(nbInsert);
        EXPECT_EQ(Focused(), results.Row(1).Cnt) << "the new row stands above row 2";
        Enter("3");
        Enter("3");
        Enter("quen");
        // Tab passes the country without typing one. The stored row still has dun_, so the country
        // came with the athlete picked.
        Tab();
        Enter("10.99");  // into the comments: the row is posted
        EXPECT_EQ(Module().ResultsDetails().State(), dsBrowse);
        EXPECT_EQ(results.Row(2).Cnt->text(), "3") << "sorted after row 2";
        EXPECT_EQ(Focused(), results.Row(2).Comments) << "the focus went with the row";
        // Typed without setting the focus first: the text goes wherever the focus ended up after
        // the row was sorted, which is the point of the test.
        Type("fell");
        EXPECT_EQ(results.Row(2).Comments->text(), "fell");
        EXPECT_EQ(results.Row(1).Comments->text(), "");
        // The comment has opened the row for editing again, so it needs a second post to be
        // stored.
        results.RowNavigator().BtnClick(nbPost);
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(&window.OkButton(), Qt::LeftButton);
    EXPECT_TRUE(dialogs.AllAnswersUsed());
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
    EXPECT_THAT(StoredRows(sprint_),
                ::testing::ElementsAre(TStoredRow{1, 1, tamsel_, arc_, ""}, TStoredRow{2, 2, zeller_, cal_, ""},
                                       TStoredRow{3, 3, quennart_, dun_, "10.99", "fell"}));
}

TEST_F(SearchResultsTest, ViewResultsClosedOtherwiseOpensNothingAndACategoryAloneSelectsItsHeats) {
    TSearchResultsWindow& window = Open();
    Tab();
    Tab();
    Tab();
    // Stops the test if the tab order differs, because "women" would otherwise be typed into
    // another field and search for something else.
    ASSERT_EQ(Focused(), &window.Combo(TSearchResultsWindow::scCategory));
    Enter("women");
    QueueModal([this](QDialog& shown) {
        EXPECT_EQ(Module().ResultsMaster().RecordCount(), 1) << "the women's relay alone";
        EXPECT_EQ(Module().ResultsMaster().FieldByName("Event").AsString(), "4X100");
        // Nothing was clicked, so the result is still the dialog's initial one, which is not
        // Accepted.
        return shown.result();
    });
    QTest::mouseClick(&window.OkButton(), Qt::LeftButton);
    EXPECT_TRUE(dialogs.AllAnswersUsed()) << "no Results window without OK";
    // One window only, View Results. Results would have made it two.
    ASSERT_EQ(dialogs.Shown.size(), 1u);

    // Cancel closes it and the heats are no longer selected.
    QTest::mouseClick(&window.CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    // The selection lives in the module's shared dataset, so all three heats must be back once the
    // window has closed.
    EXPECT_EQ(Module().ResultsMaster().RecordCount(), 3);
}

class LookUpAthletesTest : public EntryWindowTest {};

TEST_F(LookUpAthletesTest, NewAthleteNeedsACommaAndMakesTheNewAthleteTheOnePicked) {
    // Add Athlete is not given a category in this test; the new athlete takes this one, checked as
    // 2 at the end.
    core_->LiveSettings().CurrentCategory = "2";
    const int32_t before = CountRows("Athletes");
    QueueModal([this](QDialog& shown) {
        auto& lookUp = dynamic_cast<TLookUpAthletesWindow&>(shown);
        EXPECT_EQ(lookUp.windowTitle(), "Look up Athletes");
        EXPECT_TRUE(lookUp.NewAthleteButton().isEnabled());
        lookUp.NameEdit().setText("Vale Mira");
        QTest::mouseClick(&lookUp.NewAthleteButton(), Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages(),
                  QStringList{"You must write both last and first name\r\nSeparated by comma (, )\r\nfor example: "
                              "Tamsel, Orvin BUT NOT Tamsel Orvin"});
        EXPECT_EQ(Module().Athletes().State(), dsBrowse) << "nothing started";
        EXPECT_EQ(Focused(), &lookUp.NameEdit());

        // Queued only after the refused attempt, so the first click had no Add Athlete window
        // prepared for it.
        QueueModal([](QDialog& add) {
            EXPECT_EQ(add.windowTitle(), "Add Athlete");
            Type("cal");
            Press(Qt::Key_Return);
            return add.result();
        });
        // Stray spaces and lower case on purpose: "  vale ,mira " has to become "VALE, Mira", with
        // spaces trimmed, the last name in capitals and one space after the comma.
        lookUp.NameEdit().setText("  vale ,mira ");
        QTest::mouseClick(&lookUp.NewAthleteButton(), Qt::LeftButton);
        EXPECT_EQ(lookUp.NameEdit().text(), "VALE, Mira");
        EXPECT_EQ(Module().Athletes().RecordCount(), 1) << "the new athlete alone is listed";
        QTest::mouseClick(&lookUp.OkButton(), Qt::LeftButton);
        return lookUp.result();
    });
    // Runs the window modally and returns the code of the athlete picked, or nothing if it closes
    // without OK. The last argument decides whether New Athlete is enabled.
    const std::optional<int32_t> code = LookUpAthlete(*core_, nullptr, true);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(CountRows("Athletes"), before + 1);
    TOwnTable athletes("Athletes", "key");
    ASSERT_TRUE(athletes->FindKey({Variant(*code)}));
    EXPECT_EQ(athletes->FieldByName("LastFirst").AsString(), "VALE, Mira");
    EXPECT_EQ(athletes->FieldByName("Country").AsInteger(), cal_);
    EXPECT_EQ(athletes->FieldByName("Category").AsInteger(), 2);
    EXPECT_EQ(Module().Athletes().RecordCount(), before + 1) << "the listing is removed on OK";
}

TEST_F(LookUpAthletesTest, TheListingIsRemovedHoweverTheWindowCloses) {
    const int32_t all = CountRows("Athletes");
    // Closed by Escape, by the close box, and by OK with New Athlete disabled.
    const std::vector<std::function<void(TLookUpAthletesWindow&)>> closings = {
        [](TLookUpAthletesWindow&) { Press(Qt::Key_Escape); },
        [](TLookUpAthletesWindow& lookUp) { lookUp.close(); },
        [](TLookUpAthletesWindow& lookUp) { QTest::mouseClick(&lookUp.OkButton(), Qt::LeftButton); },
    };
    for (size_t i = 0; i < closings.size(); ++i) {
        SCOPED_TRACE(i);
        // Only the third closing uses OK, so only that round returns an athlete.
        const bool ok = i == 2;
        QueueModal([this, &closings, i, all](QDialog& shown) {
            auto& lookUp = dynamic_cast<TLookUpAthletesWindow&>(shown);
            EXPECT_EQ(lookUp.NewAthleteButton().isEnabled(), i != 2);
            lookUp.NameEdit().setFocus();
            Type("zel");
            Press(Qt::Key_Return);
            EXPECT_EQ(Module().Athletes().RecordCount(), 1);
            closings[i](lookUp);
            // Checked inside the handler, before LookUpAthlete returns, so the listing must be
            // removed by the closing itself and not by the caller afterwards.
            EXPECT_EQ(Module().Athletes().RecordCount(), all) << "removed as the window closes";
            return lookUp.result();
        });
        // True for the first two rounds and false for the third, matching the button state checked
        // in the handler.
        const std::optional<int32_t> code = LookUpAthlete(*core_, nullptr, i != 2);
        EXPECT_EQ(code, ok ? std::optional<int32_t>(zeller_) : std::nullopt);
        EXPECT_EQ(Module().Athletes().RecordCount(), all);
    }
}

TEST_F(LookUpAthletesTest, AddCountryMakesACountryFromTheTypedTextOrNothing) {
    TQuickCreation quick(Module(), core_->LiveSettings(), nullptr);
    TDBLookupComboPlus combo;
    // The combo is keyed by Code but lists Abbrv, so after "Farland" is accepted it shows "FAR"
    // and not the name typed.
    combo.SetListSource(&Module().Source("Countries"));
    combo.SetKeyField("Code");
    combo.SetListField("Abbrv");
    const int32_t before = CountRows("Countries");
    QueueModal([](QDialog& shown) {
        auto& add = dynamic_cast<TAddCountryWindow&>(shown);
        EXPECT_EQ(add.windowTitle(), "Add Country");
        EXPECT_EQ(add.CountryEdit().text(), "FARLAND");
        EXPECT_EQ(Focused(), &add.AbbrvEdit());
        Type("far");
        QTest::mouseClick(&add.OkButton(), Qt::LeftButton);
        return add.result();
    });
    // Starts false so that true proves the first call set it. It is not reset before the second
    // call, so false there proves that Cancel cleared it.
    bool accept = false;
    quick.CountryTyped(combo, "Farland", accept);
    EXPECT_TRUE(accept);
    EXPECT_EQ(combo.text(), "FAR");
    QueueModal([](QDialog& shown) {
        QTest::mouseClick(&dynamic_cast<TAddCountryWindow&>(shown).CancelButton(), Qt::LeftButton);
        return shown.result();
    });
    quick.CountryTyped(combo, "Glenmoor", accept);
    EXPECT_FALSE(accept);
    // Farland alone was added; the cancelled Glenmoor left no row.
    EXPECT_EQ(CountRows("Countries"), before + 1);
    // Cancel must also end the insert, or the shared Countries dataset would stay in an unfinished
    // edit.
    EXPECT_EQ(Module().Countries().State(), dsBrowse);
    TOwnTable countries("Countries", "key_country");
    ASSERT_TRUE(countries->Locate("Country", Variant("FARLAND"), {}));
    EXPECT_EQ(countries->FieldByName("Abbrv").AsString(), "FAR");
}

}  // namespace
}  // namespace qvx::app::testing
