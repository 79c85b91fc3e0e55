// The lookup combo: its value is the chosen row's key as text; typing searches
// the display field without regard to case and makes the found row current;
// showing or setting a value positions the lookup dataset; text matching no
// row raises the new-row event once per leaving or Enter, where accepting
// takes the new key and refusing keeps the focus; keys it does not use reach
// the owner.
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include "platform/ui/db_navigator.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/lookup_combo.h"
#include "ui_test_support.h"

namespace qvx::testing {
namespace {

struct Athletes : TestTable {
    Athletes()
        : TestTable({{"Code", ftInteger, 0, true}, {"LastFirst", ftString, 50}, {"FirstLast", ftString, 50}}) {
        rows->Put({1, "ADAMS, Kim", "Kim, ADAMS"});
        rows->Put({2, "TAMSEL, Orvin", "Orvin, TAMSEL"});
        rows->Put({3, "TAMSIN, Lea", "Lea, TAMSIN"});
        rows->Put({4, "QUENNART, Irsela", "Irsela, QUENNART"});
        rows->Put({5, "ZOLA, Bea", "Bea, ZOLA"});
        ds->Open();
    }
};

struct Results : TestTable {
    Results() : TestTable({{"Id", ftInteger, 0, true}, {"Athlete", ftInteger}}) {
        rows->Put({10, 3});
        rows->Put({20, 5});
        rows->Put({30, Variant::Null()});
        ds->Open();
    }
};

class LookupCombo : public UiTest {
  protected:
    Athletes athletes;
    Results results;
    QLineEdit* other = nullptr;
    std::vector<std::string> newRowTexts;
    std::vector<std::string> valuesInEvent;

