// Add New Results driven from the keyboard alone, as a person enters a heat:
// the header combo by combo, then rows with a new athlete made through Add
// Athlete, a stored athlete typed in lower case that takes the row before's
// country, and F1 to Look up Athletes; Save Results; a relay heat with its
// team; the duplicate-heat warning and Cancel Results.
#include <gmock/gmock.h>

#include <QtGui/QScreen>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include "app/core/athletes_mirror.h"
#include "app/core/own_table.h"
#include "app/core/tests/app_instance.h"
#include "app/entry/look_up_athletes.h"
#include "app/entry/quick_creation_windows.h"
#include "app/entry/relay_team_window.h"
#include "app/entry/results_windows.h"
#include "app/entry/tests/entry_window_fixture.h"
#include "app/interchange/import_write.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app::testing {
namespace {

using ::testing::ElementsAre;

// The code of the athlete stored under the "Last, First" text; 0 when none.
int32_t AthleteCode(const std::string& lastFirst) {
    TOwnTable athletes("Athletes", "key_name");
    for (athletes->First(); !athletes->Eof(); athletes->Next())
        if (athletes->FieldByName("LastFirst").AsString() == lastFirst) return athletes->FieldByName("Code").AsInteger();
    return 0;
}

// The country of the athlete stored under the "Last, First" text.
int32_t AthleteCountry(const std::string& lastFirst) {
    TOwnTable athletes("Athletes", "key");
    if (!athletes->FindKey({Variant(AthleteCode(lastFirst))})) return 0;
    return athletes->FieldByName("Country").AsInteger();
}

bool NameListed(const char* table, const char* field, const std::string& name) {
    TOwnTable list(table, "");
    for (list->First(); !list->Eof(); list->Next())
        if (list->FieldByName(field).AsString() == name) return true;
    return false;
}

class EntryKeyboardTest : public EntryWindowTest {
  protected:
    // An athlete without a country.
    void AddRows() override {
        noland_ = AddRow("Athletes",
                         {{"LastName", Variant("NOLAND")},
                          {"FirstName", Variant("Pia")},
                          {"LastFirst", Variant("NOLAND, Pia")},
                          {"FirstLast", Variant("Pia, NOLAND")},
                          {"Category", Variant(2)}},
                         "Code");
    }
    TAddNewResultsWindow& Open() {
        TAddNewResultsWindow& window = Keep(std::make_unique<TAddNewResultsWindow>(*core_, nullptr));
        Activate(window);
        return window;
    }
    // Types the header from the games combo to the heat comments and tabs
    // into the first row.
    void TypeHeader(TAddNewResultsWindow& window, const QString& championship, const QString& event,
                    const QString& category, const QString& heatNumber = "1") {
        EXPECT_EQ(Focused(), &window.HeaderCombo(TResultsEntryWindow::hcGames));
        Enter("nor");
        Enter(championship);
        Enter(event);
        Enter(category);
        Enter("fin");
        Enter(heatNumber);
        Tab();  // no date
        Enter("+0.5");
        Enter("Evening");
    }
    // Queues the Add Athlete dialog: the names as parsed, the country typed.
    void QueueAddAthlete(const QString& last, const QString& first, const QString& country) {
        QueueModal([last, first, country](QDialog& shown) {
            auto& add = dynamic_cast<TAddAthleteWindow&>(shown);
            EXPECT_EQ(add.windowTitle(), "Add Athlete");
            EXPECT_EQ(add.LastNameEdit().text(), last);
            EXPECT_EQ(add.FirstNameEdit().text(), first);
            EXPECT_EQ(Focused(), &add.CountryCombo());
            Type(country);
            Press(Qt::Key_Return);
            return add.result();
        });
    }
    // Queues the Add Athlete dialog left with no country: its country box
    // searched (it found DUNMORE) and emptied again, then OK.
    void QueueAddAthleteWithoutCountry() {
        QueueModal([](QDialog& add) {
            Type("d");
            Press(Qt::Key_Backspace);
            Press(Qt::Key_Backspace);
            Press(Qt::Key_Return);
            return add.result();
        });
    }
    // The same, under a window manager: the activation does not come back
    // to the window under the dialog as it goes (the test gives it back
    // later, as the window system would).
    void QueueAddAthleteWithoutCountryActivatingNothing() {
        dialogs.QueueModal([](QDialog& add) {
            Activate(add);
            Type("d");
            Press(Qt::Key_Backspace);
            Press(Qt::Key_Backspace);
            Press(Qt::Key_Return);
            add.hide();
            return add.result();
        });
    }
    // A relay heat of Northern 2026 with its first row typed up to the team's
    // country, CALDERA: the focus in the row's mark.
    TAddNewResultsWindow& OpenOnRelayRow() {
        TAddNewResultsWindow& window = Open();
        TypeHeader(window, "northern 2026", "4 x 100", "women");
        Enter("1");
        Enter("1");
        Tab();
        window.Row(0).Country->selectAll();
        Enter("cal");
        return window;
    }
    // The Athletes window showed EMBERLY last: its country combo made it the
    // current row of the shared Countries.
    void CountriesLeftOnEmberly() { ASSERT_TRUE(Module().Countries().Locate("Abbrv", Variant("EMB"), {})); }

