// Foreign keys end to end on MEMORY tables: tables created with their keys,
// records posted, changed and deleted through cursors, the referential
// actions and their cascades through several tables, and the schema changes
// that must carry a key and its action partner together.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/memory_manager.h"
#include "engine/foundation/memory_stream.h"
#include "engine/storage/cursor_record_buffer.h"
#include "engine/storage/memory_table_loader.h"
#include "engine/storage/tests/memory_foreign_key_support.h"

namespace qvx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Strings = std::vector<std::string>;

// Parent P<n> (ID, N) with rows 1 and 2; child C<n> (ID, P_ID default
// childDefault) with rows 10 and 11 referencing 1 and 12 referencing 2.
class MemoryFKActionsTest : public MemoryFKTest {
  protected:
    void MakeFamily(const std::string& n, uint8_t onDelete, uint8_t onUpdate,
                    int32_t childDefault = 2) {
        Create("P" + n, {"ID", "N"});
        Create("C" + n, {"ID", "P_ID"}, {{"FK_C" + n, "P" + n, {"P_ID"}, onDelete, onUpdate}},
               {std::nullopt, childDefault});
        InsertAll("P" + n, {{1, 0}, {2, 0}});
        InsertAll("C" + n, {{10, 1}, {11, 1}, {12, 2}});
    }
};

TEST_F(MemoryFKActionsTest, PostOfAnOrphanIsRefusedAndTheActionLivesInTheParent) {
    MakeFamily("", raRestrict, raRestrict);
    EXPECT_THAT(References("P"), ElementsAre("5 FK_C_Action C"));
    EXPECT_THAT(References("C"), ElementsAre("1 FK_C P"));

    EXPECT_EQ(Insert("C", {13, 9}), 11420);
    EXPECT_THAT(Cursor("C").ErrorMessage,
                HasSubstr("Constraint foreign key 'FK_C' violated in table 'C'"));
    EXPECT_EQ(Insert("C", {13, std::nullopt}), 0) << "a null key references nothing";
    EXPECT_EQ(Update("C", 10, 1, 9), 11420);
    EXPECT_EQ(Update("C", 10, 1, 2), 0);
    EXPECT_THAT(Rows("C"), ElementsAre("10 2", "11 1", "12 2", "13 -"));
}

// A two-column key to a two-column primary key under each MATCH kind; the
// parent holds (1, 1) and (1, 2).
TEST_F(MemoryFKTest, EachMatchKindTreatsNullColumnsByItsRule) {
    Create("PP", {"X", "Y"}, {}, {}, 2);
    InsertAll("PP", {{1, 1}, {1, 2}});
    const char* names[] = {"CS", "CF", "CP"};
    for (uint8_t match : {mtSimple, mtFull, mtPartial})
        Create(
            names[match], {"ID", "A", "B"},
            {{"FK_" + std::string(names[match]), "PP", {"A", "B"}, raRestrict, raRestrict, match}});
    const std::optional<int32_t> null;
    struct Case {
        uint8_t match;
        std::optional<int32_t> a, b;
        int32_t code;
    } cases[] = {
        {mtSimple, 1, 2, 0},         {mtSimple, 9, 9, 11420},     {mtSimple, 9, null, 0},
        {mtSimple, null, null, 0},

        {mtFull, 1, 2, 0},           {mtFull, 1, 3, 11420},       {mtFull, 1, null, 11420},
        {mtFull, null, 2, 11420},    {mtFull, null, null, 0},

        {mtPartial, 1, null, 0},     {mtPartial, 9, null, 11420}, {mtPartial, null, 2, 0},
        {mtPartial, null, 3, 11420}, {mtPartial, null, null, 0},  {mtPartial, 1, 3, 11420},
    };
    int32_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "match " << int(c.match) << " row " << id);
        EXPECT_EQ(Insert(names[c.match], {++id, c.a, c.b}), c.code);
    }
}

