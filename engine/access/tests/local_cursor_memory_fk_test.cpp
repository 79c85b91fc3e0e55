// Foreign keys end to end on MEMORY tables through local cursors and the
// expression engine: the record check under each MATCH kind, every delete and
// update action with the stored rows checked, cascades through several
// tables, references to the table itself and rings, and the schema changes
// that carry a key and its action partner together. The same cases run in the
// storage core's tests over its doubles of the cursor and the expression.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/access/tests/local_cursor_memory_fk_support.h"
#include "engine/foundation/memory_stream.h"
#include "engine/storage/memory_table_loader.h"

namespace qvx::testing::core {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Strings = std::vector<std::string>;

// Parent P<n> (ID, N) with rows 1 and 2; child C<n> (ID, P_ID default
// childDefault) with rows 10 and 11 referencing 1 and 12 referencing 2.
class LocalMemoryFKActionsTest : public LocalMemoryFKTest {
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

TEST_F(LocalMemoryFKActionsTest, PostOfAnOrphanIsRefusedAndTheActionLivesInTheParent) {
    MakeFamily("", raRestrict, raRestrict);
    EXPECT_THAT(References("P"), ElementsAre("5 FK_C_Action C"));
    EXPECT_THAT(References("C"), ElementsAre("1 FK_C P"));

    EXPECT_EQ(Insert("C", {13, 9}), 11420);
    EXPECT_EQ(Cursor("C")->ErrorCode, kCursorConstraintCheckFailed);
    EXPECT_THAT(Cursor("C")->ErrorMessage,
                HasSubstr("Constraint foreign key 'FK_C' violated in table 'C'"));
    EXPECT_EQ(Insert("C", {13, std::nullopt}), 0) << "a null key references nothing";
    EXPECT_EQ(Update("C", 10, 1, 9), 11420);
    EXPECT_EQ(Update("C", 10, 1, 2), 0);
    EXPECT_THAT(Rows("C"), ElementsAre("10 2", "11 1", "12 2", "13 -"));
}

// A two-column key to a two-column primary key under each MATCH kind; the
// parent holds (1, 1) and (1, 2).
TEST_F(LocalMemoryFKTest, EachMatchKindTreatsNullColumnsByItsRule) {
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
    // No stored row has (1, 1) in both columns (MATCH PARTIAL's (1, null)
    // is no such row): the parent goes under RESTRICT.
    EXPECT_EQ(Delete("PP", 1), 0) << Cursor("PP")->ErrorMessage;
}

// A key that does not fit the referenced table's primary key is refused when
// the table is created, and no table is left behind.
TEST_F(LocalMemoryFKTest, AKeyThatDoesNotFitThePrimaryKeyCreatesNoTable) {
    Create("PP", {"X", "Y"}, {}, {}, 2);
    Create("NOPK", {"X", "Y"}, {}, {}, 0);
    const struct {
        KeyParts key;
        int32_t code;
    } cases[] = {
        {{"FK", "PP", {"A"}}, 11443},
        {{"FK", "PP", {"A", "NOPE"}}, 11419},  // the column is bound before the key is checked
        {{"FK", "NOPK", {"A", "B"}}, 11442},
        {{"FK", "PP", {"A", "B"}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const RaisedError raised = Raise([&] { Create("C", {"ID", "A", "B"}, {c.key}); });
        EXPECT_EQ(raised.Code, c.code) << raised.Message;
        EXPECT_EQ(EngineDatabases().MemoryDatabase()->TableExists("C"), c.code == 0);
        EXPECT_EQ(References("PP"), c.code == 0 ? Strings{"5 FK_Action C"} : Strings{});
    }
}

// Deleting parent 1 under each delete action; the stored rows afterwards.
TEST_F(LocalMemoryFKActionsTest, DeleteActionsChangeTheReferencingRows) {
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
        EXPECT_EQ(Delete("P" + n, 1), c.code) << Cursor("P" + n)->ErrorMessage;
        EXPECT_EQ(Rows("P" + n), c.parent);
        EXPECT_EQ(Rows("C" + n), c.child);
        if (c.action == raRestrict) {
            EXPECT_EQ(Cursor("P" + n)->ErrorCode, kCursorDeleteFailed);
            EXPECT_EQ(Cursor("P" + n)->ErrorMessage,
                      "Cannot delete record(s) in table 'P0' - constraint foreign key 'FK_C0' in "
                      "table 'C0' violated - Native error: 11455");
        }
    }
    // Without a default, SET DEFAULT writes null.
    MakeFamily("N", raSetDefault, raNoAction);
    Create("CN2", {"ID", "P_ID"}, {{"FK_CN2", "PN", {"P_ID"}, raSetDefault}});
    InsertAll("CN2", {{20, 1}});
    EXPECT_EQ(Delete("PN", 1), 0);
    EXPECT_THAT(Rows("CN2"), ElementsAre("20 -"));
    // A default that names no parent row fails the rows' own check: nothing changes.
    MakeFamily("D", raSetDefault, raNoAction, 7);
    EXPECT_EQ(Delete("PD", 1), 11420);
    EXPECT_THAT(Rows("PD"), ElementsAre("1 0", "2 0"));
    EXPECT_THAT(Rows("CD"), ElementsAre("10 1", "11 1", "12 2"));
}

// Changing parent key 1 to 5 under each update action.
TEST_F(LocalMemoryFKActionsTest, UpdateActionsFollowAChangedKeyOnly) {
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
        EXPECT_EQ(Update("P" + n, 1, 0, 5), c.code) << Cursor("P" + n)->ErrorMessage;
        if (c.code != 0) {
            EXPECT_EQ(Cursor("P" + n)->ErrorCode, kCursorUpdateFailed);
        }
        EXPECT_EQ(Rows("P" + n), c.parent);
        EXPECT_EQ(Rows("C" + n), c.child);
    }
}

// A <- B (delete cascades) <- C (delete sets null); and the same chain whose
// last link refuses, which stops the whole delete before anything changed.
TEST_F(LocalMemoryFKTest, CascadeRunsDownAChainOfThreeTables) {
    for (const uint8_t last : {raSetNull, raRestrict}) {
        const std::string n = std::to_string(last);
        Create("A" + n, {"ID"});
        Create("B" + n, {"ID", "A_ID"}, {{"FK_B" + n, "A" + n, {"A_ID"}, raCascade}});
        Create("C" + n, {"ID", "B_ID"}, {{"FK_C" + n, "B" + n, {"B_ID"}, last}});
        InsertAll("A" + n, {{1}, {2}});
        InsertAll("B" + n, {{10, 1}, {11, 1}, {12, 2}});
        InsertAll("C" + n, {{100, 10}, {101, 12}, {102, std::nullopt}});
        const int32_t code = Delete("A" + n, 1);
        if (last == raSetNull) {
            EXPECT_EQ(code, 0) << Cursor("A" + n)->ErrorMessage;
            EXPECT_THAT(Rows("A" + n), ElementsAre("2"));
            EXPECT_THAT(Rows("B" + n), ElementsAre("12 2"));
            EXPECT_THAT(Rows("C" + n), ElementsAre("100 -", "101 12", "102 -"));
        } else {
            EXPECT_EQ(Cursor("A" + n)->ErrorMessage,
                      "Cannot delete record(s) in table 'B0' - constraint foreign key 'FK_C0' in "
                      "table 'C0' violated - Native error: 11455");
            EXPECT_THAT(Rows("A" + n), ElementsAre("1", "2"));
            EXPECT_THAT(Rows("B" + n), ElementsAre("10 1", "11 1", "12 2"));
            EXPECT_THAT(Rows("C" + n), ElementsAre("100 10", "101 12", "102 -"));
        }
    }
}

// B's key holds its reference to A, and C references B's two-column key:
// a changed key of A flows on through B into C, by a post and by a batch
// update of the cursor's whole set.
TEST_F(LocalMemoryFKTest, UpdateCascadeCarriesACompositeKeyDownTheChain) {
    Create("A", {"ID"});
    Create("B", {"A_ID", "N"}, {{"FK_B", "A", {"A_ID"}, raRestrict, raCascade}}, {}, 2);
    Create("C", {"ID", "B_A", "B_N"}, {{"FK_C", "B", {"B_A", "B_N"}, raRestrict, raCascade}});
    InsertAll("A", {{1}, {2}});
    InsertAll("B", {{1, 1}, {1, 2}, {2, 1}});
    InsertAll("C", {{100, 1, 2}, {101, 2, 1}, {102, 1, std::nullopt}});
    ASSERT_EQ(Update("A", 1, 0, 5), 0) << Cursor("A")->ErrorMessage;
    EXPECT_THAT(Rows("B"), ElementsAre("5 1", "5 2", "2 1"));
    EXPECT_THAT(Rows("C"), ElementsAre("100 5 2", "101 2 1", "102 1 -"));

    // Every B row's N becomes 3: (5,1) and (5,2) would both be (5,3), so the
    // batch is refused on the second and the first is undone, C's row with it.
    TQVXVariant three;
    three.SetAsInteger(3);
    TQVXVariant* values[] = {&three};
    EXPECT_NE(Raise([&] { Cursor("B")->UpdateRecords({"N"}, values); }).Code, 0);
    EXPECT_THAT(Rows("B"), ElementsAre("5 1", "5 2", "2 1"));
    EXPECT_THAT(Rows("C"), ElementsAre("100 5 2", "101 2 1", "102 1 -"));
}

// A tree in one table: PARENT references ID, cascading deletes and updates.
TEST_F(LocalMemoryFKTest, SelfReferenceChecksAndCascadesWithinTheTable) {
    Create("T", {"ID", "PARENT"}, {{"FK_T", "T", {"PARENT"}, raCascade, raCascade}});
    EXPECT_THAT(References("T"), ElementsAre("1 FK_T T", "5 FK_T_Action T"));
    InsertAll("T", {{1, std::nullopt}, {2, 1}, {3, 2}, {4, std::nullopt}});
    EXPECT_EQ(Insert("T", {5, 9}), 11420);

    EXPECT_EQ(Update("T", 1, 0, 6), 0) << Cursor("T")->ErrorMessage;
    EXPECT_THAT(Rows("T"), ElementsAre("6 -", "2 6", "3 2", "4 -"));
    EXPECT_EQ(Delete("T", 6), 0) << Cursor("T")->ErrorMessage;
    EXPECT_THAT(Rows("T"), ElementsAre("4 -"));

    // Renamed, the key follows the table's new name.
    RenameTable("T", "U");
    EXPECT_THAT(References("U"), ElementsAre("1 FK_T U", "5 FK_T_Action U"));
    EXPECT_EQ(Insert("U", {5, 9}), 11420);
    EXPECT_EQ(Insert("U", {5, 4}), 0);
}

// A key to the table itself added to rows already there, and one that sets
// the children's reference to null when their parent goes.
TEST_F(LocalMemoryFKTest, SelfReferenceAddedLaterChecksEveryRow) {
    Create("T", {"ID", "PARENT"});
    InsertAll("T", {{1, std::nullopt}, {2, 1}, {3, 9}, {4, 2}});
    EXPECT_EQ(Raise([&] { AddForeignKey("T", {"FK_T", "T", {"PARENT"}, raSetNull}); }).Code, 11586);
    EXPECT_THAT(References("T"), ElementsAre());
    ASSERT_EQ(Update("T", 3, 1, 2), 0);
    AddForeignKey("T", {"FK_T", "T", {"PARENT"}, raSetNull});
    EXPECT_THAT(References("T"), ElementsAre("5 FK_T_Action T", "1 FK_T T"));
    EXPECT_THAT(Rows("T"), ElementsAre("1 -", "2 1", "3 2", "4 2"));
    EXPECT_EQ(Delete("T", 2), 0);
    EXPECT_THAT(Rows("T"), ElementsAre("1 -", "3 -", "4 -"));

    // Both halves live in the table: dropping the primary key by force takes them.
    EXPECT_EQ(Raise([&] { DropConstraint("T", "PK_T", false); }).Code, 11483);
    DropConstraint("T", "PK_T", true);
    EXPECT_THAT(References("T"), ElementsAre());
    CloseAll();
    EXPECT_EQ(Insert("T", {5, 9}), 0);
}

// A references B and B references A, both cascading deletes: a cascade that
// comes back to the row being deleted leaves it to that delete. With update
// cascades on the keys themselves, coming back to the row being updated is a
// cycle that cannot finish: refused, nothing changed.
TEST_F(LocalMemoryFKTest, RingOfTwoTablesFollowsTheCycleRule) {
    Create("A", {"ID", "B_ID"});
    Create("B", {"ID", "A_ID"}, {{"FK_B", "A", {"A_ID"}, raCascade}});
    InsertAll("A", {{1, std::nullopt}, {2, std::nullopt}});
    InsertAll("B", {{10, 1}, {11, 2}});
    ASSERT_EQ(Update("A", 1, 1, 10), 0);
    ASSERT_EQ(Update("A", 2, 1, 10), 0);
    AddForeignKey("A", {"FK_A", "B", {"B_ID"}, raCascade});
    EXPECT_THAT(References("A"), ElementsAre("5 FK_B_Action B", "1 FK_A B"));
    EXPECT_EQ(Delete("A", 1), 0) << Cursor("A")->ErrorMessage;  // b10, then a2, then b11
    EXPECT_THAT(Rows("A"), ElementsAre());
    EXPECT_THAT(Rows("B"), ElementsAre());

    // Y's key is its reference to X; X.YREF references Y. X 1 -> 2 gives Y
    // the key 2, whose cascade comes back to X's row 1, still being updated.
    Create("X", {"ID", "YREF"});
    Create("Y", {"ID"});
    InsertAll("X", {{1, 1}});
    InsertAll("Y", {{1}});
    AddForeignKey("X", {"FK_X", "Y", {"YREF"}, raNoAction, raCascade});
    AddForeignKey("Y", {"FK_Y", "X", {"ID"}, raNoAction, raCascade});
    EXPECT_EQ(Update("X", 1, 0, 2), 11459) << Cursor("X")->ErrorMessage;
    EXPECT_THAT(Rows("X"), ElementsAre("1 1"));
    EXPECT_THAT(Rows("Y"), ElementsAre("1"));
}

TEST_F(LocalMemoryFKTest, AddForeignKeyChecksTheRowsAlreadyThere) {
    Create("P", {"ID"});
    Create("C", {"ID", "P_ID"});
    InsertAll("P", {{1}});
    InsertAll("C", {{10, 1}, {11, 9}});
    EXPECT_EQ(Raise([&] {
                  AddForeignKey("C", {"FK_C", "P", {"P_ID"}});
              }).Message,
              "Constraint foreign key 'FK_C' violated in table 'C' - Native error: 11586");
    EXPECT_THAT(References("C"), ElementsAre());
    EXPECT_THAT(References("P"), ElementsAre());

    ASSERT_EQ(Update("C", 11, 1, std::nullopt), 0);
    AddForeignKey("C", {"FK_C", "P", {"P_ID"}, raCascade});
    EXPECT_EQ(Insert("C", {12, 9}), 11420);
    EXPECT_EQ(Delete("P", 1), 0);
    EXPECT_THAT(Rows("C"), ElementsAre("11 -"));
}

// Dropping either side of a foreign key takes its partner with it; after
// that the parent's delete is no longer refused.
TEST_F(LocalMemoryFKActionsTest, DroppingEitherSideDropsThePair) {
    if (!CursorDropsConstraints()) {
        GTEST_SKIP() << "partners are dropped through the cursor's DropConstraint, not built yet";
    }
    for (const bool fromChild : {true, false}) {
        const std::string n = fromChild ? "K" : "A";
        MakeFamily(n, raRestrict, raRestrict);
        if (fromChild)
            DropConstraint("C" + n, "fk_c" + n, false);
        else
            DropConstraint("P" + n, "FK_C" + n + "_Action", false);
        EXPECT_THAT(References("P" + n), ElementsAre());
        EXPECT_THAT(References("C" + n), ElementsAre());
        EXPECT_EQ(Delete("P" + n, 1), 0);
        EXPECT_EQ(Insert("C" + n, {13, 9}), 0);
    }
    EXPECT_EQ(Raise([&] { DropConstraint("CK", "FK_CK", false); }).Message,
              "Error - constraint 'FK_CK' does not exist in table 'CK' - Native error: 11482");
}

TEST_F(LocalMemoryFKActionsTest, DroppingAReferencedPrimaryKeyNeedsForce) {
    if (!CursorDropsConstraints()) {
        GTEST_SKIP() << "partners are dropped through the cursor's DropConstraint, not built yet";
    }
    MakeFamily("", raRestrict, raRestrict);
    EXPECT_EQ(Raise([&] { DropConstraint("P", "PK_P", false); }).Message,
              "Cannot delete constraint primary key 'PK_P' in table 'P' - foreign key(s) "
              "referencing this table exists - Native error: 11483");
    EXPECT_THAT(References("C"), ElementsAre("1 FK_C P"));

    DropConstraint("P", "PK_P", true);
    EXPECT_THAT(References("P"), ElementsAre());
    EXPECT_THAT(References("C"), ElementsAre());
    EXPECT_EQ(Table("P").GetConstraintDefs()->GetCount(), 0);
    EXPECT_EQ(Table("P").IndexManager->IndexDefs.GetCount(), 0);
    CloseAll();
    EXPECT_EQ(Insert("C", {13, 9}), 0);
    EXPECT_EQ(Delete("P", 1), 0);
    EXPECT_THAT(Rows("P"), ElementsAre("2 0"));
}

TEST_F(LocalMemoryFKActionsTest, RenamedTablesKeepTheirReferences) {
    MakeFamily("", raCascade, raCascade);
    RenameTable("P", "Q");
    RenameTable("C", "D");
    EXPECT_THAT(References("Q"), ElementsAre("5 FK_C_Action D"));
    EXPECT_THAT(References("D"), ElementsAre("1 FK_C Q"));

    EXPECT_EQ(Insert("D", {13, 9}), 11420);
    ASSERT_EQ(Update("Q", 2, 0, 3), 0);
    EXPECT_EQ(Delete("Q", 1), 0);
    EXPECT_THAT(Rows("D"), ElementsAre("12 3"));
}

TEST_F(LocalMemoryFKActionsTest, DeletingATableWithItsKeysDropsThePartners) {
    if (!CursorDropsConstraints()) {
        GTEST_SKIP() << "partners are dropped through the cursor's DropConstraint, not built yet";
    }
    MakeFamily("", raCascade, raCascade);
    EXPECT_EQ(Raise([&] { DeleteTable("P", false); }).Message,
              "Cannot delete table 'P' - foreign key constraint(s) violated - Native error: 11481");
    DeleteTable("P", true);
    EXPECT_EQ(EngineDatabases().MemoryDatabase()->FindTableDataByName("P"), nullptr);
    EXPECT_THAT(References("C"), ElementsAre());
    EXPECT_EQ(Insert("C", {13, 9}), 0);

    // The other way round: the parent keeps no action for a child that is gone.
    MakeFamily("2", raCascade, raCascade);
    DeleteTable("C2", true);
    EXPECT_THAT(References("P2"), ElementsAre());
    EmptyTable("P2");
    EXPECT_THAT(Rows("P2"), ElementsAre());
}

TEST_F(LocalMemoryFKActionsTest, EmptyTableIsRefusedWhileDeleteActionsReferenceIt) {
    if (!CursorDropsConstraints()) {
        GTEST_SKIP() << "partners are dropped through the cursor's DropConstraint, not built yet";
    }
    MakeFamily("", raCascade, raRestrict);
    EXPECT_EQ(Raise([&] { EmptyTable("P"); }).Message,
              "Cannot empty table 'P' - foreign key(s) with delete action referencing this table "
              "exists - Native error: 11494");
    EXPECT_THAT(Rows("P"), ElementsAre("1 0", "2 0"));
    DropConstraint("C", "FK_C", false);
    EmptyTable("P");
    EXPECT_THAT(Rows("P"), ElementsAre());
}

// A batch delete through a cursor runs the delete actions for every row it
// removes; the one-step emptying is only for tables no action references.
TEST_F(LocalMemoryFKActionsTest, BatchDeleteRunsTheActionsOfEveryRow) {
    MakeFamily("", raCascade, raNoAction);
    InsertAll("P", {{3, 0}});
    Cursor("P")->DeleteRecords();
    EXPECT_THAT(Rows("P"), ElementsAre());
    EXPECT_THAT(Rows("C"), ElementsAre());

    MakeFamily("R", raRestrict, raNoAction);
    EXPECT_EQ(Raise([&] { Cursor("PR")->DeleteRecords(); }).Code, 11455);
    EXPECT_THAT(Rows("PR"), ElementsAre("1 0", "2 0"));
    EXPECT_THAT(Rows("CR"), ElementsAre("10 1", "11 1", "12 2"));
    // The refused batch left the cursor usable.
    Cursor("PR")->SetToBegin();
    ASSERT_EQ(Cursor("PR").Fetch(kCursorGetNext), kCursorRecordFound);
    EXPECT_EQ(Cursor("PR").GetInt(0), 1);
}

// Rows that a nested cascade deletes while a batch walk still has them ahead:
// the walk passes over them instead of failing to read them.
TEST_F(LocalMemoryFKTest, CascadeMayDeleteRowsAheadOfTheBatchWalk) {
    // The whole of a tree, walked in storage order.
    Create("T", {"ID", "PARENT"}, {{"FK_T", "T", {"PARENT"}, raCascade}});
    InsertAll("T", {{1, std::nullopt}, {2, 1}, {3, 2}, {4, std::nullopt}});
    EXPECT_EQ(Raise([&] { Cursor("T")->DeleteRecords(); }).Message, "");
    EXPECT_THAT(Rows("T"), ElementsAre());

    // Two keys into the table itself: deleting 1 takes 2 and 3 through A;
    // deleting 2 takes 3 through B before the walk over A's rows reaches it.
    Create("G", {"ID", "A", "B"},
           {{"FK_GA", "G", {"A"}, raCascade}, {"FK_GB", "G", {"B"}, raCascade}});
    InsertAll("G", {{1, std::nullopt, std::nullopt},
                    {2, 1, std::nullopt},
                    {3, 1, 2},
                    {4, std::nullopt, std::nullopt}});
    EXPECT_EQ(Delete("G", 1), 0) << Cursor("G")->ErrorMessage;
    EXPECT_THAT(Rows("G"), ElementsAre("4 - -"));

    // A ring of two tables emptied in one batch.
    Create("A", {"ID", "B_ID"});
    Create("B", {"ID", "A_ID"}, {{"FK_B", "A", {"A_ID"}, raCascade}});
    InsertAll("A", {{1, std::nullopt}, {2, std::nullopt}});
    InsertAll("B", {{10, 1}, {11, 2}});
    ASSERT_EQ(Update("A", 2, 1, 10), 0);
    AddForeignKey("A", {"FK_A", "B", {"B_ID"}, raCascade});
    Cursor("A")->SetToBegin();
    EXPECT_EQ(Raise([&] { Cursor("A")->DeleteRecords(); }).Message, "");
    EXPECT_THAT(Rows("A"), ElementsAre());
    EXPECT_THAT(Rows("B"), ElementsAre());
}

// Saved and loaded again (the loader a local cursor), both tables keep the
// key, its action partner and what they do.
TEST_F(LocalMemoryFKActionsTest, SavedTablesKeepTheirKeysWhenLoaded) {
    if (!CursorDropsConstraints()) {
        GTEST_SKIP() << "partners are dropped through the cursor's DropConstraint, not built yet";
    }
    MakeFamily("", raCascade, raRestrict);
    TQVXMemoryStream parentImage;
    TQVXMemoryStream childImage;
    Table("P").SaveToStream(parentImage, caNone, 0, 0, true);
    Table("C").SaveToStream(childImage, caZLIB, 6, 0, true);
    CloseAll();
    TQVXDatabaseData& memory = *EngineDatabases().MemoryDatabase();

    // An open table with keys is not replaced by a load.
    {
        RowCursor loader(*session_, "P", TableKind::Memory);
        parentImage.SetPosition(0);
        EXPECT_EQ(Raise([&] { LoadMemoryTableFromStream(memory, *loader, parentImage); }).Code,
                  11481);
        EXPECT_THAT(Rows("P"), ElementsAre("1 0", "2 0"));
    }

    DeleteTable("C", true);
    DeleteTable("P", true);
    for (TQVXMemoryStream* image : {&parentImage, &childImage}) {
        RowCursor loader(*session_, "", TableKind::Memory);
        image->SetPosition(0);
        LoadMemoryTableFromStream(memory, *loader, *image);
    }
    EXPECT_THAT(References("P"), ElementsAre("5 FK_C_Action C"));
    EXPECT_THAT(References("C"), ElementsAre("1 FK_C P"));
    EXPECT_THAT(Rows("C"), ElementsAre("10 1", "11 1", "12 2"));

    EXPECT_EQ(Insert("C", {13, 9}), 11420);
    EXPECT_EQ(Update("P", 2, 0, 3), 11454);
    EXPECT_EQ(Delete("P", 1), 0);
    EXPECT_THAT(Rows("P"), ElementsAre("2 0"));
    EXPECT_THAT(Rows("C"), ElementsAre("12 2"));
}

}  // namespace
}  // namespace qvx::testing::core