    int32_t noland_ = 0;
};

TEST_F(EntryKeyboardTest, AHeatOfThreeRowsIsEnteredByKeyboardAloneAndSaved) {
    TAddNewResultsWindow& window = Open();
    TypeHeader(window, "northern 2026", "100 m", "men");
    EXPECT_EQ(window.HeatNumberLabel().text(), " Heat No");
    EXPECT_EQ(core_->LiveSettings().CurrentCategory, "1");
    const TResultRowControls first = window.Row(0);
    ASSERT_EQ(Focused(), first.Cnt);

    // Row 1: a new athlete, made through Add Athlete with the country typed there.
    Enter("1");
    Enter("1");
    QueueAddAthlete("BRANT", "Lio", "emb");
    Enter("brant , lio");
    EXPECT_EQ(first.Country->text(), "EMB") << "the row takes the new athlete's country";
    EXPECT_EQ(Focused(), first.Country);
    Tab();
    Enter("10.12");
    EXPECT_EQ(Module().ResultsDetails().State(), dsBrowse) << "Tab into the comments posted the row";
    Press(Qt::Key_Down);

    // Row 2: a stored athlete without a country of its own, typed in lower
    // case; the country of the row before.
    const TResultRowControls second = window.Row(1);
    EXPECT_EQ(Focused(), second.Cnt);
    Enter("2");
    Enter("2");
    Type("noland");
    EXPECT_EQ(second.Athlete->text(), "NOLAND, Pia");
    Tab();
    EXPECT_EQ(second.Country->text(), "EMB");
    Tab();
    Enter("10.20");
    Press(Qt::Key_Down);

    // Row 3: F1, Look up Athletes, OK on the athlete found.
    Enter("3");
    Enter("3");
    const TResultRowControls third = window.Row(2);
    ASSERT_EQ(Focused(), third.Athlete);
    QueueModal([this](QDialog& shown) {
        auto& lookUp = dynamic_cast<TLookUpAthletesWindow&>(shown);
        EXPECT_EQ(lookUp.NameEdit().text(), "");
        lookUp.NameEdit().setFocus();
        Type("tam");
        Press(Qt::Key_Return);
        EXPECT_EQ(Module().Athletes().RecordCount(), 1) << "TAMSEL alone begins with tam";
        QTest::mouseClick(&lookUp.OkButton(), Qt::LeftButton);
        return lookUp.result();
    });
    Press(Qt::Key_F1);
    EXPECT_EQ(third.Athlete->text(), "TAMSEL, Orvin");
    Tab();
    EXPECT_EQ(third.Country->text(), "ARC") << "the athlete's own country";
    Tab();
    Enter("10.31");

    // Ctrl+Tab leaves the rows for Save Results; Space presses it.
    Press(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(Focused(), &window.SaveButton());
    Press(Qt::Key_Space);
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
    EXPECT_TRUE(dialogs.AllAnswersUsed());

    const THeatKey heat = Key(14, north26_, 1, "100M", 1, 1);
    ASSERT_TRUE(HeatStored(heat));
    {
        TOwnTable heats("ResultsMaster", "key");
        ASSERT_TRUE(heats->FindKey(heat.Values()));
        EXPECT_EQ(heats->FieldByName("Wind").AsString(), "+0.5");
        EXPECT_EQ(heats->FieldByName("Comments").AsString(), "Evening");
    }
    const int32_t brant = AthleteCode("BRANT, Lio");
    ASSERT_NE(brant, 0);
    EXPECT_THAT(StoredRows(heat), ElementsAre(TStoredRow{1, 1, brant, emb_, "10.12"},
                                              TStoredRow{2, 2, noland_, emb_, "10.20"},
                                              TStoredRow{3, 3, tamsel_, arc_, "10.31"}));
    {
        TOwnTable athletes("Athletes", "key");
        ASSERT_TRUE(athletes->FindKey({Variant(brant)}));
        EXPECT_EQ(athletes->FieldByName("FirstLast").AsString(), "Lio, BRANT");
        EXPECT_EQ(athletes->FieldByName("Country").AsInteger(), emb_);
        EXPECT_EQ(athletes->FieldByName("Category").AsInteger(), 1) << "the current category";
    }
    EXPECT_TRUE(NameListed("FirstNamesHlp", "FirstName", "Lio"));
    EXPECT_TRUE(NameListed("LastNamesHlp", "LastName", "BRANT"));
    // The next heat: the same games and championship, the focus on the event.
    TQVXTable& heats = Module().ResultsMaster();
    EXPECT_EQ(heats.State(), dsInsert);
    EXPECT_EQ(heats.FieldByName("Games").AsInteger(), 14);
    EXPECT_EQ(heats.FieldByName("Championship").AsInteger(), north26_);
    EXPECT_EQ(Focused(), &window.HeaderCombo(TResultsEntryWindow::hcEvent));
}

TEST_F(EntryKeyboardTest, ARelayHeatStoresItsTeamWithAStoredAndANewMember) {
    TAddNewResultsWindow& window = Open();
    TypeHeader(window, "northern 2026", "4 x 100", "women");
    const TResultRowControls row = window.Row(0);
    Enter("1");
    Enter("1");
    Tab();  // no athlete: a team's row needs only its country
    ASSERT_EQ(Focused(), row.Country);
    row.Country->selectAll();
    Enter("cal");
    EXPECT_EQ(row.Country->text(), "CAL");

    // Tab into the comments posts the row and opens the team.
    QueueModal([this](QDialog& shown) {
        auto& relay = dynamic_cast<TRelayTeamWindow&>(shown);
        EXPECT_EQ(relay.windowTitle(), "Relay Team Details");
        EXPECT_EQ(Focused(), &relay.MemberCombo(0));
        Type("quen");
        Tab();
        EXPECT_EQ(relay.CountryCombo(0).text(), "CAL") << "a member defaults to the team's country";
        Tab();
        QueueAddAthlete("VALE", "Mira", "dun");
        Enter("Vale, Mira");
        EXPECT_EQ(relay.CountryCombo(1).text(), "DUN") << "the new member's own country";
        QTest::mouseClick(&relay.OkButton(), Qt::LeftButton);
        return relay.result();
    });
    Enter("40.10");
    EXPECT_TRUE(dialogs.AllAnswersUsed());

    // A second row: its team opens empty, and OK without a change stores none.
    Press(Qt::Key_Down);
    Enter("2");
    Enter("2");
    Tab();
    QueueModal([](QDialog& shown) {
        auto& relay = dynamic_cast<TRelayTeamWindow&>(shown);
        for (int member = 0; member < 4; ++member) EXPECT_EQ(relay.MemberCombo(member).text(), "");
        Tab();
        Tab();
        QTest::mouseClick(&relay.OkButton(), Qt::LeftButton);
        return relay.result();
    });
    Tab();
    Enter("40.50");
    EXPECT_TRUE(dialogs.AllAnswersUsed());
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
    Press(Qt::Key_Tab, Qt::ControlModifier);
    Press(Qt::Key_Space);

    const THeatKey heat = Key(14, north26_, 2, "4X100", 1, 1);
    EXPECT_TRUE(HeatStored(heat));
    EXPECT_THAT(StoredRows(heat), ElementsAre(TStoredRow{1, 1, 0, cal_, "40.10"}, TStoredRow{2, 2, 0, cal_, "40.50"}));
    TOwnTable team("RelayDetails", "key");
    team->SetRange(heat.Values(), heat.Values());
    ASSERT_EQ(team->RecordCount(), 1);
    EXPECT_EQ(team->FieldByName("Cnt").AsInteger(), 1);
    EXPECT_EQ(team->FieldByName("Athlete1").AsInteger(), quennart_);
    EXPECT_EQ(team->FieldByName("Country1").AsInteger(), cal_);
    EXPECT_EQ(team->FieldByName("Athlete2").AsInteger(), AthleteCode("VALE, Mira"));
    EXPECT_EQ(team->FieldByName("Country2").AsInteger(), dun_);
    EXPECT_TRUE(team->FieldByName("Athlete3").IsNull());
    // The new member is offered at once in the rows' athlete lists.
    TAthletesMirror mirror(Module().MySQLMemTable());
    EXPECT_TRUE(mirror.Find(AthleteCode("VALE, Mira")));
}

// Escape closes Add New Results as its close box does: with rows of the
// unsaved heat posted it asks first (here answered No: the rows go with the
// heat), and the championships are whole again. Before that, Escape only
// takes back what a control holds: typed text, or a combo's open list.
TEST_F(EntryKeyboardTest, EscapeClosesAddNewResultsOnceNoControlHasAnythingToTakeBack) {
    TAddNewResultsWindow& window = Open();
    TypeHeader(window, "northern 2026", "100 m", "men");
    ASSERT_EQ(Module().Championship().RecordCount(), 2) << "the championships of the games chosen";
    Enter("1");
    Enter("1");
    Type("zel");
    Tab();
    Tab();
    Enter("10.50");  // into the comments: the row is posted
    Press(Qt::Key_Down);
    const TResultRowControls second = window.Row(1);
    Enter("2");
    Enter("2");
    ASSERT_EQ(Focused(), second.Athlete);
    ASSERT_EQ(Module().ResultsDetails().State(), dsInsert);

    // The athlete's list open: Escape closes the list alone.
    Press(Qt::Key_Down, Qt::AltModifier);
    QWidget* list = QApplication::activePopupWidget();
    ASSERT_NE(list, nullptr);
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(window.isVisible());
    // A name being typed: Escape takes it back.
    Type("tam");
    ASSERT_EQ(second.Athlete->text(), "TAMSEL, Orvin");
    Press(Qt::Key_Escape);
    EXPECT_EQ(second.Athlete->text(), "");
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(Module().ResultsDetails().State(), dsInsert);
    // A row's edit: Escape takes back the typing on screen too, not only in
    // the record (a row's controls are not refreshed by their link).
    Tab(Qt::ShiftModifier);
    ASSERT_EQ(Focused(), second.Position);
    Type("7");
    ASSERT_EQ(second.Position->text(), "27");
    Press(Qt::Key_Escape);
    EXPECT_EQ(second.Position->text(), "2");
    EXPECT_EQ(Module().ResultsDetails().FieldByName("Position").AsInteger(), 2);
    EXPECT_TRUE(window.isVisible());

    // Nothing left to take back: the window closes, after the question.
    dialogs.QueueAnswer(TMsgAnswer::No);
    Press(Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(dialogs.Messages(), QStringList{CaptionText(kUnsavedHeatQuestion)});
    EXPECT_TRUE(dialogs.AllAnswersUsed());
    EXPECT_EQ(Module().ResultsMaster().State(), dsBrowse);
    EXPECT_EQ(Module().ResultsDetails().State(), dsBrowse);
    const THeatKey heat = Key(14, north26_, 1, "100M", 1, 1);
    EXPECT_FALSE(HeatStored(heat));
    EXPECT_THAT(StoredRows(heat), ElementsAre());
    EXPECT_EQ(Module().Championship().RecordCount(), 3);
}

// Relay Team Details run in its modal loop as the program runs it, opened by
// Tab into a relay row's comments: the focus on the first member, a member
// typed and left takes the team's country, Enter on the focused OK stores
// the team; opened again, the focus is on the first member once more.
TEST_F(EntryKeyboardTest, RelayTeamDetailsOpensOnTheFirstMemberAndEnterOnOkStoresTheTeam) {
    OpenOnRelayRow();
    QueueModalLoop([](QDialog& shown) {
        auto& relay = dynamic_cast<TRelayTeamWindow&>(shown);
        ASSERT_EQ(Focused(), &relay.MemberCombo(0));
        Type("quen");
        Tab();
        EXPECT_EQ(Focused(), &relay.CountryCombo(0));
        EXPECT_EQ(relay.CountryCombo(0).text(), "CAL") << "the member takes the team's country";
        // On to OK: the three members left empty, their countries too.
        while (Focused() != &relay.OkButton() && relay.isAncestorOf(Focused())) Tab();
        ASSERT_EQ(Focused(), &relay.OkButton());
        Press(Qt::Key_Return);
        EXPECT_FALSE(relay.isVisible()) << "Enter on OK closes the window";
        EXPECT_EQ(relay.result(), QDialog::Accepted);
    });
    Enter("40.10");
    EXPECT_TRUE(dialogs.AllAnswersUsed());
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].ModalResult, QDialog::Accepted);
    const THeatKey heat = Key(14, north26_, 2, "4X100", 1, 1);
    {
        TOwnTable team("RelayDetails", "key");
        team->SetRange(heat.Values(), heat.Values());
        ASSERT_EQ(team->RecordCount(), 1);
        EXPECT_EQ(team->FieldByName("Athlete1").AsInteger(), quennart_);
        EXPECT_EQ(team->FieldByName("Country1").AsInteger(), cal_);
        EXPECT_TRUE(team->FieldByName("Athlete2").IsNull());
    }

    // Back into the comments: the window again, its focus on the first member
    // although OK had it last; Enter on the focused Cancel leaves.
    QueueModalLoop([](QDialog& shown) {
        auto& relay = dynamic_cast<TRelayTeamWindow&>(shown);
        EXPECT_EQ(Focused(), &relay.MemberCombo(0));
        EXPECT_EQ(relay.MemberCombo(0).text(), "QUENNART, Irsela");
        relay.CancelButton().setFocus(Qt::TabFocusReason);
        Press(Qt::Key_Return);
        EXPECT_FALSE(relay.isVisible());
        EXPECT_EQ(relay.result(), QDialog::Rejected);
    });
    Tab(Qt::ShiftModifier);
    Tab();
    EXPECT_TRUE(dialogs.AllAnswersUsed());
}

TEST_F(EntryKeyboardTest, CancelResultsDeletesOnlyThisWindowsRowsAndAStoredHeatWarns) {
    TAddNewResultsWindow& window = Open();
    // Heat 2 of the stored sprint heat's round: a new heat; one row posted.
    TypeHeader(window, "northern 2025", "100 m", "men", "2");
    EXPECT_TRUE(dialogs.Messages().isEmpty());
    EXPECT_EQ(Module().Championship().RecordCount(), 2) << "the championships of the games chosen";
    Enter("3");
    Enter("3");
    Tab();
    window.Row(0).Country->selectAll();
    Enter("dun");
    Enter("11.02");
    const THeatKey heat2 = Key(14, north25_, 1, "100M", 1, 2);
    EXPECT_THAT(StoredRows(heat2), ElementsAre(TStoredRow{3, 3, 0, dun_, "11.02"}));

    // Back in the header the heat number becomes the stored heat's.
    Press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Focused(), &window.CommentsMemo());
    Tab(Qt::ShiftModifier);
    Tab(Qt::ShiftModifier);
    Tab(Qt::ShiftModifier);
    ASSERT_EQ(Focused(), &window.HeatNumberEdit());
    window.HeatNumberEdit().selectAll();
    Enter("1");

