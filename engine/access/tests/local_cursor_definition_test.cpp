// Changes of whole tables through the local cursor: create, empty, rename and
// delete a table, rename a field, indexes, foreign keys and constraints, the
// stream form of in-memory tables, and the refusals inside a transaction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/access/tests/local_cursor_test_support.h"
#include "engine/foundation/memory_stream.h"
#include "engine/storage/tests/session_test_double.h"

namespace qvx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Strings = std::vector<std::string>;

// Each test written against this fixture runs once per table kind, so expectations that differ
// between kinds branch on Temporary() or OnDisk(GetParam()). A test usually keeps its table open
// through cursor_ and starts the table-level change from a second, closed cursor made by
// Operator().
class LocalCursorDefinitionTest : public LocalCursorTableTest {
  protected:
    // The N values run against the ID order on purpose: sorted by NAME the IDs read 1, 2, 3, while
    // sorted by N (1, 2, 3) they read 2, 3, 1, so a test can tell which index is active.
    TestCursor& Rows() { return CreateT({{"1", "a", "3"}, {"2", "b", "1"}, {"3", "c", "2"}}); }
    // A closed cursor for a table-level operation on the test's table.
    std::unique_ptr<TestCursor> Operator() {
        auto c = NewCursor();
        // Table-level operations close the cursor first: on a temporary
        // table the last cursor leaving would drop the table.
        c->LoadingFromStream = Temporary();
        return c;
    }
};

TEST_P(LocalCursorDefinitionTest, IndexesAreAddedAndDroppedByName) {
    ExclusiveOnDisk();
    TestCursor& c = Rows();
    TQVXIndexDefs indexes;
    TQVXIndexDef& byName = AddIndex(indexes, "BY_NAME", {"NAME"});
    byName.Unique = true;
    // A dataset enlarges the record buffer for its calculated fields; an index
    // change leaves the layout it made.
    const int32_t enlarged = c.RecordBufferSize + 16;
    // Only the size is raised here, by 16 bytes, and it is put back before any row is read through
    // the cursor.
    c.RecordBufferSize = enlarged;
    c.AddIndex(byName);
    EXPECT_EQ(c.RecordBufferSize, enlarged);
    c.RecordBufferSize = enlarged - 16;
    // The index was added as BY_NAME, so this also shows that lookup by name ignores case;
    // DeleteIndex below relies on the same.
    EXPECT_NE(c.IndexDefs.FindIndexDef("by_name"), nullptr);
    if (!Temporary()) {
        EXPECT_EQ(c.ConstraintDefs.GetCount(), 1) << "a unique index is a constraint";
    }
    c.SetIndexName("BY_NAME");
    EXPECT_THAT(c.Column(0), ElementsAre("1", "2", "3"));
    c.SetIndexName("BY_N");
    EXPECT_THAT(c.Column(0), ElementsAre("2", "3", "1"));

    // A second add of the same definition must fail on the name alone, and dropping an unknown
    // index must name it in the message.
    std::string message;
    EXPECT_EQ(EngineErrorOf([&] { c.AddIndex(byName); }, &message), 20022);
    EXPECT_THAT(message, HasSubstr("Cannot create index 'BY_NAME'. Index already exists"));
    EXPECT_EQ(EngineErrorOf([&] { c.DeleteIndex("NOPE"); }, &message), 20021);
    EXPECT_THAT(message, HasSubstr("Cannot delete index 'NOPE'. Index not found"));

    c.SetIndexName("");
    // Dropping the unique index has to take its key constraint along, which is why the constraint
    // count is back to 0 afterwards, for temporary tables too.
    c.DeleteIndex("by_name");
    EXPECT_EQ(c.IndexDefs.FindIndexDef("BY_NAME"), nullptr);
    EXPECT_EQ(c.ConstraintDefs.GetCount(), 0);
    // BY_N is still there at this point; removing it as well must leave the three records
    // untouched.
    c.DeleteAllIndexes();
    EXPECT_EQ(c.IndexDefs.GetCount(), 0);
    EXPECT_EQ(c.GetRecordCount(), 3);
}

