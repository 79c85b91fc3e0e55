// A search opened while the window's record is being typed: cancelling it
// never changes the record (Games, Championships, Countries, Athletes);
// its box finds what it finds while the window is browsing, among the names
// as stored, which its list shows; picking a row stores the record first,
// or refuses in words and keeps it as typed, as moving to another record
// does.
#include <gmock/gmock.h>

#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <functional>
#include <string>

#include "app/masterdata/athletes_window.h"
#include "app/masterdata/championships_window.h"
#include "app/masterdata/countries_window.h"
#include "app/masterdata/games_window.h"
#include "app/masterdata/search_pickers.h"
#include "app/masterdata/tests/masterdata_picker_test_support.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app::testing {
namespace {

class SearchWhileTypingTest : public MasterDataPickerTest {
  protected:
    void SetUp() override {
        MasterDataPickerTest::SetUp();
        spare_ = 16;
        AddRow("Games", {{"Code", Variant(spare_)}, {"Game", Variant("Spare Series")}});
    }

    static std::string StoredComments(const char* table, int32_t code) {
        TOwnTable own(table, "");
        if (!own->Locate("Code", Variant(code), {})) return "(no row)";
        return own->FieldByName("Comments").AsString();
    }

    // Runs the window's picker as on the screen: keys is what the user does
    // in it (the focus in its first box) until it closes.
    void Search(const TPickerWindow& w, QDialog& window, const std::function<void(QDialog& picker)>& keys) {
        boxes.QueueModal([&](QDialog& picker) {
            picker.show();
            Activate(picker);
            keys(picker);
            EXPECT_FALSE(picker.isVisible()) << "the picker closed";
            picker.hide();
            return picker.result();
        });
        QTest::mouseClick(&w.Search(window), Qt::LeftButton);
        Activate(window);
    }

    int32_t spare_ = 0;
};

// Files > Games (Championships, Countries, Athletes) on a record, text typed
// into Comments, the search opened, a name typed into it, then cancelled
// (Escape, which first drops the name typed; Search Athlete's Cancel): the
// record is still being typed, with what was typed, nothing is stored and
// nothing asked; the navigator's post then stores it.
TEST_F(SearchWhileTypingTest, CancellingASearchNeverChangesTheRecordBeingTyped) {
    const std::function<void(QDialog&)> escape = [](QDialog&) {
        Type("s");
        Press(Qt::Key_Escape);
        Press(Qt::Key_Escape);
    };
    const std::function<void(QDialog&)> cancel = [](QDialog& picker) {
        Type("z");
        ClickButton(picker, "Cancel");
    };
    const struct {
        TPickerWindow Window;
        std::function<void(QDialog&)> Cancel;
        const char* How;
    } cases[] = {{Games(), escape, "Escape"},
                 {Championships(), escape, "Escape"},
                 {Countries(), escape, "Escape"},
                 {Athletes(), cancel, "Cancel"},
                 {Athletes(), escape, "Escape"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Window.Table) + " " + c.How);
        const std::string stored = Stored(c.Window.Table);
        QDialog& window = c.Window.Open();
        Settle();
        const int32_t current = Current(c.Window.Table);
        TypeAtEnd(BoxOf<TDBMemo>(window), "typed here");
        const std::string typed = Shown(window);
        ASSERT_EQ(Module().Table(c.Window.Table).State(), dsEdit);

        Search(c.Window, window, c.Cancel);
        EXPECT_EQ(Module().Table(c.Window.Table).State(), dsEdit);
        EXPECT_EQ(Shown(window), typed);
        EXPECT_EQ(Current(c.Window.Table), current);
        EXPECT_EQ(Stored(c.Window.Table), stored) << "nothing stored";
        EXPECT_EQ(Said(), "");

        Click(c.Window.Navigator(window), nbPost);
        EXPECT_EQ(Module().Table(c.Window.Table).State(), dsBrowse);
        EXPECT_THAT(StoredComments(c.Window.Table, current), ::testing::EndsWith("typed here"));
        window.close();
    }
    EXPECT_TRUE(boxes.AllAnswersUsed());
}

