// Deleting master data through the windows' navigators: the guards in their
// order with their exact messages, "Delete record?" only after a guard let
// the row pass, a declined delete, and what the tables hold afterwards.
#include <gmock/gmock.h>

#include <functional>

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include "app/core/delete_guards.h"
#include "app/core/field_selection.h"
#include "app/masterdata/athletes_related_window.h"
#include "app/masterdata/athletes_window.h"
#include "app/masterdata/championships_window.h"
#include "app/masterdata/countries_window.h"
#include "app/masterdata/events_window.h"
#include "app/masterdata/games_window.h"
#include "app/masterdata/masterdata_form.h"
#include "app/masterdata/tests/masterdata_test_support.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/db_navigator.h"

namespace qvx::app::testing {
namespace {

class MasterDataGuardsTest : public MasterDataWindowTest {
  public:
    // Opens the window, puts its table on the row and presses Delete.
    template <class W>
    void PressDelete(const char* table, const char* field, const Variant& key) {
        W& window = Open<W>();
        ASSERT_TRUE(Module().Table(table).Locate(field, key, {})) << table;
        Settle();
        window.Navigator().BtnClick(nbDelete);
        Settle();
    }
};

struct GuardCase {
    const char* What;
    const char* Table;
    const char* Field;
    Variant Key;
    std::string_view Refusal;  // empty: the row may go
    std::function<void(MasterDataGuardsTest&, const char*, const char*, const Variant&)> Press;
};

TEST_F(MasterDataGuardsTest, GuardsRefuseInTheirOrderAndAskOnlyWhenTheRowMayGo) {
    auto games = [](MasterDataGuardsTest& t, const char* table, const char* field, const Variant& key) {
        t.PressDelete<TGamesWindow>(table, field, key);
    };
    auto championships = [](MasterDataGuardsTest& t, const char* table, const char* field, const Variant& key) {
        t.PressDelete<TChampionshipsWindow>(table, field, key);
    };
    auto events = [](MasterDataGuardsTest& t, const char* table, const char* field, const Variant& key) {
        t.PressDelete<TEventsWindow>(table, field, key);
    };
    auto countries = [](MasterDataGuardsTest& t, const char* table, const char* field, const Variant& key) {
        t.PressDelete<TCountriesWindow>(table, field, key);
    };
    auto athletes = [](MasterDataGuardsTest& t, const char* table, const char* field, const Variant& key) {
        t.PressDelete<TAthletesWindow>(table, field, key);
    };
    // Games of its own, and athletes without results: one named first in a
    // relation, one named second, one in none.
    AddRow("Games", {{"Code", Variant(20)}, {"Game", Variant("Western Games")}});
    const int32_t first = AddAthlete("NORDVIK", "Siri", dun_, 2);
    const int32_t second = AddAthlete("OSTRAVEL", "Irsela", dun_, 2);
    const int32_t alone = AddAthlete("PALLAS", "Mira", dun_, 2);
    AddRow("AthletesRel", {{"AthleteI", Variant(first)}, {"AthleteII", Variant(quennart_)}});
    AddRow("AthletesRel", {{"AthleteI", Variant(quennart_)}, {"AthleteII", Variant(second)}});
    Module().Games().Refresh();
    Module().Athletes().Refresh();
    const GuardCase cases[] = {
        {"reserved games", "Games", "Code", Variant(13), kGamesReservedMessage, games},
        {"games with heats", "Games", "Code", Variant(14), kGamesHaveResultsMessage, games},
        {"games with a championship only", "Games", "Code", Variant(15), kGamesHaveChampionshipsMessage, games},
        {"games without championships", "Games", "Code", Variant(20), {}, games},
        {"championship with heats", "Championship", "Code", Variant(north25_), kChampionshipHasResultsMessage,
         championships},
        {"championship without heats", "Championship", "Code", Variant(north26_), {}, championships},
        {"event with heats", "Events", "Code", Variant("4X100"), kEventHasResultsMessage, events},
        {"event without heats", "Events", "Code", Variant("HJ"), {}, events},
        {"athlete related with another", "Athletes", "Code", Variant(first), kAthleteIsRelatedMessage,
         athletes},
        {"athlete another is related with", "Athletes", "Code", Variant(second), kAthleteIsRelatedMessage,
         athletes},
        {"athlete without results or relations", "Athletes", "Code", Variant(alone), {}, athletes},
        {"country with results (and athletes)", "Countries", "Code", Variant(arc_), kCountryHasResultsMessage,
         countries},
        {"country with athletes only", "Countries", "Code", Variant(dun_), kCountryHasAthletesMessage, countries},
        {"country without references", "Countries", "Code", Variant(emb_), {}, countries},
    };
    // Search Results left a range on the heats that holds none of the
    // fixture's: the guards look at every stored heat all the same.
    Module().ResultsMaster().SetRange({Variant(15)}, {Variant(15)});
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.What);
        dialogs.ClearShown();
        c.Press(*this, c.Table, c.Field, c.Key);
        if (!c.Refusal.empty()) {
            EXPECT_THAT(dialogs.Messages(), ::testing::ElementsAre(QString::fromLatin1(c.Refusal.data(),
                                                                                       c.Refusal.size())));
            EXPECT_TRUE(Holds(c.Table, c.Field, c.Key));
            EXPECT_TRUE(FieldHolds(Module().Table(c.Table).FieldByName(c.Field), c.Key))
                << "the row stays current";
        } else {
            EXPECT_THAT(dialogs.Messages(), ::testing::ElementsAre("Delete record?"));
            EXPECT_FALSE(Holds(c.Table, c.Field, c.Key));
        }
    }
    EXPECT_EQ(Module().ResultsMaster().RecordCount(), 0) << "the range on the heats is kept";
    Module().ResultsMaster().CancelRange();
    EXPECT_EQ(Module().ResultsMaster().RecordCount(), 2);
}