// Deleting parent 1 under each delete action; the stored rows afterwards.
TEST_F(MemoryFKActionsTest, DeleteActionsChangeTheReferencingRows) {
    struct Case {
        uint8_t action;
        int32_t code;
        Strings parent, child;
    } cases[] = {
        {raRestrict, 11455, {"1 0", "2 0"}, {"10 1", "11 1", "12 2"}},
        {raNoAction, 0, {"2 0"}, {"10 1", "11 1", "12 2"}},
        {raCascade, 0, {"2 0"}, {"12 2"}},
        {raSetNull, 0, {"2 0"}, {"10 -", "11 -", "12 2"}},
        {raSetDefault, 0, {"2 0"}, {"10 2", "11 2", "12 2"}},
    };
    for (const Case& c : cases) {
        const std::string n = std::to_string(c.action);
        SCOPED_TRACE("action " + n);
        MakeFamily(n, c.action, raNoAction);
        const RaisedError raised = Raise([&] { Seek("P" + n, 1).DeleteRecord(); });
        EXPECT_EQ(raised.Code, c.code) << raised.Message;
        EXPECT_EQ(Rows("P" + n), c.parent);
        EXPECT_EQ(Rows("C" + n), c.child);
        if (c.action == raRestrict) {
            EXPECT_EQ(raised.Message,
                      "Cannot delete record(s) in table 'P0' - constraint foreign key 'FK_C0' in "
                      "table 'C0' violated - Native error: 11455");
        }
    }
    // Without a default, SET DEFAULT writes null.
    MakeFamily("N", raSetDefault, raNoAction);
    Create("CN2", {"ID", "P_ID"}, {{"FK_CN2", "PN", {"P_ID"}, raSetDefault}});
    InsertAll("CN2", {{20, 1}});
    Delete("PN", 1);
    EXPECT_THAT(Rows("CN2"), ElementsAre("20 -"));
    // A default that names no parent row fails the rows' own check: nothing changes.
    MakeFamily("D", raSetDefault, raNoAction, 7);
    EXPECT_EQ(Raise([&] { Seek("PD", 1).DeleteRecord(); }).Code, 11420);
    EXPECT_THAT(Rows("PD"), ElementsAre("1 0", "2 0"));
    EXPECT_THAT(Rows("CD"), ElementsAre("10 1", "11 1", "12 2"));
}

// Changing parent key 1 to 5 under each update action.
TEST_F(MemoryFKActionsTest, UpdateActionsFollowAChangedKeyOnly) {
    struct Case {
        uint8_t action;
        int32_t code;
        Strings parent, child;
    } cases[] = {
        {raRestrict, 11454, {"1 0", "2 0"}, {"10 1", "11 1", "12 2"}},
        {raNoAction, 0, {"5 0", "2 0"}, {"10 1", "11 1", "12 2"}},
        {raCascade, 0, {"5 0", "2 0"}, {"10 5", "11 5", "12 2"}},
        {raSetNull, 0, {"5 0", "2 0"}, {"10 -", "11 -", "12 2"}},
        {raSetDefault, 0, {"5 0", "2 0"}, {"10 2", "11 2", "12 2"}},
    };
    for (const Case& c : cases) {
        const std::string n = std::to_string(c.action);
        SCOPED_TRACE("action " + n);
        MakeFamily(n, raNoAction, c.action);
        // Another column changes: no action runs, even RESTRICT lets it pass.
        EXPECT_EQ(Update("P" + n, 1, 1, 7), 0);
        EXPECT_EQ(Update("P" + n, 1, 1, 0), 0);
        const RaisedError raised = Raise([&] { Update("P" + n, 1, 0, 5); });
        EXPECT_EQ(raised.Code, c.code) << raised.Message;
        EXPECT_EQ(Rows("P" + n), c.parent);
        EXPECT_EQ(Rows("C" + n), c.child);
    }
}

// Referencing rows with BLOB values: a cascaded update keeps each row's
// value, a cascaded delete releases it.
TEST_F(MemoryFKTest, ActionsOnRowsWithBLOBsKeepOrReleaseTheirValues) {
    Create("P", {"ID"});
    Create("C", {"ID", "P_ID", "BLOB_DATA"}, {{"FK_C", "P", {"P_ID"}, raCascade, raCascade}});
    InsertAll("P", {{1}, {2}});
    const int64_t handles = BLOBBlockHandles().Count();
    ASSERT_EQ(Insert("C", {10, 1}, 2, "ten"), 0);
    ASSERT_EQ(Insert("C", {11, 1}, 2, "eleven"), 0);
    ASSERT_EQ(Insert("C", {12, 2}, 2, "twelve"), 0);
    EXPECT_EQ(BLOBBlockHandles().Count(), handles + 3);

    ASSERT_EQ(Update("P", 1, 0, 5), 0);
    EXPECT_THAT(Rows("C"), ElementsAre("10 5 [ten]", "11 5 [eleven]", "12 2 [twelve]"));
    Delete("P", 5);
    EXPECT_THAT(Rows("C"), ElementsAre("12 2 [twelve]"));
    EXPECT_EQ(BLOBBlockHandles().Count(), handles + 1);
    Cursor("P").DeleteRecords();
    EXPECT_THAT(Rows("C"), ElementsAre());
    EXPECT_EQ(BLOBBlockHandles().Count(), handles);
}

