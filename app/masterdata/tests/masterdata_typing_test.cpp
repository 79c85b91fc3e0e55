// The master-data windows as a user types into them: "+" puts the focus on
// the new record's first field, a new event typed into the grid is stored as
// typed (its unticked boxes as false) without touching another event, a new
// athlete gets its display strings whatever the focus passed through, and a
// record the other copy of the program is editing (a real second process)
// refuses typing in plain words.
#include <gmock/gmock.h>

#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <fstream>
#include <functional>
#include <memory>

#include "app/core/testing/sample_database.h"
#include "app/masterdata/athletes_related_window.h"
#include "app/masterdata/athletes_window.h"
#include "app/masterdata/championships_window.h"
#include "app/masterdata/countries_window.h"
#include "app/masterdata/events_window.h"
#include "app/masterdata/games_window.h"
#include "app/masterdata/tests/masterdata_test_support.h"
#include "engine/access/table_component.h"
#include "platform/data/fields.h"
#include "platform/os/testing/child_process.h"
#include "platform/ui/db_checkbox.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_image.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app::testing {
namespace {

class MasterDataTypingTest : public MasterDataWindowTest {
  protected:
    // Keys into whatever has the focus, as a user's keyboard sends them.
    static void Type(const QString& text) {
        for (QChar c : text) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, c.toLatin1());
        }
    }
    static void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    static void Click(TDBNavigator& navigator, TNavigateBtn button) {
        QTest::mouseClick(navigator.Button(button), Qt::LeftButton);
        Settle();
    }
    // Opens the window with the focus on its last field, clicks "+": the
    // field firstField names has the focus (a grid: on the new row's first
    // column).
    template <class W, class F>
    void ExpectFirstFieldAfterInsert(F firstField) {
        W& window = Open<W>();
        SCOPED_TRACE(window.windowTitle().toStdString());
        Settle();
        QWidget* last = nullptr;
        for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain())
            if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) last = w;
        if (last != nullptr) last->setFocus(Qt::OtherFocusReason);
        Click(window.Navigator(), nbInsert);
        QWidget& first = firstField(window);
        EXPECT_EQ(QApplication::focusWidget(), &first);
        if (auto* grid = dynamic_cast<TDBGrid*>(&first)) {
            EXPECT_EQ(grid->currentIndex().column(), 0);
            EXPECT_EQ(grid->currentIndex().row(), grid->Model().CurrentRow());
        }
        Click(window.Navigator(), nbCancel);
        window.close();
    }
    // The athlete stored with the last name has the first name and both
    // display strings, and so has its mirror row (the results windows' lists).
    void ExpectStoredAthlete(const char* last, const char* first, const char* lastFirst, const char* firstLast) {
        TOwnTable athletes("Athletes", "");
        ASSERT_TRUE(athletes->Locate("LastName", Variant(last), {}));
        EXPECT_EQ(athletes->FieldByName("FirstName").AsString(), first);
        EXPECT_EQ(athletes->FieldByName("LastFirst").AsString(), lastFirst);
        EXPECT_EQ(athletes->FieldByName("FirstLast").AsString(), firstLast);
        TQVXTable& mirror = Module().MySQLMemTable();
        ASSERT_TRUE(mirror.Locate("code", Variant(athletes->FieldByName("Code").AsInteger()), {}));
        EXPECT_EQ(mirror.FieldByName("LastFirst").AsString(), lastFirst);
        EXPECT_EQ(mirror.FieldByName("firstLast").AsString(), firstLast);
    }
    // The stored event as "code:title:race:relay" ("-" for an empty value); "(none)".
    static std::string StoredEvent(const char* code) {
        TOwnTable events("Events", "key");
        if (!events->FindKey({Variant(code)})) return "(none)";
        std::string row;
        for (const char* field : {"Code", "Title", "IsRace", "IsRelay"}) {
            TField& f = events->FieldByName(field);
            row += (row.empty() ? "" : ":") + (f.IsNull() ? std::string("-") : f.AsString());
        }
        return row;
    }
};