TEST_P(LocalCursorDefinitionTest, ATableIsRenamedWithItsRecordsAndThenDeleted) {
    ExclusiveOnDisk();
    Rows();
    // Closes the cursor that holds the table open, so that the changes below find it unused.
    cursor_.reset();
    if (Temporary()) {
        // A temporary table goes when its last cursor leaves.
        EXPECT_FALSE(Exists(tableName_));
        return;
    }
    auto op = Operator();
    op->RenameTable("U");
    EXPECT_EQ(op->TableName, "U");
    EXPECT_FALSE(Exists("T"));
    // Cursors the fixture makes from here on must address the renamed table.
    tableName_ = "U";
    auto reader = NewCursor();
    reader->OpenAndLoad();
    EXPECT_THAT(reader->Column(1), ElementsAre("a", "b", "c"));
    // The reader has to let go of the table before the next table-level change.
    reader.reset();

    op = Operator();
    op->RenameField("NAME", "TITLE");
    // A new cursor is opened so that the field name is read from the table's stored definitions
    // and not from the cursor that made the change.
    reader = NewCursor();
    reader->OpenAndLoad();
    EXPECT_EQ(reader->TableFieldDefs.GetFieldDef(1)->Name, "TITLE");
    EXPECT_EQ(EngineErrorOf([&] { Operator()->RenameField("N", "M"); }), 11489)
        << "the index on N holds the field";
    reader->EmptyTable();
    EXPECT_FALSE(reader->TableData) << "a table-level change closes the cursor";
    // EmptyTable closed the cursor it was called on, so counting the records takes a fresh one.
    reader = NewCursor();
    reader->OpenAndLoad();
    EXPECT_EQ(reader->GetRecordCount(), 0);
    reader.reset();

    Operator()->DeleteTable(false);
    EXPECT_FALSE(Exists("U"));
    // A disk table always gets an object of its own, which finds no entry.
    const bool disk = OnDisk(GetParam());
    // Temporary tables returned early above, so the second code of each pair belongs to memory
    // tables. Every call gets a new closed cursor on the deleted U, and each operation reports the
    // missing table with its own code.
    EXPECT_EQ(EngineErrorOf([&] { Operator()->DeleteTable(false); }), disk ? 10780 : 10027);
    EXPECT_EQ(EngineErrorOf([&] { Operator()->EmptyTable(); }), disk ? 10797 : 10073);
    EXPECT_EQ(EngineErrorOf([&] { Operator()->RenameTable("V"); }), disk ? 10791 : 10151);
    EXPECT_EQ(EngineErrorOf([&] { Operator()->RenameField("A", "B"); }), disk ? 10797 : 11166);
}

// A temporary table lives while a cursor holds it; the cursors of the
// table-level changes here keep it (as the creating cursor does) while no
// cursor has it open.
TEST(LocalCursorTemporaryTableTest, ATemporaryTableIsRenamedEmptiedAndDeleted) {
    // Declared first so that it is destroyed last, after the session and the cursors that work on
    // its databases.
    LocalEngine engine;
    auto session = ConnectedSession();
    auto keeper = [&](const std::string& name) {
        std::unique_ptr<TestCursor> c = CursorOn(*session, name, TableKind::Temporary);
        c->LoadingFromStream = true;
        return c;
    };
    TQVXFieldDefs fields;
    AddField(fields, "ID", 7);
    auto creator = keeper("");
    creator->CreateTable(&fields, nullptr, nullptr);
    // The table's name is only known once CreateTable has put it into the cursor, and it is copied
    // because the cursor is destroyed before the name is used again.
    const std::string drawn = creator->TableName;
    TQVXDatabaseData& temp = *EngineDatabases().TempDatabase();
    ASSERT_TRUE(temp.TableExists(drawn));
    creator.reset();
    ASSERT_TRUE(temp.TableExists(drawn));

    {
        // While this reader has the table open, a rename from another cursor is refused. The block
        // ends its life, and being a keeper it leaves the table in place for the rename that
        // follows.
        auto reader = keeper(drawn);
        reader->OpenAndLoad();
        EXPECT_EQ(EngineErrorOf([&] { keeper(drawn)->RenameTable("TMP_X"); }), 10150)
            << "open elsewhere";
    }
    keeper(drawn)->RenameTable("TMP_X");
    EXPECT_TRUE(temp.TableExists("TMP_X"));
    // Each keeper is a temporary object that dies at the end of its statement, so no earlier
    // cursor is left over when the next operation needs the table to itself.
    keeper("TMP_X")->EmptyTable();
    keeper("TMP_X")->DeleteTable(false);
    EXPECT_FALSE(temp.TableExists("TMP_X"));
    EXPECT_EQ(EngineErrorOf([&] { keeper("TMP_X")->DeleteTable(false); }), 10027);
}