// A <- B (delete cascades) <- C (delete sets null); and the same chain whose
// last link refuses, which stops the whole delete before anything changed.
TEST_F(MemoryFKTest, CascadeRunsDownAChainOfThreeTables) {
    for (const uint8_t last : {raSetNull, raRestrict}) {
        const std::string n = std::to_string(last);
        Create("A" + n, {"ID"});
        Create("B" + n, {"ID", "A_ID"}, {{"FK_B" + n, "A" + n, {"A_ID"}, raCascade}});
        Create("C" + n, {"ID", "B_ID"}, {{"FK_C" + n, "B" + n, {"B_ID"}, last}});
        InsertAll("A" + n, {{1}, {2}});
        InsertAll("B" + n, {{10, 1}, {11, 1}, {12, 2}});
        InsertAll("C" + n, {{100, 10}, {101, 12}, {102, std::nullopt}});
        const RaisedError raised = Raise([&] { Seek("A" + n, 1).DeleteRecord(); });
        if (last == raSetNull) {
            EXPECT_EQ(raised.Code, 0) << raised.Message;
            EXPECT_THAT(Rows("A" + n), ElementsAre("2"));
            EXPECT_THAT(Rows("B" + n), ElementsAre("12 2"));
            EXPECT_THAT(Rows("C" + n), ElementsAre("100 -", "101 12", "102 -"));
        } else {
            EXPECT_EQ(raised.Message,
                      "Cannot delete record(s) in table 'B0' - constraint foreign key 'FK_C0' in "
                      "table 'C0' violated - Native error: 11455");
            EXPECT_THAT(Rows("A" + n), ElementsAre("1", "2"));
            EXPECT_THAT(Rows("B" + n), ElementsAre("10 1", "11 1", "12 2"));
            EXPECT_THAT(Rows("C" + n), ElementsAre("100 10", "101 12", "102 -"));
        }
    }
}

// B's key holds its reference to A, and C references B's two-column key:
// a changed key of A flows on through B into C.
TEST_F(MemoryFKTest, UpdateCascadeCarriesACompositeKeyDownTheChain) {
    Create("A", {"ID"});
    Create("B", {"A_ID", "N"}, {{"FK_B", "A", {"A_ID"}, raRestrict, raCascade}}, {}, 2);
    Create("C", {"ID", "B_A", "B_N"}, {{"FK_C", "B", {"B_A", "B_N"}, raRestrict, raCascade}});
    InsertAll("A", {{1}, {2}});
    InsertAll("B", {{1, 1}, {1, 2}, {2, 1}});
    InsertAll("C", {{100, 1, 2}, {101, 2, 1}, {102, 1, std::nullopt}});
    ASSERT_EQ(Update("A", 1, 0, 5), 0);
    EXPECT_THAT(Rows("B"), ElementsAre("5 1", "5 2", "2 1"));
    EXPECT_THAT(Rows("C"), ElementsAre("100 5 2", "101 2 1", "102 1 -"));

    // The same through a batch update of A's rows in a key range.
    MemoryFKCursor& ranged = Cursor("A");
    ranged.SetIndexName("PK_A");
    uint8_t* key = ranged.NewKey();
    ranged.SetInt32(0, 2, key);
    ranged.SetRange(key, key, 1, 1, false, false);
    MemoryManager().FreeAndNillMem(key);
    TQVXVariant seven;
    seven.SetAsInteger(7);
    TQVXVariant* values[] = {&seven};
    ranged.UpdateRecords({"ID"}, values);
    ranged.CancelRange();
    EXPECT_THAT(Rows("A"), ElementsAre("5", "7"));
    EXPECT_THAT(Rows("B"), ElementsAre("5 1", "5 2", "7 1"));
    EXPECT_THAT(Rows("C"), ElementsAre("100 5 2", "101 7 1", "102 1 -"));
}