// Files > Events, "+", MILE, Tab, One Mile, the post button: the new event
// is stored, not typed over the first one; its boxes left unticked are false;
// the grid stands on it. A second one with "Race?" ticked by Space: the box
// goes with the post.
TEST_F(MasterDataTypingTest, ANewEventTypedIntoTheGridIsStoredAsTypedAndTouchesNoOtherEvent) {
    TEventsWindow& window = Open<TEventsWindow>();
    Settle();
    const std::string first = StoredEvent("10000M");
    ASSERT_NE(first, "(none)");
    TDBGrid& grid = window.Grid();
    Click(window.Navigator(), nbInsert);
    Type("MILE");
    Press(Qt::Key_Tab);
    Type("One Mile");
    Click(window.Navigator(), nbPost);
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join(" | ").toStdString();
    EXPECT_EQ(StoredEvent("MILE"), "MILE:One Mile:False:False");
    EXPECT_EQ(StoredEvent("10000M"), first);
    EXPECT_EQ(Module().Events().FieldByName("Code").AsString(), "MILE");
    EXPECT_EQ(grid.currentIndex().row(), grid.Model().CurrentRow());
    EXPECT_EQ(grid.Model().data(grid.Model().index(grid.currentIndex().row(), 0)).toString(), "MILE");

    Click(window.Navigator(), nbInsert);
    Type("WALK");
    Press(Qt::Key_Tab);
    Type("Walk");
    Press(Qt::Key_Tab);
    Press(Qt::Key_Space);
    ASSERT_TRUE(window.RaceBox().isVisible());
    Click(window.Navigator(), nbPost);
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join(" | ").toStdString();
    EXPECT_EQ(StoredEvent("WALK"), "WALK:Walk:True:False");
    EXPECT_FALSE(window.RaceBox().isVisible()) << "no box left over the grid";
    EXPECT_TRUE(grid.hasFocus());
    EXPECT_EQ(Module().Events().FieldByName("Code").AsString(), "WALK");
    EXPECT_EQ(grid.currentIndex().row(), grid.Model().CurrentRow());
    EXPECT_EQ(StoredEvent("10000M"), first);
}

// A key the user types that another row already has: the post is refused in
// words naming the key, whichever way the post came (the post button, a
// move with the change pending), and the row stays on screen to be put right.
TEST_F(MasterDataTypingTest, ATypedKeyThatIsStoredIsRefusedInWordsNamingIt) {
    TGamesWindow& games = Open<TGamesWindow>();
    Click(games.Navigator(), nbInsert);
    Type("14");
    Press(Qt::Key_Tab);
    Type("Copy Games");
    Click(games.Navigator(), nbPost);
    EXPECT_EQ(dialogs.Messages(), QStringList{"Games code 14 already exists"});
    EXPECT_EQ(Module().Games().State(), dsInsert) << "nothing typed is lost";
    games.CodeEdit().setFocus(Qt::MouseFocusReason);
    games.CodeEdit().selectAll();
    Type("16");
    Click(games.Navigator(), nbPost);
    EXPECT_EQ(dialogs.Messages().size(), 1) << dialogs.Messages().join(" | ").toStdString();
    EXPECT_TRUE(Holds("Games", "Game", Variant("Copy Games")));
    // A stored games given a code in use, then a move: the move's post is refused alike.
    dialogs.ClearShown();
    ASSERT_TRUE(Module().Games().Locate("Code", Variant(16), {}));
    Settle();
    games.CodeEdit().setFocus(Qt::MouseFocusReason);
    games.CodeEdit().selectAll();
    Type("14");
    Click(games.Navigator(), nbFirst);
    EXPECT_EQ(dialogs.Messages(), QStringList{"Games code 14 already exists"});
    EXPECT_EQ(Module().Games().State(), dsEdit);
    Click(games.Navigator(), nbCancel);
    // Its own code unchanged is no duplicate.
    dialogs.ClearShown();
    games.GameEdit().setFocus(Qt::MouseFocusReason);
    Type(" II");
    Click(games.Navigator(), nbPost);
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join(" | ").toStdString();
    EXPECT_TRUE(Holds("Games", "Game", Variant("Copy Games II")));
    games.close();

    dialogs.ClearShown();
    TEventsWindow& events = Open<TEventsWindow>();
    Settle();
    Click(events.Navigator(), nbInsert);
    Type("100M");
    Press(Qt::Key_Tab);
    Type("Again");
    Click(events.Navigator(), nbPost);
    EXPECT_EQ(dialogs.Messages(), QStringList{"Event code 100M already exists"});
    Click(events.Navigator(), nbCancel);
    events.close();

    dialogs.ClearShown();
    TAthletesRelatedWindow& related = Open<TAthletesRelatedWindow>();
    for (int i = 0; i < 2; ++i) {
        Click(related.Navigator(), nbInsert);
        Type("tamsel");
        Press(Qt::Key_Tab);
        Type("zeller");
        Press(Qt::Key_Tab);
        Click(related.Navigator(), nbPost);
    }
    EXPECT_EQ(dialogs.Messages(), QStringList{"TAMSEL, Orvin is already related with ZELLER, Ann"});
    EXPECT_EQ(Module().AthletesRel().State(), dsInsert);
    Click(related.Navigator(), nbCancel);
    EXPECT_EQ(CountRows("AthletesRel"), 1);
}