    // Cancel Results deletes this window's row, not the stored heat's.
    QTest::mouseClick(&window.CancelButton(), Qt::LeftButton);
    EXPECT_THAT(StoredRows(heat2), ElementsAre());
    EXPECT_THAT(StoredRows(sprint_), ElementsAre(TStoredRow{1, 1, tamsel_, arc_, ""}, TStoredRow{2, 2, zeller_, cal_, ""}))
        << "the stored heat's own rows stay";
    EXPECT_TRUE(HeatStored(sprint_));
    TQVXTable& heats = Module().ResultsMaster();
    EXPECT_EQ(heats.State(), dsInsert);
    EXPECT_EQ(heats.FieldByName("Games").AsInteger(), 14);
    EXPECT_EQ(heats.FieldByName("Championship").AsInteger(), north25_);
    EXPECT_TRUE(heats.FieldByName("Event").IsNull());
    ASSERT_EQ(Focused(), &window.HeaderCombo(TResultsEntryWindow::hcEvent));

    // The next heat names the stored one: entering the rows warns and sends
    // the focus back to the games.
    Enter("100 m");
    Enter("men");
    Enter("fin");
    Enter("1");
    Tab();
    Tab();
    Enter("Evening");
    const QString warning = "CAN'T PROCEED!!! Record already exists\r\nTo make changes use the Edit/Search Results menu";
    EXPECT_EQ(dialogs.Messages(), QStringList{warning});
    EXPECT_EQ(Focused(), &window.HeaderCombo(TResultsEntryWindow::hcGames));
    dialogs.ClearShown();
    window.Row(0).Position->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(dialogs.Messages(), QStringList{warning}) << "every entry into the rows warns";
    EXPECT_EQ(Focused(), &window.HeaderCombo(TResultsEntryWindow::hcGames));

    // Closing leaves no heat being inserted and no championship restriction.
    window.close();
    EXPECT_EQ(heats.State(), dsBrowse);
    EXPECT_EQ(Module().Championship().RecordCount(), 3);
    EXPECT_THAT(StoredRows(sprint_), ::testing::SizeIs(2));
}