// A tree in one table: PARENT references ID, cascading deletes and updates.
TEST_F(MemoryFKTest, SelfReferenceChecksAndCascadesWithinTheTable) {
    Create("T", {"ID", "PARENT"}, {{"FK_T", "T", {"PARENT"}, raCascade, raCascade}});
    EXPECT_THAT(References("T"), ElementsAre("1 FK_T T", "5 FK_T_Action T"));
    InsertAll("T", {{1, std::nullopt}, {2, 1}, {3, 2}, {4, std::nullopt}});
    EXPECT_EQ(Insert("T", {5, 9}), 11420);

    EXPECT_EQ(Update("T", 1, 0, 6), 0);
    EXPECT_THAT(Rows("T"), ElementsAre("6 -", "2 6", "3 2", "4 -"));
    Delete("T", 6);
    EXPECT_THAT(Rows("T"), ElementsAre("4 -"));

    // Renamed, the key follows the table's new name.
    CloseAll();
    MemoryFKCursor(session_, "T").RenameTable("U");
    EXPECT_THAT(References("U"), ElementsAre("1 FK_T U", "5 FK_T_Action U"));
    EXPECT_EQ(Insert("U", {5, 9}), 11420);
    EXPECT_EQ(Insert("U", {5, 4}), 0);
}

// A key to the table itself added to rows already there, and one that sets
// the children's reference to null when their parent goes.
TEST_F(MemoryFKTest, SelfReferenceAddedLaterChecksEveryRow) {
    Create("T", {"ID", "PARENT"});
    InsertAll("T", {{1, std::nullopt}, {2, 1}, {3, 9}, {4, 2}});
    EXPECT_EQ(Raise([&] {
                  Cursor("T").AddForeignKey(*MakeKey({"FK_T", "T", {"PARENT"}, raSetNull}));
              }).Code,
              11586);
    EXPECT_THAT(References("T"), ElementsAre());
    ASSERT_EQ(Update("T", 3, 1, 2), 0);
    Cursor("T").AddForeignKey(*MakeKey({"FK_T", "T", {"PARENT"}, raSetNull}));
    EXPECT_THAT(References("T"), ElementsAre("5 FK_T_Action T", "1 FK_T T"));
    EXPECT_THAT(Rows("T"), ElementsAre("1 -", "2 1", "3 2", "4 2"));
    Delete("T", 2);
    EXPECT_THAT(Rows("T"), ElementsAre("1 -", "3 -", "4 -"));

    // Both halves live in the table: dropping the primary key by force takes them.
    EXPECT_EQ(Raise([&] { Cursor("T").DropConstraint("PK_T", false, 0); }).Code, 11483);
    Cursor("T").DropConstraint("PK_T", true, 0);
    EXPECT_THAT(References("T"), ElementsAre());
    EXPECT_EQ(Insert("T", {5, 9}), 0);
}

// A references B and B references A, both cascading deletes: a cascade that
// comes back to the row being deleted leaves it to that delete. With update
// cascades on the keys themselves, coming back to the row being updated is a
// cycle that cannot finish: refused, nothing changed.
TEST_F(MemoryFKTest, RingOfTwoTablesFollowsTheCycleRule) {
    Create("A", {"ID", "B_ID"});
    Create("B", {"ID", "A_ID"}, {{"FK_B", "A", {"A_ID"}, raCascade}});
    InsertAll("A", {{1, std::nullopt}, {2, std::nullopt}});
    InsertAll("B", {{10, 1}, {11, 2}});
    ASSERT_EQ(Update("A", 1, 1, 10), 0);
    ASSERT_EQ(Update("A", 2, 1, 10), 0);
    Cursor("A").AddForeignKey(*MakeKey({"FK_A", "B", {"B_ID"}, raCascade}));
    EXPECT_THAT(References("A"), ElementsAre("5 FK_B_Action B", "1 FK_A B"));
    Delete("A", 1);  // b10, then a2, then b11
    EXPECT_THAT(Rows("A"), ElementsAre());
    EXPECT_THAT(Rows("B"), ElementsAre());

    // Y's key is its reference to X; X.YREF references Y. X 1 -> 2 gives Y
    // the key 2, whose cascade comes back to X's row 1, still being updated.
    Create("X", {"ID", "YREF"});
    Create("Y", {"ID"});
    InsertAll("X", {{1, 1}});
    InsertAll("Y", {{1}});
    Cursor("X").AddForeignKey(*MakeKey({"FK_X", "Y", {"YREF"}, raNoAction, raCascade}));
    Cursor("Y").AddForeignKey(*MakeKey({"FK_Y", "X", {"ID"}, raNoAction, raCascade}));
    const RaisedError raised = Raise([&] { Update("X", 1, 0, 2); });
    EXPECT_EQ(raised.Code, 11459) << raised.Message;
    EXPECT_THAT(Rows("X"), ElementsAre("1 1"));
    EXPECT_THAT(Rows("Y"), ElementsAre("1"));
}