// Countries keeps the rule of the Add Country dialog, in its words: a name
// and an abbreviation, neither stored for another country (letter case
// ignored). A refused post, whichever way it came (the post button, a move
// with the change pending), stores nothing and keeps what was typed, with
// the focus on the box to put right; a country edited keeping its own name
// and abbreviation is no duplicate of itself.
TEST_F(MasterDataTypingTest, CountriesRefusesInWordsWhatTheAddCountryDialogRefuses) {
    TCountriesWindow& window = Open<TCountriesWindow>();
    Settle();
    // Every stored country as "name/abbreviation", in code order.
    auto storedCountries = [] {
        TOwnTable countries("Countries", "key");
        std::string all;
        for (countries->First(); !countries->Eof(); countries->Next())
            all += countries->FieldByName("Country").AsString() + "/" + countries->FieldByName("Abbrv").AsString() + " ";
        return all;
    };
    const std::string before = storedCountries();
    // Types into a box over what it holds, as selecting it and typing would.
    auto typeInto = [&](TDBEdit& box, const char* text) {
        box.setFocus(Qt::MouseFocusReason);
        box.selectAll();
        Type(text);
    };
    const struct {
        const char* What;
        int32_t Edited;  // the stored country edited; 0: a new one ("+")
        const char* Country;  // nullptr: left as it is
        const char* Abbrv;
        TNavigateBtn PostBy;
        const char* Refusal;
        bool OnAbbrv;  // the box that gets the focus
    } cases[] = {
        {"no abbreviation", 0, "Norway", nullptr, nbPost,
         "Type the country's abbreviation in Abbrv: the reports and the export print it.", true},
        {"no name", 0, nullptr, "nor", nbPost, "Type the country's name in Country.", false},
        {"a name of blanks", 0, "   ", "nor", nbPrior, "Type the country's name in Country.", false},
        {"a stored name in other letters", 0, "dunmore", "xqz", nbPost,
         "The country DUNMORE is already stored, as DUN.", false},
        {"a stored abbreviation", 0, "Norge", "dun", nbPost, "The abbreviation DUN is already stored, for DUNMORE.",
         true},
        {"a stored country renamed to another's name", emb_, "Arcadia", nullptr, nbFirst,
         "The country ARCADIA is already stored, as ARC.", false},
        {"a stored country given another's abbreviation", emb_, nullptr, "cal", nbPost,
         "The abbreviation CAL is already stored, for CALDERA.", true},
        {"a stored country's abbreviation emptied", arc_, nullptr, "", nbNext,
         "Type the country's abbreviation in Abbrv: the reports and the export print it.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        dialogs.ClearShown();
        if (c.Edited == 0) {
            Click(window.Navigator(), nbInsert);
        } else {
            ASSERT_TRUE(Module().Countries().Locate("Code", Variant(c.Edited), {}));
            Settle();
        }
        if (c.Country != nullptr) typeInto(window.CountryEdit(), c.Country);
        if (c.Abbrv != nullptr) {
            typeInto(window.AbbrvEdit(), c.Abbrv);
            if (*c.Abbrv == '\0') Press(Qt::Key_Delete);
        }
        const QString country = window.CountryEdit().text();
        const QString abbrv = window.AbbrvEdit().text();
        Click(window.Navigator(), c.PostBy);
        EXPECT_EQ(dialogs.Messages(), QStringList{c.Refusal});
        EXPECT_EQ(Module().Countries().State(), c.Edited == 0 ? dsInsert : dsEdit);
        EXPECT_EQ(QApplication::focusWidget(),
                  c.OnAbbrv ? static_cast<QWidget*>(&window.AbbrvEdit()) : &window.CountryEdit());
        EXPECT_EQ(window.CountryEdit().text(), country) << "the typing stays for correction";
        EXPECT_EQ(window.AbbrvEdit().text(), abbrv);
        Click(window.Navigator(), nbCancel);
        EXPECT_EQ(storedCountries(), before);
    }

    // The user's own steps: "+", Norway, the post button: refused; NOR into
    // the box that has the focus, the post button: stored. A country edited
    // with its own name in other letters and its own abbreviation is stored.
    dialogs.ClearShown();
    Click(window.Navigator(), nbInsert);
    Type("Norway");
    Click(window.Navigator(), nbPost);
    Type("nor");
    Click(window.Navigator(), nbPost);
    ASSERT_TRUE(Module().Countries().Locate("Code", Variant(dun_), {}));
    Settle();
    typeInto(window.CountryEdit(), "Dunmore");
    Click(window.Navigator(), nbPost);
    EXPECT_EQ(dialogs.Messages(),
              QStringList{"Type the country's abbreviation in Abbrv: the reports and the export print it."});
    EXPECT_EQ(Module().Countries().State(), dsBrowse);
    std::string after = before;
    after.replace(after.find("DUNMORE/"), 7, "Dunmore");
    EXPECT_EQ(storedCountries(), after + "Norway/NOR ");
    window.close();
}

// "+" in every master-data window: the new record's first field has the
// focus, so what the user types goes there, not to a button or nowhere.
TEST_F(MasterDataTypingTest, AfterInsertTheFirstFieldHasTheFocus) {
    ExpectFirstFieldAfterInsert<TGamesWindow>([](auto& w) -> QWidget& { return w.CodeEdit(); });
    ExpectFirstFieldAfterInsert<TChampionshipsWindow>([](auto& w) -> QWidget& { return w.GamesCombo(); });
    ExpectFirstFieldAfterInsert<TEventsWindow>([](auto& w) -> QWidget& { return w.Grid(); });
    ExpectFirstFieldAfterInsert<TCountriesWindow>([](auto& w) -> QWidget& { return w.CountryEdit(); });
    ExpectFirstFieldAfterInsert<TAthletesWindow>([](auto& w) -> QWidget& { return w.FirstNameCombo(); });
    ExpectFirstFieldAfterInsert<TAthletesRelatedWindow>([](auto& w) -> QWidget& { return w.FirstAthleteCombo(); });
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join(" | ").toStdString();
}

// "+", First "mari", Tab, "nilsen", then a click straight on Category,
// skipping both display edits, and the post button: the athlete has both
// display strings, and so has her mirror row (the results windows' lists).
TEST_F(MasterDataTypingTest, ANewAthletePostedWithoutPassingTheDisplayEditsGetsItsDisplayStrings) {
    TAthletesWindow& window = Open<TAthletesWindow>();
    Click(window.Navigator(), nbInsert);
    Type("mari");
    Press(Qt::Key_Tab);
    Type("nilsen");
    QTest::mouseClick(&window.CategoryCombo(), Qt::LeftButton);
    Type("Wom");
    Press(Qt::Key_Return);
    Click(window.Navigator(), nbPost);
    ASSERT_EQ(Module().Athletes().State(), dsBrowse) << dialogs.Messages().join(" | ").toStdString();
    ExpectStoredAthlete("NILSEN", "Mari", "NILSEN, Mari", "Mari, NILSEN");
    EXPECT_EQ(window.LastFirstEdit().text(), "NILSEN, Mari");
    EXPECT_TRUE(dialogs.Messages().isEmpty());
}

// Names at their fields' sizes, a last name of 30 characters and a first
// name of 20: "Last, First" would be 52 characters and the display strings
// hold 50. Both names are stored whole, the display strings cut at their
// end, the same in the edits, the table and the mirror; and a later change
// of a name rebuilds them.
TEST_F(MasterDataTypingTest, NamesAtTheirFullLengthsAreStoredWholeWithTheirDisplayStringsCut) {
    TAthletesWindow& window = Open<TAthletesWindow>();
    Click(window.Navigator(), nbInsert);
    Type("maximilianefrederika");
    Press(Qt::Key_Tab);
    Type("brandtzaegoostravellhalvorsens");
    Press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &window.LastFirstEdit());
    EXPECT_EQ(window.LastFirstEdit().text(), "BRANDTZAEGOOSTRAVELLHALVORSENS, Maximilianefrederi");
    EXPECT_EQ(window.FirstLastEdit().text(), "Maximilianefrederika, BRANDTZAEGOOSTRAVELLHALVORSE");
    QTest::mouseClick(&window.CategoryCombo(), Qt::LeftButton);
    Type("Wom");
    Press(Qt::Key_Return);
    Click(window.Navigator(), nbPost);
    ASSERT_EQ(Module().Athletes().State(), dsBrowse) << dialogs.Messages().join(" | ").toStdString();
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join(" | ").toStdString();
    ExpectStoredAthlete("BRANDTZAEGOOSTRAVELLHALVORSENS", "Maximilianefrederika",
                        "BRANDTZAEGOOSTRAVELLHALVORSENS, Maximilianefrederi",
                        "Maximilianefrederika, BRANDTZAEGOOSTRAVELLHALVORSE");

    // A new first name posted straight from its combo: the cut strings are
    // the names' own, not text the user typed over them, and follow the name.
    QTest::mouseClick(&window.FirstNameCombo(), Qt::LeftButton);
    window.FirstNameCombo().selectAll();
    Type("rosalind");
    Press(Qt::Key_Tab);
    Click(window.Navigator(), nbPost);
    ASSERT_EQ(Module().Athletes().State(), dsBrowse) << dialogs.Messages().join(" | ").toStdString();
    ExpectStoredAthlete("BRANDTZAEGOOSTRAVELLHALVORSENS", "Rosalind", "BRANDTZAEGOOSTRAVELLHALVORSENS, Rosalind",
                        "Rosalind, BRANDTZAEGOOSTRAVELLHALVORSENS");
}