// Save Results on a header that names a stored heat, however the user got
// to Save: the program's own message, never the engine's; the heat stays on
// screen unposted, and once put right it is saved.
TEST_F(EntryKeyboardTest, SaveResultsOnAStoredHeatShowsTheProgramsMessageAndKeepsTheHeat) {
    const QString warning = "CAN'T PROCEED!!! Record already exists\r\nTo make changes use the Edit/Search Results menu";
    TAddNewResultsWindow& window = Open();
    const int32_t heats = CountRows("ResultsMaster");
    // The stored sprint heat's header, Save clicked from the heat number
    // without the rows ever entered.
    Enter("nor");
    Enter("northern 2025");
    Enter("100 m");
    Enter("men");
    Enter("fin");
    ASSERT_EQ(Focused(), &window.HeatNumberEdit());
    Type("1");
    QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages(), QStringList{warning});
    EXPECT_EQ(Focused(), &window.HeaderCombo(TResultsEntryWindow::hcGames));
    EXPECT_EQ(Module().ResultsMaster().State(), dsInsert);
    EXPECT_EQ(CountRows("ResultsMaster"), heats);
    // After the rows' own warning, Save from the keyboard.
    dialogs.ClearShown();
    window.Row(0).Cnt->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(dialogs.Messages(), QStringList{warning});
    window.SaveButton().setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Space);
    EXPECT_EQ(dialogs.Messages(), (QStringList{warning, warning}));
    EXPECT_EQ(Module().ResultsMaster().State(), dsInsert);
    EXPECT_EQ(Module().ResultsMaster().FieldByName("Wind").IsNull(), true);

    // Put right: heat 3, saved.
    dialogs.ClearShown();
    window.HeatNumberEdit().setFocus(Qt::MouseFocusReason);
    window.HeatNumberEdit().selectAll();
    Type("3");
    QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
    EXPECT_TRUE(HeatStored(Key(14, north25_, 1, "100M", 1, 3)));
    EXPECT_EQ(CountRows("ResultsMaster"), heats + 1);
    EXPECT_THAT(StoredRows(sprint_), ::testing::SizeIs(2)) << "the stored heat's rows untouched";
}

// Quick creation of an athlete whose names are at their fields' sizes (30
// and 20 characters): both names whole, the display strings cut at their
// end to the 50 characters they hold, as the Athletes window and the import
// make them; the row shows the athlete, and typing the name again or
// importing a result of those names finds it.
TEST_F(EntryKeyboardTest, ANewAthleteAtFullNameLengthsGetsTheDisplayStringsEveryPlaceMakes) {
    TAddNewResultsWindow& window = Open();
    TypeHeader(window, "northern 2026", "100 m", "men");
    Enter("1");
    Enter("1");
    QueueAddAthlete("BRANDTZAEGOOSTRAVELLHALVORSENS", "Maximilianefrederika", "cal");
    Enter("brandtzaegoostravellhalvorsens, maximilianefrederika");
    EXPECT_TRUE(dialogs.AllAnswersUsed());
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
    const int32_t code = AthleteCode("BRANDTZAEGOOSTRAVELLHALVORSENS, Maximilianefrederi");
    ASSERT_NE(code, 0);
    TOwnTable athletes("Athletes", "key");
    ASSERT_TRUE(athletes->FindKey({Variant(code)}));
    EXPECT_EQ(athletes->FieldByName("LastName").AsString(), "BRANDTZAEGOOSTRAVELLHALVORSENS");
    EXPECT_EQ(athletes->FieldByName("FirstName").AsString(), "Maximilianefrederika");
    EXPECT_EQ(athletes->FieldByName("FirstLast").AsString(), "Maximilianefrederika, BRANDTZAEGOOSTRAVELLHALVORSE");
    EXPECT_EQ(window.Row(0).Athlete->text(), "BRANDTZAEGOOSTRAVELLHALVORSENS, Maximilianefrederi");
    const int32_t athletesStored = CountRows("Athletes");
    Tab();
    Enter("10.12");
    Press(Qt::Key_Down);
    Enter("2");
    Enter("2");
    Enter("brandtzaegoostravellhalvorsens, maximilianefrederika");
    EXPECT_EQ(dialogs.Shown.size(), 1u) << "found, no second Add Athlete";
    EXPECT_EQ(CountRows("Athletes"), athletesStored);
    EXPECT_EQ(window.Row(1).Athlete->text(), "BRANDTZAEGOOSTRAVELLHALVORSENS, Maximilianefrederi");

    // The import of a result of the same names finds her.
    TImportGrids grids;
    grids.Results = {{"14", std::to_string(north25_), "1 - Men", "200M", "1 - FINAL", "1", "", "", "1", "0",
                      "BRANDTZAEGOOSTRAVELLHALVORSENS", "Maximilianefrederika", std::to_string(cal_), "CAL", "21.30",
                      "", "1"},
                     {}};
    const TImportWriteOutcome imported = TImportWrite(Module(), {}).Write(grids);
    ASSERT_EQ(imported.Kind, TImportWriteOutcome::TKind::Completed) << imported.Message;
    EXPECT_EQ(imported.Athletes, 0);
    EXPECT_EQ(CountRows("Athletes"), athletesStored);
    EXPECT_EQ(StoredRows(Key(14, north25_, 1, "200M", 1, 1)), (std::vector<TStoredRow>{{1, 1, code, cal_, "21.30"}}));
}

TEST_F(EntryKeyboardTest, ATypedNameWithoutACommaIsRefusedAndCreatesNothing) {
    TAddNewResultsWindow& window = Open();
    TypeHeader(window, "northern 2026", "100 m", "men");
    Enter("1");
    Enter("1");
    const int32_t athletes = CountRows("Athletes");
    Type("Brant Lio");
    Tab();
    EXPECT_EQ(dialogs.Messages(),
              QStringList{"You must write both last and first name\r\nSeparated by comma (, )\r\nfor example: Tamsel, "
                          "Orvin BUT NOT Tamsel Orvin"});
    EXPECT_EQ(Focused(), window.Row(0).Athlete) << "the combo keeps the focus";
    EXPECT_EQ(Module().Athletes().State(), dsBrowse);
    EXPECT_EQ(CountRows("Athletes"), athletes);
}

