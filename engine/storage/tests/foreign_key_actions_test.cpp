// Referential actions on the rows of referencing tables, and the schema work
// on foreign keys: adding, creating the partners of a new table, dropping,
// renaming references and dropping partners of a deleted table.
#include "engine/storage/foreign_key_actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/storage/tests/foreign_key_actions_support.h"

namespace qvx::testing {
namespace {

using ::testing::ElementsAre;
using Rows_ = std::vector<std::string>;

// What deleting PARENT 1, or changing its key to 5, does to CHILD under each
// action. PARENT 1 is referenced by CHILD 10 and 11, PARENT 2 by CHILD 12;
// CHILD 13 references nothing. CHILD.P defaults to 2 (or has no default).
struct ActionCase {
    // Becomes the last part of the test's name through the generator lambda at the end of the
    // instantiation, so each case needs its own name of letters, digits or underscores.
    const char* Name;
    bool IsUpdate;
    uint8_t Action;
    // Default of CHILD.P. With nullopt the column has none, and SET DEFAULT then writes null.
    std::optional<int32_t> Default;
    // Native error code the change must raise, or 0 when it must go through.
    int32_t Error;
    // Expected rows as text in storage order, with "-" for null. A changed key stays in its place:
    // "5 100" still comes first.
    Rows_ Parent;
    Rows_ Child;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
// failure instead of the raw bytes of the struct.
void PrintTo(const ActionCase& c, std::ostream* os) {
    *os << c.Name;
}

class ReferentialActionTest : public ForeignKeyTablesTest,
                              public ::testing::WithParamInterface<ActionCase> {};

// The rows go in before the key, so AddKey also has to accept them. The action that is not under
// test is set to RESTRICT, so taking the delete action for an update, or the reverse, shows up as
// an unexpected refusal in the other cases.
TEST_P(ReferentialActionTest, ReferencingRowsAfterTheChange) {
    const ActionCase& c = GetParam();
    SearchTableData* parent = MakeTable("PARENT", {"ID", "X"});
    SearchTableData* child = MakeTable("CHILD", {"ID", "P"}, {std::nullopt, c.Default});
    Insert(parent, {{1, 100}, {2, 200}, {3, 300}});
    Insert(child, {{10, 1}, {11, 1}, {12, 2}, {13, std::nullopt}});
    // Held as a uint8_t so that both arms of the conditionals below have the type of c.Action.
    const uint8_t restrict = raRestrict;
    // The referenced table is written in lower case on purpose: "parent" must find PARENT. For
    // DeleteCascade this gives onDelete = raCascade and onUpdate = raRestrict; for UpdateCascade
    // it is the other way round.
    AddKey(child, Key("FK_P", "parent", {"P"}, c.IsUpdate ? restrict : c.Action,
                      c.IsUpdate ? c.Action : restrict));

    // Raise hands the error back as a value, so the row and cursor checks below also run after a
    // refusal. The arguments of Update are the row's ID, the zero-based field number and the new
    // value: here ID 1 becomes 5.
    const RaisedError raised = Raise([&] {
        if (c.IsUpdate)
            Update(parent, 1, 0, 5);
        else
            Delete(parent, 1);
    });
    EXPECT_EQ(raised.Code, c.Error) << raised.Message;
    EXPECT_EQ(Rows(parent), c.Parent);
    EXPECT_EQ(Rows(child), c.Child);
    // Cursors opened on a partner table must be closed on both ways out, also when RESTRICT raises
    // in the middle of the change.
    EXPECT_EQ(Cursors_.Opened, Cursors_.Closed);
}

// The prefix is empty, so a test is called
// ReferentialActionTest.ReferencingRowsAfterTheChange/DeleteRestrict. Under NO ACTION nothing is
// checked later either: CHILD 10 and 11 keep P = 1 after that parent is gone, and the change
// succeeds. UpdateSetDefault uses default 3 instead of 2, which tells the rewritten rows 10 and 11
// from row 12, already at 2.
INSTANTIATE_TEST_SUITE_P(
    , ReferentialActionTest,
    ::testing::Values(
        ActionCase{"DeleteRestrict",
                   false,
                   raRestrict,
                   2,
                   11455,
                   {"1 100", "2 200", "3 300"},
                   {"10 1", "11 1", "12 2", "13 -"}},
        ActionCase{"DeleteNoAction",
                   false,
                   raNoAction,
                   2,
                   0,
                   {"2 200", "3 300"},
                   {"10 1", "11 1", "12 2", "13 -"}},
        ActionCase{"DeleteCascade", false, raCascade, 2, 0, {"2 200", "3 300"}, {"12 2", "13 -"}},
        ActionCase{"DeleteSetNull",
                   false,
                   raSetNull,
                   2,
                   0,
                   {"2 200", "3 300"},
                   {"10 -", "11 -", "12 2", "13 -"}},
        ActionCase{"DeleteSetDefault",
                   false,
                   raSetDefault,
                   2,
                   0,
                   {"2 200", "3 300"},
                   {"10 2", "11 2", "12 2", "13 -"}},
        ActionCase{"DeleteSetDefaultWithoutDefault",
                   false,
                   raSetDefault,
                   std::nullopt,
                   0,
                   {"2 200", "3 300"},
                   {"10 -", "11 -", "12 2", "13 -"}},
        ActionCase{"UpdateRestrict",
                   true,
                   raRestrict,
                   2,
                   11454,
                   {"1 100", "2 200", "3 300"},
                   {"10 1", "11 1", "12 2", "13 -"}},
        ActionCase{"UpdateNoAction",
                   true,
                   raNoAction,
                   2,
                   0,
                   {"5 100", "2 200", "3 300"},
                   {"10 1", "11 1", "12 2", "13 -"}},
        // The new key 5 is not stored yet while the action runs: checking the
        // cascaded rows' foreign key would refuse them.
        ActionCase{"UpdateCascade",
                   true,
                   raCascade,
                   2,
                   0,
                   {"5 100", "2 200", "3 300"},
                   {"10 5", "11 5", "12 2", "13 -"}},
        ActionCase{"UpdateSetNull",
                   true,
                   raSetNull,
                   2,
                   0,
                   {"5 100", "2 200", "3 300"},
                   {"10 -", "11 -", "12 2", "13 -"}},
        ActionCase{"UpdateSetDefault",
                   true,
                   raSetDefault,
                   3,
                   0,
                   {"5 100", "2 200", "3 300"},
                   {"10 3", "11 3", "12 2", "13 -"}}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return info.param.Name; });

class ForeignKeyActionsTest : public ForeignKeyTablesTest {
  protected:
    // Stores one child per parent row (10 references 1, 11 references 2) and adds the key last.
    // AddKey opens a cursor on PARENT, so tests that count cursors take their starting value after
    // this call.
    void ParentAndChild(uint8_t onDelete, uint8_t onUpdate) {
        Parent = MakeTable("PARENT", {"ID", "X"});
        Child = MakeTable("CHILD", {"ID", "P"});
        Insert(Parent, {{1, 100}, {2, 200}});
        Insert(Child, {{10, 1}, {11, 2}});
        AddKey(Child, Key("FK_P", "PARENT", {"P"}, onDelete, onUpdate));
    }

