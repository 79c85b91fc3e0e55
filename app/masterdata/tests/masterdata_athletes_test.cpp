// The Athletes window driven by keys: new names join the name lists in their
// stored form, the display strings are built on passing the two edits, the
// mirror follows every post and delete by the athlete's code (wherever the
// combos left its current row), Search Athlete positions the window (a
// change being typed stored first on OK, kept as typed on Cancel), and
// the Countries window puts Athletes back on its order when it closes.
#include <gmock/gmock.h>

#include <QtWidgets/QPushButton>

#include "app/core/name_search.h"
#include "app/masterdata/athletes_window.h"
#include "app/masterdata/countries_window.h"
#include "app/masterdata/search_pickers.h"
#include "app/masterdata/tests/masterdata_test_support.h"
#include "platform/data/fields.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app::testing {
namespace {

class MasterDataAthletesTest : public MasterDataWindowTest {
  protected:
    // The mirror's LastFirst for the code; "(none)" when it has no row.
    std::string MirrorName(int32_t code) {
        TQVXTable& mirror = Module().MySQLMemTable();
        if (!mirror.Locate("code", Variant(code), {})) return "(none)";
        return mirror.FieldByName("LastFirst").AsString();
    }
    // Types into the control that has the focus, then Tab.
    static void TypeAndTab(QWidget& control, const char* text) {
        control.setFocus(Qt::TabFocusReason);
        QTest::keyClicks(&control, text);
        QTest::keyClick(&control, Qt::Key_Tab);
    }
};

TEST_F(MasterDataAthletesTest, ANewAthleteTypedInTheWindowReachesTheListsAndTheMirror) {
    TAthletesWindow& window = Open<TAthletesWindow>();
    // A combo's search left the mirror on ZELLER.
    SeekNearestName(Module().MySQLMemTable(), "LastFirst", "zel");
    window.Navigator().BtnClick(nbInsert);
    TypeAndTab(window.FirstNameCombo(), "maren");
    EXPECT_EQ(window.FirstNameCombo().Value(), "Maren");
    QTest::keyClicks(QApplication::focusWidget(), "voss");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Entering "Last, First" built both strings.
    EXPECT_EQ(QApplication::focusWidget(), &window.LastFirstEdit());
    EXPECT_EQ(window.LastFirstEdit().text(), "VOSS, Maren");
    EXPECT_EQ(window.FirstLastEdit().text(), "Maren, VOSS");
    TypeAndTab(window.CountryCombo(), "CAL");
    TypeAndTab(window.CategoryCombo(), "Wom");
    window.Navigator().BtnClick(nbPost);
    ASSERT_EQ(Module().Athletes().State(), dsBrowse) << dialogs.Messages().join("|").toStdString();

    TOwnTable athletes("Athletes", "key_name");
    ASSERT_TRUE(athletes->Locate("LastFirst", Variant("VOSS, Maren"), {}));
    const int32_t code = athletes->FieldByName("Code").AsInteger();
    EXPECT_EQ(athletes->FieldByName("FirstLast").AsString(), "Maren, VOSS");
    EXPECT_EQ(athletes->FieldByName("Country").AsInteger(), cal_);
    EXPECT_EQ(athletes->FieldByName("Category").AsInteger(), 2);
    EXPECT_EQ(MirrorName(code), "VOSS, Maren");
    EXPECT_EQ(MirrorName(zeller_), "ZELLER, Ann");
    EXPECT_EQ(Module().MySQLMemTable().RecordCount(), athletes->RecordCount());
    EXPECT_TRUE(Holds("FirstNamesHlp", "FirstName", Variant("Maren")));
    EXPECT_TRUE(Holds("LastNamesHlp", "LastName", Variant("VOSS")));
    EXPECT_FALSE(Holds("FirstNamesHlp", "FirstName", Variant("maren")));
    EXPECT_TRUE(Module().FirstNamesHlp().Locate("FirstName", Variant("Maren"), {})) << "offered at once";
    EXPECT_TRUE(dialogs.Messages().isEmpty());
}

TEST_F(MasterDataAthletesTest, ARenameAndADeleteReachTheMirrorRowOfTheirCode) {
    TAthletesWindow& window = Open<TAthletesWindow>();
    ASSERT_TRUE(Module().Athletes().Locate("Code", Variant(zeller_), {}));
    Settle();
    SeekNearestName(Module().MySQLMemTable(), "LastFirst", "tam");
    window.LastNameCombo().setFocus(Qt::TabFocusReason);
    window.LastNameCombo().selectAll();
    QTest::keyClicks(&window.LastNameCombo(), "ostravel");
    QTest::keyClick(&window.LastNameCombo(), Qt::Key_Tab);
    EXPECT_EQ(window.LastFirstEdit().text(), "OSTRAVEL, Ann");
    // A move posts the change through the rules.
    window.Navigator().BtnClick(nbFirst);
    EXPECT_EQ(Module().Athletes().State(), dsBrowse);
    EXPECT_EQ(MirrorName(zeller_), "OSTRAVEL, Ann");
    EXPECT_EQ(MirrorName(tamsel_), "TAMSEL, Orvin");

    // QUENNART's relay team is gone: nothing refers to her and the guard
    // lets the deletion pass.
    {
        TOwnTable relays("RelayDetails", "key");
        std::vector<Variant> key = relay_.RowValues(2);
        key.emplace_back(1);
        ASSERT_TRUE(relays->FindKey(key));
        relays->Delete();
    }
    ASSERT_TRUE(Module().Athletes().Locate("Code", Variant(quennart_), {}));
    Settle();
    SeekNearestName(Module().MySQLMemTable(), "LastFirst", "tam");
    // Declined first: nothing changes, in the table or the mirror.
    dialogs.QueueAnswer(TMsgAnswer::Cancel);
    window.Navigator().BtnClick(nbDelete);
    EXPECT_TRUE(Holds("Athletes", "Code", Variant(quennart_)));
    EXPECT_EQ(MirrorName(quennart_), "QUENNART, Irsela");
    EXPECT_EQ(Module().MySQLMemTable().RecordCount(), 3);
    window.Navigator().BtnClick(nbDelete);
    EXPECT_THAT(dialogs.Messages(), ::testing::ElementsAre("Delete record?", "Delete record?"));
    EXPECT_FALSE(Holds("Athletes", "Code", Variant(quennart_)));
    EXPECT_EQ(MirrorName(quennart_), "(none)");
    EXPECT_EQ(MirrorName(tamsel_), "TAMSEL, Orvin") << "the row the combo stood on stays";
    EXPECT_EQ(Module().MySQLMemTable().RecordCount(), 2);

    // TAMSEL has results: refused, nothing asked, the mirror untouched.
    dialogs.ClearShown();
    ASSERT_TRUE(Module().Athletes().Locate("Code", Variant(tamsel_), {}));
    Settle();
    window.Navigator().BtnClick(nbDelete);
    EXPECT_THAT(dialogs.Messages(),
                ::testing::ElementsAre("Results have been found for this athlete\r\nDeletion is NOT allowed. Aborting!"));
    EXPECT_EQ(MirrorName(tamsel_), "TAMSEL, Orvin");
    EXPECT_EQ(Module().Athletes().FieldByName("Code").AsInteger(), tamsel_);
}

TEST_F(MasterDataAthletesTest, SearchAthletePositionsOnOkAfterStoringAPendingChangeWhichCancelKeeps) {
    TAthletesWindow& window = Open<TAthletesWindow>();
    auto choose = [](const char* last, const char* first, int result) {
        return [=](QDialog& picker) {
            auto& search = static_cast<TSearchAthleteWindow&>(picker);
            search.LastNameCombo().SetValue(last);
            search.FirstNameCombo().SetValue(first);
            return result;
        };
    };
    ASSERT_TRUE(Module().Athletes().Locate("Code", Variant(tamsel_), {}));
    // A name beginning with Z is reached.
    dialogs.QueueModal(choose("ZELLER", "Ann", QDialog::Accepted));
    window.SearchButton().click();
    EXPECT_EQ(Module().Athletes().FieldByName("Code").AsInteger(), zeller_);
    // The first athlete at or after the names.
    dialogs.QueueModal(choose("QUENNART", "Orvin", QDialog::Accepted));
    window.SearchButton().click();
    EXPECT_EQ(Module().Athletes().FieldByName("Code").AsInteger(), tamsel_);

    // Cancel leaves the change being made as it is; OK stores it first, as
    // a move does.
    window.FirstNameCombo().setFocus(Qt::TabFocusReason);
    window.FirstNameCombo().selectAll();
    QTest::keyClicks(&window.FirstNameCombo(), "Ann");
    QTest::keyClick(&window.FirstNameCombo(), Qt::Key_Tab);
    ASSERT_EQ(Module().Athletes().State(), dsEdit);
    dialogs.QueueModal(choose("ZELLER", "Ann", QDialog::Rejected));
    window.SearchButton().click();
    EXPECT_EQ(Module().Athletes().State(), dsEdit);
    EXPECT_EQ(Module().Athletes().FieldByName("Code").AsInteger(), tamsel_);
    EXPECT_EQ(Module().Athletes().FieldByName("FirstName").AsString(), "Ann");
    dialogs.QueueModal(choose("ZELLER", "Ann", QDialog::Accepted));
    window.SearchButton().click();
    EXPECT_EQ(Module().Athletes().State(), dsBrowse);
    EXPECT_EQ(Module().Athletes().FieldByName("Code").AsInteger(), zeller_);
    EXPECT_EQ(MirrorName(tamsel_), "TAMSEL, Ann") << "stored through the window's rules";
    EXPECT_TRUE(dialogs.AllAnswersUsed());
}

TEST_F(MasterDataAthletesTest, ClosingPostsAPendingChangeAndStaysOpenWhenThePostIsRefused) {
    TAthletesWindow& window = Open<TAthletesWindow>();
    window.Navigator().BtnClick(nbInsert);
    TypeAndTab(window.LastNameCombo(), "brant");
    dialogs.QueueAnswer(TMsgAnswer::No);  // go back to the record
    window.reject();  // no category: the post is refused
    EXPECT_EQ(dialogs.Messages().size(), 1);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(Module().Athletes().State(), dsInsert) << "nothing typed is lost";
    TypeAndTab(window.CategoryCombo(), "Men");
    window.reject();
    EXPECT_FALSE(window.isVisible());
    TOwnTable athletes("Athletes", "key_name");
    ASSERT_TRUE(athletes->Locate("LastName", Variant("BRANT"), {}));
    EXPECT_EQ(MirrorName(athletes->FieldByName("Code").AsInteger()), athletes->FieldByName("LastFirst").AsString());
}

TEST_F(MasterDataAthletesTest, ClosingCountriesPutsAthletesBackOnTheirOrderWithoutARange) {
    TQVXTable& athletes = Module().Athletes();
    TCountriesWindow& window = Open<TCountriesWindow>();
    // What a look-up closed without OK could leave: another index, a range.
    athletes.SetIndexName("key_last");
    window.reject();
    EXPECT_EQ(athletes.IndexName(), "key_name");
    athletes.SetRange({Variant("ZELLER, Ann")}, {Variant("ZELLER, Ann")});
    ASSERT_EQ(athletes.RecordCount(), 1);
    window.show();
    window.reject();
    EXPECT_EQ(athletes.RecordCount(), 3);
}

}  // namespace
}  // namespace qvx::app::testing