// Athletes, "+", Mads, Tab, Jensen, Tab Tab Tab, "DEN" (an abbreviation; the
// Country box lists names), Tab: the box says the text is in no entry of its
// list and keeps it, with the focus, for correction. Then "M" in Category,
// completed to "Men", and a click on the post button (or on "+") without Tab:
// the athlete is stored with what the boxes show.
TEST_F(MasterDataTypingTest, TypedTextIsStoredAsShownOrRefusedNamingTheBox) {
    for (TNavigateBtn button : {nbPost, nbInsert}) {
        SCOPED_TRACE(button == nbPost ? "post" : "insert");
        dialogs.ClearShown();
        TAthletesWindow& window = Open<TAthletesWindow>();
        Click(window.Navigator(), nbInsert);
        Type("Mads");
        Press(Qt::Key_Tab);
        Type(button == nbPost ? "Jensen" : "Jensby");
        Press(Qt::Key_Tab);
        Press(Qt::Key_Tab);
        Press(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), &window.CountryCombo());
        Type("DEN");
        Press(Qt::Key_Tab);
        EXPECT_EQ(dialogs.Messages(), QStringList{"'DEN' is not in the Country list."});
        EXPECT_EQ(QApplication::focusWidget(), &window.CountryCombo());
        EXPECT_EQ(window.CountryCombo().text(), "DEN");
        EXPECT_TRUE(Module().Athletes().FieldByName("Country").IsNull());

        window.CountryCombo().selectAll();
        Type("dun");
        Press(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), &window.CategoryCombo());
        Type("M");
        ASSERT_EQ(window.CategoryCombo().text(), "Men");
        Click(window.Navigator(), button);
        EXPECT_EQ(dialogs.Messages(), QStringList{"'DEN' is not in the Country list."})
            << "nothing more";
        TOwnTable athletes("Athletes", "");
        ASSERT_TRUE(
            athletes->Locate("LastName", Variant(button == nbPost ? "JENSEN" : "JENSBY"), {}));
        EXPECT_EQ(athletes->FieldByName("Country").AsInteger(), dun_);
        EXPECT_EQ(athletes->FieldByName("Category").AsInteger(), 1);
        EXPECT_EQ(Module().Athletes().State(), button == nbPost ? dsBrowse : dsInsert);
        Click(window.Navigator(), nbCancel);
        window.close();
    }
}

