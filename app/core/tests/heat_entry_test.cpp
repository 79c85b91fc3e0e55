// The results windows' heat rules on a real database file: Cancel Results
// deletes only the rows this window posted, a deleted heat takes its rows
// and relay teams along, the duplicate-heat warning, Tab into the comments,
// Save Results.
#include <gmock/gmock.h>

#include "app/core/heat_entry.h"
#include "app/core/relay_team.h"
#include "app/core/tests/entry_fixture.h"

namespace qvx::app::testing {
namespace {

class HeatEntryTest : public EntryTest {
  protected:
    void SetUp() override {
        EntryTest::SetUp();
        StartOnFixture();
    }
    // Fills the header of the heat being inserted.
    void TypeHeader(const THeatKey& key) { PutHeatKey(module_->ResultsMaster(), key); }
    // Types a row up to its comments and tabs into them.
    bool TypeRow(TNewHeatEntry& entry, int32_t cnt, int32_t country) {
        TQVXTable& rows = module_->ResultsDetails();
        rows.Append();
        rows.FieldByName("Cnt").SetAsInteger(cnt);
        rows.FieldByName("Country").SetAsInteger(country);
        rows.FieldByName("Score").SetAsString("10.5" + std::to_string(cnt));
        return entry.CommentsTabbed();
    }
    // The Cnt values stored under the heat's key, and the relay rows' Cnt.
    static std::vector<int32_t> StoredRows(const THeatKey& key, const char* table = "ResultsDetails") {
        TOwnTable rows(table, "key");
        rows->SetRange(key.Values(), key.Values());
        std::vector<int32_t> cnts;
        for (rows->First(); !rows->Eof(); rows->Next()) cnts.push_back(rows->FieldByName("Cnt").AsInteger());
        return cnts;
    }
    static bool HeatStored(const THeatKey& key) {
        TOwnTable heats("ResultsMaster", "key");
        return heats->FindKey(key.Values());
    }
};

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(HeatEntryTest, CancelResultsDeletesOnlyTheRowsThisWindowPosted) {
    TNewHeatEntry entry(*module_, settings_);
    entry.Opened();
    // The header names the stored sprint heat: the warning shows, but typing goes on.
    TypeHeader(sprint_);
    EXPECT_EQ(entry.NumberEntered(), std::string(kHeatExistsMessage));
    EXPECT_FALSE(TypeRow(entry, 3, emb_)) << "the 100M is no relay event";
    EXPECT_EQ(module_->ResultsDetails().State(), dsBrowse) << "the inserted row was posted";
    EXPECT_THAT(StoredRows(sprint_), ElementsAre(1, 2, 3));

    EXPECT_EQ(entry.CancelResults(), 1);
    EXPECT_THAT(StoredRows(sprint_), ElementsAre(1, 2)) << "the stored heat's own rows stay";
    EXPECT_TRUE(HeatStored(sprint_));
    // The next heat starts with the same games and championship.
    TQVXTable& heats = module_->ResultsMaster();
    EXPECT_EQ(heats.State(), dsInsert);
    EXPECT_EQ(heats.FieldByName("Games").AsInteger(), 14);
    EXPECT_EQ(heats.FieldByName("Championship").AsInteger(), north25_);
    EXPECT_TRUE(heats.FieldByName("Event").IsNull());
    entry.Closed();
    EXPECT_EQ(heats.State(), dsBrowse);
}

TEST_F(HeatEntryTest, CancelResultsOnANewRelayHeatDeletesItsRowsAndTheirRelayTeams) {
    TNewHeatEntry entry(*module_, settings_);
    entry.Opened();
    const THeatKey fresh = Key(14, north25_, 1, "4X100", 1, 2);
    TypeHeader(fresh);
    EXPECT_EQ(entry.RowGridEntered(), std::nullopt);
    for (int32_t cnt = 1; cnt <= 3; ++cnt) {
        EXPECT_TRUE(TypeRow(entry, cnt, cnt == 2 ? cal_ : arc_)) << "the relay window opens";
        if (cnt == 3) continue;
        // The relay window stores the team of the row.
        TQVXTable& relay = module_->RelayDetails();
        relay.Append();
        relay.FieldByName("Athlete1").SetAsInteger(tamsel_);
        relay.Post();
    }
    // A row the window posted and then renumbered is still its own.
    TQVXTable& rows = module_->ResultsDetails();
    ASSERT_TRUE(rows.Locate("Cnt", Variant(3), {}));
    rows.Edit();
    rows.FieldByName("Cnt").SetAsInteger(7);
    rows.Post();
    EXPECT_EQ(entry.RowGridEntered(), std::nullopt) << "its own rows raise no warning";
    EXPECT_THAT(StoredRows(fresh, "RelayDetails"), ElementsAre(1, 2));

    EXPECT_EQ(entry.CancelResults(), 3);
    EXPECT_THAT(StoredRows(fresh), IsEmpty());
    EXPECT_THAT(StoredRows(fresh, "RelayDetails"), IsEmpty());
    EXPECT_THAT(StoredRows(relay_, "RelayDetails"), ElementsAre(1, 2)) << "other heats untouched";
    entry.Closed();
}

TEST_F(HeatEntryTest, SaveResultsStoresTheHeatAndAStoredKeyIsRefused) {
    TNewHeatEntry entry(*module_, settings_);
    entry.Opened();
    const THeatKey fresh = Key(14, north25_, 1, "200M", 1, 1);
    TypeHeader(fresh);
    TypeRow(entry, 1, arc_);
    // A row being typed when Save is pressed is posted with the heat.
    module_->ResultsDetails().Append();
    module_->ResultsDetails().FieldByName("Cnt").SetAsInteger(2);
    module_->ResultsDetails().FieldByName("Country").SetAsInteger(cal_);
    EXPECT_EQ(entry.SaveResults(), std::nullopt);
    EXPECT_TRUE(HeatStored(fresh));
    EXPECT_THAT(StoredRows(fresh), ElementsAre(1, 2));
    EXPECT_THAT(entry.PostedRows(), IsEmpty()) << "saved rows are no longer the window's to cancel";
    EXPECT_EQ(entry.CancelResults(), 0);
    EXPECT_THAT(StoredRows(fresh), ElementsAre(1, 2));

    // A stored key: the program's message, the heat stays on screen.
    TypeHeader(sprint_);
    EXPECT_EQ(entry.SaveResults(), std::string(kHeatExistsMessage));
    EXPECT_EQ(module_->ResultsMaster().State(), dsInsert);
    entry.Closed();
}

// Rows typed under one header follow it to a new key, with their relay
// teams, unless their Nbr is taken there (a row left without its heat has
// it): that row stays where it is, and is still the unsaved heat's, so
// closing asks about it and Cancel Results drops it with the rest.
TEST_F(HeatEntryTest, TheTypedRowsFollowTheHeaderUnlessTheirNumberIsTakenThere) {
    const THeatKey first = Key(14, north25_, 1, "4X100", 1, 2);
    const THeatKey second = Key(14, north25_, 1, "4X100", 1, 3);
    AddResult(second, 2, emb_);  // no heat of its own
    TNewHeatEntry entry(*module_, settings_);
    entry.Opened();
    EXPECT_FALSE(entry.HasUnsavedRows());
    TypeHeader(first);
    for (int32_t cnt = 1; cnt <= 2; ++cnt) {
        ASSERT_TRUE(TypeRow(entry, cnt, arc_));
        TQVXTable& relay = module_->RelayDetails();
        relay.Append();
        relay.FieldByName("Athlete1").SetAsInteger(tamsel_);
        relay.Post();
    }
    EXPECT_TRUE(entry.HasUnsavedRows());

    TypeHeader(second);
    entry.HeaderLeft();
    EXPECT_THAT(StoredRows(second), ElementsAre(1, 2));
    EXPECT_THAT(StoredRows(second, "RelayDetails"), ElementsAre(1));
    EXPECT_THAT(StoredRows(first), ElementsAre(2)) << "Nbr 2 is taken under the new key";
    EXPECT_THAT(StoredRows(first, "RelayDetails"), ElementsAre(2));
    EXPECT_EQ(module_->ResultsDetails().RecordCount(), 2) << "the rows shown are the new key's";

    EXPECT_EQ(entry.CancelResults(), 3);
    EXPECT_THAT(StoredRows(first), IsEmpty());
    EXPECT_THAT(StoredRows(second), IsEmpty());
    EXPECT_THAT(StoredRows(first, "RelayDetails"), IsEmpty());
    EXPECT_THAT(StoredRows(second, "RelayDetails"), IsEmpty());
    EXPECT_FALSE(entry.HasUnsavedRows());
    entry.Closed();
}

TEST_F(HeatEntryTest, TabPostsOnlyAnInsertedRowAndOpensTheRelayWindowForRelayEvents) {
    TQVXTable& heats = module_->ResultsMaster();
    ASSERT_TRUE(heats.FindKey(relay_.Values()));
    TNewHeatEntry entry(*module_, settings_);
    TQVXTable& rows = module_->ResultsDetails();
    rows.First();
    rows.Edit();
    rows.FieldByName("Score").SetAsString("39.90");
    EXPECT_TRUE(entry.CommentsTabbed());
    EXPECT_EQ(rows.State(), dsEdit) << "a row being edited is not posted by Tab";
    rows.Cancel();

    EXPECT_EQ(HeatNumberLabel(EventFlagsOf("100M")), " Heat No");
    EXPECT_EQ(HeatNumberLabel(EventFlagsOf("HJ")), "Group No");
    EXPECT_EQ(HeatNumberLabel(EventFlagsOf("NOSUCH")), "Group No");
    CategoryChosen(settings_, "4");
    EXPECT_EQ(settings_.CurrentCategoryCode(), 4);
}

TEST_F(HeatEntryTest, DeletingAStoredHeatDeletesItsRowsAndRelayTeams) {
    TQVXTable& heats = module_->ResultsMaster();
    ASSERT_TRUE(heats.FindKey(relay_.Values()));
    heats.Edit();
    TStoredHeatEdit edit(*module_);
    edit.DeleteHeat();
    EXPECT_FALSE(HeatStored(relay_));
    EXPECT_THAT(StoredRows(relay_), IsEmpty());
    EXPECT_THAT(StoredRows(relay_, "RelayDetails"), IsEmpty());
    EXPECT_THAT(StoredRows(sprint_), ElementsAre(1, 2));
    EXPECT_EQ(heats.State(), dsEdit) << "the first heat left, in edit mode";

    // A later heat with the same key starts without the old teams.
    heats.Cancel();
    TNewHeatEntry entry(*module_, settings_);
    entry.Opened();
    TypeHeader(relay_);
    EXPECT_EQ(entry.RowGridEntered(), std::nullopt);
    TypeRow(entry, 1, arc_);
    EXPECT_EQ(module_->RelayDetails().RecordCount(), 0);
    entry.Closed();

    // The last heat gone: a new heat is started.
    ASSERT_TRUE(heats.FindKey(sprint_.Values()));
    edit.DeleteHeat();
    EXPECT_EQ(heats.State(), dsInsert);
}

// Deleting a heat with its rows is one transaction: when a deletion is
// refused part of the way (here the database refuses every relay team's),
// the refusal reaches the window and nothing is deleted: the heat, its rows
// and its teams stay, and no transaction is left open.
TEST_F(HeatEntryTest, AHeatWhoseRowsCannotAllBeDeletedIsKeptWhole) {
    TQVXDatabase& database = module_->QVXDatabase1();
    database.BeforeDeleteRecord = [](TQVXDataSet*, const std::string& table,
                                     const TQVXArrayOfTQVXVariant&, bool& abort) {
        abort = table == "RelayDetails";
    };
    TQVXTable& heats = module_->ResultsMaster();
    ASSERT_TRUE(heats.FindKey(relay_.Values()));
    heats.Edit();
    TStoredHeatEdit edit(*module_);
    EXPECT_ANY_THROW(edit.DeleteHeat());
    database.BeforeDeleteRecord = nullptr;
    EXPECT_FALSE(database.InTransaction());
    EXPECT_TRUE(HeatStored(relay_));
    EXPECT_THAT(StoredRows(relay_), ElementsAre(1, 2));
    EXPECT_THAT(StoredRows(relay_, "RelayDetails"), ElementsAre(1, 2));

    // Nothing of the failed attempt stays behind the next deletion.
    heats.Cancel();
    ASSERT_TRUE(heats.FindKey(relay_.Values()));
    edit.DeleteHeat();
    EXPECT_FALSE(HeatStored(relay_));
    EXPECT_THAT(StoredRows(relay_, "RelayDetails"), IsEmpty());
}

TEST_F(HeatEntryTest, PostHeatKeepsTheHeatOpen) {
    TQVXTable& heats = module_->ResultsMaster();
    ASSERT_TRUE(heats.FindKey(sprint_.Values()));
    heats.Edit();
    heats.FieldByName("Wind").SetAsString("+1.2");
    EXPECT_EQ(TStoredHeatEdit(*module_).PostHeat(), std::nullopt);
    EXPECT_EQ(heats.State(), dsEdit);
    TOwnTable stored("ResultsMaster", "key");
    ASSERT_TRUE(stored->FindKey(sprint_.Values()));
    EXPECT_EQ(stored->FieldByName("Wind").AsString(), "+1.2");
}

TEST_F(HeatEntryTest, ARelayTeamIsStoredByOkAndDroppedByCancel) {
    TQVXTable& heats = module_->ResultsMaster();
    ASSERT_TRUE(heats.FindKey(relay_.Values()));
    TQVXTable& rows = module_->ResultsDetails();
    ASSERT_TRUE(rows.Locate("Cnt", Variant(1), {}));
    TQVXTable& team = module_->RelayDetails();
    ASSERT_EQ(team.RecordCount(), 1);
    team.Edit();
    team.FieldByName("Athlete2").SetAsInteger(zeller_);
    RelayTeamCancel(*module_);
    EXPECT_TRUE(team.FieldByName("Athlete2").IsNull()) << "Cancel leaves the stored team as it was";
    RelayTeamOk(*module_);  // nothing changed: nothing stored
    EXPECT_EQ(team.State(), dsBrowse);
    team.Edit();
    team.FieldByName("Athlete2").SetAsInteger(zeller_);
    team.FieldByName("Country2").SetAsInteger(*MemberCountryDefault(" ", arc_));
    RelayTeamOk(*module_);
    TOwnTable stored("RelayDetails", "key");
    ASSERT_TRUE(stored->FindKey(relay_.RowValues(1)));
    EXPECT_EQ(stored->FieldByName("Athlete2").AsInteger(), zeller_);
    EXPECT_EQ(stored->FieldByName("Country2").AsInteger(), arc_);
    EXPECT_EQ(MemberCountryDefault("7", arc_), std::nullopt);
}

}  // namespace
}  // namespace qvx::app::testing