// "Varga, Lilla" typed in a row, the first name changed in Add Athlete to
// lili-ann, OK: she is stored as Lili-Ann, the form every first name is
// stored in, with the display strings made of it, so that the import, which
// writes that form, finds her.
TEST_F(EntryKeyboardTest, AFirstNameChangedInAddAthleteIsStoredInTheFormOfFirstNames) {
    TAddNewResultsWindow& window = Open();
    TypeHeader(window, "northern 2026", "100 m", "men");
    Enter("1");
    Enter("1");
    QueueModal([](QDialog& shown) {
        auto& add = dynamic_cast<TAddAthleteWindow&>(shown);
        EXPECT_EQ(add.LastNameEdit().text(), "VARGA");
        EXPECT_EQ(add.FirstNameEdit().text(), "Lilla");
        Type("arc");
        add.FirstNameEdit().setFocus(Qt::MouseFocusReason);
        add.FirstNameEdit().selectAll();
        Type("lili-ann");
        QTest::mouseClick(&add.OkButton(), Qt::LeftButton);
        return add.result();
    });
    Enter("Varga, Lilla");
    EXPECT_TRUE(dialogs.AllAnswersUsed());
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
    EXPECT_EQ(window.Row(0).Athlete->text(), "VARGA, Lili-Ann");
    const int32_t code = AthleteCode("VARGA, Lili-Ann");
    ASSERT_NE(code, 0);
    {
        TOwnTable athletes("Athletes", "key");
        ASSERT_TRUE(athletes->FindKey({Variant(code)}));
        EXPECT_EQ(athletes->FieldByName("FirstName").AsString(), "Lili-Ann");
        EXPECT_EQ(athletes->FieldByName("FirstLast").AsString(), "Lili-Ann, VARGA");
        EXPECT_EQ(athletes->FieldByName("Country").AsInteger(), arc_);
    }
    TQVXTable& mirror = Module().MySQLMemTable();
    ASSERT_TRUE(mirror.Locate("code", Variant(code), {}));
    EXPECT_EQ(mirror.FieldByName("LastFirst").AsString(), "VARGA, Lili-Ann");
    EXPECT_EQ(mirror.FieldByName("firstLast").AsString(), "Lili-Ann, VARGA");
    EXPECT_TRUE(NameListed("FirstNamesHlp", "FirstName", "Lili-Ann"));
    EXPECT_FALSE(NameListed("FirstNamesHlp", "FirstName", "Lilla"));

    const int32_t athletes = CountRows("Athletes");
    TImportGrids grids;
    grids.Results = {{"14", std::to_string(north25_), "1 - Men", "200M", "1 - FINAL", "1", "", "", "1", "0",
                      "VARGA", "Lili-Ann", std::to_string(arc_), "ARC", "23.10", "", "1"},
                     {}};
    const TImportWriteOutcome imported = TImportWrite(Module(), {}).Write(grids);
    ASSERT_EQ(imported.Kind, TImportWriteOutcome::TKind::Completed) << imported.Message;
    EXPECT_EQ(imported.Athletes, 0);
    EXPECT_EQ(CountRows("Athletes"), athletes);
    EXPECT_EQ(StoredRows(Key(14, north25_, 1, "200M", 1, 1)), (std::vector<TStoredRow>{{1, 1, code, arc_, "23.10"}}));
}

TEST_F(EntryKeyboardTest, NamesAndCountriesShowAndAreTypedAsTheLiveSettingsSay) {
    core_->LiveSettings().Choices.NameAppearance = TNameAppearance::FirstLast;
    core_->LiveSettings().Choices.CountrySelection = TCountrySelection::ByName;
    TAddNewResultsWindow& window = Open();
    TypeHeader(window, "northern 2026", "100 m", "men");
    const TResultRowControls row = window.Row(0);
    Enter("1");
    Enter("1");
    Type("ann");
    EXPECT_EQ(row.Athlete->text(), "Ann, ZELLER");
    Tab();
    row.Country->selectAll();
    Type("cald");
    EXPECT_EQ(row.Country->text(), "CALDERA");
    Tab();
    // A new name is typed "First, Last": its own message without the comma.
    Tab(Qt::ShiftModifier);
    Tab(Qt::ShiftModifier);
    ASSERT_EQ(Focused(), row.Athlete);
    row.Athlete->selectAll();
    Type("Lio Brant");
    Tab();
    EXPECT_EQ(dialogs.Messages(), QStringList{"You must write both first and last name\r\nSeparated by comma\r\nfor "
                                              "example: Orvin, Tamsel BUT NOT Orvin Tamsel"});
}

TEST_F(EntryKeyboardTest, DownStartsTheNextRowAtItsNbrFromAnyField) {
    TAddNewResultsWindow& window = Open();
    TypeHeader(window, "northern 2026", "100 m", "men");
    // Down from the comments, the row's last field.
    Enter("1");
    Enter("1");
    Enter("zeller");
    Tab();
    Enter("10.20");
    ASSERT_EQ(Focused(), window.Row(0).Comments);
    Press(Qt::Key_Down);
    EXPECT_EQ(Focused(), window.Row(1).Cnt);
    // Down from the mark, before the comments: the row is posted as the grid moves on.
    Enter("2");
    Enter("2");
    Enter("tamsel");
    Tab();
    Type("10.31");
    Press(Qt::Key_Down);
    EXPECT_EQ(Focused(), window.Row(2).Cnt);
    Enter("3");
    Enter("3");
    Enter("quen");
    Tab();
    Enter("10.40");
    Press(Qt::Key_Tab, Qt::ControlModifier);
    Press(Qt::Key_Space);
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
    EXPECT_THAT(StoredRows(Key(14, north26_, 1, "100M", 1, 1)),
                ElementsAre(TStoredRow{1, 1, zeller_, cal_, "10.20"}, TStoredRow{2, 2, tamsel_, arc_, "10.31"},
                            TStoredRow{3, 3, quennart_, dun_, "10.40"}));
}

// Rows typed out of order: row 1, typed after row 2, sorts before it when
// it is posted on Tab into its comments; the focus goes with it, so the
// comment typed next is row 1's.
TEST_F(EntryKeyboardTest, ACommentTypedAfterARowSortsIntoItsPlaceLandsInThatRow) {
    TAddNewResultsWindow& window = Open();
    TypeHeader(window, "northern 2026", "100 m", "men");
    Enter("2");
    Enter("2");
    Enter("zeller");
    Tab();
    Enter("10.20");
    Press(Qt::Key_Down);
    ASSERT_EQ(Focused(), window.Row(1).Cnt);
    Enter("1");
    Enter("1");
    Enter("tamsel");
    Tab();
    Enter("10.10");  // into the comments: row 1 is posted, before row 2
    EXPECT_EQ(window.Row(0).Cnt->text(), "1");
    EXPECT_EQ(Focused(), window.Row(0).Comments) << "the focus went with the row";
    Type("pb");
    Press(Qt::Key_Tab, Qt::ControlModifier);
    Press(Qt::Key_Space);
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
    EXPECT_THAT(StoredRows(Key(14, north26_, 1, "100M", 1, 1)),
                ElementsAre(TStoredRow{1, 1, tamsel_, arc_, "10.10", "pb"}, TStoredRow{2, 2, zeller_, cal_, "10.20"}));
}

TEST_F(EntryKeyboardTest, AChosenAthleteBringsItsOwnCountryElseTheRowBeforesCountry) {
    TAddNewResultsWindow& window = Open();
    ASSERT_NO_FATAL_FAILURE(CountriesLeftOnEmberly());
    TypeHeader(window, "northern 2026", "100 m", "men");
    Enter("1");
    Enter("1");
    Type("zeller");
    Tab();
    EXPECT_EQ(window.Row(0).Country->text(), "CAL") << "her own, not the country shown last elsewhere";
    Tab();
    Enter("10.20");
    Press(Qt::Key_Down);
    Enter("2");
    Enter("2");
    Type("noland");
    Tab();
    EXPECT_EQ(window.Row(1).Country->text(), "CAL") << "no country of her own: the row before's";
    Tab();
    Enter("10.31");
    // A row whose country was chosen keeps it.
    Press(Qt::Key_Down);
    Enter("3");
    Enter("3");
    Tab();
    ASSERT_EQ(Focused(), window.Row(2).Country);
    window.Row(2).Country->selectAll();
    Enter("dun");
    Tab(Qt::ShiftModifier);
    Tab(Qt::ShiftModifier);
    ASSERT_EQ(Focused(), window.Row(2).Athlete);
    Type("tamsel");
    Tab();
    EXPECT_EQ(window.Row(2).Country->text(), "DUN");
    Tab();
    Enter("10.40");
    Press(Qt::Key_Tab, Qt::ControlModifier);
    Press(Qt::Key_Space);
    EXPECT_THAT(StoredRows(Key(14, north26_, 1, "100M", 1, 1)),
                ElementsAre(TStoredRow{1, 1, zeller_, cal_, "10.20"}, TStoredRow{2, 2, noland_, cal_, "10.31"},
                            TStoredRow{3, 3, tamsel_, dun_, "10.40"}));
}

