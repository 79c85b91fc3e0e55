// Foreign keys end to end on MEMORY tables, as typed tests over the fixture
// that makes and changes the tables, so that the storage core (over its
// cursor and expression doubles) and the table-access layer (over local
// cursors and the expression engine) run the same cases: the record check
// under each MATCH kind, every delete and update action with the stored rows
// checked, cascades through several tables, references to the table itself
// and rings, and the schema changes that carry a key and its action partner
// together.
//
// The fixture (a ::testing::Test) holds tables of int32 columns whose first
// `primaryColumns` form the primary key "PK_" + name, and gives:
//   Create(name, columns, keys = {}, defaults = {}, primaryColumns = 1)
//   Insert(table, values) -> native code of a refusal, 0 when stored
//   InsertAll(table, rows), LastMessage(table) (of the table's last edit)
//   UpdateResult(table, id, fieldNo, value), DeleteResult(table, id)
//       -> RaisedError of the change of the record whose first column is id
//   DeleteRecords(table) (raises), Rows(table), References(table), Table(name)
//   AddForeignKey(table, KeyParts), DropConstraint(table, name, force),
//   RenameTable(table, newName), DeleteTable(table, dropForeignKeys),
//   EmptyTable(table), LoadTable(image, loaderTableName), CloseAll()
//   DropsPartners(): whether a partner in another table can be dropped.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/memory_stream.h"
#include "engine/foundation/types.h"
#include "engine/storage/database_data.h"
#include "engine/storage/database_data_registry.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/table_data.h"
#include "engine/storage/tests/raised_error.h"