// Events grid: Tab and Shift+Tab walk the cells, also from a flag's box,
// which goes; so Space after Tab toggles the next flag, never the one left.
TEST_F(MasterDataTypingTest, TabFromAFlagMovesOnToTheNextCell) {
    TEventsWindow& window = Open<TEventsWindow>();
    ASSERT_TRUE(Module().Events().Locate("Code", Variant("HJ"), {}));
    Settle();
    TDBGrid& grid = window.Grid();
    const int row = grid.Model().CurrentRow();
    const std::string before = StoredEvent("HJ");
    grid.setFocus();
    grid.setCurrentIndex(grid.Model().index(row, 1));
    Press(Qt::Key_Tab);
    EXPECT_EQ(grid.currentIndex().column(), 2);

    Press(Qt::Key_Space);  // "Race?" ticked through its box
    ASSERT_TRUE(window.RaceBox().hasFocus());
    Press(Qt::Key_Tab);
    EXPECT_FALSE(window.RaceBox().isVisible());
    EXPECT_TRUE(grid.hasFocus());
    EXPECT_EQ(grid.currentIndex().column(), 3);
    Press(Qt::Key_Space);  // "Relay?" ticked
    ASSERT_TRUE(window.RelayBox().hasFocus());
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(window.RelayBox().isVisible());
    EXPECT_TRUE(grid.hasFocus());
    EXPECT_EQ(grid.currentIndex().column(), 2);
    EXPECT_EQ(grid.currentIndex().row(), row);
    Click(window.Navigator(), nbPost);
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join(" | ").toStdString();
    EXPECT_EQ(before, "HJ:High Jump:False:False");
    EXPECT_EQ(StoredEvent("HJ"), "HJ:High Jump:True:True");
}