// A relay team refers to its members and their countries by code alone: an
// athlete who only ever ran in a team, or a country only a member ran for,
// is still in the results, whichever of the four places the member has.
TEST_F(MasterDataGuardsTest, ARelayMemberAndAMembersCountryAreResults) {
    for (int member = 1; member <= 4; ++member) {
        SCOPED_TRACE(member);
        {
            // The fixture's second team, with QUENNART running for EMBERLY
            // in this place and no one else.
            TOwnTable relays("RelayDetails", "key");
            std::vector<Variant> key = relay_.RowValues(2);
            key.emplace_back(1);
            ASSERT_TRUE(relays->FindKey(key));
            relays->Edit();
            for (int m = 1; m <= 4; ++m) {
                relays->FieldByName("Athlete" + std::to_string(m)).Clear();
                relays->FieldByName("Country" + std::to_string(m)).Clear();
            }
            relays->FieldByName("Athlete" + std::to_string(member)).SetAsInteger(quennart_);
            relays->FieldByName("Country" + std::to_string(member)).SetAsInteger(emb_);
            relays->Post();
        }
        dialogs.ClearShown();
        PressDelete<TAthletesWindow>("Athletes", "Code", Variant(quennart_));
        EXPECT_THAT(dialogs.Messages(), ::testing::ElementsAre(QString::fromLatin1(kAthleteHasResultsMessage.data())));
        EXPECT_TRUE(Holds("Athletes", "Code", Variant(quennart_)));
        EXPECT_EQ(Module().Athletes().FieldByName("Code").AsInteger(), quennart_) << "the athlete stays current";

        dialogs.ClearShown();
        PressDelete<TCountriesWindow>("Countries", "Code", Variant(emb_));
        EXPECT_THAT(dialogs.Messages(), ::testing::ElementsAre(QString::fromLatin1(kCountryHasResultsMessage.data())));
        EXPECT_TRUE(Holds("Countries", "Code", Variant(emb_)));
        windows.clear();
    }
}

TEST_F(MasterDataGuardsTest, ADeclinedDeleteKeepsTheRow) {
    dialogs.QueueAnswer(TMsgAnswer::Cancel);
    PressDelete<TCountriesWindow>("Countries", "Code", Variant(emb_));
    EXPECT_THAT(dialogs.Messages(), ::testing::ElementsAre("Delete record?"));
    EXPECT_TRUE(Holds("Countries", "Code", Variant(emb_)));
    EXPECT_EQ(Module().Countries().FieldByName("Code").AsInteger(), emb_);
}

TEST_F(MasterDataGuardsTest, CancelOnANewGamesRowWithoutACodeDropsTheRow) {
    auto& window = Open<TGamesWindow>();
    const int32_t before = Module().Games().RecordCount();
    window.Navigator().BtnClick(nbInsert);
    window.GameEdit().setFocus();
    QTest::keyClicks(&window.GameEdit(), "Eastern Games");
    window.Navigator().BtnClick(nbCancel);
    EXPECT_EQ(Module().Games().State(), dsBrowse);
    EXPECT_EQ(Module().Games().RecordCount(), before);
    EXPECT_FALSE(Holds("Games", "Game", Variant("Eastern Games")));
    EXPECT_TRUE(dialogs.Messages().isEmpty());
}