// A row whose athlete has no country (one made through Add Athlete with no
// country chosen, after a search in its country box that found DUNMORE; a
// stored one) takes the row before's, however the row is left: Tab, Down,
// Up. A row posted without its Nbr is refused in the column's words, and the
// focus goes to that row's Nbr.
TEST_F(EntryKeyboardTest, ARowWhoseAthleteHasNoCountryTakesTheRowBeforesHoweverItIsLeft) {
    TAddNewResultsWindow& window = Open();
    TypeHeader(window, "northern 2026", "100 m", "men");
    Enter("1");
    Enter("1");
    Enter("zeller");
    Tab();
    Enter("10.20");
    Press(Qt::Key_Down);
    Enter("2");
    Enter("2");
    QueueAddAthleteWithoutCountry();
    Enter("lund, eva");
    EXPECT_EQ(window.Row(1).Country->text(), "CAL") << "the row before's, not the one searched in Add Athlete";
    Tab();
    Enter("10.25");
    Press(Qt::Key_Down);
    Enter("3");
    Enter("3");
    Type("noland");
    Press(Qt::Key_Down);
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
    Enter("4");
    Enter("4");
    QueueAddAthleteWithoutCountry();
    Type("berg, ida");
    Press(Qt::Key_Return);
    Press(Qt::Key_Up);
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
    EXPECT_EQ(Module().ResultsDetails().FieldByName("Cnt").AsInteger(), 3) << "Up went to row 3";

    // Row 5 without its Nbr.
    Press(Qt::Key_Down);
    Press(Qt::Key_Down);
    ASSERT_EQ(Focused(), window.Row(4).Cnt);
    Tab();
    Enter("5");
    Enter("tamsel");
    Tab();
    Enter("10.40");
    EXPECT_EQ(dialogs.Messages(), QStringList{"Field 'Nbr' must have a value"});
    EXPECT_EQ(Focused(), window.Row(4).Cnt);
    Type("5");
    Press(Qt::Key_Tab, Qt::ControlModifier);
    Press(Qt::Key_Space);
    EXPECT_EQ(dialogs.Messages().size(), 1) << dialogs.Messages().join("|").toStdString();
    EXPECT_TRUE(dialogs.AllAnswersUsed());
    const int32_t lund = AthleteCode("LUND, Eva"), berg = AthleteCode("BERG, Ida");
    EXPECT_EQ(AthleteCountry("LUND, Eva"), 0) << "the athlete is stored without one";
    EXPECT_THAT(StoredRows(Key(14, north26_, 1, "100M", 1, 1)),
                ElementsAre(TStoredRow{1, 1, zeller_, cal_, "10.20"}, TStoredRow{2, 2, lund, cal_, "10.25"},
                            TStoredRow{3, 3, noland_, cal_, ""}, TStoredRow{4, 4, berg, cal_, ""},
                            TStoredRow{5, 5, tamsel_, arc_, "10.40"}));
}

// On a real display the window system gives the activation back to Add New
// Results only after Add Athlete has gone, so the Tab that made the athlete
// moves the focus on in a window that is not active, and no focus-out comes:
// the row still takes the row before's country as the athlete box is left,
// and is posted with it.
TEST_F(EntryKeyboardTest, ARowMadeThroughAddAthleteTakesTheRowBeforesCountryWhenTheActivationComesLate) {
    TAddNewResultsWindow& window = Open();
    TypeHeader(window, "northern 2026", "100 m", "men");
    Enter("1");
    Enter("1");
    Enter("zeller");
    Tab();
    Enter("10.20");
    Press(Qt::Key_Down);
    Enter("2");
    Enter("2");
    QueueAddAthleteWithoutCountryActivatingNothing();
    Enter("lund, eva");
    ASSERT_NE(QApplication::activeWindow(), &window);
    Activate(window);
    EXPECT_EQ(Focused(), window.Row(1).Country);
    EXPECT_EQ(window.Row(1).Country->text(), "CAL");
    Tab();
    Enter("10.25");
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
    EXPECT_THAT(StoredRows(Key(14, north26_, 1, "100M", 1, 1)),
                ElementsAre(TStoredRow{1, 1, zeller_, cal_, "10.20"},
                            TStoredRow{2, 2, AthleteCode("LUND, Eva"), cal_, "10.25"}));
}

// Relay Team Details for a team running for CALDERA: a runner without a
// country takes the team's (one made through Add Athlete with none chosen,
// after a search in its country box; a stored one, even after the runner
// before was given another country); a runner made with a country keeps it.
TEST_F(EntryKeyboardTest, ARelayRunnerWithoutACountryTakesTheTeamsCountry) {
    OpenOnRelayRow();
    QueueModalLoop([this](QDialog& shown) {
        auto& relay = dynamic_cast<TRelayTeamWindow&>(shown);
        QueueAddAthleteWithoutCountry();
        Enter("lund, eva");
        EXPECT_EQ(relay.CountryCombo(0).text(), "CAL");
        relay.CountryCombo(0).selectAll();
        Enter("dun");
        Enter("tamsel");
        EXPECT_EQ(relay.CountryCombo(1).text(), "CAL") << "the team's, not the runner's before";
        Tab();
        QueueAddAthlete("BERG", "Ida", "emb");
        Enter("berg, ida");
        EXPECT_EQ(relay.CountryCombo(2).text(), "EMB");
        QTest::mouseClick(&relay.OkButton(), Qt::LeftButton);
    });
    Enter("40.10");
    EXPECT_TRUE(dialogs.AllAnswersUsed());
    TOwnTable team("RelayDetails", "key");
    const THeatKey heat = Key(14, north26_, 2, "4X100", 1, 1);
    team->SetRange(heat.Values(), heat.Values());
    ASSERT_EQ(team->RecordCount(), 1);
    const std::pair<int32_t, int32_t> members[] = {{AthleteCode("LUND, Eva"), dun_}, {tamsel_, cal_},
                                                   {AthleteCode("BERG, Ida"), emb_}};
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ(team->FieldByName("Athlete" + n).AsInteger(), members[i].first) << n;
        EXPECT_EQ(team->FieldByName("Country" + n).AsInteger(), members[i].second) << n;
    }
}

// The same in Relay Team Details under a window manager: the activation
// comes back to it only after Add Athlete has gone, so the runner's box is
// left without a focus-out; the runner made there with no country still
// takes the team's, and OK stores it.
TEST_F(EntryKeyboardTest, ARelayRunnerMadeThroughAddAthleteTakesTheTeamsCountryWhenTheActivationComesLate) {
    OpenOnRelayRow();
    QueueModalLoop([this](QDialog& shown) {
        auto& relay = dynamic_cast<TRelayTeamWindow&>(shown);
        QueueAddAthleteWithoutCountryActivatingNothing();
        Enter("lund, eva");
        ASSERT_NE(QApplication::activeWindow(), &relay);
        Activate(relay);
        EXPECT_EQ(Focused(), &relay.CountryCombo(0));
        EXPECT_EQ(relay.CountryCombo(0).text(), "CAL");
        QTest::mouseClick(&relay.OkButton(), Qt::LeftButton);
    });
    Enter("40.10");
    EXPECT_TRUE(dialogs.AllAnswersUsed());
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
    TOwnTable team("RelayDetails", "key");
    const THeatKey heat = Key(14, north26_, 2, "4X100", 1, 1);
    team->SetRange(heat.Values(), heat.Values());
    ASSERT_EQ(team->RecordCount(), 1);
    EXPECT_EQ(team->FieldByName("Athlete1").AsInteger(), AthleteCode("LUND, Eva"));
    EXPECT_EQ(team->FieldByName("Country1").AsInteger(), cal_);
}