    TDBLookupComboPlus* Combo(bool bound) {
        auto* combo = Add(new TDBLookupComboPlus);
        combo->SetListSource(athletes.source);
        combo->SetKeyField("Code");
        combo->SetListField("LastFirst");
        if (bound) {
            combo->SetDataSource(results.source);
            combo->SetDataField("Athlete");
        }
        other = Add(new QLineEdit);
        Show();
        combo->setFocus();
        return combo;
    }
    int32_t ListCode() { return athletes.Key(); }
    // A handler that records, then accepts or refuses.
    void Handle(TDBLookupComboPlus* combo, bool accept, const std::function<void()>& onAccept = {}) {
        combo->OnNewLookupRec = [=, this](TDBLookupComboPlus& sender, const std::string& text, bool& ok) {
            newRowTexts.push_back(text);
            valuesInEvent.push_back(sender.Value());
            if (accept && onAccept) onAccept();
            if (!accept) ShowMessage("You must write both last and first name");
            ok = accept;
        };
    }
};

TEST_F(LookupCombo, TypingFindsTheFirstRowBeginningWithTheTextWithoutRegardToCase) {
    auto* combo = Combo(false);
    QTest::keyClicks(combo, "tam");
    EXPECT_EQ(combo->text(), "TAMSEL, Orvin");
    EXPECT_EQ(combo->selectedText(), "SEL, Orvin");
    EXPECT_EQ(ListCode(), 2);  // the found row is the lookup dataset's current row
    QTest::keyClicks(combo, "si");
    EXPECT_EQ(combo->text(), "TAMSIN, Lea");
    EXPECT_EQ(ListCode(), 3);
    EXPECT_EQ(combo->Value(), "");  // nothing taken until leaving or Enter
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(combo->Value(), "3");
    EXPECT_TRUE(newRowTexts.empty());
}

TEST_F(LookupCombo, LeavingTakesTheRowWhoseTextTheEditHolds) {
    auto* combo = Combo(false);
    QTest::keyClicks(combo, "quennart, irsela");
    QTest::keyClick(combo, Qt::Key_Tab);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(combo->Value(), "4");
    EXPECT_EQ(combo->text(), "QUENNART, Irsela");
}

TEST_F(LookupCombo, SettingTheValuePositionsTheLookupDataSetAndShowsItsRow) {
    auto* combo = Combo(false);
    combo->SetValue("4");
    EXPECT_EQ(ListCode(), 4);
    EXPECT_EQ(combo->text(), "QUENNART, Irsela");
    EXPECT_EQ(combo->Value(), "4");
    combo->SetValue("");
    EXPECT_EQ(combo->text(), "");
    EXPECT_EQ(combo->Value(), "");
    EXPECT_EQ(ListCode(), 4);  // emptying moves nothing
}

TEST_F(LookupCombo, ABoundComboShowsItsFieldAndWritesTheChosenKey) {
    auto* combo = Combo(true);
    EXPECT_EQ(combo->text(), "TAMSIN, Lea");
    EXPECT_EQ(ListCode(), 3);  // showing a value makes its row current
    results.ds->Next();
    EXPECT_EQ(combo->text(), "ZOLA, Bea");
    EXPECT_EQ(ListCode(), 5);
    combo->selectAll();
    QTest::keyClicks(combo, "ada");
    QTest::keyClick(combo, Qt::Key_Tab);
    EXPECT_EQ(results.ds->State(), dsEdit);
    EXPECT_EQ(results.Field("Athlete").AsInteger(), 1);
    results.ds->Post();
    EXPECT_EQ(results.Field("Athlete").AsInteger(), 1);
    results.ds->Next();
    EXPECT_EQ(combo->text(), "");  // no athlete
    EXPECT_EQ(combo->Value(), "");
}

TEST_F(LookupCombo, EmptyingTheTextEmptiesTheBoundField) {
    auto* combo = Combo(true);
    combo->selectAll();
    QTest::keyClick(combo, Qt::Key_Delete);
    QTest::keyClick(combo, Qt::Key_Tab);
    EXPECT_TRUE(results.Field("Athlete").IsNull());
    EXPECT_EQ(combo->Value(), "");
}

TEST_F(LookupCombo, UnmatchedTextRaisesTheNewRowEventOnceAndAcceptingTakesTheNewKey) {
    auto* combo = Combo(false);
    Handle(combo, true, [this] { athletes.ds->AppendRecord({6, "NOBODY, New", "New, NOBODY"}); });
    QTest::keyClicks(combo, "Nobody, New");
    QTest::keyClick(combo, Qt::Key_Tab);
    ASSERT_EQ(newRowTexts.size(), 1u);
    EXPECT_EQ(newRowTexts[0], "Nobody, New");
    EXPECT_EQ(valuesInEvent[0], "Nobody, New");  // inside the event the value is the typed text
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(combo->Value(), "6");
    EXPECT_EQ(combo->text(), "NOBODY, New");
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Tab);
    EXPECT_EQ(newRowTexts.size(), 1u);
}

TEST_F(LookupCombo, EnterRaisesTheEventOnceAndTheKeyTheHandlerSetIsTaken) {
    auto* combo = Combo(true);
    combo->OnNewLookupRec = [&](TDBLookupComboPlus& sender, const std::string& text, bool& ok) {
        newRowTexts.push_back(text);
        athletes.ds->AppendRecord({7, "VARGA, Ete", "Ete, VARGA"});
        athletes.ds->First();  // the handler leaves the lookup dataset elsewhere
        sender.SetValue("7");
        ok = true;
    };
    combo->selectAll();
    QTest::keyClicks(combo, "varga,ete");
    QTest::keyClick(combo, Qt::Key_Return);
    QTest::keyClick(combo, Qt::Key_Tab);
    EXPECT_EQ(newRowTexts.size(), 1u);
    EXPECT_EQ(results.Field("Athlete").AsInteger(), 7);
    EXPECT_EQ(ListCode(), 7);
    EXPECT_EQ(combo->text(), "VARGA, Ete");
}

TEST_F(LookupCombo, ARefusalKeepsTheFocusAndTheTypedText) {
    auto* combo = Combo(true);
    Handle(combo, false);
    combo->selectAll();
    QTest::keyClicks(combo, "Nocomma");
    QTest::keyClick(combo, Qt::Key_Tab);
    EXPECT_TRUE(combo->hasFocus());
    EXPECT_EQ(newRowTexts.size(), 1u);
    EXPECT_EQ(dialogs.Messages(), QStringList{"You must write both last and first name"});
    EXPECT_EQ(combo->text(), "Nocomma");
    EXPECT_EQ(results.Field("Athlete").AsInteger(), 3);  // the field keeps its value
    EXPECT_EQ(results.ds->State(), dsBrowse);
    // Leaving by a click elsewhere is refused the same way: the focus comes back.
    other->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(combo->hasFocus());
    EXPECT_EQ(newRowTexts.size(), 2u);
}

// Without a new-row handler, text that matches no row is refused in a
// message that names the combo by its label; the text and the focus stay
// for correction, the field keeps its value, and a refusing Enter goes no
// further. A combo without a label is named by its field.
TEST_F(LookupCombo, UnmatchedTextWithoutAHandlerIsRefusedNamingTheCombo) {
    auto* combo = Combo(true);
    auto* label = new QLabel(" &Runner: ");
    label->setBuddy(combo);
    Window().layout()->addWidget(label);
    bool enterReachedOwner = false;
    struct EnterSeen : QObject {
        bool* seen;
        explicit EnterSeen(bool* s) : seen(s) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress &&
                static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return)
                *seen = true;
            return false;
        }
    } enterSeen(&enterReachedOwner);
    Window().installEventFilter(&enterSeen);
    combo->selectAll();
    QTest::keyClicks(combo, "DEN");
    QTest::keyClick(combo, Qt::Key_Tab);
    EXPECT_TRUE(combo->hasFocus());
    EXPECT_EQ(dialogs.Messages(), QStringList{"'DEN' is not in the Runner list."});
    EXPECT_EQ(combo->text(), "DEN");
    EXPECT_EQ(results.Field("Athlete").AsInteger(), 3);
    EXPECT_EQ(results.ds->State(), dsBrowse);
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(dialogs.Messages().size(), 2);
    EXPECT_FALSE(enterReachedOwner);
    EXPECT_EQ(combo->text(), "DEN");
    // Corrected, it is taken.
    combo->selectAll();
    QTest::keyClicks(combo, "zola");
    QTest::keyClick(combo, Qt::Key_Tab);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(results.Field("Athlete").AsInteger(), 5);

    delete label;
    dialogs.ClearShown();
    combo->setFocus();
    combo->selectAll();
    QTest::keyClicks(combo, "x");
    QTest::keyClick(combo, Qt::Key_Tab);
    EXPECT_EQ(dialogs.Messages(), QStringList{"'x' is not in the Athlete list."});
}

