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
#include "app/masterdata/tests/masterdata_picker_test_support.h"
#include "platform/data/fields.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app::testing {
namespace {

// One master-data window with a picker over its own table.
struct TWindowCase {
    TPickerWindow Window;
    // Keys into the picker (the focus in its first box) choosing a row;
    // then its OK.
    std::function<void(QDialog& picker)> Pick;
    // A change of the picked row its post refuses, typed as a user would.
    std::function<void(QDialog& window)> TypeRefused;
    const char* Refusal;
    // A box whose change any record may store.
    const char* FreeField;
};

class MasterDataActivationTest : public MasterDataPickerTest {
  protected:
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
        QTest::mouseClick(&c.Window.Search(window), Qt::LeftButton);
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
        QDialog& window = c.Window.Open();
        Settle();
        QDialog& picker = Search(c, window);
        const int32_t picked = Current(c.Window.Table);
        boxes.ClearShown();
        return {window, picker, picked};
    }
    std::vector<TWindowCase> Cases() {
        return {
            {Games(),
             [](QDialog&) {
                 Type("north");
                 Press(Qt::Key_Return);
             },
             [](QDialog& w) { TypeOver(EditOf(w, "Code"), "16"); },
             "Results have been found for games code 14\r\nChanging the code is NOT allowed.", "Game"},
            {Countries(),
             [](QDialog&) {
                 Type("dun");
                 Press(Qt::Key_Return);
             },
             [](QDialog& w) {
                 TypeOver(EditOf(w, "Abbrv"), "");
                 Press(Qt::Key_Delete);
             },
             "Type the country's abbreviation in Abbrv: the reports and the export print it.", "Country"},
            {Championships(),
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

};

// Files > Games, Search Games, a series with results, OK; Code, another
// number, the post button: refused once; the box's closing activates the
// window, which shows the refusal no second time. The record stays as typed,
// Cancel puts it back, the window closes, nothing was stored. Likewise the
// Countries window with the abbreviation emptied and the Championships
// window with the games of a championship with results changed.
TEST_F(MasterDataActivationTest, ARefusedPostAfterASearchIsShownOnceAndTheWindowCanBeCancelledAndClosed) {
    for (const TWindowCase& c : Cases()) {
        SCOPED_TRACE(c.Window.Table);
        const std::string stored = Stored(c.Window.Table);
        const auto [window, picker, picked] = OpenAndSearch(c);
        c.TypeRefused(window);
        const std::string typed = Shown(window);
        Click(c.Window.Navigator(window), nbPost);
        EXPECT_EQ(boxes.Messages(), QStringList{c.Refusal});
        EXPECT_EQ(QApplication::activeWindow(), &window) << "the box's closing activated the window";
        ComeBackTo(window);
        EXPECT_EQ(boxes.Messages(), QStringList{c.Refusal}) << boxes.Messages().join(" | ").toStdString();
        EXPECT_EQ(Module().Table(c.Window.Table).State(), dsEdit);
        EXPECT_EQ(Shown(window), typed) << "the record as it was typed";
        EXPECT_EQ(Stored(c.Window.Table), stored);

        Click(c.Window.Navigator(window), nbCancel);
        EXPECT_EQ(Module().Table(c.Window.Table).State(), dsBrowse);
        EXPECT_EQ(Current(c.Window.Table), picked);
        window.close();
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(boxes.Messages().size(), 1);
        EXPECT_EQ(Stored(c.Window.Table), stored);
    }
    EXPECT_TRUE(boxes.AllAnswersUsed());
}

// After a search, the user goes to another record and types into it; the
// window is activated again: nothing is stored, the record stays in edit
// with what was typed, and it stays the record shown, also once the change
// is cancelled (the row picked earlier does not come back).
TEST_F(MasterDataActivationTest, ActivatingAWindowAfterASearchStoresNothingAndKeepsItsRecord) {
    for (const TWindowCase& c : Cases()) {
        SCOPED_TRACE(c.Window.Table);
        const std::string stored = Stored(c.Window.Table);
        const auto [window, picker, picked] = OpenAndSearch(c);
        Click(c.Window.Navigator(window), nbLast);
        const int32_t other = Current(c.Window.Table);
        ASSERT_NE(other, picked);

        TypeAtEnd(EditOf(window, c.FreeField), " II");
        const std::string typed = Shown(window);
        ComeBackTo(window);
        EXPECT_TRUE(boxes.Messages().isEmpty()) << boxes.Messages().join(" | ").toStdString();
        EXPECT_EQ(Module().Table(c.Window.Table).State(), dsEdit);
        EXPECT_EQ(Current(c.Window.Table), other);
        EXPECT_EQ(Shown(window), typed);
        EXPECT_EQ(Stored(c.Window.Table), stored) << "nothing stored";

        Click(c.Window.Navigator(window), nbCancel);
        const std::string shown = Shown(window);
        ComeBackTo(window);
        EXPECT_EQ(Current(c.Window.Table), other) << "the record shown stays";
        EXPECT_EQ(Shown(window), shown);
        window.close();
        EXPECT_EQ(Stored(c.Window.Table), stored);
        EXPECT_TRUE(boxes.Messages().isEmpty()) << boxes.Messages().join(" | ").toStdString();
    }
}

// A picker's box shows its row's name again, whoever asks it to, while a
// record of its list is being typed (its own row, or a new one): it shows
// the name stored, and the record is neither posted nor cancelled.
TEST_F(MasterDataActivationTest, APickersBoxShowsItsNameWithoutTouchingTheRecordBeingTyped) {
    const std::vector<TWindowCase> cases = Cases();
    for (const TWindowCase& c : {cases[0], cases[1]}) {
        SCOPED_TRACE(c.Window.Table);
        const std::string stored = Stored(c.Window.Table);
        const auto [window, picker, picked] = OpenAndSearch(c);
        TDBLookupComboPlus* box = nullptr;
        for (QWidget* child : picker.findChildren<QWidget*>())
            if (box == nullptr) box = dynamic_cast<TDBLookupComboPlus*>(child);
        ASSERT_NE(box, nullptr);
        const QString name = box->text();
        ASSERT_FALSE(name.isEmpty());

        for (const bool inserted : {false, true}) {
            SCOPED_TRACE(inserted ? "a new record" : "the picked record");
            if (inserted) Click(c.Window.Navigator(window), nbInsert);
            TypeAtEnd(EditOf(window, c.FreeField), " II");
            const std::string typed = Shown(window);
            const TDataSetState state = Module().Table(c.Window.Table).State();
            ASSERT_EQ(state, inserted ? dsInsert : dsEdit);
            box->Refresh();
            EXPECT_EQ(box->text(), name);
            EXPECT_TRUE(boxes.Messages().isEmpty()) << boxes.Messages().join(" | ").toStdString();
            EXPECT_EQ(Module().Table(c.Window.Table).State(), state);
            EXPECT_EQ(Shown(window), typed);
            EXPECT_EQ(Stored(c.Window.Table), stored);
            Click(c.Window.Navigator(window), nbCancel);
        }
        window.close();
        EXPECT_EQ(Stored(c.Window.Table), stored);
    }
}

}  // namespace
}  // namespace qvx::app::testing