TEST_F(MemoryFKTest, AddForeignKeyChecksTheRowsAlreadyThere) {
    Create("P", {"ID"});
    Create("C", {"ID", "P_ID"});
    InsertAll("P", {{1}});
    InsertAll("C", {{10, 1}, {11, 9}});
    const RaisedError raised = Raise([&] {
        Cursor("C").AddForeignKey(*MakeKey({"FK_C", "P", {"P_ID"}}));
    });
    EXPECT_EQ(raised.Message,
              "Constraint foreign key 'FK_C' violated in table 'C' - Native "
              "error: 11586");
    EXPECT_THAT(References("C"), ElementsAre());
    EXPECT_THAT(References("P"), ElementsAre());

    ASSERT_EQ(Update("C", 11, 1, std::nullopt), 0);
    Cursor("C").AddForeignKey(*MakeKey({"FK_C", "P", {"P_ID"}, raCascade}));
    EXPECT_EQ(Insert("C", {12, 9}), 11420);
    Delete("P", 1);
    EXPECT_THAT(Rows("C"), ElementsAre("11 -"));
}

// Dropping either side of a foreign key takes its partner with it; after
// that the parent's delete is no longer refused.
TEST_F(MemoryFKActionsTest, DroppingEitherSideDropsThePair) {
    for (const bool fromChild : {true, false}) {
        const std::string n = fromChild ? "K" : "A";
        MakeFamily(n, raRestrict, raRestrict);
        if (fromChild)
            Cursor("C" + n).DropConstraint("fk_c" + n, false, 0);
        else
            Cursor("P" + n).DropConstraint("FK_C" + n + "_Action", false, 0);
        EXPECT_THAT(References("P" + n), ElementsAre());
        EXPECT_THAT(References("C" + n), ElementsAre());
        Delete("P" + n, 1);
        EXPECT_EQ(Insert("C" + n, {13, 9}), 0);
    }
    EXPECT_EQ(Raise([&] { Cursor("CK").DropConstraint("FK_CK", false, 0); }).Message,
              "Error - constraint 'FK_CK' does not exist in table 'CK' - Native error: 11482");
}

TEST_F(MemoryFKActionsTest, DroppingAReferencedPrimaryKeyNeedsForce) {
    MakeFamily("", raRestrict, raRestrict);
    EXPECT_EQ(Raise([&] { Cursor("P").DropConstraint("PK_P", false, 0); }).Message,
              "Cannot delete constraint primary key 'PK_P' in table 'P' - foreign key(s) "
              "referencing this table exists - Native error: 11483");
    EXPECT_THAT(References("C"), ElementsAre("1 FK_C P"));

    Cursor("P").DropConstraint("PK_P", true, 0);
    EXPECT_THAT(References("P"), ElementsAre());
    EXPECT_THAT(References("C"), ElementsAre());
    TQVXTableData& parent = *engine_.Database->FindTableDataByName("P");
    EXPECT_EQ(parent.GetConstraintDefs()->GetCount(), 0);
    EXPECT_EQ(parent.IndexManager->IndexDefs.GetCount(), 0);
    EXPECT_EQ(Insert("C", {13, 9}), 0);
    Delete("P", 1);
    EXPECT_THAT(Rows("P"), ElementsAre("2 0"));
}