// The navigator's buttons take no focus: a press first settles what the
// combo of the same dataset holds typed. Post and the moves take the
// completed row (or refuse unmatched text and do nothing); Cancel drops the
// typing.
TEST_F(LookupCombo, ANavigatorButtonFirstSettlesTheTypedText) {
    auto* combo = Combo(true);
    auto* nav = Add(new TDBNavigator);
    nav->SetDataSource(results.source);
    std::vector<TNavigateBtn> clicks;
    nav->OnClick = [&](TNavigateBtn b) { clicks.push_back(b); };
    combo->setFocus();
    combo->selectAll();
    QTest::keyClicks(combo, "ada");  // completed to "ADAMS, Kim"
    QTest::mouseClick(nav->Button(nbNext), Qt::LeftButton);
    EXPECT_EQ(results.Key(), 20);
    EXPECT_EQ(clicks, std::vector<TNavigateBtn>{nbNext});
    results.ds->First();
    EXPECT_EQ(results.Field("Athlete").AsInteger(), 1) << "posted by the move";

    combo->selectAll();
    QTest::keyClicks(combo, "DEN");
    QTest::mouseClick(nav->Button(nbNext), Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages(), QStringList{"'DEN' is not in the Athlete list."});
    EXPECT_EQ(results.Key(), 10) << "the move did not happen";
    EXPECT_EQ(clicks.size(), 1u);
    EXPECT_TRUE(combo->hasFocus());
    EXPECT_EQ(combo->text(), "DEN");

    results.ds->Edit();  // Post is offered while the record is being edited
    combo->selectAll();
    QTest::keyClicks(combo, "zol");
    QTest::mouseClick(nav->Button(nbPost), Qt::LeftButton);
    EXPECT_EQ(results.ds->State(), dsBrowse);
    EXPECT_EQ(results.Field("Athlete").AsInteger(), 5);

    results.ds->Edit();
    combo->selectAll();
    QTest::keyClicks(combo, "quen");
    QTest::mouseClick(nav->Button(nbCancel), Qt::LeftButton);
    EXPECT_EQ(results.ds->State(), dsBrowse);
    EXPECT_EQ(combo->text(), "ZOLA, Bea");
    QTest::keyClick(combo, Qt::Key_Tab);
    EXPECT_EQ(results.ds->State(), dsBrowse) << "nothing left to take";
    EXPECT_EQ(results.Field("Athlete").AsInteger(), 5);
}