// A unique index over duplicate values is refused and leaves the table and
// the cursor as they were.
TEST_P(LocalCursorDefinitionTest, AnIndexThatCannotBeBuiltChangesNothing) {
    ExclusiveOnDisk();
    TestCursor& c = Rows();
    // Row 4 repeats the NAME "a" of row 1, which is what makes a unique index on NAME impossible.
    c.Insert({"4", "a", "9"});
    TQVXIndexDefs indexes;
    TQVXIndexDef& byName = AddIndex(indexes, "BY_NAME", {"NAME"});
    byName.Unique = true;
    EXPECT_NE(EngineErrorOf([&] { c.AddIndex(byName); }), 0);
    EXPECT_EQ(c.GetIndexDefs().FindIndexDef("BY_NAME"), nullptr);
    EXPECT_EQ(c.ConstraintDefs.GetCount(), 0);
    EXPECT_THAT(c.Column(0), ElementsAre("1", "2", "3", "4"));
    // The same definition without uniqueness is accepted, so the refused attempt left nothing that
    // blocks the name, and all four rows are reachable through the index.
    byName.Unique = false;
    c.AddIndex(byName);
    c.SetIndexName("BY_NAME");
    EXPECT_EQ(c.GetRecordCount(), 4);
}

// Definitions the table refuses leave no table behind: the name can be
// created again, and nothing half-made answers to it meanwhile.
TEST_P(LocalCursorDefinitionTest, ATableThatCannotBeCreatedLeavesNothingBehind) {
    // A definition list without a single field is what the table refuses.
    TQVXFieldDefs none;
    auto creator = Operator();
    creator->TableName = "BAD";
    EXPECT_NE(EngineErrorOf([&] { creator->CreateTable(&none, nullptr, nullptr); }), 0);
    if (!Temporary()) {
        EXPECT_FALSE(Exists("BAD"));
    }
    // The session's list is checked as well, since it would show a leftover under whatever name it
    // had.
    std::vector<std::string> names;
    session_->GetTableNames(names);
    EXPECT_TRUE(names.empty());
    Rows();
    EXPECT_EQ(cursor_->GetRecordCount(), 3);
}

