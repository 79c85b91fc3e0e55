// Deleting master data through the windows' navigators: the guards in their
// order with their exact messages, "Delete record?" only after a guard let
// the row pass, a declined delete, and what the tables hold afterwards.
#include <gmock/gmock.h>

#include <functional>

#include "app/core/delete_guards.h"
#include "app/core/field_selection.h"
#include "app/masterdata/athletes_window.h"
#include "app/masterdata/championships_window.h"
#include "app/masterdata/countries_window.h"
#include "app/masterdata/events_window.h"
#include "app/masterdata/games_window.h"
#include "app/masterdata/tests/masterdata_test_support.h"
#include "platform/ui/db_edit.h"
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
    const GuardCase cases[] = {
        {"reserved games", "Games", "Code", Variant(13), kGamesReservedMessage, games},
        {"games with heats", "Games", "Code", Variant(14), kGamesHaveResultsMessage, games},
        {"games with a championship only", "Games", "Code", Variant(15), {}, games},
        {"championship with heats", "Championship", "Code", Variant(north25_), kChampionshipHasResultsMessage,
         championships},
        {"championship without heats", "Championship", "Code", Variant(north26_), {}, championships},
        {"event with heats", "Events", "Code", Variant("4X100"), kEventHasResultsMessage, events},
        {"event without heats", "Events", "Code", Variant("HJ"), {}, events},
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

}  // namespace
}  // namespace qvx::app::testing
