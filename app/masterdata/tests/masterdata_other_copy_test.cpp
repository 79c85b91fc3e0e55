// Two copies of the program on one data folder: the other copy (a real second
// process) changes a row after this copy's window showed it, or deletes it,
// or stores another row in its place. What the user then types, toggles or
// deletes here is refused once, in words, and the window shows the row as
// stored: the other copy's change is kept, never overwritten by the older
// text this window showed, and a row the other copy deleted or stored is
// neither changed nor deleted here. Typed again, the change goes onto the
// row as stored.
#include <gmock/gmock.h>

#include <QtWidgets/QToolButton>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/deleted_elsewhere.h"
#include "app/masterdata/athletes_window.h"
#include "app/masterdata/championships_window.h"
#include "app/masterdata/countries_window.h"
#include "app/masterdata/events_window.h"
#include "app/masterdata/games_window.h"
#include "app/masterdata/tests/masterdata_test_support.h"
#include "engine/access/table_component.h"
#include "platform/data/fields.h"
#include "platform/os/testing/child_process.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/db_navigator.h"

namespace qvx::app::testing {
namespace {

using ::testing::StartsWith;

class OtherCopyTest : public MasterDataWindowTest {
  protected:
    void SetUp() override {
        MasterDataWindowTest::SetUp();
        if (HasFatalFailure()) return;
        other_.emplace(QVX_APP_INSTANCE_HELPER, std::vector<std::string>{Paths().DataDir()});
        const std::optional<std::string> started = other_->ReadLine(qvx::testing::kAnswerTimeoutMs);
        ASSERT_TRUE(started && started->rfind("R ", 0) == 0) << started.value_or("(nothing)");
    }
    void TearDown() override {
        if (other_) {
            other_->Send("quit");
            other_->Wait(qvx::testing::kAnswerTimeoutMs);
        }
        MasterDataWindowTest::TearDown();
    }