TEST_F(MemoryFKActionsTest, RenamedTablesKeepTheirReferences) {
    MakeFamily("", raCascade, raCascade);
    CloseAll();
    MemoryFKCursor(session_, "P").RenameTable("Q");
    MemoryFKCursor(session_, "C").RenameTable("D");
    EXPECT_THAT(References("Q"), ElementsAre("5 FK_C_Action D"));
    EXPECT_THAT(References("D"), ElementsAre("1 FK_C Q"));

    EXPECT_EQ(Insert("D", {13, 9}), 11420);
    ASSERT_EQ(Update("Q", 2, 0, 3), 0);
    Delete("Q", 1);
    EXPECT_THAT(Rows("D"), ElementsAre("12 3"));
}

TEST_F(MemoryFKActionsTest, DeletingATableWithItsKeysDropsThePartners) {
    MakeFamily("", raCascade, raCascade);
    CloseAll();
    EXPECT_EQ(Raise([&] { MemoryFKCursor(session_, "P").DeleteTable(false); }).Message,
              "Cannot delete table 'P' - foreign key constraint(s) violated - Native error: 11481");
    MemoryFKCursor(session_, "P").DeleteTable(true);
    EXPECT_EQ(engine_.Database->FindTableDataByName("P"), nullptr);
    EXPECT_THAT(References("C"), ElementsAre());
    EXPECT_EQ(Insert("C", {13, 9}), 0);

    // The other way round: the parent keeps no action for a child that is gone.
    MakeFamily("2", raCascade, raCascade);
    CloseAll();
    MemoryFKCursor(session_, "C2").DeleteTable(true);
    EXPECT_THAT(References("P2"), ElementsAre());
    MemoryFKCursor(session_, "P2").EmptyTable();
    EXPECT_THAT(Rows("P2"), ElementsAre());
}

TEST_F(MemoryFKActionsTest, EmptyTableIsRefusedWhileDeleteActionsReferenceIt) {
    MakeFamily("", raCascade, raRestrict);
    CloseAll();
    EXPECT_EQ(Raise([&] { MemoryFKCursor(session_, "P").EmptyTable(); }).Message,
              "Cannot empty table 'P' - foreign key(s) with delete action referencing this table "
              "exists - Native error: 11494");
    EXPECT_THAT(Rows("P"), ElementsAre("1 0", "2 0"));
    Cursor("C").DropConstraint("FK_C", false, 0);
    CloseAll();
    MemoryFKCursor(session_, "P").EmptyTable();
    EXPECT_THAT(Rows("P"), ElementsAre());
}

// A batch delete through a cursor runs the delete actions for every row it
// removes; the one-step emptying is only for tables no action references.
TEST_F(MemoryFKActionsTest, BatchDeleteRunsTheActionsOfEveryRow) {
    MakeFamily("", raCascade, raNoAction);
    InsertAll("P", {{3, 0}});
    Cursor("P").DeleteRecords();
    EXPECT_THAT(Rows("P"), ElementsAre());
    EXPECT_THAT(Rows("C"), ElementsAre());

    MakeFamily("R", raRestrict, raNoAction);
    EXPECT_EQ(Raise([&] { Cursor("PR").DeleteRecords(); }).Code, 11455);
    EXPECT_THAT(Rows("PR"), ElementsAre("1 0", "2 0"));
    EXPECT_THAT(Rows("CR"), ElementsAre("10 1", "11 1", "12 2"));
}