namespace qvx::testing {

template <class Tables>
class ForeignKeyCases : public Tables {
  protected:
    // Parent P<n> (ID, N) with rows 1 and 2; child C<n> (ID, P_ID default
    // childDefault) with rows 10 and 11 referencing 1 and 12 referencing 2.
    void MakeFamily(const std::string& n, uint8_t onDelete, uint8_t onUpdate,
                    int32_t childDefault = 2) {
        this->Create("P" + n, {"ID", "N"});
        this->Create("C" + n, {"ID", "P_ID"}, {{"FK_C" + n, "P" + n, {"P_ID"}, onDelete, onUpdate}},
                     {std::nullopt, childDefault});
        this->InsertAll("P" + n, {{1, 0}, {2, 0}});
        this->InsertAll("C" + n, {{10, 1}, {11, 1}, {12, 2}});
    }
};

TYPED_TEST_SUITE_P(ForeignKeyCases);

// What a change raised or was refused with has this native code (0: it went
// through); a mismatch shows the message.
MATCHER_P(HasCode, code, "") {
    *result_listener << "code " << arg.Code << ": " << arg.Message;
    return arg.Code == code;
}

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using RowTexts = std::vector<std::string>;

TYPED_TEST_P(ForeignKeyCases, PostOfAnOrphanIsRefusedAndTheActionLivesInTheParent) {
    this->MakeFamily("", raRestrict, raRestrict);
    EXPECT_THAT(this->References("P"), ElementsAre("5 FK_C_Action C"));
    EXPECT_THAT(this->References("C"), ElementsAre("1 FK_C P"));

    EXPECT_EQ(this->Insert("C", {13, 9}), 11420);
    EXPECT_THAT(this->LastMessage("C"),
                HasSubstr("Constraint foreign key 'FK_C' violated in table 'C'"));
    EXPECT_EQ(this->Insert("C", {13, std::nullopt}), 0) << "a null key references nothing";
    EXPECT_THAT(this->UpdateResult("C", 10, 1, 9), HasCode(11420));
    EXPECT_THAT(this->UpdateResult("C", 10, 1, 2), HasCode(0));
    EXPECT_THAT(this->Rows("C"), ElementsAre("10 2", "11 1", "12 2", "13 -"));
}

// A two-column key to a two-column primary key under each MATCH kind; the
// parent holds (1, 1) and (1, 2).
TYPED_TEST_P(ForeignKeyCases, EachMatchKindTreatsNullColumnsByItsRule) {
    this->Create("PP", {"X", "Y"}, {}, {}, 2);
    this->InsertAll("PP", {{1, 1}, {1, 2}});
    const char* names[] = {"CS", "CF", "CP"};
    for (uint8_t match : {mtSimple, mtFull, mtPartial})
        this->Create(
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
        EXPECT_EQ(this->Insert(names[c.match], {++id, c.a, c.b}), c.code);
    }
    // No stored row has (1, 1) in both columns (MATCH PARTIAL's (1, null)
    // is no such row): the parent goes under RESTRICT.
    EXPECT_THAT(this->DeleteResult("PP", 1), HasCode(0));
}

// A key that does not fit the referenced table's primary key is refused when
// the table is created, and the referenced table gets no partner.
TYPED_TEST_P(ForeignKeyCases, AKeyThatDoesNotFitThePrimaryKeyCreatesNoTable) {
    this->Create("PP", {"X", "Y"}, {}, {}, 2);
    this->Create("NOPK", {"X", "Y"}, {}, {}, 0);
    const struct {
        typename TestFixture::KeyParts key;
        int32_t code;
    } cases[] = {
        {{"FK", "PP", {"A"}}, 11443},
        {{"FK", "PP", {"A", "NOPE"}}, 11419},  // the column is bound before the key is checked
        {{"FK", "NOPK", {"A", "B"}}, 11442},
        {{"FK", "PP", {"A", "B"}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const RaisedError raised = Raise([&] { this->Create("C", {"ID", "A", "B"}, {c.key}); });
        EXPECT_EQ(raised.Code, c.code) << raised.Message;
        EXPECT_EQ(this->References("PP"), c.code == 0 ? RowTexts{"5 FK_Action C"} : RowTexts{});
    }
}

// Deleting parent 1 under each delete action; the stored rows afterwards.
TYPED_TEST_P(ForeignKeyCases, DeleteActionsChangeTheReferencingRows) {
    struct Case {
        uint8_t action;
        int32_t code;
        RowTexts parent, child;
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
        this->MakeFamily(n, c.action, raNoAction);
        const RaisedError deleted = this->DeleteResult("P" + n, 1);
        EXPECT_THAT(deleted, HasCode(c.code));
        EXPECT_EQ(this->Rows("P" + n), c.parent);
        EXPECT_EQ(this->Rows("C" + n), c.child);
        if (c.action == raRestrict) {
            EXPECT_EQ(deleted.Message,
                      "Cannot delete record(s) in table 'P0' - constraint foreign key 'FK_C0' in "
                      "table 'C0' violated - Native error: 11455");
        }
    }
    // Without a default, SET DEFAULT writes null.
    this->MakeFamily("N", raSetDefault, raNoAction);
    this->Create("CN2", {"ID", "P_ID"}, {{"FK_CN2", "PN", {"P_ID"}, raSetDefault}});
    this->InsertAll("CN2", {{20, 1}});
    EXPECT_THAT(this->DeleteResult("PN", 1), HasCode(0));
    EXPECT_THAT(this->Rows("CN2"), ElementsAre("20 -"));
    // A default that names no parent row fails the rows' own check: nothing changes.
    this->MakeFamily("D", raSetDefault, raNoAction, 7);
    EXPECT_THAT(this->DeleteResult("PD", 1), HasCode(11420));
    EXPECT_THAT(this->Rows("PD"), ElementsAre("1 0", "2 0"));
    EXPECT_THAT(this->Rows("CD"), ElementsAre("10 1", "11 1", "12 2"));
}

// Changing parent key 1 to 5 under each update action.
TYPED_TEST_P(ForeignKeyCases, UpdateActionsFollowAChangedKeyOnly) {
    struct Case {
        uint8_t action;
        int32_t code;
        RowTexts parent, child;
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
        this->MakeFamily(n, raNoAction, c.action);
        // Another column changes: no action runs, even RESTRICT lets it pass.
        EXPECT_THAT(this->UpdateResult("P" + n, 1, 1, 7), HasCode(0));
        EXPECT_THAT(this->UpdateResult("P" + n, 1, 1, 0), HasCode(0));
        EXPECT_THAT(this->UpdateResult("P" + n, 1, 0, 5), HasCode(c.code));
        EXPECT_EQ(this->Rows("P" + n), c.parent);
        EXPECT_EQ(this->Rows("C" + n), c.child);
    }
}

// A <- B (delete cascades) <- C (delete sets null); and the same chain whose
// last link refuses, which stops the whole delete before anything changed.
TYPED_TEST_P(ForeignKeyCases, CascadeRunsDownAChainOfThreeTables) {
    for (const uint8_t last : {raSetNull, raRestrict}) {
        const std::string n = std::to_string(last);
        this->Create("A" + n, {"ID"});
        this->Create("B" + n, {"ID", "A_ID"}, {{"FK_B" + n, "A" + n, {"A_ID"}, raCascade}});
        this->Create("C" + n, {"ID", "B_ID"}, {{"FK_C" + n, "B" + n, {"B_ID"}, last}});
        this->InsertAll("A" + n, {{1}, {2}});
        this->InsertAll("B" + n, {{10, 1}, {11, 1}, {12, 2}});
        this->InsertAll("C" + n, {{100, 10}, {101, 12}, {102, std::nullopt}});
        const RaisedError deleted = this->DeleteResult("A" + n, 1);
        if (last == raSetNull) {
            EXPECT_THAT(deleted, HasCode(0));
            EXPECT_THAT(this->Rows("A" + n), ElementsAre("2"));
            EXPECT_THAT(this->Rows("B" + n), ElementsAre("12 2"));
            EXPECT_THAT(this->Rows("C" + n), ElementsAre("100 -", "101 12", "102 -"));
        } else {
            EXPECT_EQ(deleted.Message,
                      "Cannot delete record(s) in table 'B0' - constraint foreign key 'FK_C0' in "
                      "table 'C0' violated - Native error: 11455");
            EXPECT_THAT(this->Rows("A" + n), ElementsAre("1", "2"));
            EXPECT_THAT(this->Rows("B" + n), ElementsAre("10 1", "11 1", "12 2"));
            EXPECT_THAT(this->Rows("C" + n), ElementsAre("100 10", "101 12", "102 -"));
        }
    }
}

// B's key holds its reference to A, and C references B's two-column key:
// a changed key of A flows on through B into C.
TYPED_TEST_P(ForeignKeyCases, UpdateCascadeCarriesACompositeKeyDownTheChain) {
    this->Create("A", {"ID"});
    this->Create("B", {"A_ID", "N"}, {{"FK_B", "A", {"A_ID"}, raRestrict, raCascade}}, {}, 2);
    this->Create("C", {"ID", "B_A", "B_N"}, {{"FK_C", "B", {"B_A", "B_N"}, raRestrict, raCascade}});
    this->InsertAll("A", {{1}, {2}});
    this->InsertAll("B", {{1, 1}, {1, 2}, {2, 1}});
    this->InsertAll("C", {{100, 1, 2}, {101, 2, 1}, {102, 1, std::nullopt}});
    ASSERT_THAT(this->UpdateResult("A", 1, 0, 5), HasCode(0));
    EXPECT_THAT(this->Rows("B"), ElementsAre("5 1", "5 2", "2 1"));
    EXPECT_THAT(this->Rows("C"), ElementsAre("100 5 2", "101 2 1", "102 1 -"));
}

// A tree in one table: PARENT references ID, cascading deletes and updates.
TYPED_TEST_P(ForeignKeyCases, SelfReferenceChecksAndCascadesWithinTheTable) {
    this->Create("T", {"ID", "PARENT"}, {{"FK_T", "T", {"PARENT"}, raCascade, raCascade}});
    EXPECT_THAT(this->References("T"), ElementsAre("1 FK_T T", "5 FK_T_Action T"));
    this->InsertAll("T", {{1, std::nullopt}, {2, 1}, {3, 2}, {4, std::nullopt}});
    EXPECT_EQ(this->Insert("T", {5, 9}), 11420);

    EXPECT_THAT(this->UpdateResult("T", 1, 0, 6), HasCode(0));
    EXPECT_THAT(this->Rows("T"), ElementsAre("6 -", "2 6", "3 2", "4 -"));
    EXPECT_THAT(this->DeleteResult("T", 6), HasCode(0));
    EXPECT_THAT(this->Rows("T"), ElementsAre("4 -"));

    // Renamed, the key follows the table's new name.
    this->RenameTable("T", "U");
    EXPECT_THAT(this->References("U"), ElementsAre("1 FK_T U", "5 FK_T_Action U"));
    EXPECT_EQ(this->Insert("U", {5, 9}), 11420);
    EXPECT_EQ(this->Insert("U", {5, 4}), 0);
}

// A key to the table itself added to rows already there, and one that sets
// the children's reference to null when their parent goes.
TYPED_TEST_P(ForeignKeyCases, SelfReferenceAddedLaterChecksEveryRow) {
    this->Create("T", {"ID", "PARENT"});
    this->InsertAll("T", {{1, std::nullopt}, {2, 1}, {3, 9}, {4, 2}});
    EXPECT_EQ(Raise([&] {
                  this->AddForeignKey("T", {"FK_T", "T", {"PARENT"}, raSetNull});
              }).Code,
              11586);
    EXPECT_THAT(this->References("T"), ElementsAre());
    ASSERT_THAT(this->UpdateResult("T", 3, 1, 2), HasCode(0));
    this->AddForeignKey("T", {"FK_T", "T", {"PARENT"}, raSetNull});
    EXPECT_THAT(this->References("T"), ElementsAre("5 FK_T_Action T", "1 FK_T T"));
    EXPECT_THAT(this->Rows("T"), ElementsAre("1 -", "2 1", "3 2", "4 2"));
    EXPECT_THAT(this->DeleteResult("T", 2), HasCode(0));
    EXPECT_THAT(this->Rows("T"), ElementsAre("1 -", "3 -", "4 -"));

    // Both halves live in the table: dropping the primary key by force takes them.
    EXPECT_EQ(Raise([&] { this->DropConstraint("T", "PK_T", false); }).Code, 11483);
    this->DropConstraint("T", "PK_T", true);
    EXPECT_THAT(this->References("T"), ElementsAre());
    this->CloseAll();
    EXPECT_EQ(this->Insert("T", {5, 9}), 0);
}

// A references B and B references A, both cascading deletes: a cascade that
// comes back to the row being deleted leaves it to that delete. With update
// cascades on the keys themselves, coming back to the row being updated is a
// cycle that cannot finish: refused, nothing changed.
TYPED_TEST_P(ForeignKeyCases, RingOfTwoTablesFollowsTheCycleRule) {
    this->Create("A", {"ID", "B_ID"});
    this->Create("B", {"ID", "A_ID"}, {{"FK_B", "A", {"A_ID"}, raCascade}});
    this->InsertAll("A", {{1, std::nullopt}, {2, std::nullopt}});
    this->InsertAll("B", {{10, 1}, {11, 2}});
    ASSERT_THAT(this->UpdateResult("A", 1, 1, 10), HasCode(0));
    ASSERT_THAT(this->UpdateResult("A", 2, 1, 10), HasCode(0));
    this->AddForeignKey("A", {"FK_A", "B", {"B_ID"}, raCascade});
    EXPECT_THAT(this->References("A"), ElementsAre("5 FK_B_Action B", "1 FK_A B"));
    EXPECT_THAT(this->DeleteResult("A", 1), HasCode(0));  // b10, then a2, then b11
    EXPECT_THAT(this->Rows("A"), ElementsAre());
    EXPECT_THAT(this->Rows("B"), ElementsAre());

    // Y's key is its reference to X; X.YREF references Y. X 1 -> 2 gives Y
    // the key 2, whose cascade comes back to X's row 1, still being updated.
    this->Create("X", {"ID", "YREF"});
    this->Create("Y", {"ID"});
    this->InsertAll("X", {{1, 1}});
    this->InsertAll("Y", {{1}});
    this->AddForeignKey("X", {"FK_X", "Y", {"YREF"}, raNoAction, raCascade});
    this->AddForeignKey("Y", {"FK_Y", "X", {"ID"}, raNoAction, raCascade});
    EXPECT_THAT(this->UpdateResult("X", 1, 0, 2), HasCode(11459));
    EXPECT_THAT(this->Rows("X"), ElementsAre("1 1"));
    EXPECT_THAT(this->Rows("Y"), ElementsAre("1"));
}

TYPED_TEST_P(ForeignKeyCases, AddForeignKeyChecksTheRowsAlreadyThere) {
    this->Create("P", {"ID"});
    this->Create("C", {"ID", "P_ID"});
    this->InsertAll("P", {{1}});
    this->InsertAll("C", {{10, 1}, {11, 9}});
    EXPECT_EQ(Raise([&] {
                  this->AddForeignKey("C", {"FK_C", "P", {"P_ID"}});
              }).Message,
              "Constraint foreign key 'FK_C' violated in table 'C' - Native error: 11586");
    EXPECT_THAT(this->References("C"), ElementsAre());
    EXPECT_THAT(this->References("P"), ElementsAre());

    ASSERT_THAT(this->UpdateResult("C", 11, 1, std::nullopt), HasCode(0));
    this->AddForeignKey("C", {"FK_C", "P", {"P_ID"}, raCascade});
    EXPECT_EQ(this->Insert("C", {12, 9}), 11420);
    EXPECT_THAT(this->DeleteResult("P", 1), HasCode(0));
    EXPECT_THAT(this->Rows("C"), ElementsAre("11 -"));
}

// Dropping either side of a foreign key takes its partner with it; after
// that the parent's delete is no longer refused.
TYPED_TEST_P(ForeignKeyCases, DroppingEitherSideDropsThePair) {
    if (!this->DropsPartners()) {
        GTEST_SKIP() << "partners are dropped through the cursor's DropConstraint, not built yet";
    }
    for (const bool fromChild : {true, false}) {
        const std::string n = fromChild ? "K" : "A";
        this->MakeFamily(n, raRestrict, raRestrict);
        if (fromChild)
            this->DropConstraint("C" + n, "fk_c" + n, false);
        else
            this->DropConstraint("P" + n, "FK_C" + n + "_Action", false);
        EXPECT_THAT(this->References("P" + n), ElementsAre());
        EXPECT_THAT(this->References("C" + n), ElementsAre());
        EXPECT_THAT(this->DeleteResult("P" + n, 1), HasCode(0));
        EXPECT_EQ(this->Insert("C" + n, {13, 9}), 0);
    }
    EXPECT_EQ(Raise([&] { this->DropConstraint("CK", "FK_CK", false); }).Message,
              "Error - constraint 'FK_CK' does not exist in table 'CK' - Native error: 11482");
}

TYPED_TEST_P(ForeignKeyCases, DroppingAReferencedPrimaryKeyNeedsForce) {
    if (!this->DropsPartners()) {
        GTEST_SKIP() << "partners are dropped through the cursor's DropConstraint, not built yet";
    }
    this->MakeFamily("", raRestrict, raRestrict);
    EXPECT_EQ(Raise([&] { this->DropConstraint("P", "PK_P", false); }).Message,
              "Cannot delete constraint primary key 'PK_P' in table 'P' - foreign key(s) "
              "referencing this table exists - Native error: 11483");
    EXPECT_THAT(this->References("C"), ElementsAre("1 FK_C P"));

    this->DropConstraint("P", "PK_P", true);
    EXPECT_THAT(this->References("P"), ElementsAre());
    EXPECT_THAT(this->References("C"), ElementsAre());
    EXPECT_EQ(this->Table("P").GetConstraintDefs()->GetCount(), 0);
    EXPECT_EQ(this->Table("P").IndexManager->IndexDefs.GetCount(), 0);
    this->CloseAll();
    EXPECT_EQ(this->Insert("C", {13, 9}), 0);
    EXPECT_THAT(this->DeleteResult("P", 1), HasCode(0));
    EXPECT_THAT(this->Rows("P"), ElementsAre("2 0"));
}

TYPED_TEST_P(ForeignKeyCases, RenamedTablesKeepTheirReferences) {
    this->MakeFamily("", raCascade, raCascade);
    this->RenameTable("P", "Q");
    this->RenameTable("C", "D");
    EXPECT_THAT(this->References("Q"), ElementsAre("5 FK_C_Action D"));
    EXPECT_THAT(this->References("D"), ElementsAre("1 FK_C Q"));

    EXPECT_EQ(this->Insert("D", {13, 9}), 11420);
    ASSERT_THAT(this->UpdateResult("Q", 2, 0, 3), HasCode(0));
    EXPECT_THAT(this->DeleteResult("Q", 1), HasCode(0));
    EXPECT_THAT(this->Rows("D"), ElementsAre("12 3"));
}

TYPED_TEST_P(ForeignKeyCases, DeletingATableWithItsKeysDropsThePartners) {
    if (!this->DropsPartners()) {
        GTEST_SKIP() << "partners are dropped through the cursor's DropConstraint, not built yet";
    }
    this->MakeFamily("", raCascade, raCascade);
    EXPECT_EQ(Raise([&] { this->DeleteTable("P", false); }).Message,
              "Cannot delete table 'P' - foreign key constraint(s) violated - Native error: 11481");
    this->DeleteTable("P", true);
    EXPECT_EQ(EngineDatabases().MemoryDatabase()->FindTableDataByName("P"), nullptr);
    EXPECT_THAT(this->References("C"), ElementsAre());
    EXPECT_EQ(this->Insert("C", {13, 9}), 0);

    // The other way round: the parent keeps no action for a child that is gone.
    this->MakeFamily("2", raCascade, raCascade);
    this->DeleteTable("C2", true);
    EXPECT_THAT(this->References("P2"), ElementsAre());
    this->EmptyTable("P2");
    EXPECT_THAT(this->Rows("P2"), ElementsAre());
}

TYPED_TEST_P(ForeignKeyCases, EmptyTableIsRefusedWhileDeleteActionsReferenceIt) {
    if (!this->DropsPartners()) {
        GTEST_SKIP() << "partners are dropped through the cursor's DropConstraint, not built yet";
    }
    this->MakeFamily("", raCascade, raRestrict);
    EXPECT_EQ(Raise([&] { this->EmptyTable("P"); }).Message,
              "Cannot empty table 'P' - foreign key(s) with delete action referencing this table "
              "exists - Native error: 11494");
    EXPECT_THAT(this->Rows("P"), ElementsAre("1 0", "2 0"));
    this->DropConstraint("C", "FK_C", false);
    this->EmptyTable("P");
    EXPECT_THAT(this->Rows("P"), ElementsAre());
}

// A batch delete through a cursor runs the delete actions for every row it
// removes; the one-step emptying is only for tables no action references.
TYPED_TEST_P(ForeignKeyCases, BatchDeleteRunsTheActionsOfEveryRow) {
    this->MakeFamily("", raCascade, raNoAction);
    this->InsertAll("P", {{3, 0}});
    this->DeleteRecords("P");
    EXPECT_THAT(this->Rows("P"), ElementsAre());
    EXPECT_THAT(this->Rows("C"), ElementsAre());

    this->MakeFamily("R", raRestrict, raNoAction);
    EXPECT_EQ(Raise([&] { this->DeleteRecords("PR"); }).Code, 11455);
    EXPECT_THAT(this->Rows("PR"), ElementsAre("1 0", "2 0"));
    EXPECT_THAT(this->Rows("CR"), ElementsAre("10 1", "11 1", "12 2"));
}

// Rows that a nested cascade deletes while a batch walk still has them ahead:
// the walk passes over them instead of failing to read them.
TYPED_TEST_P(ForeignKeyCases, CascadeMayDeleteRowsAheadOfTheBatchWalk) {
    // The whole of a tree, walked in storage order.
    this->Create("T", {"ID", "PARENT"}, {{"FK_T", "T", {"PARENT"}, raCascade}});
    this->InsertAll("T", {{1, std::nullopt}, {2, 1}, {3, 2}, {4, std::nullopt}});
    EXPECT_EQ(Raise([&] { this->DeleteRecords("T"); }).Message, "");
    EXPECT_THAT(this->Rows("T"), ElementsAre());

    // Two keys into the table itself: deleting 1 takes 2 and 3 through A;
    // deleting 2 takes 3 through B before the walk over A's rows reaches it.
    this->Create("G", {"ID", "A", "B"},
                 {{"FK_GA", "G", {"A"}, raCascade}, {"FK_GB", "G", {"B"}, raCascade}});
    this->InsertAll("G", {{1, std::nullopt, std::nullopt},
                          {2, 1, std::nullopt},
                          {3, 1, 2},
                          {4, std::nullopt, std::nullopt}});
    EXPECT_THAT(this->DeleteResult("G", 1), HasCode(0));
    EXPECT_THAT(this->Rows("G"), ElementsAre("4 - -"));

    // A ring of two tables emptied in one batch.
    this->Create("A", {"ID", "B_ID"});
    this->Create("B", {"ID", "A_ID"}, {{"FK_B", "A", {"A_ID"}, raCascade}});
    this->InsertAll("A", {{1, std::nullopt}, {2, std::nullopt}});
    this->InsertAll("B", {{10, 1}, {11, 2}});
    ASSERT_THAT(this->UpdateResult("A", 2, 1, 10), HasCode(0));
    this->AddForeignKey("A", {"FK_A", "B", {"B_ID"}, raCascade});
    EXPECT_EQ(Raise([&] { this->DeleteRecords("A"); }).Message, "");
    EXPECT_THAT(this->Rows("A"), ElementsAre());
    EXPECT_THAT(this->Rows("B"), ElementsAre());
}

// Saved and loaded again, both tables keep the key, its action partner and
// what they do; a load over a table in a key keeps the key and checks it.
TYPED_TEST_P(ForeignKeyCases, SavedTablesKeepTheirKeysWhenLoaded) {
    if (!this->DropsPartners()) {
        GTEST_SKIP() << "partners are dropped through the cursor's DropConstraint, not built yet";
    }
    this->MakeFamily("", raCascade, raRestrict);
    TQVXMemoryStream parentImage;
    TQVXMemoryStream childImage;
    this->Table("P").SaveToStream(parentImage, caNone, 0, 0, true);
    this->Table("C").SaveToStream(childImage, caZLIB, 6, 0, true);
    this->CloseAll();

    // An open table in a key is replaced by an image with the same key: the
    // partner stays and serves the loaded rows.
    ASSERT_EQ(this->Insert("P", {3, 0}), 0);
    this->CloseAll();
    parentImage.SetPosition(0);
    this->LoadTable(parentImage, "P");
    EXPECT_THAT(this->Rows("P"), ElementsAre("1 0", "2 0"));
    EXPECT_THAT(this->References("P"), ElementsAre("5 FK_C_Action C"));
    EXPECT_EQ(this->Insert("C", {13, 9}), 11420);
    EXPECT_THAT(this->UpdateResult("P", 2, 0, 3), HasCode(11454));

    // An image that would leave referencing rows without their parent row
    // is refused, and so is one of a child whose rows lack theirs.
    ASSERT_EQ(this->Insert("P", {3, 0}), 0);
    ASSERT_EQ(this->Insert("C", {13, 3}), 0);
    this->CloseAll();
    parentImage.SetPosition(0);
    EXPECT_EQ(Raise([&] { this->LoadTable(parentImage, "P"); }).Code, 11586);
    EXPECT_THAT(this->Rows("P"), ElementsAre("1 0", "2 0", "3 0"));
    EXPECT_THAT(this->DeleteResult("P", 1), HasCode(0));  // cascades to 10 and 11
    this->CloseAll();
    childImage.SetPosition(0);
    EXPECT_EQ(Raise([&] { this->LoadTable(childImage, "C"); }).Code, 11586);
    EXPECT_THAT(this->Rows("C"), ElementsAre("12 2", "13 3"));

    // An image with other keys than the open table's is refused.
    this->Create("D", {"ID", "P_ID"}, {{"FK_D", "P", {"P_ID"}, raRestrict, raRestrict}});
    TQVXMemoryStream twoKeysImage;
    this->Table("P").SaveToStream(twoKeysImage, caNone, 0, 0, true);
    this->CloseAll();
    this->DeleteTable("D", true);
    twoKeysImage.SetPosition(0);
    EXPECT_EQ(Raise([&] { this->LoadTable(twoKeysImage, "P"); }).Code, 11481);
    EXPECT_THAT(this->References("P"), ElementsAre("5 FK_C_Action C"));
    EXPECT_THAT(this->Rows("P"), ElementsAre("2 0", "3 0"));

    this->DeleteTable("C", true);
    this->DeleteTable("P", true);
    for (TQVXMemoryStream* image : {&parentImage, &childImage}) {
        image->SetPosition(0);
        this->LoadTable(*image, "");
    }
    EXPECT_THAT(this->References("P"), ElementsAre("5 FK_C_Action C"));
    EXPECT_THAT(this->References("C"), ElementsAre("1 FK_C P"));
    EXPECT_THAT(this->Rows("C"), ElementsAre("10 1", "11 1", "12 2"));

    EXPECT_EQ(this->Insert("C", {13, 9}), 11420);
    EXPECT_THAT(this->UpdateResult("P", 2, 0, 3), HasCode(11454));
    EXPECT_THAT(this->DeleteResult("P", 1), HasCode(0));
    EXPECT_THAT(this->Rows("P"), ElementsAre("2 0"));
    EXPECT_THAT(this->Rows("C"), ElementsAre("12 2"));
}

REGISTER_TYPED_TEST_SUITE_P(
    ForeignKeyCases, PostOfAnOrphanIsRefusedAndTheActionLivesInTheParent,
    EachMatchKindTreatsNullColumnsByItsRule, AKeyThatDoesNotFitThePrimaryKeyCreatesNoTable,
    DeleteActionsChangeTheReferencingRows, UpdateActionsFollowAChangedKeyOnly,
    CascadeRunsDownAChainOfThreeTables, UpdateCascadeCarriesACompositeKeyDownTheChain,
    SelfReferenceChecksAndCascadesWithinTheTable, SelfReferenceAddedLaterChecksEveryRow,
    RingOfTwoTablesFollowsTheCycleRule, AddForeignKeyChecksTheRowsAlreadyThere,
    DroppingEitherSideDropsThePair, DroppingAReferencedPrimaryKeyNeedsForce,
    RenamedTablesKeepTheirReferences, DeletingATableWithItsKeysDropsThePartners,
    EmptyTableIsRefusedWhileDeleteActionsReferenceIt, BatchDeleteRunsTheActionsOfEveryRow,
    CascadeMayDeleteRowsAheadOfTheBatchWalk, SavedTablesKeepTheirKeysWhenLoaded);

}  // namespace qvx::testing
