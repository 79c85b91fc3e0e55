// Closing a master-data window on a record being typed: the focused box is
// taken first, as before the navigator's Post; a record that cannot be stored
// asks whether to drop the change or go back to it; every refusal names the
// box by its caption. Opening and activating: Search Athlete opens with the
// focus in its first box, and the Championships window shows a games name
// another window changed meanwhile.
#include <gmock/gmock.h>

#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <functional>

#include "app/masterdata/athletes_related_window.h"
#include "app/masterdata/athletes_window.h"
#include "app/masterdata/championships_window.h"
#include "app/masterdata/events_window.h"
#include "app/masterdata/games_window.h"
#include "app/masterdata/search_pickers.h"
#include "app/masterdata/tests/masterdata_test_support.h"
#include "platform/data/fields.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app::testing {
namespace {

class RecordWindowClosingTest : public MasterDataWindowTest {
  protected:
    static void Type(const char* text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    static void Press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }
    static void Click(TDBNavigator& navigator, TNavigateBtn button) {
        QTest::mouseClick(navigator.Button(button), Qt::LeftButton);
        Settle();
    }
    static QString Asked(const char* reason) {
        return QString::fromLatin1(reason) + QStringLiteral("\r\n\r\nDrop the change and close the window?");
    }
};

// Athletes, "+", a first name, the last name still in its box, the window's
// close button: the last name is taken; the missing category is named and
// the user goes back to it; with it chosen the window closes on the stored
// athlete. A record dropped at the question is not stored.
TEST_F(RecordWindowClosingTest, AHalfTypedAthleteIsTakenWholeOrDroppedOnlyWhenTheUserSaysSo) {
    TAthletesWindow& window = Open<TAthletesWindow>();
    const int32_t athletes = CountRows("Athletes");
    Click(window.Navigator(), nbInsert);
    ASSERT_EQ(QApplication::focusWidget(), &window.FirstNameCombo());
    // The navigator's Post names the empty box by its caption.
    Type("claire");
    Click(window.Navigator(), nbPost);
    EXPECT_EQ(dialogs.Messages(), QStringList{"Field 'Last' must have a value"});
    EXPECT_EQ(QApplication::focusWidget(), &window.LastNameCombo());

    // Closing with the last name typed but not left.
    dialogs.ClearShown();
    Type("roux");
    dialogs.QueueAnswer(TMsgAnswer::No);
    window.close();
    ASSERT_EQ(dialogs.Messages(), QStringList{Asked("Field 'Category' must have a value")});
    EXPECT_EQ(dialogs.Shown.back().Buttons, TMsgButtons::YesNo);
    EXPECT_TRUE(window.isVisible()) << "No goes back to the record";
    EXPECT_EQ(Module().Athletes().State(), dsInsert);
    EXPECT_EQ(Module().Athletes().FieldByName("LastName").AsString(), "ROUX") << "the focused box was taken";
    EXPECT_EQ(window.LastNameCombo().text(), "ROUX");
    EXPECT_EQ(window.FirstNameCombo().text(), "Claire");

    dialogs.ClearShown();
    window.CategoryCombo().setFocus(Qt::TabFocusReason);
    Type("Wom");
    window.close();  // the category still in its box
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(CountRows("Athletes"), athletes + 1);
    TOwnTable stored("Athletes", "key_name");
    ASSERT_TRUE(stored->Locate("LastFirst", Variant("ROUX, Claire"), {}));
    EXPECT_EQ(stored->FieldByName("Category").AsInteger(), 2);
    TQVXTable& mirror = Module().MySQLMemTable();
    EXPECT_TRUE(mirror.Locate("code", Variant(stored->FieldByName("Code").AsInteger()), {})) << "the mirror follows";

    // Yes drops the record and closes.
    window.show();
    QApplication::setActiveWindow(&window);
    Click(window.Navigator(), nbInsert);
    Type("brant");
    dialogs.QueueAnswer(TMsgAnswer::Yes);
    window.close();
    EXPECT_EQ(dialogs.Messages(), QStringList{Asked("Field 'Last' must have a value")});
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(Module().Athletes().State(), dsBrowse);
    EXPECT_EQ(CountRows("Athletes"), athletes + 1);
    EXPECT_FALSE(Holds("Athletes", "FirstName", Variant("Brant")));
    EXPECT_TRUE(dialogs.AllAnswersUsed());
}

// Every master-data window closes through the same path: a new record with a
// required box left empty names that box, No keeps it, Yes drops it; an
// untouched new record goes without a question.
TEST_F(RecordWindowClosingTest, EveryMasterDataWindowAsksTheSameWhenItsRecordCannotBeStored) {
    struct Case {
        std::function<QDialog&()> Open;
        std::function<TDBNavigator&(QDialog&)> Navigator;
        const char* Table;
        std::function<void()> TypePart;
        const char* Reason;
    };
    const Case cases[] = {
        {[this]() -> QDialog& { return Open<TGamesWindow>(); },
         [](QDialog& w) -> TDBNavigator& { return dynamic_cast<TGamesWindow&>(w).Navigator(); }, "Games",
         [] { Type("16"); }, "Field 'Game' must have a value"},
        {[this]() -> QDialog& { return Open<TChampionshipsWindow>(); },
         [](QDialog& w) -> TDBNavigator& { return dynamic_cast<TChampionshipsWindow&>(w).Navigator(); },
         "Championship",
         [] {
             Press(Qt::Key_Tab);
             Type("3");
         },
         "Field 'Games' must have a value"},
        {[this]() -> QDialog& { return Open<TEventsWindow>(); },
         [](QDialog& w) -> TDBNavigator& { return dynamic_cast<TEventsWindow&>(w).Navigator(); }, "Events",
         [] { Type("MILE"); }, "Field 'Title' must have a value"},
        {[this]() -> QDialog& { return Open<TAthletesRelatedWindow>(); },
         [](QDialog& w) -> TDBNavigator& { return dynamic_cast<TAthletesRelatedWindow&>(w).Navigator(); },
         "AthletesRel",
         [] {
             Press(Qt::Key_Tab);
             Press(Qt::Key_Tab);
             Type("Irsela");
         },
         "Field 'Athlete' must have a value"},
    };
    for (const Case& c : cases) {
        QDialog& window = c.Open();
        SCOPED_TRACE(window.windowTitle().toStdString());
        Settle();
        dialogs.ClearShown();
        const int32_t rows = CountRows(c.Table);
        TDataSet& table = Module().Table(c.Table);

        // Nothing typed: the new record goes silently.
        Click(c.Navigator(window), nbInsert);
        window.close();
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(table.State(), dsBrowse);

        window.show();
        QApplication::setActiveWindow(&window);
        Click(c.Navigator(window), nbInsert);
        c.TypePart();
        dialogs.QueueAnswer(TMsgAnswer::No);
        window.close();
        EXPECT_EQ(dialogs.Messages(), QStringList{Asked(c.Reason)});
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(table.State(), dsInsert);

        // Escape closes the same way.
        dialogs.QueueAnswer(TMsgAnswer::Yes);
        QTest::keyClick(&window, Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(table.State(), dsBrowse);
        EXPECT_EQ(CountRows(c.Table), rows);
        EXPECT_EQ(dialogs.Messages().size(), 2);
        EXPECT_TRUE(dialogs.AllAnswersUsed());
    }
}

TEST_F(RecordWindowClosingTest, SearchAthleteOpensWithTheFocusInItsFirstBoxEveryTime) {
    TAthletesWindow& window = Open<TAthletesWindow>();
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        dialogs.QueueModal([](QDialog& shown) {
            auto& search = dynamic_cast<TSearchAthleteWindow&>(shown);
            shown.show();
            QApplication::setActiveWindow(&shown);
            EXPECT_TRUE(QTest::qWaitForWindowActive(&shown));
            EXPECT_EQ(QApplication::focusWidget(), &search.LastNameCombo());
            // Typing goes into the box; OK takes the focus.
            Type("zel");
            QTest::mouseClick(&search.OkButton(), Qt::LeftButton);
            shown.hide();
            return QDialog::Accepted;
        });
        window.SearchButton().click();
        QApplication::setActiveWindow(&window);
        EXPECT_EQ(Module().Athletes().FieldByName("Code").AsInteger(), zeller_);
    }
    EXPECT_TRUE(dialogs.AllAnswersUsed());
}

TEST_F(RecordWindowClosingTest, TheChampionshipsWindowShowsAGamesNameChangedInTheGamesWindow) {
    TChampionshipsWindow& championships = Open<TChampionshipsWindow>();
    ASSERT_TRUE(Module().Championship().Locate("Code", Variant(north25_), {}));
    Settle();
    ASSERT_EQ(championships.GamesCombo().text(), "Northern Games");
    championships.close();

    TGamesWindow& games = Open<TGamesWindow>();
    ASSERT_TRUE(Module().Games().Locate("Code", Variant(14), {}));
    Settle();
    games.GameEdit().setFocus(Qt::MouseFocusReason);
    games.GameEdit().selectAll();
    Type("Nordic Games");
    games.close();
    ASSERT_TRUE(Holds("Games", "Game", Variant("Nordic Games")));

    championships.show();
    QApplication::setActiveWindow(&championships);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&championships));
    EXPECT_EQ(championships.GamesCombo().text(), "Nordic Games");
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
}

}  // namespace
}  // namespace qvx::app::testing