// The other copy of the program (a real second process on the same data
// folder) is editing games 14, event HJ and an athlete: typing into them
// here, choosing a logo or entering a display edit says so in plain words, once, and shows the stored values
// again, with nothing in edit; once the other copy let go, the same typing
// edits.
TEST_F(MasterDataTypingTest, ARecordTheOtherCopyIsEditingRefusesTypingInPlainWords) {
    qvx::testing::TChildProcess other(QVX_APP_INSTANCE_HELPER, {Paths().DataDir()});
    const std::optional<std::string> started = other.ReadLine(qvx::testing::kAnswerTimeoutMs);
    ASSERT_TRUE(started && started->rfind("R ", 0) == 0) << started.value_or("(nothing)");
    auto ask = [&](const std::string& command) { return other.Ask(command, qvx::testing::kAnswerTimeoutMs); };
    ASSERT_THAT(ask("edit-row Games Code 14"), ::testing::StartsWith("1 "));
    ASSERT_THAT(ask("edit-row Events Code HJ"), ::testing::StartsWith("1 "));
    const QStringList busy{"This record is being changed by another user; try again later."};

    TGamesWindow& games = Open<TGamesWindow>();
    ASSERT_TRUE(Module().Games().Locate("Code", Variant(14), {}));
    Settle();
    games.GameEdit().setFocus(Qt::TabFocusReason);
    QTest::keyClick(&games.GameEdit(), Qt::Key_End);
    Type("s");
    EXPECT_EQ(dialogs.Messages(), busy);
    EXPECT_EQ(games.GameEdit().text(), "Northern Games");
    EXPECT_EQ(Module().Games().State(), dsBrowse);
    // A logo chosen for it: the same words, nothing loaded.
    dialogs.ClearShown();
    const std::string logo = dir_.File("logo.bmp");
    const std::vector<uint8_t> bitmap = SamplePicture(TSamplePictureKind::Logo, 3, 16, 12);
    std::ofstream(logo, std::ios::binary)
        .write(reinterpret_cast<const char*>(bitmap.data()), static_cast<std::streamsize>(bitmap.size()));
    dialogs.QueueFile(QString::fromStdString(logo));
    games.AddLogoButton().click();
    EXPECT_EQ(dialogs.Messages(), busy);
    EXPECT_EQ(Module().Games().State(), dsBrowse);
    EXPECT_TRUE(games.Logo().Picture().isNull());

    dialogs.ClearShown();
    TEventsWindow& events = Open<TEventsWindow>();
    ASSERT_TRUE(Module().Events().Locate("Code", Variant("HJ"), {}));
    Settle();
    TDBGrid& grid = events.Grid();
    grid.setFocus();
    grid.setCurrentIndex(grid.Model().index(grid.Model().CurrentRow(), 1));
    const QString title = grid.Model().data(grid.currentIndex()).toString();
    Type("x");
    EXPECT_EQ(dialogs.Messages(), busy);
    EXPECT_EQ(grid.OpenEditor(), nullptr);
    EXPECT_EQ(grid.Model().data(grid.currentIndex()).toString(), title);
    EXPECT_EQ(Module().Events().State(), dsBrowse);

    // Entering an athlete's display edit (which builds the strings) likewise.
    ASSERT_THAT(ask("edit-athlete " + std::to_string(tamsel_)), ::testing::StartsWith("1 "));
    dialogs.ClearShown();
    TAthletesWindow& athletes = Open<TAthletesWindow>();
    ASSERT_TRUE(Module().Athletes().Locate("Code", Variant(tamsel_), {}));
    Settle();
    athletes.LastFirstEdit().setFocus(Qt::TabFocusReason);
    EXPECT_EQ(dialogs.Messages(), busy);
    EXPECT_EQ(Module().Athletes().State(), dsBrowse);
    EXPECT_EQ(athletes.LastFirstEdit().text(), "TAMSEL, Orvin");

    ASSERT_THAT(ask("cancel-row Games"), ::testing::StartsWith("1 "));
    dialogs.ClearShown();
    games.activateWindow();
    QApplication::setActiveWindow(&games);
    games.GameEdit().setFocus(Qt::TabFocusReason);
    QTest::keyClick(&games.GameEdit(), Qt::Key_End);
    Type("s");
    EXPECT_EQ(Module().Games().State(), dsEdit);
    EXPECT_EQ(games.GameEdit().text(), "Northern Gamess");
    Click(games.Navigator(), nbCancel);
    EXPECT_TRUE(dialogs.Messages().isEmpty());
    other.Send("quit");
    other.Wait(qvx::testing::kAnswerTimeoutMs);
}

}  // namespace
}  // namespace qvx::app::testing
