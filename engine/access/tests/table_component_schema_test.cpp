// The table component: master-detail, and the schema operations on MEMORY
// tables (create, delete, empty, rename, fields, indexes, foreign keys).
#include <gmock/gmock.h>

#include "engine/access/local_cursor.h"
#include "engine/access/tests/table_component_test_support.h"
#include "platform/data/data_source.h"

namespace qvx::testing::table {
namespace {

using ::testing::ElementsAre;

// LINES: OWNER Integer, LINE Integer, TEXT String 20; primary index
// BY_OWNER on OWNER;LINE.
void DefineLines(TQVXTable& table) {
    table.FieldDefs().Add("OWNER", ftInteger, 0, false);
    table.FieldDefs().Add("LINE", ftInteger, 0, false);
    table.FieldDefs().Add("TEXT", ftString, 20, false);
    // OWNER leads the key, so a range on OWNER alone gathers one owner's lines, and LINE orders
    // them within it.
    table.IndexDefs().Add("BY_OWNER", "OWNER;LINE", TIndexOptions{ixPrimary});
}

// Links PEOPLE as master to LINES as detail through a data source. The fixture only prepares both
// ends; each test sets the index, the master fields and the master source itself.
class TableMasterDetailTest : public TableKindTest {
  protected:
    void SetUp() override {
        TableKindTest::SetUp();
        master_ = OpenStandard();
        // Persons 1 and 2 get lines below and person 3 gets none, which gives the tests a master
        // record whose detail is empty.
        Fill(*master_, {{1, "ann", "Oslo", 1}, {2, "bob", "Oslo", 2}, {3, "cid", "Alta", 3}});
        master_->SetIndexName("PK");
        detail_ = NewTable("Lines", "LINES");
        DefineLines(*detail_);
        // The MEMORY kind skips this step and is opened straight from the definitions given above.
        if (Temporary() || Disk()) detail_->CreateTable();
        detail_->Open();
        // A second component stays open on the same temporary table while a test closes and
        // reopens detail_. The name is read back from detail_ instead of being written out again.
        if (Temporary()) NewTable("LinesKeeper", detail_->TableName())->Open();
        // The owners are interleaved, so a result such as 11, 12 can only come from the index
        // order and the range, not from the order of storing.
        for (const auto& [owner, line] :
             std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {1, 2}, {2, 2}, {2, 3}}) {
            detail_->Append();
            detail_->FieldByName("OWNER").SetAsInteger(owner);
            detail_->FieldByName("LINE").SetAsInteger(line);
            detail_->Post();
        }
        source_ = new TDataSource(owner_.get());
        source_->SetDataSet(master_);
    }

    std::vector<int32_t> Lines() {
        std::vector<int32_t> lines;
        detail_->First();
        while (!detail_->Eof()) {
            lines.push_back(detail_->FieldByName("OWNER").AsInteger() * 10 +
                            detail_->FieldByName("LINE").AsInteger());
            detail_->Next();
        }
        return lines;
    }