TEST_F(EntryKeyboardTest, ANewAthleteBeforeM_WIsChosenGetsAPlainMessage) {
    TAddNewResultsWindow& window = Open();
    Enter("nor");
    Enter("northern 2026");
    Enter("100 m");
    Tab();  // M/W left empty
    Enter("fin");
    Enter("1");
    Tab();
    Tab();
    Enter("Evening");
    const TResultRowControls row = window.Row(0);
    ASSERT_EQ(Focused(), row.Cnt);
    Enter("1");
    Enter("1");
    const int32_t athletes = CountRows("Athletes");
    Type("brant, lio");
    Tab();
    EXPECT_EQ(dialogs.Messages(), QStringList{"Choose M/W first: a new athlete is given the category chosen there."});
    EXPECT_EQ(Focused(), row.Athlete) << "the combo keeps the focus";
    EXPECT_EQ(Module().Athletes().State(), dsBrowse);
    EXPECT_EQ(CountRows("Athletes"), athletes);
    // A stored athlete needs no category: the row can wait for M/W.
    dialogs.ClearShown();
    row.Athlete->selectAll();
    Type("zeller");
    Tab();
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
    EXPECT_EQ(row.Athlete->text(), "ZELLER, Ann");
    EXPECT_EQ(Focused(), row.Country);
}

TEST_F(EntryKeyboardTest, CancelLeavesRelayTeamDetailsWhateverIsTypedInAMember) {
    OpenOnRelayRow();
    const QString comma =
        "You must write both last and first name\r\nSeparated by comma (, )\r\nfor example: Tamsel, Orvin BUT NOT "
        "Tamsel Orvin";
    QueueModal([this, &comma](QDialog& shown) {
        auto& relay = dynamic_cast<TRelayTeamWindow&>(shown);
        Type("Brant Lio");
        Tab();
        EXPECT_EQ(dialogs.Messages(), QStringList{comma});
        EXPECT_EQ(Focused(), &relay.MemberCombo(0));
        QTest::mouseClick(&relay.CancelButton(), Qt::LeftButton);
        EXPECT_FALSE(relay.isVisible()) << "Cancel closed the window";
        return relay.result();
    });
    Enter("40.10");
    EXPECT_TRUE(dialogs.AllAnswersUsed());
    EXPECT_EQ(dialogs.Messages(), QStringList{comma}) << "Cancel shows the message no second time";
    EXPECT_EQ(dialogs.Shown.back().ModalResult, QDialog::Rejected);
    // Opened again for the row, the typed text is gone and nothing was stored.
    QueueModal([](QDialog& shown) {
        auto& relay = dynamic_cast<TRelayTeamWindow&>(shown);
        EXPECT_EQ(relay.MemberCombo(0).text(), "");
        QTest::mouseClick(&relay.CancelButton(), Qt::LeftButton);
        return relay.result();
    });
    Tab(Qt::ShiftModifier);
    Tab();
    EXPECT_TRUE(dialogs.AllAnswersUsed());
    TOwnTable team("RelayDetails", "key");
    const THeatKey heat = Key(14, north26_, 2, "4X100", 1, 1);
    team->SetRange(heat.Values(), heat.Values());
    EXPECT_EQ(team->RecordCount(), 0);
}

TEST_F(EntryKeyboardTest, AnAthleteAnotherInstanceAddedIsOfferedAndNeverCreatedAgain) {
    AppInstance other(dir_.File("data"));
    ASSERT_EQ(other.Started(), "R 0");
    TAddNewResultsWindow& window = Open();
    TypeHeader(window, "northern 2026", "100 m", "men");
    const int32_t athletes = CountRows("Athletes");
    // Added while this window is open, after the athlete lists were filled.
    const std::string nilsen = other.Value("add-athlete NILSEN Mari");
    Enter("1");
    Enter("1");
    Type("nil");
    EXPECT_EQ(window.Row(0).Athlete->text(), "NILSEN, Mari") << "the list follows the other instance";
    Tab();
    Tab();
    Enter("10.20");
    Press(Qt::Key_Down);
    // Typed in full before the other instance stored her: found when the combo is left.
    Enter("2");
    Enter("2");
    Type("OSTRA, Lena");
    const std::string ostra = other.Value("add-athlete OSTRA Lena");
    Tab();
    EXPECT_EQ(window.Row(1).Athlete->text(), "OSTRA, Lena");
    Tab();
    Enter("10.31");
    Press(Qt::Key_Tab, Qt::ControlModifier);
    Press(Qt::Key_Space);
    EXPECT_TRUE(dialogs.Shown.empty()) << "no Add Athlete, no message";
    EXPECT_EQ(CountRows("Athletes"), athletes + 2) << "each stored once, by the other instance";
    const std::vector<TStoredRow> rows = StoredRows(Key(14, north26_, 1, "100M", 1, 1));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Athlete, std::stoi(nilsen));
    EXPECT_EQ(rows[1].Athlete, std::stoi(ostra));
    other.Quit();
}