TEST_F(LookupCombo, EscapeDropsTypedText) {
    auto* combo = Combo(true);
    combo->selectAll();
    QTest::keyClicks(combo, "zzz");
    QTest::keyClick(combo, Qt::Key_Escape);
    EXPECT_EQ(combo->text(), "TAMSIN, Lea");
    QTest::keyClick(combo, Qt::Key_Tab);
    EXPECT_TRUE(newRowTexts.empty());
    EXPECT_EQ(results.ds->State(), dsBrowse);
}

TEST_F(LookupCombo, TheDisplayFieldCanChangeAtRunTime) {
    auto* combo = Combo(true);
    combo->SetListField("FirstLast");
    EXPECT_EQ(combo->text(), "Lea, TAMSIN");
    combo->selectAll();
    QTest::keyClicks(combo, "orv");
    EXPECT_EQ(combo->text(), "Orvin, TAMSEL");
    EXPECT_EQ(ListCode(), 2);
}

// A combo over a list of names that stands for the name itself (its key is
// the text shown): a stored name shows as stored, whatever case of it the
// list holds and whether it holds it at all. With MatchCase the letters typed
// stay as typed while the list completes them, and text typed whole takes
// only a row of its case: another case is a new name.
struct FirstNames : TestTable {
    FirstNames() : TestTable({{"Id", ftInteger, 0, true}, {"FirstName", ftString, 20}}) {
        rows->Put({1, "Jean-pierre"});
        rows->Put({2, "Marie-Christine"});
        rows->Put({3, "Olav"});
        ds->Open();
    }
};

struct Runners : TestTable {
    Runners() : TestTable({{"Id", ftInteger, 0, true}, {"FirstName", ftString, 20}}) {
        rows->Put({1, "Jean-Pierre"});
        rows->Put({2, "Ola"});
        ds->Open();
    }
};

TEST_F(LookupCombo, ANameComboShowsTheStoredNameAndMatchesItsCaseWhenAsked) {
    FirstNames names;
    Runners runners;
    auto* combo = Add(new TDBLookupComboPlus);
    combo->SetListSource(names.source);
    combo->SetKeyField("FirstName");
    combo->SetListField("FirstName");
    combo->SetDataSource(runners.source);
    combo->SetDataField("FirstName");
    other = Add(new QLineEdit);
    Show();
    EXPECT_EQ(combo->text(), "Jean-Pierre") << "the list holds it in another case";
    runners.ds->Next();
    EXPECT_EQ(combo->text(), "Ola") << "the list no longer holds it";
    runners.ds->First();

    struct Case {
        bool MatchCase;
        const char* Typed;
        const char* Shown;  // while typing
        std::vector<std::string> NewNames;
        const char* Taken;  // when no new name
    } const cases[] = {
        {false, "jean-pierre", "Jean-pierre", {}, "Jean-pierre"},
        {true, "jean-pierre", "jean-pierre", {"jean-pierre"}, ""},
        {true, "marie-c", "marie-christine", {}, "Marie-Christine"},  // the completion left in place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        combo->MatchCase = c.MatchCase;
        newRowTexts.clear();
        Handle(combo, true);
        combo->setFocus();
        combo->selectAll();
        QTest::keyClicks(combo, c.Typed);
        EXPECT_EQ(combo->text(), c.Shown);
        QTest::keyClick(combo, Qt::Key_Tab);
        EXPECT_EQ(newRowTexts, c.NewNames);
        if (c.NewNames.empty()) {
            EXPECT_EQ(runners.Field("FirstName").AsString(), c.Taken);
        }
        runners.ds->Cancel();
    }
}