    // Null until ParentAndChild runs or the test assigns it; some tests make PARENT alone and
    // leave Child null.
    SearchTableData* Parent = nullptr;
    SearchTableData* Child = nullptr;
};

TEST_F(ForeignKeyActionsTest, RestrictMessagesNameBothTablesAndTheKey) {
    ParentAndChild(raRestrict, raRestrict);
    // CHILD 11 holds the reference to 2. The message names the changed table first and the table
    // that owns the key second.
    EXPECT_EQ(Raise([&] { Delete(Parent, 2); }).Message,
              "Cannot delete record(s) in table 'PARENT' - constraint foreign key 'FK_P' in "
              "table 'CHILD' violated - Native error: 11455");
    EXPECT_EQ(Raise([&] { Update(Parent, 2, 0, 7); }).Message,
              "Cannot update record(s) in table 'PARENT' - constraint foreign key 'FK_P' in "
              "table 'CHILD' violated - Native error: 11454");
    // Once nothing references the key, the same delete goes through.
    Delete(Child, 11);
    // CHILD 11 was the last row to reference 2. CHILD 10 still references 1, which plays no part
    // in deleting 2.
    Delete(Parent, 2);
    EXPECT_THAT(Rows(Parent), ElementsAre("1 100"));
}

TEST_F(ForeignKeyActionsTest, UpdateThatKeepsThePrimaryKeyRunsNoAction) {
    ParentAndChild(raRestrict, raRestrict);
    const int opened = Cursors_.Opened;
    // Row 1 is referenced by CHILD 10 under RESTRICT, but field 1 is X, not the key. The unchanged
    // cursor count shows that CHILD is not even opened for such an update.
    Update(Parent, 1, 1, 111);
    EXPECT_EQ(Cursors_.Opened, opened);
    EXPECT_THAT(Rows(Parent), ElementsAre("1 111", "2 200"));
}

TEST_F(ForeignKeyActionsTest, InvalidActionByteIsRefused) {
    ParentAndChild(raRestrict, raRestrict);
    // The action side is stored in the referenced table under the key's name plus "_Action", which
    // is why it is looked up in Parent and not in Child.
    auto& action = static_cast<TQVXConstraintDefForeignKeyAction&>(
        *Parent->GetConstraintDefs()->FindByName("FK_P_Action"));
    // Written straight into the stored definition, so the bad value is first met when the delete
    // comes to choose its action.
    action.DeleteAction = 9;
    EXPECT_EQ(Raise([&] { Delete(Parent, 1); }).Message,
              "Error - invalid foreign key action (9) in table 'PARENT' referencing foreign key "
              "'FK_P' in table 'CHILD' - Native error: 11456");
    // An unknown action must not end up as one of the known ones: CHILD 10, which references the
    // row, is still there along with 11.
    EXPECT_EQ(Rows(Child).size(), 2u);
}

TEST_F(ForeignKeyActionsTest, CascadeRunsOnThroughFurtherTables) {
    SearchTableData* a = MakeTable("A", {"ID"});
    SearchTableData* b = MakeTable("B", {"ID", "A_ID"});
    SearchTableData* c = MakeTable("C", {"ID", "B_ID"});
    Insert(a, {{1}, {2}});
    Insert(b, {{10, 1}, {11, 1}, {12, 2}});
    Insert(c, {{100, 10}, {101, 11}, {102, 12}, {103, 10}});
    AddKey(b, Key("FK_B", "A", {"A_ID"}, raCascade, raCascade));
    // FK_C sets null on update while FK_B cascades, so the last check can tell which table's
    // action ran.
    AddKey(c, Key("FK_C", "B", {"B_ID"}, raCascade, raSetNull));

    // A 1 takes B 10 and 11; B 10 takes C 100 and 103, and B 11 takes C 101. What belongs to A 2
    // stays: B 12 and C 102.
    Delete(a, 1);
    EXPECT_THAT(Rows(a), ElementsAre("2"));
    EXPECT_THAT(Rows(b), ElementsAre("12 2"));
    EXPECT_THAT(Rows(c), ElementsAre("102 12"));
    // B's cascaded key changes are B's own updates: C's rows follow them.
    Update(b, 12, 0, 20);
    // Changing B 12 to 20 runs the update action of FK_C, which is SET NULL, so row 102 ends with
    // null and not with 20.
    EXPECT_THAT(Rows(c), ElementsAre("102 -"));
}

// A table whose rows point at their parent row; row 1 and row 4 point at themselves.
class SelfReferenceTest : public ForeignKeyTablesTest {
  protected:
    // Rows 3, 2 and 1 form a chain (3 references 2, 2 references 1), row 4 stands alone, and row 5
    // references nothing. The key is added to the filled table, so the rows are checked against
    // the table they are in.
    void Tree(uint8_t onDelete, uint8_t onUpdate) {
        T = MakeTable("T", {"ID", "PARENT"});
        Insert(T, {{1, 1}, {2, 1}, {3, 2}, {4, 4}, {5, std::nullopt}});
        const int opened = Cursors_.Opened;
        AddKey(T, Key("FK_TREE", "t", {"PARENT"}, onDelete, onUpdate));
        EXPECT_EQ(Cursors_.Opened, opened) << "a self-reference needs no second cursor";
    }
    SearchTableData* T = nullptr;
};

TEST_F(SelfReferenceTest, KeyAndItsActionLiveInTheSameTable) {
    Tree(raCascade, raCascade);
    // The text gives the constraint's name, its type (0 primary key, 1 foreign key, 5 action), the
    // other table and the partner. The action comes before its key here, and the key keeps the
    // table name as it was given, "t".
    EXPECT_THAT(Constraints(T),
                ElementsAre("PK_T 0", "FK_TREE_Action 5 T FK_TREE", "FK_TREE 1 t FK_TREE_Action"));
}

TEST_F(SelfReferenceTest, CascadeDeleteRemovesTheSubtreeAndTheRowItself) {
    Tree(raCascade, raCascade);
    Delete(T, 1);  // 1 finds itself among the rows that reference it
    EXPECT_THAT(Rows(T), ElementsAre("4 4", "5 -"));
    EXPECT_GT(Cursors_.OpenedOnTable, 0) << "the table's own cursor list was entered under "
                                            "its access lock";
    // The row's one reference is its own, so the cascade finds just the row already being deleted
    // and must leave it to the outer delete.
    Delete(T, 4);
    EXPECT_THAT(Rows(T), ElementsAre("5 -"));
}

TEST_F(SelfReferenceTest, RowReferencingOnlyItselfMayGoButNotChangeItsKey) {
    Tree(raRestrict, raRestrict);
    EXPECT_EQ(Raise([&] { Delete(T, 1); }).Code, 11455);         // 2 references it
    EXPECT_EQ(Raise([&] { Update(T, 4, 0, 40); }).Code, 11454);  // it would reference 4 still
    // RESTRICT does not count the row's reference to itself, because that reference goes away with
    // the row.
    Delete(T, 4);
    EXPECT_THAT(Rows(T), ElementsAre("1 1", "2 1", "3 2", "5 -"));
}

TEST_F(SelfReferenceTest, SetNullOnDeleteLeavesTheDeletedRowAlone) {
    Tree(raSetNull, raRestrict);
    // Rows 1 and 2 both reference 1. Row 2 is set to null, while row 1 is passed over since it is
    // being deleted. Row 3 keeps its reference to 2.
    Delete(T, 1);
    EXPECT_THAT(Rows(T), ElementsAre("2 -", "3 2", "4 4", "5 -"));
}

TEST_F(SelfReferenceTest, CascadeUpdateOfAKeyOnlyOthersReference) {
    Tree(raRestrict, raCascade);
    // Row 3 follows from 2 to 20. Row 2 has its own update running but references 1, so the
    // cascade does not come back to it.
    Update(T, 2, 0, 20);
    EXPECT_THAT(Rows(T), ElementsAre("1 1", "20 1", "3 20", "4 4", "5 -"));
}

TEST_F(SelfReferenceTest, CascadeUpdateOfARowReferencingItselfIsACycle) {
    Tree(raRestrict, raCascade);
    // The cascade would have to change PARENT in row 4 while the update of row 4 is still running.
    // It is refused with 11459 and the row keeps its old key.
    const RaisedError raised = Raise([&] { Update(T, 4, 0, 40); });
    EXPECT_EQ(raised.Message,
              "Error - cyclic foreign key action in table 'T' referencing foreign key 'FK_TREE' "
              "in table 'T' - Native error: 11459");
    EXPECT_THAT(Rows(T), ElementsAre("1 1", "2 1", "3 2", "4 4", "5 -"));
}

// A references B and B references A.
class RingTest : public ForeignKeyTablesTest {};

TEST_F(RingTest, CascadeDeleteThatComesBackToTheDeletedRowStops) {
    SearchTableData* a = MakeTable("A", {"ID", "B_ID"});
    SearchTableData* b = MakeTable("B", {"ID", "A_ID"});
    AddKey(a, Key("FK_A", "B", {"B_ID"}, raCascade, raRestrict));
    AddKey(b, Key("FK_B", "A", {"A_ID"}, raCascade, raRestrict));
    // The fixture's Insert does not check foreign keys: A1 and A3 are stored while B is still
    // empty. Without that, a ring could not get its first row after the keys exist.
    Insert(a, {{1, 1}, {2, std::nullopt}, {3, 3}});
    Insert(b, {{1, 1}, {2, 2}, {3, 1}});
    // A1 <- B1 and B3; A1 -> B1; A3 -> B3.
    Delete(a, 1);
    // A1 takes B1 and B3. B1 leads back to A1, which is already being deleted, so that branch ends
    // there; B3 takes A3. A2 and B2 are outside the ring and stay.
    EXPECT_THAT(Rows(a), ElementsAre("2 -"));
    EXPECT_THAT(Rows(b), ElementsAre("2 2"));
}

TEST_F(RingTest, CascadeUpdateThatComesBackToTheChangedRowIsRefused) {
    // Each table's key is also its foreign key to the other.
    SearchTableData* a = MakeTable("A", {"ID"});
    SearchTableData* b = MakeTable("B", {"ID"});
    AddKey(a, Key("FK_A", "B", {"ID"}, raRestrict, raCascade));
    AddKey(b, Key("FK_B", "A", {"ID"}, raRestrict, raCascade));
    Insert(a, {{1}, {2}});
    Insert(b, {{1}, {2}});
    // FK_B's action gives B's row 1 the key 5, and that change runs FK_A's action on A's row 1,
    // which is still being updated. Neither change can finish before the other.
    const RaisedError raised = Raise([&] { Update(a, 1, 0, 5); });
    EXPECT_EQ(raised.Code, 11459) << raised.Message;
    // The message names the key whose action closed the ring, FK_A, and not FK_B, where the
    // cascade began.
    EXPECT_NE(raised.Message.find("foreign key 'FK_A' in table 'A'"), std::string::npos)
        << raised.Message;
    EXPECT_THAT(Rows(a), ElementsAre("1", "2"));
}

// ---------------------------------------------------------------- schema work

TEST_F(ForeignKeyActionsTest, AddForeignKeyStoresBothSides) {
    // Two different actions, so that storing them in swapped fields would fail the checks below.
    ParentAndChild(raCascade, raSetNull);
    EXPECT_THAT(Constraints(Child), ElementsAre("PK_CHILD 0", "FK_P 1 PARENT FK_P_Action"));
    EXPECT_THAT(Constraints(Parent), ElementsAre("PK_PARENT 0", "FK_P_Action 5 CHILD FK_P"));
    const auto& key = static_cast<const TQVXConstraintDefForeignKey&>(
        *Child->GetConstraintDefs()->FindByName("FK_P"));
    const auto& action = static_cast<const TQVXConstraintDefForeignKeyAction&>(
        *Parent->GetConstraintDefs()->FindByName("FK_P_Action"));
    // The two sides are tied by number as well as by name: the key holds the ObjectID of its
    // action. The action's TableID stays at -1, and its table is given by name.
    EXPECT_EQ(key.ConstraintID, action.ObjectID);
    EXPECT_EQ(action.TableID, -1);
    // The key's column is bound to the field's ObjectID when the key is added.
    EXPECT_EQ(key.Columns[0].FieldID, Child->GetFieldDefs()->FindFieldDef("P")->ObjectID);
    EXPECT_EQ(action.DeleteAction, raCascade);
    EXPECT_EQ(action.UpdateAction, raSetNull);
    EXPECT_TRUE(Child->GetConstraintDefs()->HasForeignKeys);
    EXPECT_TRUE(Parent->GetConstraintDefs()->HasForeignKeyActions);
    // The one exclusive cursor is for PARENT, which receives the action; a key to the table itself
    // opens none.
    EXPECT_EQ(Cursors_.OpenedExclusive, 1);
}

TEST_F(ForeignKeyActionsTest, RefusedForeignKeyAddsNothingToThisTable) {
    ParentAndChild(raCascade, raCascade);
    Insert(Child, {{12, 9}});  // references no parent
    const Rows_ before = Constraints(Child);
    // Message is null where the code alone is compared, as for FK_Z, whose two columns do not fit
    // PARENT's one-column primary key.
    struct Case {
        std::unique_ptr<TQVXConstraintDefForeignKey> Key;
        int32_t Code;
        const char* Message;
    } cases[] = {
        {Key("FK_X", "PARENT", {"P"}, raCascade, raCascade), 11586,
         "Constraint foreign key 'FK_X' violated in table 'CHILD' - Native error: 11586"},
        {Key("FK_P", "PARENT", {"P"}, raCascade, raCascade), 11588,
         "Cannot create foreign key 'FK_P' in table 'CHILD' - constraint with such name already "
         "exists - Native error: 11588"},
        {Key("FK_Y", "PARENT", {"NOPE"}, raCascade, raCascade), 11587,
         "Cannot create foreign key 'FK_Y' - column 'NOPE' does not exist in table 'CHILD' - "
         "Native error: 11587"},
        {Key("FK_Z", "PARENT", {"ID", "P"}, raCascade, raCascade), 11443, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key->Name);
        // Row 12 would also violate FK_P, yet the answer is 11588: the name is checked before the
        // rows are.
        const RaisedError raised = Raise([&] { AddKey(Child, c.Key); });
        EXPECT_EQ(raised.Code, c.Code) << raised.Message;
        if (c.Message) {
            EXPECT_EQ(raised.Message, c.Message);
        }
        EXPECT_EQ(Constraints(Child), before);
    }
    // PARENT must not keep an action for a refused key, since it would point at a constraint that
    // CHILD does not have.
    EXPECT_THAT(Constraints(Parent), ElementsAre("PK_PARENT 0", "FK_P_Action 5 CHILD FK_P"));
}

TEST_F(ForeignKeyActionsTest, NewTableGetsThePartnersOfItsForeignKeys) {
    Parent = MakeTable("PARENT", {"ID", "X"});
    TQVXConstraintDefs defs;
    // The object made by Key is gone at the end of the statement, so its contents have to be
    // copied into the entry that AddForeignKey makes.
    defs.AddForeignKey()->Assign(*Key("FK_1", "parent", {"P"}, raCascade, raRestrict));
    defs.AddForeignKey()->Assign(*Key("FK_2", "PARENT", {"Q"}, raSetNull, raRestrict));
    defs.AddForeignKey()->Assign(*Key("FK_SELF", "KIDS", {"UP"}, raRestrict, raRestrict));
    SearchTableData* kids = MakeTable("KIDS", {"ID", "P", "Q", "UP"}, {}, defs);
    const int opened = Cursors_.Opened;
    // MakeTable stored just the foreign key sides. This second step creates their actions in
    // PARENT and, for FK_SELF, in KIDS itself.
    kids->CreateForeignKeyActions(CursorOf(kids));
    // "parent" and "PARENT" count as one table, so FK_1 and FK_2 share a cursor, and FK_SELF needs
    // none.
    EXPECT_EQ(Cursors_.Opened - opened, 1) << "one cursor per referenced table";
    EXPECT_THAT(Constraints(Parent),
                ElementsAre("PK_PARENT 0", "FK_1_Action 5 KIDS FK_1", "FK_2_Action 5 KIDS FK_2"));
    EXPECT_THAT(
        Constraints(kids),
        ElementsAre("FK_1 1 parent FK_1_Action", "FK_2 1 PARENT FK_2_Action",
                    "FK_SELF 1 KIDS FK_SELF_Action", "PK_KIDS 0", "FK_SELF_Action 5 KIDS FK_SELF"));
    Insert(Parent, {{1, 100}});
    // Row 7 references PARENT 1 through both P and Q, and itself through UP.
    Insert(kids, {{7, 1, 1, 7}});
    Delete(Parent, 1);
    // FK_1 cascades and removes the row, so SET NULL of FK_2 leaves nothing behind. RESTRICT of
    // FK_SELF does not stop it, as row 7 is referenced by itself alone.
    EXPECT_THAT(Rows(kids), ElementsAre());
}

TEST_F(ForeignKeyActionsTest, DroppingAForeignKeyOrItsActionDropsThePartner) {
    ParentAndChild(raCascade, raCascade);
    Child->DropConstraint(&CursorOf(Child), "fk_p", false, false);
    EXPECT_THAT(Constraints(Child), ElementsAre("PK_CHILD 0"));
    EXPECT_THAT(Constraints(Parent), ElementsAre("PK_PARENT 0"));
    // The flags must go with the last constraint of their kind.
    EXPECT_FALSE(Child->GetConstraintDefs()->HasForeignKeys);
    EXPECT_FALSE(Parent->GetConstraintDefs()->HasForeignKeyActions);
    Delete(Parent, 1);  // no action left
    EXPECT_THAT(Rows(Child), ElementsAre("10 1", "11 2"));

    // With this row still stored, AddKey below would be refused with 11586.
    Delete(Child, 10);  // left pointing at the deleted parent
    AddKey(Child, Key("FK_Q", "PARENT", {"P"}, raCascade, raCascade));
    // Now from the other side: dropping the action in PARENT must also remove FK_Q from CHILD.
    Parent->DropConstraint(&CursorOf(Parent), "FK_Q_Action", false, false);
    EXPECT_THAT(Constraints(Child), ElementsAre("PK_CHILD 0"));
    EXPECT_THAT(Constraints(Parent), ElementsAre("PK_PARENT 0"));
    EXPECT_EQ(
        Raise([&] { Parent->DropConstraint(&CursorOf(Parent), "FK_Q", false, false); }).Message,
        "Error - constraint 'FK_Q' does not exist in table 'PARENT' - Native error: 11482");
}

TEST_F(ForeignKeyActionsTest, ReferencedPrimaryKeyGoesOnlyWithForceAndTakesTheForeignKeys) {
    ParentAndChild(raCascade, raCascade);
    SearchTableData* other = MakeTable("OTHER", {"ID", "P"});
    AddKey(other, Key("FK_O", "PARENT", {"P"}, raRestrict, raRestrict));
    EXPECT_EQ(Raise([&] {
                  Parent->DropConstraint(&CursorOf(Parent), "PK_PARENT", false, false);
              }).Message,
              "Cannot delete constraint primary key 'PK_PARENT' in table 'PARENT' - foreign key(s) "
              "referencing this table exists - Native error: 11483");
    // The refusal has to come before the index is touched.
    EXPECT_EQ(Parent->IndexManager->IndexDefs.GetCount(), 1);

    // The third argument is the force flag. It removes both foreign keys, FK_P in CHILD and FK_O
    // in OTHER, before or along with the primary key and its index; the primary keys of those
    // tables stay.
    Parent->DropConstraint(&CursorOf(Parent), "PK_PARENT", true, false);
    EXPECT_THAT(Constraints(Parent), ElementsAre());
    EXPECT_EQ(Parent->IndexManager->IndexDefs.GetCount(), 0);
    EXPECT_THAT(Constraints(Child), ElementsAre("PK_CHILD 0"));
    EXPECT_THAT(Constraints(other), ElementsAre("PK_OTHER 0"));
}

TEST_F(ForeignKeyActionsTest, UnreferencedPrimaryKeyGoesWithItsIndexAlsoWithoutACursor) {
    Parent = MakeTable("PARENT", {"ID", "X"});
    // Nothing references the key, so there is no partner table to open and a null cursor is
    // enough.
    Parent->DropConstraint(nullptr, "pk_parent", false, false);
    EXPECT_THAT(Constraints(Parent), ElementsAre());
    EXPECT_EQ(Parent->IndexManager->IndexDefs.GetCount(), 0);
}

TEST_F(SelfReferenceTest, DroppingTheKeyOrThePrimaryKeyClearsBothSidesInTheTable) {
    Tree(raCascade, raCascade);
    T->DropConstraint(&CursorOf(T), "FK_TREE", false, false);
    EXPECT_THAT(Constraints(T), ElementsAre("PK_T 0"));
    AddKey(T, Key("FK_TREE", "T", {"PARENT"}, raCascade, raCascade));
    // Force is needed even though the one reference to the primary key comes from T itself.
    T->DropConstraint(&CursorOf(T), "PK_T", true, false);
    EXPECT_THAT(Constraints(T), ElementsAre());
    // Both sides are in T, so adding and dropping them must not open a second cursor on it.
    EXPECT_EQ(Cursors_.Opened, 0);
}

TEST_F(ForeignKeyActionsTest, RenameReferencesReachesEveryPartnerTable) {
    ParentAndChild(raCascade, raCascade);
    SearchTableData* self = MakeTable("SELF", {"ID", "UP", "P"});
    AddKey(self, Key("FK_UP", "SELF", {"UP"}, raCascade, raCascade));
    AddKey(self, Key("FK_SP", "PARENT", {"P"}, raCascade, raCascade));

    // Rewrites the name held in the partners' constraints and leaves the table's own name alone,
    // hence the separate SetTableName.
    Parent->RenameReferences(&CursorOf(Parent), "PARENT", "MOTHER");
    Parent->SetTableName("MOTHER");  // what RenameTable does next
    EXPECT_THAT(Constraints(Child), ElementsAre("PK_CHILD 0", "FK_P 1 MOTHER FK_P_Action"));
    EXPECT_THAT(Constraints(self),
                ElementsAre("PK_SELF 0", "FK_UP_Action 5 SELF FK_UP", "FK_UP 1 SELF FK_UP_Action",
                            "FK_SP 1 MOTHER FK_SP_Action"));

    const int opened = Cursors_.Opened;
    // The old name is matched without regard to case. In SELF's own constraints both sides of
    // FK_UP change to ME, while FK_SP keeps MOTHER, the table it references.
    self->RenameReferences(&CursorOf(self), "self", "ME");
    EXPECT_EQ(Cursors_.Opened - opened, 1) << "only PARENT is another table";
    EXPECT_THAT(Constraints(self),
                ElementsAre("PK_SELF 0", "FK_UP_Action 5 ME FK_UP", "FK_UP 1 ME FK_UP_Action",
                            "FK_SP 1 MOTHER FK_SP_Action"));
    // Just the action that belongs to FK_SP gets the new name; the one for CHILD is untouched.
    EXPECT_THAT(Constraints(Parent),
                ElementsAre("PK_PARENT 0", "FK_P_Action 5 CHILD FK_P", "FK_SP_Action 5 ME FK_SP"));
}

TEST_F(ForeignKeyActionsTest, DropPartnerConstraintsEmptiesTheOtherTablesAndClearsTheFlags) {
    ParentAndChild(raCascade, raCascade);
    SearchTableData* grandChild = MakeTable("GRANDCHILD", {"ID", "C"});
    // CHILD is now in the middle: it references PARENT and is referenced by GRANDCHILD, so both
    // kinds of partner have to be dropped.
    AddKey(grandChild, Key("FK_G", "CHILD", {"C"}, raCascade, raCascade));
    const int exclusive = Cursors_.OpenedExclusive;

    Child->DropPartnerConstraints(Session);
    // One exclusive cursor for each of the two partner tables: PARENT loses FK_P_Action and
    // GRANDCHILD loses FK_G.
    EXPECT_EQ(Cursors_.OpenedExclusive - exclusive, 2);
    EXPECT_THAT(Constraints(Parent), ElementsAre("PK_PARENT 0"));
    EXPECT_THAT(Constraints(grandChild), ElementsAre("PK_GRANDCHILD 0"));
    EXPECT_FALSE(Child->GetConstraintDefs()->HasForeignKeys);
    EXPECT_FALSE(Child->GetConstraintDefs()->HasForeignKeyActions);

    // A partner that cannot be dropped fails the call, and the flags go all the same.
    Parent->GetConstraintDefs()->AddForeignKeyAction()->Name = "STRAY";
    auto& stray = static_cast<TQVXConstraintDefForeignKeyAction&>(
        *Parent->GetConstraintDefs()->FindByName("STRAY"));
    // CHILD exists but has no constraint MISSING, so the drop fails in the partner table with
    // 11482.
    stray.TableName = "CHILD";
    stray.ConstraintName = "MISSING";
    EXPECT_EQ(Raise([&] { Parent->DropPartnerConstraints(Session); }).Code, 11482);
    EXPECT_FALSE(Parent->GetConstraintDefs()->HasForeignKeyActions);
}

}  // namespace
}  // namespace qvx::testing