// Add Country takes a country only with its abbreviation (the reports and
// the export print it) and never a second one of a stored name or
// abbreviation: it says what is wrong and stays open for the correction (or
// Cancel). The country made shows at once in the box that asked for it:
// Add Athlete's, a row's and a relay member's.
TEST_F(EntryKeyboardTest, AddCountryRefusesAMissingOrStoredAbbreviationOrNameAndFillsTheBoxThatAsked) {
    const QString noAbbreviation = "Type the country's abbreviation in Abbrv: the reports and the export print it.";
    TAddNewResultsWindow& window = Open();
    TypeHeader(window, "northern 2026", "4 x 100", "women");
    const int32_t countries = CountRows("Countries");
    const TResultRowControls row = window.Row(0);
    Enter("1");
    Enter("1");
    // Add Athlete, "Dan" in its Country: Add Country opens with DAN as the name.
    QueueModal([&](QDialog& shown) {
        auto& add = dynamic_cast<TAddAthleteWindow&>(shown);
        QueueModal([&](QDialog& opened) {
            auto& country = dynamic_cast<TAddCountryWindow&>(opened);
            EXPECT_EQ(country.CountryEdit().text(), "DAN");
            EXPECT_EQ(country.AbbrvEdit().text(), "");
            Press(Qt::Key_Return);
            EXPECT_EQ(dialogs.Messages(), QStringList{noAbbreviation});
            EXPECT_TRUE(country.isVisible()) << "refused: the dialog stays for the correction";
            EXPECT_EQ(Focused(), &country.AbbrvEdit());
            Type("dun");
            Press(Qt::Key_Return);
            EXPECT_EQ(dialogs.Messages().back(), "The abbreviation DUN is already stored, for DUNMORE.");
            EXPECT_TRUE(country.isVisible());
            EXPECT_EQ(Focused(), &country.AbbrvEdit());
            Type("dan");  // over the selected DUN
            Press(Qt::Key_Return);
            EXPECT_FALSE(country.isVisible());
            return country.result();
        });
        Type("Dan");
        Tab();
        EXPECT_EQ(add.CountryCombo().text(), "DAN") << "the new country in the box that asked for it";
        Press(Qt::Key_Return);
        return add.result();
    });
    Enter("brant, lio");
    EXPECT_TRUE(dialogs.AllAnswersUsed());
    EXPECT_EQ(row.Country->text(), "DAN");
    EXPECT_EQ(CountRows("Countries"), countries + 1);
    const int32_t dan = AthleteCountry("BRANT, Lio");
    {
        TOwnTable stored("Countries", "key");
        ASSERT_TRUE(stored->FindKey({Variant(dan)}));
        EXPECT_EQ(stored->FieldByName("Country").AsString(), "DAN");
        EXPECT_EQ(stored->FieldByName("Abbrv").AsString(), "DAN");
    }

    // A stored name typed in the abbreviations' box, and a new name with a
    // stored abbreviation: refused; Cancel leaves nothing stored.
    dialogs.ClearShown();
    ASSERT_EQ(Focused(), row.Country);
    const struct {
        const char* Typed;
        const char* Abbreviation;
        const char* Refusal;
    } stored[] = {
        {"dunmore", "dnm", "The country DUNMORE is already stored, as DUN."},
        {"danland", "dan", "The abbreviation DAN is already stored, for DAN."},
    };
    for (const auto& c : stored) {
        SCOPED_TRACE(c.Typed);
        QueueModal([&](QDialog& opened) {
            auto& country = dynamic_cast<TAddCountryWindow&>(opened);
            Type(c.Abbreviation);
            Press(Qt::Key_Return);
            EXPECT_EQ(dialogs.Messages().back(), c.Refusal);
            EXPECT_TRUE(country.isVisible());
            if (&c == &stored[0]) {
                QTest::mouseClick(&country.CancelButton(), Qt::LeftButton);
            } else {
                // Enter on the focused Cancel presses Cancel, not the default OK.
                while (Focused() != &country.CancelButton() && country.isAncestorOf(Focused())) Tab();
                EXPECT_EQ(Focused(), &country.CancelButton());
                const qsizetype shown = dialogs.Messages().size();
                Press(Qt::Key_Return);
                EXPECT_EQ(dialogs.Messages().size(), shown) << "OK was not pressed again";
                EXPECT_FALSE(country.isVisible());
                EXPECT_EQ(country.result(), QDialog::Rejected);
            }
            return country.result();
        });
        row.Country->selectAll();
        Type(c.Typed);
        Tab();
        EXPECT_EQ(Focused(), row.Country) << "refused text stays for correction";
    }
    EXPECT_EQ(CountRows("Countries"), countries + 1);
    EXPECT_EQ(Module().Countries().State(), dsBrowse);

    // A country made from the row's own box shows there.
    QueueModal([](QDialog& opened) {
        Type("far");
        Press(Qt::Key_Return);
        return opened.result();
    });
    row.Country->selectAll();
    Type("farland");
    Tab();
    EXPECT_EQ(row.Country->text(), "FAR");
    EXPECT_TRUE(dialogs.AllAnswersUsed());

    // A relay member's country made from its box shows there.
    QueueModal([this](QDialog& shown) {
        auto& relay = dynamic_cast<TRelayTeamWindow&>(shown);
        QueueModal([](QDialog& opened) {
            Type("gle");
            Press(Qt::Key_Return);
            return opened.result();
        });
        relay.CountryCombo(1).setFocus(Qt::MouseFocusReason);
        relay.CountryCombo(1).selectAll();
        Type("glenmoor");
        Tab();
        EXPECT_EQ(relay.CountryCombo(1).text(), "GLE");
        QTest::mouseClick(&relay.CancelButton(), Qt::LeftButton);
        return relay.result();
    });
    Tab();
    EXPECT_TRUE(dialogs.AllAnswersUsed());
    EXPECT_EQ(CountRows("Countries"), countries + 3);
}

// Add Country with its name wiped and XQZ as the abbreviation: OK, then
// Enter, each says which box to fill and leaves the dialog open on the
// name; Cancel stores nothing.
TEST_F(EntryKeyboardTest, AddCountryRefusesABlankNameOnOkAndOnEnter) {
    const QString noName = "Type the country's name in Country.";
    TAddNewResultsWindow& window = Open();
    TypeHeader(window, "northern 2026", "4 x 100", "women");
    const int32_t countries = CountRows("Countries");
    Enter("1");
    Enter("1");
    Tab();
    const TResultRowControls row = window.Row(0);
    ASSERT_EQ(Focused(), row.Country);
    QueueModal([&](QDialog& opened) {
        auto& country = dynamic_cast<TAddCountryWindow&>(opened);
        EXPECT_EQ(country.CountryEdit().text(), "XQLAND");
        Type("xqz");
        Tab(Qt::ShiftModifier);
        EXPECT_EQ(Focused(), &country.CountryEdit());
        country.CountryEdit().selectAll();
        Press(Qt::Key_Delete);
        QTest::mouseClick(&country.OkButton(), Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages(), QStringList{noName});
        EXPECT_TRUE(country.isVisible());
        EXPECT_EQ(Focused(), &country.CountryEdit());
        Press(Qt::Key_Return);
        EXPECT_EQ(dialogs.Messages(), QStringList({noName, noName}));
        EXPECT_TRUE(country.isVisible());
        EXPECT_EQ(Focused(), &country.CountryEdit());
        EXPECT_EQ(country.AbbrvEdit().text(), "XQZ") << "the abbreviation typed stays";
        QTest::mouseClick(&country.CancelButton(), Qt::LeftButton);
        return country.result();
    });
    Type("xqland");
    Tab();
    EXPECT_TRUE(dialogs.AllAnswersUsed());
    EXPECT_EQ(CountRows("Countries"), countries);
    EXPECT_EQ(Module().Countries().State(), dsBrowse);
    TOwnTable stored("Countries", "");
    EXPECT_FALSE(stored->Locate("Abbrv", Variant("XQZ"), {}));
}

TEST_F(EntryKeyboardTest, AddCountryOpensBesideAddAthleteNotOverIt) {
    TAddNewResultsWindow& window = Open();
    TypeHeader(window, "northern 2026", "100 m", "men");
    Enter("1");
    Enter("1");
    QRect athleteFrame, countryFrame, screen;
    QueueModal([&](QDialog& shown) {
        auto& add = dynamic_cast<TAddAthleteWindow&>(shown);
        athleteFrame = add.frameGeometry();
        QueueModal([&](QDialog& country) {
            EXPECT_EQ(country.windowTitle(), "Add Country");
            countryFrame = country.frameGeometry();
            screen = country.screen()->availableGeometry();
            Type("far");
            Press(Qt::Key_Return);
            return country.result();
        });
        Type("farland");
        Press(Qt::Key_Return);
        EXPECT_EQ(add.CountryCombo().text(), "FAR");
        Press(Qt::Key_Return);
        return add.result();
    });
    Enter("brant, lio");
    EXPECT_TRUE(dialogs.AllAnswersUsed());
    ASSERT_FALSE(countryFrame.isEmpty());
    EXPECT_FALSE(countryFrame.intersects(athleteFrame))
        << "Add Athlete at " << athleteFrame.x() << "," << athleteFrame.y() << " " << athleteFrame.width() << "x"
        << athleteFrame.height() << ", Add Country at " << countryFrame.x() << "," << countryFrame.y();
    EXPECT_TRUE(screen.contains(countryFrame));
    EXPECT_EQ(window.Row(0).Country->text(), "FAR");
}

}  // namespace
}  // namespace qvx::app::testing
