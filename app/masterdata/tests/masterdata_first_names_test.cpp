// First names as the user meets them in the windows: a new first name typed
// into the Athletes window is stored in its one form (each word and each part
// after a hyphen with a capital, the rest as typed) and is never rewritten
// under the caret while typing, whatever case of it the first-name list holds
// already; a stored first name is shown as stored, also when the list holds
// it in another case or no longer holds it (the First Names Assistant renamed
// the entry); a name created through Look up Athletes' New Athlete shows in
// the Athletes window at its first opening.
#include <gmock/gmock.h>

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <functional>

#include "app/entry/look_up_athletes.h"
#include "app/entry/quick_creation_windows.h"
#include "app/masterdata/athletes_window.h"
#include "app/masterdata/first_names_assistant.h"
#include "app/masterdata/tests/masterdata_test_support.h"
#include "platform/data/fields.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app::testing {
namespace {

class FirstNamesWindowTest : public MasterDataWindowTest {
  protected:
    // Adds names to the first-name list behind the shared component's back,
    // then lets it see them.
    void ListFirstNames(std::initializer_list<const char*> names) {
        for (const char* name : names) AddRow("FirstNamesHlp", {{"FirstName", Variant(name)}});
        Module().FirstNamesHlp().Refresh();
    }
    static std::string StoredFirstName(int32_t code) {
        TOwnTable athletes("Athletes", "key");
        if (!athletes->FindKey({Variant(code)})) return "(none)";
        return athletes->FieldByName("FirstName").AsString();
    }
    // Types into the box key by key, as a keyboard sends them: after each key
    // the box begins with the letters typed so far, as typed.
    static void TypeKeepingTheLetters(QLineEdit& box, const QString& text) {
        box.setFocus(Qt::TabFocusReason);
        for (int i = 0; i < text.size(); ++i) {
            QTest::keyClick(&box, text[i].toLatin1());
            EXPECT_TRUE(box.text().startsWith(text.left(i + 1)))
                << "typed " << text.left(i + 1).toStdString() << ", shown " << box.text().toStdString();
        }
    }
    static void TypeAndTab(QWidget& control, const char* text) {
        control.setFocus(Qt::TabFocusReason);
        QTest::keyClicks(&control, text);
        QTest::keyClick(&control, Qt::Key_Tab);
    }
    // Queues what a modal window does while shown: shown and active, body
    // works on it and gives its result; then the window goes.
    void QueueShown(std::function<int(QDialog&)> body) {
        dialogs.QueueModal([body = std::move(body)](QDialog& window) {
            QWidget* before = QApplication::activeWindow();
            window.show();
            QApplication::setActiveWindow(&window);
            EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
            const int result = body(window);
            window.hide();
            if (before != nullptr) QApplication::setActiveWindow(before);
            return result;
        });
    }
    // The shared Athletes component on the athlete, the window showing it.
    void ShowAthlete(int32_t code) {
        ASSERT_TRUE(Module().Athletes().Locate("Code", Variant(code), {}));
        Settle();
    }
};

TEST_F(FirstNamesWindowTest, ANewFirstNameIsStoredInItsOneFormAndNeverRewrittenWhileTyped) {
    // Names an earlier rule stored with the rest in lower case.
    ListFirstNames({"Anne-marie claire", "Jean-pierre"});
    TAthletesWindow& window = Open<TAthletesWindow>();
    struct Case {
        const char* Typed;
        bool DropCompletion;  // Delete after typing: the list's completion goes
        const char* Stored;
    } const cases[] = {
        {"Anne-Marie Claire", false, "Anne-Marie Claire"},
        {"jean-pierre", false, "Jean-Pierre"},
        {"McKenzie", false, "McKenzie"},
        {"deShawn", false, "DeShawn"},
        {"Marie-Christine", false, "Marie-Christine"},
        {"mari", true, "Mari"},
        {"MARI", true, "Mari"},
        {"ann", false, "Ann"},  // a listed name
        {"marie-c", false, "Marie-Christine"},  // the completion taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        window.Navigator().BtnClick(nbInsert);
        TypeKeepingTheLetters(window.FirstNameCombo(), QString::fromLatin1(c.Typed));
        if (c.DropCompletion) QTest::keyClick(&window.FirstNameCombo(), Qt::Key_Delete);
        QTest::keyClick(&window.FirstNameCombo(), Qt::Key_Tab);
        EXPECT_EQ(window.FirstNameCombo().text(), c.Stored);
        TypeAndTab(window.LastNameCombo(), "roux");
        TypeAndTab(window.CountryCombo(), "CAL");
        TypeAndTab(window.CategoryCombo(), "Wom");
        window.Navigator().BtnClick(nbPost);
        ASSERT_EQ(Module().Athletes().State(), dsBrowse) << dialogs.Messages().join("|").toStdString();
        const int32_t code = Module().Athletes().FieldByName("Code").AsInteger();
        EXPECT_EQ(StoredFirstName(code), c.Stored);
        EXPECT_EQ(Module().Athletes().FieldByName("FirstLast").AsString(), std::string(c.Stored) + ", ROUX");
        EXPECT_TRUE(Holds("FirstNamesHlp", "FirstName", Variant(c.Stored)));
    }
    EXPECT_FALSE(Holds("FirstNamesHlp", "FirstName", Variant("ann")));
    EXPECT_FALSE(Holds("FirstNamesHlp", "FirstName", Variant("MARI")));
    EXPECT_TRUE(Holds("FirstNamesHlp", "FirstName", Variant("Jean-pierre"))) << "stored names stay";
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
}

TEST_F(FirstNamesWindowTest, AStoredFirstNameShowsAsStoredWhateverTheListHolds) {
    ListFirstNames({"Jean-pierre", "Ola"});
    const int32_t dupont = AddAthlete("DUPONT", "Jean-Pierre", arc_, 1);
    const int32_t haugen = AddAthlete("HAUGEN", "Ola", arc_, 1);
    Module().Athletes().Refresh();

    // The First Names Assistant renames the list's entry Ola to Olav.
    TFirstNamesAssistantWindow& assistant = Open<TFirstNamesAssistantWindow>();
    assistant.NameEdit().setText("Ola");
    assistant.GoButton().click();
    Settle();
    ASSERT_EQ(Module().FirstNamesHlp().FieldByName("FirstName").AsString(), "Ola");
    TDBGrid& grid = assistant.Grid();
    grid.setFocus();
    grid.setCurrentIndex(grid.Model().index(grid.Model().CurrentRow(), 0));
    QTest::keyClick(&grid, 'O');  // opens the cell's editor
    QTest::keyClicks(QApplication::focusWidget(), "lav");
    assistant.close();  // stores the rename
    EXPECT_FALSE(assistant.isVisible());
    ASSERT_TRUE(Holds("FirstNamesHlp", "FirstName", Variant("Olav")));
    ASSERT_FALSE(Holds("FirstNamesHlp", "FirstName", Variant("Ola")));

    TAthletesWindow& window = Open<TAthletesWindow>();
    ShowAthlete(dupont);
    EXPECT_EQ(window.FirstNameCombo().text(), "Jean-Pierre") << "the list holds it in another case";
    ShowAthlete(haugen);
    EXPECT_EQ(window.FirstNameCombo().text(), "Ola") << "the list no longer holds it";
    EXPECT_EQ(window.LastNameCombo().text(), "HAUGEN");
    // Passing through the box changes nothing.
    window.FirstNameCombo().setFocus(Qt::TabFocusReason);
    QTest::keyClick(&window.FirstNameCombo(), Qt::Key_Tab);
    EXPECT_EQ(Module().Athletes().State(), dsBrowse);
    EXPECT_EQ(StoredFirstName(haugen), "Ola");
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
}

TEST_F(FirstNamesWindowTest, AnAthleteMadeThroughNewAthleteShowsInTheAthletesWindowAtItsFirstOpening) {
    core->LiveSettings().CurrentCategory = "2";
    QueueShown([this](QDialog& shown) {
        auto& lookUp = dynamic_cast<TLookUpAthletesWindow&>(shown);
        QueueShown([this](QDialog& add) {
            auto& addAthlete = dynamic_cast<TAddAthleteWindow&>(add);
            EXPECT_EQ(addAthlete.FirstNameEdit().text(), "Anne-Marie Claire");
            addAthlete.CountryCombo().setFocus(Qt::TabFocusReason);
            QTest::keyClicks(&addAthlete.CountryCombo(), "cal");
            // A last name cleared: OK says so in the box's words and stays
            // on it, the athlete kept for correction.
            addAthlete.LastNameEdit().setFocus(Qt::TabFocusReason);
            addAthlete.LastNameEdit().selectAll();
            QTest::keyClick(&addAthlete.LastNameEdit(), Qt::Key_Delete);
            QTest::mouseClick(&addAthlete.OkButton(), Qt::LeftButton);
            EXPECT_EQ(dialogs.Messages(), QStringList{"Field 'Last Name' must have a value"});
            EXPECT_TRUE(add.isVisible());
            EXPECT_EQ(QApplication::focusWidget(), &addAthlete.LastNameEdit());
            QTest::keyClicks(&addAthlete.LastNameEdit(), "roux");
            QTest::mouseClick(&addAthlete.OkButton(), Qt::LeftButton);
            return add.result();
        });
        lookUp.NameEdit().setText("roux, anne-marie claire");
        QTest::mouseClick(&lookUp.NewAthleteButton(), Qt::LeftButton);
        QTest::mouseClick(&lookUp.OkButton(), Qt::LeftButton);
        return lookUp.result();
    });
    const std::optional<int32_t> code = LookUpAthlete(*core, nullptr, true);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(StoredFirstName(*code), "Anne-Marie Claire");
    EXPECT_TRUE(Holds("FirstNamesHlp", "FirstName", Variant("Anne-Marie Claire")));

    TAthletesWindow& window = Open<TAthletesWindow>();
    ShowAthlete(*code);
    EXPECT_EQ(window.FirstNameCombo().text(), "Anne-Marie Claire");
    EXPECT_EQ(window.LastNameCombo().text(), "ROUX");
    EXPECT_EQ(window.CountryCombo().text(), "CALDERA");
    EXPECT_TRUE(dialogs.AllAnswersUsed());
}

}  // namespace
}  // namespace qvx::app::testing