    TQVXTable* master_ = nullptr;
    TQVXTable* detail_ = nullptr;
    TDataSource* source_ = nullptr;
};

// Moves the master through its three records and checks the detail after each move, then appends,
// reopens and finally closes the master. Each part builds on the records and positions left by the
// one before.
TEST_P(TableMasterDetailTest, TheDetailFollowsTheMastersKeyAndFillsItIntoNewRecords) {
    detail_->SetIndexName("BY_OWNER");
    detail_->SetMasterFields("ID");
    master_->First();
    // The link is made last, with the master already on person 1, so setting the source has to
    // apply the range at once: only 11 and 12 show.
    detail_->SetMasterSource(source_);
    EXPECT_THAT(Lines(), ElementsAre(11, 12));
    master_->Next();
    EXPECT_THAT(Lines(), ElementsAre(21, 22, 23));
    master_->Next();
    // Person 3 has no lines, so the range is empty; it does not fall back to showing everything.
    EXPECT_TRUE(detail_->IsEmpty());

    // The key is filled before OnNewRecord runs.
    int32_t ownerSeen = -1;
    // The handler records the OWNER it finds and supplies LINE, the other half of the primary key.
    // Starting ownerSeen at -1 makes a handler that never ran distinguishable from a real owner.
    detail_->OnNewRecord = [&](TDataSet& ds) {
        ownerSeen = ds.FieldByName("OWNER").AsInteger();
        ds.FieldByName("LINE").SetAsInteger(1);
    };
    detail_->Append();
    EXPECT_EQ(ownerSeen, 3);
    detail_->Post();
    EXPECT_THAT(Lines(), ElementsAre(31));

    // Opened after the master moved, the detail starts inside the key.
    detail_->Close();
    // The master moves while the detail is closed, so no move can reach the detail; Open itself
    // has to work out the range from person 1.
    master_->First();
    detail_->Open();
    EXPECT_THAT(Lines(), ElementsAre(11, 12));

    // The master closing lifts the range.
    master_->Close();
    EXPECT_THAT(Lines(), ElementsAre(11, 12, 21, 22, 23, 31));
}

// The detail already follows the master through source_. Giving the master a source that points at
// the detail would close the loop, so the setter has to follow the chain and refuse.
TEST_P(TableMasterDetailTest, ALinkThatLeadsBackIsRefused) {
    detail_->SetIndexName("BY_OWNER");
    detail_->SetMasterFields("ID");
    detail_->SetMasterSource(source_);
    auto* back = new TDataSource(owner_.get());
    back->SetDataSet(detail_);
    EXPECT_EQ(DatabaseErrorOf([&] { master_->SetMasterSource(back); }),
              "People: Circular datalinks are not allowed");
    // The refusal comes before anything is stored, so the master keeps no half-made link.
    EXPECT_EQ(master_->MasterSource(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Tables, TableMasterDetailTest,
                         ::testing::Values(TableKind::Memory, TableKind::Temporary,
                                           TableKind::Disk),
                         KindName);

// Unlike the suite above, these tests are not parameterized: each runs once, on the MEMORY
// database.
class TableSchemaTest : public TableComponentTest {};

TEST_F(TableSchemaTest, CreateEmptyRenameAndDeleteATable) {
    TQVXTable* people = NewTable("People", "PEOPLE");
    DefineStandard(*people, false);
    // Definitions on the component create nothing in the database; the table exists only after
    // CreateTable.
    EXPECT_FALSE(people->Exists());
    people->CreateTable();
    EXPECT_TRUE(people->Exists());
    people->Open();
    Fill(*people, StandardRows());
    EXPECT_EQ(DatabaseErrorOf([&] { people->EmptyTable(); }),
              "People: Cannot perform this operation on an open dataset");
    people->Close();

    // Both renames run on the closed component. RenameTable also updates the component's own
    // TableName, which is why people can go on to empty and delete FOLK below.
    people->RenameField("CITY", "TOWN");
    people->RenameTable("FOLK");
    EXPECT_EQ(people->TableName(), "FOLK");
    EXPECT_FALSE(Database("MEMORY").TableExists("PEOPLE"));
    EXPECT_TRUE(Database("MEMORY").TableExists("FOLK"));
    // This component has no definitions of its own, so its fields come from the stored table: TOWN
    // is there, CITY is gone, and the six records have survived both renames.
    TQVXTable* folk = NewTable("Folk", "FOLK");
    folk->Open();
    EXPECT_EQ(folk->RecordCount(), 6);
    EXPECT_NE(folk->FindField("TOWN"), nullptr);
    EXPECT_EQ(folk->FindField("CITY"), nullptr);
    folk->Close();

    // EmptyTable needs the table closed, so folk is closed before each change and reopened to look
    // at the result.
    people->EmptyTable();
    folk->Open();
    EXPECT_TRUE(folk->IsEmpty());
    folk->Close();
    people->DeleteTable(false);
    EXPECT_FALSE(people->Exists());
    // On a missing table the failure is an engine error with a code, not the component's message
    // seen above for an open table.
    EXPECT_EQ(EngineErrorOf([&] { people->EmptyTable(); }), 10073);
}

TEST_F(TableSchemaTest, AReadOnlyDatabaseRefusesTableChanges) {
    TQVXTable* people = NewTable("People", "PEOPLE");
    DefineStandard(*people);
    people->CreateTable();
    Database("MEMORY").SetReadOnly(true);
    // CreateTable is tried although the table already exists, and the message still names the
    // read-only mode. The checks after the loop show that the refused calls neither removed nor
    // renamed the table.
    for (auto operation : std::vector<std::function<void()>>{
             [&] { people->CreateTable(); }, [&] { people->DeleteTable(false); },
             [&] { people->EmptyTable(); }, [&] { people->RenameTable("X"); }})
        EXPECT_EQ(DatabaseErrorOf(operation), "People: Error - database is in read only mode");
    Database("MEMORY").SetReadOnly(false);
    EXPECT_TRUE(people->Exists());
    EXPECT_EQ(people->TableName(), "PEOPLE");
}

TEST_F(TableSchemaTest, IndexesAreAddedAndDeletedOnClosedAndOpenTables) {
    TQVXTable* people = NewTable("People", "PEOPLE");
    // The index name is checked before the field list: an empty name gives 20046, and a proper
    // name with no fields gives 20047.
    EXPECT_EQ(EngineErrorOf([&] { people->AddIndex("", "NAME", {}); }), 20046)
        << "before any cursor work: the table does not even exist";
    std::string message;
    EngineErrorOf([&] { people->AddIndex("", "NAME", {}); }, &message);
    EXPECT_EQ(message, "Invalid index name '' - Native error: 20046");
    EXPECT_EQ(EngineErrorOf([&] { people->AddIndex("X", "", {}); }), 20047);

    DefineStandard(*people);
    people->CreateTable();
    people->Open();
    Fill(*people, StandardRows());
    people->Close();

    // The last argument lists the fields to sort in descending order, here N.
    people->AddIndex("BY_N", "N", {}, "N");
    EXPECT_FALSE(people->Active());
    EXPECT_FALSE(people->Exclusive()) << "exclusive only for the change";
    people->Open();
    EXPECT_GE(people->IndexDefs().IndexOf("BY_N"), 0);
    people->SetIndexName("BY_N");
    std::vector<std::string> ns;
    for (people->First(); !people->Eof(); people->Next())
        ns.push_back(people->FieldByName("N").AsString());
    // The record without N reads as an empty string. Nulls sort first in ascending order, so the
    // descending index puts it last.
    EXPECT_THAT(ns, ElementsAre("3", "2", "2", "1", "1", "")) << "descending, null last";

    // On an open in-memory table: the component's definitions follow.
    people->SetIndexName("PK");
    people->Next();
    // The change is made with the table open and past its first record; it has to stay open, and
    // the new index is listed without a reopen.
    people->AddIndex("BY_CITY", "CITY", TIndexOptions{ixCaseInsensitive});
    EXPECT_TRUE(people->Active());
    EXPECT_GE(people->IndexDefs().IndexOf("BY_CITY"), 0);
    people->SetIndexName("BY_CITY");
    // The stored value is Alta; the lower-case key finds person 6 only because the index ignores
    // case.
    EXPECT_TRUE(people->FindKey({Variant("alta")}));
    EXPECT_EQ(CurrentID(*people), 6);
    // The table moves off BY_CITY before that index is deleted, so deleting the index in use is
    // not covered here.
    people->SetIndexName("PK");
    people->DeleteIndex("BY_CITY");
    EXPECT_LT(people->IndexDefs().IndexOf("BY_CITY"), 0);
    EXPECT_EQ(DatabaseErrorOf([&] { people->SetIndexName("BY_CITY"); }).empty(), false);
    EXPECT_EQ(EngineErrorOf([&] { people->DeleteIndex("NOPE"); }), 20021);
}

TEST_F(TableSchemaTest, ForeignKeysAreAddedAndDroppedOnExistingTablesOnly) {
    TQVXTable* people = OpenStandard();
    Fill(*people, StandardRows());
    people->Close();
    TQVXTable* lines = NewTable("Lines", "LINES");
    DefineLines(*lines);
    TQVXForeignKeyDef key;
    key.Name = "FK_OWNER";
    key.ReferencedTable = "PEOPLE";
    key.Columns = "OWNER";
    // LINES has definitions but has not been created yet, so there is no table to attach the key
    // to.
    EXPECT_EQ(DatabaseErrorOf([&] { lines->AddForeignKey(key); }),
              "Lines: Table 'LINES' does not exist");
    lines->CreateTable();
    lines->AddForeignKey(key);

    lines->Open();
    EXPECT_NE(lines->ForeignKeyDefs().Find("FK_OWNER"), nullptr);
    lines->Append();
    lines->FieldByName("OWNER").SetAsInteger(99);
    lines->FieldByName("LINE").SetAsInteger(1);
    EXPECT_FALSE(DatabaseErrorOf([&] { lines->Post(); }).empty()) << "no person 99";
    // The refused record is still pending after the failed Post; Cancel drops it before the table
    // closes. The final count of 1 shows that it was never stored.
    lines->Cancel();
    lines->Close();

    lines->DropForeignKey("FK_OWNER", false);
    lines->Open();
    EXPECT_EQ(lines->ForeignKeyDefs().Find("FK_OWNER"), nullptr);
    // Owner 99 still has no person, but with the key dropped the same kind of record is accepted.
    lines->AppendRecord({Variant(99), Variant(1), Variant("x")});
    EXPECT_EQ(lines->RecordCount(), 1);
}

}  // namespace
}  // namespace qvx::testing::table