// Rows() leaves cursor_ open on the table, and that open cursor alone makes the delete from a
// second one fail. It must still count its three records afterwards.
TEST_P(LocalCursorDefinitionTest, ATableOpenElsewhereIsNotDeletedOrEmptied) {
    Rows();
    // A disk table is refused its exclusive lock; the others see the open cursor.
    EXPECT_EQ(EngineErrorOf([&] { Operator()->DeleteTable(false); }),
              OnDisk(GetParam()) ? 10783 : 20017);
    EXPECT_EQ(cursor_->GetRecordCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(Tables, LocalCursorDefinitionTest,
                         AllTableKinds(), KindName);

// ---------------------------------------------------------------- in-memory tables only

class LocalCursorMemoryTableTest : public ::testing::Test {
  protected:
    void SetUp() override { session_ = ConnectedSession(); }
    std::unique_ptr<TestCursor> Cursor(const std::string& table, bool exclusive = false) {
        std::unique_ptr<TestCursor> c = CursorOn(*session_, table);
        c->Exclusive = exclusive;
        return c;
    }
    // Creates table (ID primary key, REF, N) with the given constraints.
    void Create(const std::string& table, TQVXConstraintDefs* extra = nullptr) {
        TQVXFieldDefs fields;
        AddField(fields, "ID", 7);
        AddField(fields, "REF", 7);
        AddField(fields, "N", 7);
        TQVXIndexDefs indexes;
        AddIndex(indexes, "PK_" + table, {"ID"}, true);
        TQVXConstraintDefs constraints;
        // The caller's constraints are copied, so adding the primary key's constraint below does
        // not change the list passed in.
        if (extra) constraints.Assign(*extra);
        AddKeyConstraintOfIndex(*indexes.GetIndexDef(0), constraints);
        // The creating cursor is gone after this statement; a memory table stays without one, and
        // tests reach it again through Opened().
        Cursor(table)->CreateTable(&fields, &indexes, &constraints);
    }
    std::unique_ptr<TestCursor> Opened(const std::string& table, bool exclusive = false) {
        auto c = Cursor(table, exclusive);
        c->OpenAndLoad();
        return c;
    }
    std::unique_ptr<TQVXConstraintDefForeignKey> KeyTo(const std::string& parent) {
        auto key = std::make_unique<TQVXConstraintDefForeignKey>();
        key->Name = "FK_TO_" + parent;
        key->TableName = parent;
        key->Columns.push_back({"REF", 0});
        return key;
    }

    // The engine precedes the session so that the session is destroyed first.
    LocalEngine engine_;
    std::unique_ptr<TQVXLocalSession> session_;
};

TEST_F(LocalCursorMemoryTableTest, CreatingOverAnExistingTableReplacesIt) {
    Create("T");
    Opened("T")->Insert({"1", "-", "5"});
    TQVXFieldDefs fields;
    AddField(fields, "ONLY", 2, 10);
    Cursor("T")->CreateTable(&fields, nullptr, nullptr);
    auto c = Opened("T");
    EXPECT_EQ(c->TableFieldDefs.GetCount(), 1);
    EXPECT_EQ(c->GetRecordCount(), 0);
}

TEST_F(LocalCursorMemoryTableTest, ForeignKeysNeedExclusiveUseAndThenBindTheRecords) {
    Create("P");
    Create("C");
    Opened("P")->Insert({"1", "-", "0"});
    auto key = KeyTo("P");

    std::string message;
    // Asking for exclusive use is not enough: a closed cursor is refused with 11582, an open but
    // shared one with 11583.
    EXPECT_EQ(EngineErrorOf([&] { Cursor("C", true)->AddForeignKey(*key); }), 11582)
        << "the cursor is not open";
    EXPECT_EQ(EngineErrorOf([&] { Opened("C")->AddForeignKey(*key); }, &message), 11583);
    EXPECT_THAT(message, HasSubstr("Error - table 'C' is not opened in exclusive mode"));
    {
        auto child = Opened("C", true);
        child->AddForeignKey(*key);
        EXPECT_TRUE(child->ConstraintDefs.HasForeignKeys);
    }
    auto child = Opened("C");
    // The row is posted by hand to read the result code: REF 9 has no parent, as P holds only ID
    // 1, so the post is refused. Row 11 with REF 1 then passes.
    child->BeginInsert();
    child->InitRecord(child->CurrentRecordBuffer, true);
    child->SetInt(0, 10);
    child->SetInt(1, 9);
    child->PostRecord(true);
    EXPECT_EQ(child->ErrorCode, kCursorConstraintCheckFailed);
    child->Insert({"11", "1", "0"});

    EXPECT_EQ(EngineErrorOf([&] { child->DropConstraint("FK_TO_P", false, 0); }), 11486);
    // The shared cursor must be closed before C can be opened exclusively.
    child.reset();
    {
        auto exclusive = Opened("C", true);
        exclusive->DropConstraint("FK_TO_P", false, 0);
        EXPECT_FALSE(exclusive->ConstraintDefs.HasForeignKeys);
    }
    // REF 9 was refused while the key stood; with the key dropped nothing checks it against P.
    Opened("C")->Insert({"12", "9", "0"});
}

TEST_F(LocalCursorMemoryTableTest, DeletingATableInAForeignKeyNeedsTheFlag) {
    Create("P");
    TQVXConstraintDefs keys;
    keys.AddForeignKey()->Assign(*KeyTo("P"));
    Create("C", &keys);
    // P is refused because C's key refers to it. Once C is deleted with the flag set, P is no
    // longer referenced and goes without the flag.
    EXPECT_EQ(EngineErrorOf([&] { Cursor("P")->DeleteTable(false); }), 11481);
    Cursor("C")->DeleteTable(true);
    Cursor("P")->DeleteTable(false);
    EXPECT_FALSE(session_->TableExists("P"));
}

TEST_F(LocalCursorMemoryTableTest, ASavedTableLoadsBackUnderItsNameAndADamagedImageChangesNothing) {
    Create("T");
    {
        auto c = Opened("T");
        c->Insert({"1", "-", "10"});
        c->Insert({"2", "1", "20"});
    }
    TQVXMemoryStream image;
    Cursor("T")->SaveToStream(image, caZLIB, 6, 0, false);
    Cursor("T")->DeleteTable(false);
    EXPECT_FALSE(session_->TableExists("T"));

    auto loader = Cursor("");
    // Writing left the position at the end of the image, so it is rewound before each load.
    image.SetPosition(0);
    loader->LoadFromStream(image);
    EXPECT_EQ(loader->TableName, "T");
    EXPECT_FALSE(loader->LoadingFromStream);
    EXPECT_THAT(Opened("T")->Column(2), ElementsAre("10", "20"));

    // A damaged image fails to load and the open table stays as it was.
    TQVXMemoryStream damaged;
    // Half of the image's bytes, counted from its start, give a stream that breaks off midway.
    damaged.WriteBuffer(image.Memory(), static_cast<int32_t>(image.GetSize() / 2));
    damaged.SetPosition(0);
    EXPECT_ANY_THROW(Cursor("")->LoadFromStream(damaged));
    EXPECT_THAT(Opened("T")->Column(2), ElementsAre("10", "20"));

    // A whole image replaces the table of its name.
    Opened("T")->Insert({"3", "-", "30"});
    // The load replaces and does not merge: the row with N 30 added just before is gone, leaving
    // 10 and 20.
    image.SetPosition(0);
    Cursor("")->LoadFromStream(image);
    EXPECT_THAT(Opened("T")->Column(2), ElementsAre("10", "20"));
    EXPECT_EQ(EngineErrorOf([&] { Cursor("NOPE")->SaveToStream(image, caNone, 0, 0, false); }),
              10154);
}

// ---------------------------------------------------------------- transactions

class InTransactionSession : public TestSession {
  public:
    // Reports a running transaction without starting one, which is all the refusals below depend
    // on.
    bool InTransaction() override { return true; }
};

TEST(LocalCursorTransactionTest, TableChangesOfADatabaseFileAreRefusedInsideATransaction) {
    LocalEngine engine;
    InTransactionSession session;
    // Neither InMemory nor Temporary is set on this cursor, and no table D is ever created: the
    // transaction is what each operation reports, with a code of its own.
    TestCursor c;
    c.Session = &session;
    c.TableName = "D";
    EXPECT_EQ(EngineErrorOf([&] { c.DeleteTable(false); }), 10838);
    EXPECT_EQ(EngineErrorOf([&] { c.RenameTable("E"); }), 10839);
    EXPECT_EQ(EngineErrorOf([&] { c.RenameField("A", "B"); }), 11165);
    // A successful rename writes the new name into the cursor, so a refused one must leave the old
    // name standing.
    EXPECT_EQ(c.TableName, "D");
}

}  // namespace
}  // namespace qvx::testing
