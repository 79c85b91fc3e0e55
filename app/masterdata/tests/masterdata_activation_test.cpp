// Activating a master-data window after one of its pickers was used (a
// message box closing over it, another window closing, the user coming
// back to it): it never posts, cancels or moves the window's record, so a
// refused post is shown once and the window can then be cancelled and
// closed, and a change being typed is neither stored nor lost. A picker's
// box shows its row's name without touching the record being typed in its
// list.
#include <gmock/gmock.h>

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <functional>
#include <string>

#include "app/masterdata/championships_window.h"
#include "app/masterdata/countries_window.h"
#include "app/masterdata/games_window.h"
#include "app/masterdata/search_pickers.h"
#include "app/masterdata/tests/masterdata_test_support.h"
#include "platform/data/fields.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app::testing {
namespace {

// One master-data window with a picker over its own table.
struct TWindowCase {
    const char* Table;
    std::function<QDialog&()> Open;
    std::function<TDBNavigator&(QDialog&)> Navigator;
    std::function<QPushButton&(QDialog&)> Search;
    // Keys into the picker (the focus in its first box) choosing a row;
    // then its OK.
    std::function<void(QDialog& picker)> Pick;
    // A change of the picked row its post refuses, typed as a user would.
    std::function<void(QDialog& window)> TypeRefused;
    const char* Refusal;
    // A box whose change any record may store.
    const char* FreeField;
};

class MasterDataActivationTest : public MasterDataWindowTest {
  protected:
    MasterDataActivationTest() : boxScope_(boxes) {}

    static void Type(const char* text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    static void Press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }
    static void Click(TDBNavigator& navigator, TNavigateBtn button) {
        QTest::mouseClick(navigator.Button(button), Qt::LeftButton);
        Settle();
    }
    static void ClickOk(QDialog& picker) {
        for (QPushButton* button : picker.findChildren<QPushButton*>())
            if (button->text() == "OK") QTest::mouseClick(button, Qt::LeftButton);
    }
    static TDBEdit& EditOf(QWidget& window, const char* field) {
        for (QWidget* child : window.findChildren<QWidget*>())
            if (auto* edit = dynamic_cast<TDBEdit*>(child); edit != nullptr && edit->DataField() == field) return *edit;
        throw std::logic_error(std::string("no box for ") + field);
    }
    // Types over what the box holds, as selecting it and typing would.
    static void TypeOver(QWidget& box, const char* text) {
        box.setFocus(Qt::MouseFocusReason);
        if (auto* line = dynamic_cast<QLineEdit*>(&box)) line->selectAll();
        Type(text);
    }
    // The window becomes the active one again (another window closed, the
    // user came back to it).
    static void ComeBackTo(QWidget& window) {
        QApplication::setActiveWindow(nullptr);
        Activate(window);
    }
    static void Activate(QWidget& window) {
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        Settle();
    }
    // What the window's own boxes show, in their order.
    static QStringList Shown(QWidget& window) {
        QStringList texts;
        for (QLineEdit* box : window.findChildren<QLineEdit*>())
            if (box->window() == &window) texts << box->text();
        return texts;
    }
    // Every stored row of the table but its pictures, through a component of
    // the test's own.
    static std::string Stored(const char* table) {
        TOwnTable own(table, "");
        std::string rows;
        for (own->First(); !own->Eof(); own->Next()) {
            for (int i = 0; i < own->FieldCount(); ++i)
                if (!own->Fields()[i]->IsBlob()) rows += own->Fields()[i]->AsString() + "|";
            rows += "\n";
        }
        return rows;
    }
    int32_t Current(const char* table) { return Module().Table(table).FieldByName("Code").AsInteger(); }

    // Runs the window's picker, shown and active as on the screen; returns it.
    QDialog& Search(const TWindowCase& c, QDialog& window) {
        QDialog* shown = nullptr;
        boxes.QueueModal([&](QDialog& picker) {
            shown = &picker;
            picker.show();
            Activate(picker);
            c.Pick(picker);
            ClickOk(picker);
            EXPECT_FALSE(picker.isVisible());
            return static_cast<int>(QDialog::Accepted);
        });
        QTest::mouseClick(&c.Search(window), Qt::LeftButton);
        // Its closing made the window active again.
        Settle();
        ComeBackTo(window);
        EXPECT_NE(shown, nullptr);
        return *shown;
    }