// A code other rows hold, changed in its window: Games 14 (heats) or 15 (a
// championship) typed over, event 100M typed over in the grid, a
// championship with heats moved to other games. The post is refused in words
// naming what holds the code, whichever way it comes; what the user typed
// stays on screen, in edit, and the stored code (so every reference to it)
// is unchanged. Codes nothing holds change as typed.
struct KeyChangeCase {
    const char* What;
    const char* Table;
    Variant Row;              // the row's Code
    const char* Changed;      // the field the user changes
    Variant Stored;           // what it holds
    const char* Typed;        // what the user types into it
    Variant TypedValue;       // and what that stores
    const char* Refusal;      // nullptr: the change is stored
};

enum class PostWay { Button, Move, Close };

class MasterDataKeyChangeTest : public MasterDataGuardsTest {
  public:
    // Keys into whatever has the focus, as a user's keyboard sends them.
    static void Type(const QString& text) {
        for (QChar c : text) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
    static void Click(TDBNavigator& navigator, TNavigateBtn button) {
        QTest::mouseClick(navigator.Button(button), Qt::LeftButton);
        Settle();
    }

    // Opens the case's window on its row and types over the changed field;
    // returns the window, its navigator and what the field's control shows.
    struct Typing {
        QDialog* Window;
        TDBNavigator* Navigator;
        std::function<QString()> Shown;
    };
    Typing TypeChange(const KeyChangeCase& c) {
        const std::string table = c.Table;
        if (table == "Games") {
            auto& w = OpenOn<TGamesWindow>(c);
            TypeOver(w.CodeEdit(), c.Typed);
            return {&w, &w.Navigator(), [&w] { return w.CodeEdit().text(); }};
        }
        if (table == "Events") {
            auto& w = OpenOn<TEventsWindow>(c);
            TDBGrid& grid = w.Grid();
            grid.setFocus();
            grid.setCurrentIndex(grid.Model().index(grid.Model().CurrentRow(), 0));
            Type(c.Typed);
            return {&w, &w.Navigator(), [&grid] {
                        if (auto* editor = qobject_cast<QLineEdit*>(grid.OpenEditor())) return editor->text();
                        return grid.Model().data(grid.Model().index(grid.Model().CurrentRow(), 0)).toString();
                    }};
        }
        auto& w = OpenOn<TChampionshipsWindow>(c);
        TypeOver(w.GamesCombo(), c.Typed);
        QTest::keyClick(&w.GamesCombo(), Qt::Key_Return);
        return {&w, &w.Navigator(), [&w] { return w.GamesCombo().text(); }};
    }
    // The case's window, open on its row.
    template <class W>
    W& OpenOn(const KeyChangeCase& c) {
        W& window = Open<W>();
        EXPECT_TRUE(Module().Table(c.Table).Locate("Code", c.Row, {}));
        Settle();
        return window;
    }
    // A click into the box, all its text selected and typed over.
    static void TypeOver(QLineEdit& box, const char* text) {
        QTest::mouseClick(&box, Qt::LeftButton);
        box.selectAll();
        Type(text);
    }

    // Whether the stored row of the case holds the value in its changed
    // field (a changed Code: whether the row is stored under it).
    static bool StoredHolds(const KeyChangeCase& c, const Variant& value) {
        TOwnTable own(c.Table, "");
        const bool codeChanged = std::string_view(c.Changed) == "Code";
        return own->Locate("Code", codeChanged ? value : c.Row, {}) &&
               FieldHolds(own->FieldByName(c.Changed), value);
    }
};

TEST_F(MasterDataKeyChangeTest, ACodeOthersHoldIsNotChangedHoweverThePostComes) {
    AddRow("Games", {{"Code", Variant(20)}, {"Game", Variant("Western Games")}});
    Module().Games().Refresh();
    const KeyChangeCase cases[] = {
        {"games with heats and championships", "Games", Variant(14), "Code", Variant(14), "16", Variant(16),
         "Results have been found for games code 14\r\nChanging the code is NOT allowed."},
        {"games with a championship only", "Games", Variant(15), "Code", Variant(15), "17", Variant(17),
         "Championships have been found for games code 15\r\nChanging the code is NOT allowed."},
        {"event with heats", "Events", Variant("100M"), "Code", Variant("100M"), "100", Variant("100"),
         "Results have been found for event code 100M\r\nChanging the code is NOT allowed."},
        {"championship with heats", "Championship", Variant(north25_), "Games", Variant(14), "Southern",
         Variant(15), "Results have been found for this Championship\r\nChanging its games is NOT allowed."},
        {"games nothing holds", "Games", Variant(20), "Code", Variant(20), "21", Variant(21), nullptr},
        {"event without heats", "Events", Variant("HJ"), "Code", Variant("HJ"), "HJ2", Variant("HJ2"),
         nullptr},
        {"championship without heats", "Championship", Variant(north26_), "Games", Variant(14), "Southern",
         Variant(15), nullptr},
    };
    for (const KeyChangeCase& c : cases) {
        for (PostWay way : {PostWay::Button, PostWay::Move, PostWay::Close}) {
            if (c.Refusal == nullptr && way != PostWay::Button) continue;
            SCOPED_TRACE(std::string(c.What) + (way == PostWay::Button ? ", post button"
                                                : way == PostWay::Move ? ", a move"
                                                                       : ", closing the window"));
            dialogs.ClearShown();
            Typing typing = TypeChange(c);
            const QString typed = typing.Shown();
            EXPECT_TRUE(typed.startsWith(QString::fromLatin1(c.Typed))) << typed.toStdString();
            TDBNavigator& navigator = *typing.Navigator;
            if (way == PostWay::Button) Click(navigator, nbPost);
            if (way == PostWay::Move)
                Click(navigator, navigator.Button(nbFirst)->isEnabled() ? nbFirst : nbLast);
            if (way == PostWay::Close) {
                typing.Window->close();
                Settle();
            }
            if (c.Refusal == nullptr) {
                EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join(" | ").toStdString();
                EXPECT_TRUE(StoredHolds(c, c.TypedValue));
            } else {
                EXPECT_TRUE(StoredHolds(c, c.Stored)) << "the code others hold is kept";
                if (way != PostWay::Close) {
                    EXPECT_EQ(dialogs.Messages(), QStringList{QString::fromLatin1(c.Refusal)});
                    EXPECT_EQ(Module().Table(c.Table).State(), dsEdit);
                    EXPECT_EQ(typing.Shown(), typed) << "what was typed stays to be put right";
                } else {
                    // Closing names the refusal and asks; the double's Yes drops the change.
                    EXPECT_EQ(dialogs.Messages(), QStringList{QString::fromLatin1(c.Refusal) + "\r\n\r\n" +
                                                              QString::fromLatin1(kDropChangeQuestion)});
                    EXPECT_EQ(Module().Table(c.Table).State(), dsBrowse);
                }
            }
            Module().Table(c.Table).Cancel();
            windows.clear();
        }
    }
    // The heats and championships still find their games and event.
    EXPECT_TRUE(Holds("ResultsMaster", "Games", Variant(14)));
    EXPECT_TRUE(Holds("Games", "Code", Variant(14)));
    EXPECT_TRUE(Holds("Games", "Code", Variant(15)));
    EXPECT_TRUE(Holds("Events", "Code", Variant("100M")));
}

// Athletes Relate, "+", TAMSEL twice, the post button: refused in words,
// the row stays in insert; the second athlete put right, it is stored.
TEST_F(MasterDataKeyChangeTest, AnAthleteIsNotRelatedWithHimself) {
    TAthletesRelatedWindow& window = Open<TAthletesRelatedWindow>();
    Click(window.Navigator(), nbInsert);
    Type("tamsel");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    Type("tamsel");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    Click(window.Navigator(), nbPost);
    EXPECT_EQ(dialogs.Messages(), QStringList{"TAMSEL, Orvin cannot be related with the same athlete"});
    EXPECT_EQ(Module().AthletesRel().State(), dsInsert);
    EXPECT_EQ(window.SecondAthleteCombo().text(), "TAMSEL, Orvin");
    EXPECT_EQ(CountRows("AthletesRel"), 0);

    dialogs.ClearShown();
    TypeOver(window.SecondAthleteCombo(), "zeller");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    Click(window.Navigator(), nbPost);
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join(" | ").toStdString();
    EXPECT_EQ(CountRows("AthletesRel"), 1);
    EXPECT_TRUE(Holds("AthletesRel", "AthleteII", Variant(zeller_)));
}

}  // namespace
}  // namespace qvx::app::testing