    // A command line for the other copy; its answer must be a success.
    void Other(const std::string& command) {
        EXPECT_THAT(other_->Ask(command, qvx::testing::kAnswerTimeoutMs), StartsWith("1 "))
            << command;
    }
    // The other copy changes a field of a row and posts it.
    void OtherPosts(const std::string& table, const std::string& key, const std::string& value,
                    const std::string& field, const std::string& text) {
        Other("edit-row " + table + " " + key + " " + value);
        Other("post-row " + table + " " + field + " " + text);
    }
    static std::string Stored(const char* table, const char* key, const Variant& value,
                              const char* field) {
        TOwnTable own(table, "");
        if (!own->Locate(key, value, {})) return "(no row)";
        return own->FieldByName(field).AsString();
    }
    static void Type(const QString& text) {
        for (QChar c : text) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
    static void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    static void Click(TDBNavigator& navigator, TNavigateBtn button) {
        QTest::mouseClick(navigator.Button(button), Qt::LeftButton);
        Settle();
    }
    // Makes the window the active one again (after another window was opened).
    static void Activate(QWidget& window) {
        window.activateWindow();
        QApplication::setActiveWindow(&window);
    }

    // The window's table stood on the row whose Code is code: the control
    // and the window's navigator.
    template <class W>
    std::pair<QWidget*, TDBNavigator*> ShownOn(W& window, const char* table, const Variant& code, QWidget* control) {
        EXPECT_TRUE(Module().Table(table).Locate("Code", code, {}));
        Settle();
        return {control, &window.Navigator()};
    }
    static TDBEdit* EditOf(QWidget& window, const char* field) {
        for (TDBEdit* edit : window.findChildren<TDBEdit*>())
            if (edit->DataField() == field) return edit;
        return nullptr;
    }

    // What the control shows of the current row: a memo's or an edit's text.
    static QString TextOf(QWidget& control) {
        if (auto* memo = dynamic_cast<TDBMemo*>(&control)) return memo->toPlainText();
        return static_cast<TDBEdit&>(control).text();
    }

    std::optional<qvx::testing::TChildProcess> other_;
    const QString gone_ = QString::fromLatin1(kRecordDeletedMessage.data(), kRecordDeletedMessage.size());
};

// Two copies on one athlete (and the same with the games' name edit): this
// copy shows "A2 comment"; the other copy posts "A3"; here the user clicks
// into Comments, presses End and types: the key is refused once in words
// and the box shows "A3", nothing stored. Typed again (End, " B3") and
// posted: stored "A3 B3", the other copy's change kept.
TEST_F(OtherCopyTest, TypingAfterTheOtherCopysPostIsRefusedOnceThenGoesOntoTheStoredText) {
    struct Case {
        const char* What;
        std::function<QWidget&()> Open;  // shows the window on the row, returns the control
        const char* Table;
        const char* Key;
        Variant KeyValue;
        std::string KeyText;
        const char* Field;
        const char* Shown;  // put there by the other copy first, when not already stored
        const char* OthersText;
        const char* Expected;
    };
    TDBNavigator* navigator = nullptr;
    const Case cases[] = {
        {"Athletes, Comments memo",
         [&]() -> QWidget& {
             auto& window = Open<TAthletesWindow>();
             EXPECT_TRUE(Module().Athletes().Locate("Code", Variant(tamsel_), {}));
             navigator = &window.Navigator();
             return *window.findChild<TDBMemo*>();
         },
         "Athletes", "Code", Variant(tamsel_), std::to_string(tamsel_), "Comments", "A2 comment",
         "A3", "A3 B3"},
        {"Games, Game edit",
         [&]() -> QWidget& {
             auto& window = Open<TGamesWindow>();
             EXPECT_TRUE(Module().Games().Locate("Code", Variant(14), {}));
             navigator = &window.Navigator();
             return window.GameEdit();
         },
         "Games", "Code", Variant(14), "14", "Game", "Northern Games", "Northern Games A3",
         "Northern Games A3 B3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        if (Stored(c.Table, c.Key, c.KeyValue, c.Field) != c.Shown)
            OtherPosts(c.Table, c.Key, c.KeyText, c.Field, c.Shown);
        QWidget& control = c.Open();
        Settle();
        ASSERT_EQ(TextOf(control), c.Shown);
        OtherPosts(c.Table, c.Key, c.KeyText, c.Field, c.OthersText);

        dialogs.ClearShown();
        QWidget* target = &control;
        if (auto* memo = dynamic_cast<TDBMemo*>(&control)) target = memo->viewport();
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(4, 4));
        ASSERT_EQ(QApplication::focusWidget(), &control);
        Press(Qt::Key_End);
        Type(" ");
        EXPECT_EQ(dialogs.Messages(), QStringList{gone_}) << dialogs.Messages().join(" | ").toStdString();
        EXPECT_EQ(TextOf(control), c.OthersText) << "the text as stored";
        EXPECT_EQ(Module().Table(c.Table).State(), dsBrowse);
        EXPECT_EQ(Stored(c.Table, c.Key, c.KeyValue, c.Field), c.OthersText);

        dialogs.ClearShown();
        Press(Qt::Key_End);
        Type(" B3");
        Click(*navigator, nbPost);
        EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join(" | ").toStdString();
        EXPECT_EQ(Stored(c.Table, c.Key, c.KeyValue, c.Field), c.Expected);
    }
}

// The other copy changes the athlete's comment again and again (two to six
// posts) after this copy's box showed it. The stored text may come back
// under the place the shown text had: typing here is still refused once in
// words each time, and the box shows the last text stored, nothing stored
// here. Typed again, the change goes onto it.
TEST_F(OtherCopyTest, TypingIntoACommentTheOtherCopyChangedAgainAndAgainIsRefusedOnce) {
    const std::string tamsel = std::to_string(tamsel_);
    TAthletesWindow& window = Open<TAthletesWindow>();
    TDBMemo& comments = *window.findChild<TDBMemo*>();
    for (int posts = 2; posts <= 6; ++posts) {
        SCOPED_TRACE(std::to_string(posts) + " posts");
        ASSERT_TRUE(Module().Athletes().Locate("Code", Variant(tamsel_), {}));
        Settle();
        const QString before = comments.toPlainText();
        std::string last;
        for (int i = 1; i <= posts; ++i) {
            last = "P" + std::to_string(posts) + "-" + std::to_string(i);
            OtherPosts("Athletes", "Code", tamsel, "Comments", last);
        }
        ASSERT_EQ(comments.toPlainText(), before) << "the box still shows what it read";
        dialogs.ClearShown();
        QTest::mouseClick(comments.viewport(), Qt::LeftButton, {}, QPoint(4, 4));
        Press(Qt::Key_End);
        Type(" ");
        EXPECT_EQ(dialogs.Messages(), QStringList{gone_}) << dialogs.Messages().join(" | ").toStdString();
        EXPECT_EQ(comments.toPlainText().toStdString(), last) << "the text as stored";
        EXPECT_EQ(Module().Athletes().State(), dsBrowse);
        EXPECT_EQ(Stored("Athletes", "Code", Variant(tamsel_), "Comments"), last) << "nothing stored";
    }
    dialogs.ClearShown();
    Press(Qt::Key_End);
    Type(" B3");
    Click(window.Navigator(), nbPost);
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join(" | ").toStdString();
    EXPECT_EQ(Stored("Athletes", "Code", Variant(tamsel_), "Comments"), "P6-6 B3");
}

// The other copy holds the athlete in edit: typing here is refused with the
// lock message and the stored comment shows again. The other copy then posts
// "A3": the next key here is refused once as a change of a record the other
// copy changed, and the box shows "A3"; the user types again and posts:
// "A3 B3", the other copy's change kept.
TEST_F(OtherCopyTest, RetypingAfterTheLockMessageGoesOntoTheOtherCopysPost) {
    const std::string tamsel = std::to_string(tamsel_);
    OtherPosts("Athletes", "Code", tamsel, "Comments", "A2 comment");
    TAthletesWindow& window = Open<TAthletesWindow>();
    ASSERT_TRUE(Module().Athletes().Locate("Code", Variant(tamsel_), {}));
    Settle();
    TDBMemo& comments = *window.findChild<TDBMemo*>();
    Other("edit-row Athletes Code " + tamsel);

    QTest::mouseClick(comments.viewport(), Qt::LeftButton, {}, QPoint(4, 4));
    Press(Qt::Key_End);
    Type(" B3");
    EXPECT_EQ(dialogs.Messages().size(), 3) << "each refused key says so";
    EXPECT_THAT(dialogs.Messages().value(0).toStdString(), ::testing::HasSubstr("another user"));
    EXPECT_EQ(comments.toPlainText(), "A2 comment");
    EXPECT_EQ(Module().Athletes().State(), dsBrowse);

    Other("post-row Athletes Comments A3");
    dialogs.ClearShown();
    Press(Qt::Key_End);
    Type(" ");
    EXPECT_EQ(dialogs.Messages(), QStringList{gone_});
    EXPECT_EQ(comments.toPlainText(), "A3");
    dialogs.ClearShown();
    Press(Qt::Key_End);
    Type(" B3");
    EXPECT_EQ(comments.toPlainText(), "A3 B3");
    Click(window.Navigator(), nbPost);
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join(" | ").toStdString();
    EXPECT_EQ(Stored("Athletes", "Code", Variant(tamsel_), "Comments"), "A3 B3");
}

// The Events grid: the other copy ticks "Race?" of HJ and renames it after
// this grid showed them. A click on the (unticked) box, and F2 on the title,
// are refused once in words and the grid shows the row as stored (ticked,
// the new title); clicked again the box toggles the stored tick, so it
// unticks; F2 again opens the title's cell editor on the stored title.
TEST_F(OtherCopyTest, TheGridsBoxesAndCellEditorsWorkOnTheRowAsStored) {
    TEventsWindow& window = Open<TEventsWindow>();
    ASSERT_TRUE(Module().Events().Locate("Code", Variant("HJ"), {}));
    Settle();
    TDBGrid& grid = window.Grid();
    const int row = grid.Model().CurrentRow();
    const QModelIndex race = grid.Model().index(row, 2);
    ASSERT_EQ(grid.Model().data(race, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    const std::string title =
        grid.Model().data(grid.Model().index(row, 1)).toString().toStdString();

    OtherPosts("Events", "Code", "HJ", "IsRace", "True");
    grid.setFocus();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(race).center());
    EXPECT_EQ(dialogs.Messages(), QStringList{gone_});
    EXPECT_EQ(grid.Model().data(grid.Model().index(grid.Model().CurrentRow(), 2), Qt::CheckStateRole).toInt(),
              Qt::Checked)
        << "the tick as stored";
    dialogs.ClearShown();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(race).center());
    Click(window.Navigator(), nbPost);
    EXPECT_EQ(Stored("Events", "Code", Variant("HJ"), "IsRace"), "False");

    OtherPosts("Events", "Code", "HJ", "Title", title + " A3");
    grid.setCurrentIndex(grid.Model().index(grid.Model().CurrentRow(), 1));
    Press(Qt::Key_F2);
    EXPECT_EQ(grid.OpenEditor(), nullptr);
    EXPECT_EQ(dialogs.Messages(), QStringList{gone_});
    EXPECT_EQ(grid.Model().data(grid.Model().index(grid.Model().CurrentRow(), 1)).toString().toStdString(),
              title + " A3")
        << "the title as stored";
    dialogs.ClearShown();
    Press(Qt::Key_F2);
    ASSERT_NE(grid.OpenEditor(), nullptr);
    Press(Qt::Key_End);
    Type(" B3");
    Click(window.Navigator(), nbPost);
    EXPECT_EQ(Stored("Events", "Code", Variant("HJ"), "Title"), title + " A3 B3");
    EXPECT_EQ(Stored("Events", "Code", Variant("HJ"), "IsRace"), "False");
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join(" | ").toStdString();
}

// The other copy deletes the row each window shows (Games, Championships,
// Events, Countries, Athletes), after the window showed it, and once stores
// another row in its place in the table; here the user types into it, or
// toggles its "Race?" box, or deletes it with "−". Each time the window says
// once that the row is no longer stored, in place of the engine's report,
// and shows another row as stored; nothing is stored or deleted here (the
// other copy's new row neither changed nor deleted), and the row deleted is
// not made again.
TEST_F(OtherCopyTest, ARowTheOtherCopyDeletedIsToldInWordsAndTheWindowShowsWhatIsStored) {
    const int32_t spare = AddRow("Games", {{"Code", Variant(16)}, {"Game", Variant("Spare Games")}}, "Code");
    const int32_t spareAthlete = AddAthlete("SPARE", "Sam", dun_, 1);
    struct TCase {
        const char* What;
        const char* Table;
        const char* Key;
        Variant KeyValue;
        const char* Field;  // the field the control shows
        // Shows the window on the row; returns the control and its navigator.
        std::function<std::pair<QWidget*, TDBNavigator*>()> Open;
        bool Deleted;  // "−" pressed, else a key typed (a click for the grid's box)
        // The other copy then stores a row of its own (in the place of the
        // one deleted): its command, answered with the row's Code.
        std::string Then = {};
    };
    const TCase cases[] = {
        {"Games, typed", "Games", "Code", Variant(15), "Game",
         [&] {
             auto& window = Open<TGamesWindow>();
             return ShownOn(window, "Games", Variant(15), &window.GameEdit());
         },
         false},
        {"Championships, typed", "Championship", "Code", Variant(south25_), "Title",
         [&] {
             auto& window = Open<TChampionshipsWindow>();
             return ShownOn(window, "Championship", Variant(south25_), EditOf(window, "Title"));
         },
         false},
        {"Events, toggled", "Events", "Code", Variant("HJ"), "IsRace",
         [&] {
             auto& window = Open<TEventsWindow>();
             return ShownOn(window, "Events", Variant("HJ"), &window.Grid());
         },
         false},
        {"Countries, typed", "Countries", "Code", Variant(emb_), "Country",
         [&] {
             auto& window = Open<TCountriesWindow>();
             return ShownOn(window, "Countries", Variant(emb_), &window.CountryEdit());
         },
         false},
        {"Athletes, deleted and another athlete stored in its place", "Athletes", "Code", Variant(spareAthlete),
         "LastFirst",
         [&] {
             auto& window = Open<TAthletesWindow>();
             return ShownOn(window, "Athletes", Variant(spareAthlete), &window.LastFirstEdit());
         },
         true, "add-athlete NEWMAN Nina"},
        {"Athletes, typed", "Athletes", "Code", Variant(quennart_), "Comments",
         [&] {
             auto& window = Open<TAthletesWindow>();
             return ShownOn(window, "Athletes", Variant(quennart_), window.findChild<TDBMemo*>());
         },
         false},
        {"Games, deleted", "Games", "Code", Variant(spare), "Game",
         [&] {
             auto& window = Open<TGamesWindow>();
             return ShownOn(window, "Games", Variant(spare), &window.GameEdit());
         },
         true},
    };
    // What the control shows of the current row, as its field's text.
    auto shown = [](QWidget& control) -> std::string {
        if (auto* memo = dynamic_cast<TDBMemo*>(&control)) return memo->toPlainText().toStdString();
        if (auto* edit = dynamic_cast<TDBEdit*>(&control)) return edit->text().toStdString();
        TDBGrid& grid = static_cast<TDBGrid&>(control);
        const QModelIndex race = grid.Model().index(grid.Model().CurrentRow(), 2);
        return grid.Model().data(race, Qt::CheckStateRole).toInt() == Qt::Checked ? "True" : "False";
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        dialogs.ClearShown();
        const auto [control, navigator] = c.Open();
        ASSERT_NE(control, nullptr);
        const std::string before = shown(*control);
        ASSERT_EQ(Stored(c.Table, c.Key, c.KeyValue, c.Field), before);
        const int32_t rows = CountRows(c.Table);
        Other(std::string("delete-row ") + c.Table + " " + c.Key + " " + c.KeyValue.AsString());
        std::optional<int32_t> othersRow;
        if (!c.Then.empty()) othersRow = std::stoi(other_->Ask(c.Then, qvx::testing::kAnswerTimeoutMs));

        QStringList told{gone_};
        if (c.Deleted) {
            dialogs.QueueAnswer(TMsgAnswer::Ok);
            Click(*navigator, nbDelete);
            told.prepend("Delete record?");
        } else if (auto* grid = dynamic_cast<TDBGrid*>(control)) {
            grid->setFocus();
            const QModelIndex race = grid->Model().index(grid->Model().CurrentRow(), 2);
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(race).center());
        } else {
            QWidget* target = control;
            if (auto* memo = dynamic_cast<TDBMemo*>(control)) target = memo->viewport();
            QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(4, 4));
            Type("X");
        }
        Settle();
        EXPECT_EQ(dialogs.Messages(), told) << dialogs.Messages().join(" | ").toStdString();
        EXPECT_TRUE(dialogs.AllAnswersUsed());
        TQVXTable& table = Module().Table(c.Table);
        EXPECT_EQ(table.State(), dsBrowse);
        EXPECT_FALSE(Holds(c.Table, c.Key, c.KeyValue)) << "not made again";
        EXPECT_EQ(CountRows(c.Table), rows - (othersRow ? 0 : 1)) << "nothing else deleted, nothing added";
        if (othersRow) {
            EXPECT_TRUE(Holds(c.Table, c.Key, Variant(*othersRow))) << "the other copy's row kept";
        }
        const Variant current = table.FieldByName(c.Key).Value();
        EXPECT_NE(current, c.KeyValue) << "another row shown";
        EXPECT_EQ(Stored(c.Table, c.Key, current, c.Field), shown(*control)) << "shown as stored";
        windows.back()->close();
    }
}

// The other copy stores another record where the one shown stood, or
// changes it, after the window showed it: it deletes 60M and stores another
// 60M (another title), renames that 60M to 60MX, deletes an athlete and
// stores another in its place (a first name the name list lacks). "−" on
// the record shown, a key in its title, or a first name typed for it is
// refused once in words; nothing is stored or deleted here, and every box
// shows the record as stored.
TEST_F(OtherCopyTest, ARecordAnotherCopyStoredInItsPlaceOrChangedIsNeitherDeletedNorChangedHere) {
    TEventsWindow& events = Open<TEventsWindow>();
    TDBGrid& grid = events.Grid();
    const auto shownTitle = [&] {
        return grid.Model().data(grid.Model().index(grid.Model().CurrentRow(), 1)).toString().toStdString();
    };
    const struct {
        const char* What;
        std::vector<std::string> Commands;  // the other copy's
        bool Deleted;                       // "−", else F2 in the title
        const char* Code;                   // the event then stored
    } cases[] = {
        {"60M deleted and stored again, \"-\" here",
         {"delete-row Events Code 60M", "add-row Events Code=60M Title=Sixty IsRace=1 IsRelay=0"}, true, "60M"},
        {"60M renamed 60MX, its title's editor opened here",
         {"edit-row Events Code 60M", "post-row Events Code 60MX"}, false, "60MX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_TRUE(Module().Events().Locate("Code", Variant("60M"), {}));
        Settle();
        const int32_t rows = CountRows("Events");
        for (const std::string& command : c.Commands) Other(command);
        dialogs.ClearShown();
        QStringList told{gone_};
        if (c.Deleted) {
            dialogs.QueueAnswer(TMsgAnswer::Ok);
            Click(events.Navigator(), nbDelete);
            told.prepend("Delete record?");
        } else {
            grid.setFocus();
            grid.setCurrentIndex(grid.Model().index(grid.Model().CurrentRow(), 1));
            Press(Qt::Key_F2);
            EXPECT_EQ(grid.OpenEditor(), nullptr);
        }
        Settle();
        EXPECT_EQ(dialogs.Messages(), told) << dialogs.Messages().join(" | ").toStdString();
        EXPECT_TRUE(dialogs.AllAnswersUsed());
        EXPECT_EQ(Module().Events().State(), dsBrowse);
        EXPECT_EQ(CountRows("Events"), rows) << "nothing deleted";
        EXPECT_EQ(Stored("Events", "Code", Variant(c.Code), "Title"), "Sixty") << "nothing stored";
        EXPECT_EQ(Module().Events().FieldByName("Code").AsString(), c.Code) << "the event as stored shown";
        EXPECT_EQ(shownTitle(), "Sixty");
    }
    events.close();

    const int32_t spare = AddAthlete("SPARE", "Sam", dun_, 1);
    TAthletesWindow& athletes = Open<TAthletesWindow>();
    ASSERT_TRUE(Module().Athletes().Locate("Code", Variant(spare), {}));
    Settle();
    ASSERT_EQ(athletes.FirstNameCombo().text(), "Sam");
    Other("delete-row Athletes Code " + std::to_string(spare));
    const int32_t newman = std::stoi(other_->Ask("add-athlete NEWMAN Nina", qvx::testing::kAnswerTimeoutMs));
    dialogs.ClearShown();
    athletes.FirstNameCombo().setFocus(Qt::MouseFocusReason);
    athletes.FirstNameCombo().selectAll();
    Type("Samuel");
    Press(Qt::Key_Tab);
    Settle();
    EXPECT_EQ(dialogs.Messages(), QStringList{gone_}) << dialogs.Messages().join(" | ").toStdString();
    EXPECT_EQ(Module().Athletes().State(), dsBrowse);
    EXPECT_EQ(Stored("Athletes", "Code", Variant(newman), "FirstName"), "Nina") << "nothing stored";
    EXPECT_FALSE(Holds("Athletes", "Code", Variant(spare)));
    ASSERT_EQ(Module().Athletes().FieldByName("Code").AsInteger(), newman) << "the athlete in its place shown";
    EXPECT_EQ(athletes.FirstNameCombo().text(), "Nina");
    EXPECT_EQ(athletes.LastNameCombo().text(), "NEWMAN");
    EXPECT_EQ(athletes.LastFirstEdit().text(), "NEWMAN, Nina");
    EXPECT_EQ(athletes.FirstLastEdit().text(), "Nina, NEWMAN");
    EXPECT_EQ(athletes.CountryCombo().text(), "");
}

}  // namespace
}  // namespace qvx::app::testing