    struct TSearched {
        QDialog& Window;
        QDialog& Picker;
        int32_t Picked;  // the Code of the row picked
    };
    // Opens the case's window and picks a row with its picker; what is shown
    // so far is forgotten.
    TSearched OpenAndSearch(const TWindowCase& c) {
        QDialog& window = c.Open();
        Settle();
        QDialog& picker = Search(c, window);
        const int32_t picked = Current(c.Table);
        boxes.ClearShown();
        return {window, picker, picked};
    }
    // Types text after what the window's box of the field holds.
    static void TypeAtEnd(QWidget& window, const char* field, const char* text) {
        TDBEdit& box = EditOf(window, field);
        box.setFocus(Qt::MouseFocusReason);
        box.end(false);
        Type(text);
    }

    std::vector<TWindowCase> Cases() {
        return {
            {"Games", [this]() -> QDialog& { return Open<TGamesWindow>(); },
             [](QDialog& w) -> TDBNavigator& { return dynamic_cast<TGamesWindow&>(w).Navigator(); },
             [](QDialog& w) -> QPushButton& { return dynamic_cast<TGamesWindow&>(w).SearchButton(); },
             [](QDialog&) {
                 Type("north");
                 Press(Qt::Key_Return);
             },
             [](QDialog& w) { TypeOver(EditOf(w, "Code"), "16"); },
             "Results have been found for games code 14\r\nChanging the code is NOT allowed.", "Game"},
            {"Countries", [this]() -> QDialog& { return Open<TCountriesWindow>(); },
             [](QDialog& w) -> TDBNavigator& { return dynamic_cast<TCountriesWindow&>(w).Navigator(); },
             [](QDialog& w) -> QPushButton& { return dynamic_cast<TCountriesWindow&>(w).SearchButton(); },
             [](QDialog&) {
                 Type("dun");
                 Press(Qt::Key_Return);
             },
             [](QDialog& w) {
                 TypeOver(EditOf(w, "Abbrv"), "");
                 Press(Qt::Key_Delete);
             },
             "Type the country's abbreviation in Abbrv: the reports and the export print it.", "Country"},
            {"Championship", [this]() -> QDialog& { return Open<TChampionshipsWindow>(); },
             [](QDialog& w) -> TDBNavigator& { return dynamic_cast<TChampionshipsWindow&>(w).Navigator(); },
             [](QDialog& w) -> QPushButton& { return dynamic_cast<TChampionshipsWindow&>(w).SearchButton(); },
             [](QDialog&) {
                 Type("north");
                 Press(Qt::Key_Tab);
                 Type("Northern 2025");
                 Press(Qt::Key_Return);
             },
             [](QDialog& w) {
                 // Taken on leaving the box: the record is changed from then.
                 TypeOver(dynamic_cast<TChampionshipsWindow&>(w).GamesCombo(), "south");
                 Press(Qt::Key_Tab);
             },
             "Results have been found for this Championship\r\nChanging its games is NOT allowed.", "Title"},
        };
    }

    TBoxActivationDialogs boxes;