TEST_F(LookupCombo, RefreshShowsTheLookupDataSetsChanges) {
    auto* combo = Combo(true);
    athletes.rows->Put({3, "TAMSIN-ROE, Lea", "Lea, TAMSIN-ROE"});
    athletes.ds->Refresh();
    combo->Refresh();
    EXPECT_EQ(combo->text(), "TAMSIN-ROE, Lea");
}

TEST_F(LookupCombo, KeysItDoesNotUseReachTheOwner) {
    auto* combo = Combo(false);
    struct KeyCounter : QObject {
        std::vector<int> keys;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(e)->key());
            return false;
        }
    } counter;
    Window().installEventFilter(&counter);
    std::vector<int> seenByHook;
    combo->OnKeyDown = [&](QKeyEvent& key, bool&) { seenByHook.push_back(key.key()); };
    QTest::keyClick(combo, Qt::Key_F1);
    QTest::keyClick(combo, Qt::Key_A);
    EXPECT_EQ(counter.keys, std::vector<int>{Qt::Key_F1});
    EXPECT_EQ(seenByHook, (std::vector<int>{Qt::Key_F1, Qt::Key_A}));
}

TEST_F(LookupCombo, TheDropDownListFollowsTheLookupDataSetAndPicksItsRow) {
    auto* combo = Combo(true);
    QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(combo->DroppedDown());
    QTest::keyClick(combo, Qt::Key_Down);  // the list's own move: the lookup dataset follows
    EXPECT_EQ(ListCode(), 4);
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_FALSE(combo->DroppedDown());
    EXPECT_EQ(combo->Value(), "4");
    EXPECT_EQ(results.Field("Athlete").AsInteger(), 4);
    EXPECT_EQ(combo->text(), "QUENNART, Irsela");
}

TEST_F(LookupCombo, ClosingTheListWithoutAPickPutsTheLookupDataSetBack) {
    auto* combo = Combo(true);
    combo->DropDown();
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_EQ(ListCode(), 2);
    QTest::keyClick(combo, Qt::Key_Escape);
    EXPECT_FALSE(combo->DroppedDown());
    EXPECT_EQ(ListCode(), 3);
    EXPECT_EQ(combo->Value(), "3");
}

TEST_F(LookupCombo, AReadOnlyFieldRefusesTyping) {
    results.Field("Athlete").ReadOnly = true;
    auto* combo = Combo(true);
    QTest::keyClicks(combo, "ada");
    EXPECT_EQ(combo->text(), "TAMSIN, Lea");
    QTest::keyClick(combo, Qt::Key_Tab);
    EXPECT_EQ(results.ds->State(), dsBrowse);
}

// A row another user is changing: the choice is refused in plain words and
// the combo shows the stored athlete again.
TEST_F(LookupCombo, AChoiceForARecordAnotherUserIsChangingShowsTheStoredValueAgain) {
    auto* combo = Combo(true);
    results.ds->BusyKeys.insert(10);
    EXPECT_EQ(combo->text(), "TAMSIN, Lea");
    combo->selectAll();
    QTest::keyClicks(combo, "zola");
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(dialogs.Messages(), QStringList{"This record is being changed by another user; try again later."});
    EXPECT_EQ(combo->text(), "TAMSIN, Lea");
    EXPECT_EQ(combo->Value(), "3");
    EXPECT_EQ(results.ds->State(), dsBrowse);
}

}  // namespace
}  // namespace qvx::testing