// Rows that a nested cascade deletes while a batch walk still has them ahead:
// the walk passes over them instead of failing to read them.
TEST_F(MemoryFKTest, CascadeMayDeleteRowsAheadOfTheBatchWalk) {
    // The whole of a tree, walked in storage order.
    Create("T", {"ID", "PARENT"}, {{"FK_T", "T", {"PARENT"}, raCascade}});
    InsertAll("T", {{1, std::nullopt}, {2, 1}, {3, 2}, {4, std::nullopt}});
    EXPECT_EQ(Raise([&] { Cursor("T").DeleteRecords(); }).Message, "");
    EXPECT_THAT(Rows("T"), ElementsAre());

    // A range over the tree's keys 1-2, walked through the cursor's record set.
    InsertAll("T", {{1, std::nullopt}, {2, 1}, {3, 2}, {4, std::nullopt}});
    MemoryFKCursor& ranged = Cursor("T");
    ranged.SetIndexName("PK_T");
    uint8_t* low = ranged.NewKey();
    uint8_t* high = ranged.NewKey();
    ranged.SetInt32(0, 1, low);
    ranged.SetInt32(0, 2, high);
    ranged.SetRange(low, high, 1, 1, false, false);
    MemoryManager().FreeAndNillMem(low);
    MemoryManager().FreeAndNillMem(high);
    EXPECT_EQ(Raise([&] { ranged.DeleteRecords(); }).Message, "");
    ranged.CancelRange();
    EXPECT_THAT(Rows("T"), ElementsAre("4 -"));

    // Two keys into the table itself: deleting 1 takes 2 and 3 through A;
    // deleting 2 takes 3 through B before the walk over A's rows reaches it.
    Create("G", {"ID", "A", "B"},
           {{"FK_GA", "G", {"A"}, raCascade}, {"FK_GB", "G", {"B"}, raCascade}});
    InsertAll("G", {{1, std::nullopt, std::nullopt},
                    {2, 1, std::nullopt},
                    {3, 1, 2},
                    {4, std::nullopt, std::nullopt}});
    EXPECT_EQ(Raise([&] { Seek("G", 1).DeleteRecord(); }).Message, "");
    EXPECT_THAT(Rows("G"), ElementsAre("4 - -"));

    // A ring of two tables emptied in one batch.
    Create("A", {"ID", "B_ID"});
    Create("B", {"ID", "A_ID"}, {{"FK_B", "A", {"A_ID"}, raCascade}});
    InsertAll("A", {{1, std::nullopt}, {2, std::nullopt}});
    InsertAll("B", {{10, 1}, {11, 2}});
    ASSERT_EQ(Update("A", 2, 1, 10), 0);
    Cursor("A").AddForeignKey(*MakeKey({"FK_A", "B", {"B_ID"}, raCascade}));
    Cursor("A").SetToBegin();
    EXPECT_EQ(Raise([&] { Cursor("A").DeleteRecords(); }).Message, "");
    EXPECT_THAT(Rows("A"), ElementsAre());
    EXPECT_THAT(Rows("B"), ElementsAre());
}

// Saved and loaded again, both tables keep the key, its action partner and
// what they do.
TEST_F(MemoryFKActionsTest, SavedTablesKeepTheirKeysWhenLoaded) {
    MakeFamily("", raCascade, raRestrict);
    TQVXMemoryStream parentImage;
    TQVXMemoryStream childImage;
    Cursor("P").Table->SaveToStream(parentImage, caNone, 0, 0, true);
    Cursor("C").Table->SaveToStream(childImage, caZLIB, 6, 0, true);
    CloseAll();

    // An open table with keys is not replaced by a load.
    {
        MemoryFKCursor loader(session_, "P");
        parentImage.SetPosition(0);
        EXPECT_EQ(Raise([&] {
                      LoadMemoryTableFromStream(*engine_.Database, loader, parentImage);
                  }).Code,
                  11481);
        EXPECT_THAT(Rows("P"), ElementsAre("1 0", "2 0"));
    }

    MemoryFKCursor(session_, "C").DeleteTable(true);
    MemoryFKCursor(session_, "P").DeleteTable(true);
    for (TQVXMemoryStream* image : {&parentImage, &childImage}) {
        MemoryFKCursor loader(session_, "");
        image->SetPosition(0);
        LoadMemoryTableFromStream(*engine_.Database, loader, *image);
    }
    EXPECT_THAT(References("P"), ElementsAre("5 FK_C_Action C"));
    EXPECT_THAT(References("C"), ElementsAre("1 FK_C P"));
    EXPECT_THAT(Rows("C"), ElementsAre("10 1", "11 1", "12 2"));

    EXPECT_EQ(Insert("C", {13, 9}), 11420);
    EXPECT_EQ(Raise([&] { Update("P", 2, 0, 3); }).Code, 11454);
    Delete("P", 1);
    EXPECT_THAT(Rows("P"), ElementsAre("2 0"));
    EXPECT_THAT(Rows("C"), ElementsAre("12 2"));
}

}  // namespace
}  // namespace qvx::testing