  private:
    TDialogServiceScope boxScope_;
};

// Files > Games, Search Games, a series with results, OK; Code, another
// number, the post button: refused once; the box's closing activates the
// window, which shows the refusal no second time. The record stays as typed,
// Cancel puts it back, the window closes, nothing was stored. Likewise the
// Countries window with the abbreviation emptied and the Championships
// window with the games of a championship with results changed.
TEST_F(MasterDataActivationTest, ARefusedPostAfterASearchIsShownOnceAndTheWindowCanBeCancelledAndClosed) {
    for (const TWindowCase& c : Cases()) {
        SCOPED_TRACE(c.Table);
        const std::string stored = Stored(c.Table);
        const auto [window, picker, picked] = OpenAndSearch(c);
        c.TypeRefused(window);
        const QStringList typed = Shown(window);
        Click(c.Navigator(window), nbPost);
        EXPECT_EQ(boxes.Messages(), QStringList{c.Refusal});
        EXPECT_EQ(QApplication::activeWindow(), &window) << "the box's closing activated the window";
        ComeBackTo(window);
        EXPECT_EQ(boxes.Messages(), QStringList{c.Refusal}) << boxes.Messages().join(" | ").toStdString();
        EXPECT_EQ(Module().Table(c.Table).State(), dsEdit);
        EXPECT_EQ(Shown(window), typed) << "the record as it was typed";
        EXPECT_EQ(Stored(c.Table), stored);

        Click(c.Navigator(window), nbCancel);
        EXPECT_EQ(Module().Table(c.Table).State(), dsBrowse);
        EXPECT_EQ(Current(c.Table), picked);
        window.close();
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(boxes.Messages().size(), 1);
        EXPECT_EQ(Stored(c.Table), stored);
    }
    EXPECT_TRUE(boxes.AllAnswersUsed());
}

// After a search, the user goes to another record and types into it; the
// window is activated again: nothing is stored, the record stays in edit
// with what was typed, and it stays the record shown, also once the change
// is cancelled (the row picked earlier does not come back).
TEST_F(MasterDataActivationTest, ActivatingAWindowAfterASearchStoresNothingAndKeepsItsRecord) {
    for (const TWindowCase& c : Cases()) {
        SCOPED_TRACE(c.Table);
        const std::string stored = Stored(c.Table);
        const auto [window, picker, picked] = OpenAndSearch(c);
        Click(c.Navigator(window), nbLast);
        const int32_t other = Current(c.Table);
        ASSERT_NE(other, picked);

        TypeAtEnd(window, c.FreeField, " II");
        const QStringList typed = Shown(window);
        ComeBackTo(window);
        EXPECT_TRUE(boxes.Messages().isEmpty()) << boxes.Messages().join(" | ").toStdString();
        EXPECT_EQ(Module().Table(c.Table).State(), dsEdit);
        EXPECT_EQ(Current(c.Table), other);
        EXPECT_EQ(Shown(window), typed);
        EXPECT_EQ(Stored(c.Table), stored) << "nothing stored";

        Click(c.Navigator(window), nbCancel);
        const QStringList shown = Shown(window);
        ComeBackTo(window);
        EXPECT_EQ(Current(c.Table), other) << "the record shown stays";
        EXPECT_EQ(Shown(window), shown);
        window.close();
        EXPECT_EQ(Stored(c.Table), stored);
        EXPECT_TRUE(boxes.Messages().isEmpty()) << boxes.Messages().join(" | ").toStdString();
    }
}

// A picker's box shows its row's name again, whoever asks it to, while a
// record of its list is being typed (its own row, or a new one): it shows
// the name stored, and the record is neither posted nor cancelled.
TEST_F(MasterDataActivationTest, APickersBoxShowsItsNameWithoutTouchingTheRecordBeingTyped) {
    const std::vector<TWindowCase> cases = Cases();
    for (const TWindowCase& c : {cases[0], cases[1]}) {
        SCOPED_TRACE(c.Table);
        const std::string stored = Stored(c.Table);
        const auto [window, picker, picked] = OpenAndSearch(c);
        TDBLookupComboPlus* box = nullptr;
        for (QWidget* child : picker.findChildren<QWidget*>())
            if (box == nullptr) box = dynamic_cast<TDBLookupComboPlus*>(child);
        ASSERT_NE(box, nullptr);
        const QString name = box->text();
        ASSERT_FALSE(name.isEmpty());

        for (const bool inserted : {false, true}) {
            SCOPED_TRACE(inserted ? "a new record" : "the picked record");
            if (inserted) Click(c.Navigator(window), nbInsert);
            TypeAtEnd(window, c.FreeField, " II");
            const QStringList typed = Shown(window);
            const TDataSetState state = Module().Table(c.Table).State();
            ASSERT_EQ(state, inserted ? dsInsert : dsEdit);
            box->Refresh();
            EXPECT_EQ(box->text(), name);
            EXPECT_TRUE(boxes.Messages().isEmpty()) << boxes.Messages().join(" | ").toStdString();
            EXPECT_EQ(Module().Table(c.Table).State(), state);
            EXPECT_EQ(Shown(window), typed);
            EXPECT_EQ(Stored(c.Table), stored);
            Click(c.Navigator(window), nbCancel);
        }
        window.close();
        EXPECT_EQ(Stored(c.Table), stored);
    }
}

}  // namespace
}  // namespace qvx::app::testing