// Games after a search: Comments typed, Search Games, "Spare" (a stored
// "Spare Series"), Enter, OK: found as while browsing, the comment stored on
// the record it was typed into, the window on Spare Series. Its Code changed
// to one it may not take instead: the same search is refused in the words
// of the post, shown once; the record stays as typed and the window on it,
// the search can be cancelled, nothing is stored. Likewise Countries (a name
// of a country, an abbreviation emptied).
TEST_F(SearchWhileTypingTest, APickWhileARecordIsTypedFindsWhatBrowsingFindsAndStoresTheRecordAsAMoveDoes) {
    const struct {
        TPickerWindow Window;
        const char* Before;  // typed into the picker first, then Enter
        const char* Typed;   // then typed into the picker, then Enter
        const char* Found;   // the picker's box then shows
        int32_t Picked;
        const char* Field;   // a box whose change the post refuses,
        const char* Refused;  // typed over with this
        const char* Refusal;
    } cases[] = {
        {Games(), "north", "Spare", "Spare Series", spare_, "Code", "18",
         "Results have been found for games code 14\r\nChanging the code is NOT allowed."},
        {Countries(), "arc", "emb", "EMBERLY", emb_, "Abbrv", "",
         "Type the country's abbreviation in Abbrv: the reports and the export print it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Window.Table);
        QDialog& window = c.Window.Open();
        Settle();
        const auto pick = [&](const char* text) {
            return [text](QDialog& picker) {
                Type(text);
                Press(Qt::Key_Return);
                ClickOk(picker);
            };
        };
        Search(c.Window, window, pick(c.Before));
        const int32_t before = Current(c.Window.Table);

        // Stored.
        TypeAtEnd(BoxOf<TDBMemo>(window), " typed here");
        ASSERT_EQ(Module().Table(c.Window.Table).State(), dsEdit);
        QString found;
        Search(c.Window, window, [&](QDialog& picker) {
            Type(c.Typed);
            found = QApplication::focusWidget() != nullptr ? dynamic_cast<QLineEdit&>(*QApplication::focusWidget()).text()
                                                           : QString();
            Press(Qt::Key_Return);
            ClickOk(picker);
        });
        EXPECT_EQ(found.toStdString(), c.Found) << "completed as while browsing";
        EXPECT_EQ(Said(), "");
        EXPECT_EQ(Module().Table(c.Window.Table).State(), dsBrowse);
        EXPECT_EQ(Current(c.Window.Table), c.Picked);
        EXPECT_THAT(StoredComments(c.Window.Table, before), ::testing::EndsWith(" typed here"));

        // Refused.
        Search(c.Window, window, pick(c.Before));
        ASSERT_EQ(Current(c.Window.Table), before);
        const std::string stored = Stored(c.Window.Table);
        TypeOver(EditOf(window, c.Field), c.Refused);
        if (!*c.Refused) Press(Qt::Key_Delete);
        const std::string typed = Shown(window);
        Search(c.Window, window, [&](QDialog& picker) {
            Type(c.Typed);
            Press(Qt::Key_Return);
            Settle();  // the box's closing gives the picker the activation back
            EXPECT_EQ(Said(), c.Refusal);
            EXPECT_TRUE(picker.isVisible()) << "the picker stays for another choice";
            Press(Qt::Key_Escape);
            Press(Qt::Key_Escape);
        });
        EXPECT_EQ(Said(), c.Refusal) << "shown once";
        EXPECT_EQ(Module().Table(c.Window.Table).State(), dsEdit);
        EXPECT_EQ(Shown(window), typed);
        EXPECT_EQ(Stored(c.Window.Table), stored);
        Click(c.Window.Navigator(window), nbCancel);
        EXPECT_EQ(Current(c.Window.Table), before) << "the record it was typed into";
        window.close();
        boxes.ClearShown();
    }
}

// The same through the search's list: a move in the list stores the
// record being typed, or refuses in words and leaves it as typed and the
// list where it was, with nothing picked.
TEST_F(SearchWhileTypingTest, APickFromTheListStoresTheRecordAsAMoveDoes) {
    const TPickerWindow w = Games();
    QDialog& window = w.Open();
    Settle();
    const auto north = [](QDialog& picker) {
        Type("north");
        Press(Qt::Key_Return);
        ClickOk(picker);
    };
    Search(w, window, north);
    const int32_t before = Current("Games");
    TypeAtEnd(BoxOf<TDBMemo>(window), " typed here");
    Search(w, window, [](QDialog& picker) {
        Press(Qt::Key_F4);
        Press(Qt::Key_Down);
        Press(Qt::Key_Return);
        ClickOk(picker);
    });
    EXPECT_EQ(Said(), "");
    EXPECT_EQ(Module().Games().State(), dsBrowse);
    EXPECT_NE(Current("Games"), before);
    EXPECT_THAT(StoredComments("Games", before), ::testing::EndsWith(" typed here"));

    Search(w, window, north);
    ASSERT_EQ(Current("Games"), before);
    const std::string stored = Stored("Games");
    TypeOver(EditOf(window, "Code"), "18");
    const std::string typed = Shown(window);
    Search(w, window, [&](QDialog& picker) {
        auto& box = dynamic_cast<TSearchGamesWindow&>(picker).GamesCombo();
        box.setFocus();
        Press(Qt::Key_F4);
        Press(Qt::Key_Down);
        Settle();
        EXPECT_EQ(Said(), "Results have been found for games code 14\r\nChanging the code is NOT allowed.");
        if (box.DroppedDown()) Press(Qt::Key_Return);
        if (box.DroppedDown()) Press(Qt::Key_Escape);
        EXPECT_EQ(box.text().toStdString(), "Northern Games") << "nothing picked";
        Press(Qt::Key_Escape);
    });
    EXPECT_EQ(Said(), "Results have been found for games code 14\r\nChanging the code is NOT allowed.")
        << "shown once";
    EXPECT_EQ(Module().Games().State(), dsEdit);
    EXPECT_EQ(Shown(window), typed);
    EXPECT_EQ(Stored("Games"), stored);
    Click(w.Navigator(window), nbCancel);
    EXPECT_EQ(Current("Games"), before);
}

// The list a search opens shows the names as stored, whatever the window's
// record being typed holds: a name being typed is not listed as if stored,
// a record being inserted not at all; nothing typed is stored or lost.
TEST_F(SearchWhileTypingTest, ASearchesListShowsTheStoredNames) {
    const TPickerWindow w = Games();
    QDialog& window = w.Open();
    Settle();
    Search(w, window, [](QDialog& picker) {
        Type("north");
        Press(Qt::Key_Return);
        ClickOk(picker);
    });
    const std::string stored = Stored("Games");
    for (const bool inserted : {false, true}) {
        SCOPED_TRACE(inserted ? "a new record" : "the record shown");
        if (inserted) {
            Click(w.Navigator(window), nbInsert);
            TypeOver(EditOf(window, "Code"), "17");
            TypeOver(EditOf(window, "Game"), "Northern Games Veterans");
        } else {
            TypeAtEnd(EditOf(window, "Game"), " II");
        }
        const std::string typed = Shown(window);
        QStringList listed;
        Search(w, window, [&](QDialog& picker) {
            auto& box = dynamic_cast<TSearchGamesWindow&>(picker).GamesCombo();
            Press(Qt::Key_F4);
            ASSERT_TRUE(box.DroppedDown());
            TDBGrid& list = BoxOf<TDBGrid>(*box.findChild<QFrame*>(QString(), Qt::FindDirectChildrenOnly));
            for (int row = 0; row < list.Model().rowCount(); ++row)
                listed << list.Model().data(list.Model().index(row, 0)).toString();
            Press(Qt::Key_Escape);
            Press(Qt::Key_Escape);
        });
        EXPECT_TRUE(listed.contains("Northern Games")) << listed.join(" | ").toStdString();
        EXPECT_FALSE(listed.contains("Northern Games II"));
        EXPECT_FALSE(listed.contains("Northern Games Veterans"));
        EXPECT_EQ(Module().Games().State(), inserted ? dsInsert : dsEdit);
        EXPECT_EQ(Shown(window), typed);
        EXPECT_EQ(Stored("Games"), stored);
        Click(w.Navigator(window), nbCancel);
    }
    EXPECT_EQ(Said(), "");
}

}  // namespace
}  // namespace qvx::app::testing
