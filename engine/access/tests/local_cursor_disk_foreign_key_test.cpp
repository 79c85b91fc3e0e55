// Foreign keys of disk tables. A table is created with keys to tables no
// cursor has open (their action partners are made once the new table is
// listed); a key that cannot be made leaves no table behind. Repair: a
// referenced table, a referencing one and one that references itself each
// come out of a repair with every row and every key doing what it did, also
// after the database is opened again; a referencing table that cannot take
// its key again makes the repair fail without losing anything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/access/tests/local_cursor_test_support.h"

namespace qvx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Tables of ID (primary key), NAME and REF; a key on REF when `references`
// names a table, restricting deletes of referenced rows.
class LocalCursorDiskForeignKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        session_ = ConnectedDiskSession(dir_.File("repair.qvx"));
        Create("P", "");
        Create("C", "P");
        Create("S", "S");
        for (const char* id : {"1", "2"}) Opened("P")->Insert({id, "p", "-"});
        Opened("C")->Insert({"10", "c", "1"});
        Opened("C")->Insert({"11", "c", "2"});
        Opened("S")->Insert({"1", "s", "-"});
        Opened("S")->Insert({"2", "s", "1"});
    }

    void Create(const std::string& name, const std::string& references) {
        TQVXFieldDefs fields;
        AddField(fields, "ID", 7);
        AddField(fields, "NAME", 2, 20);
        AddField(fields, "REF", 7);
        TQVXIndexDefs indexes;
        AddIndex(indexes, "PK_" + name, {"ID"}, true);
        TQVXConstraintDefs constraints;
        if (!references.empty()) {
            TQVXConstraintDefForeignKey& key = *constraints.AddForeignKey();
            key.Name = "FK_" + name;
            key.TableName = references;
            key.Columns.push_back({"REF", 0});
            key.DeleteAction = raRestrict;
        }
        CursorOn(*session_, name, TableKind::Disk)->CreateTable(&fields, &indexes, &constraints);
    }
    std::unique_ptr<TestCursor> Opened(const std::string& name, bool exclusive = false) {
        auto cursor = CursorOn(*session_, name, TableKind::Disk);
        cursor->Exclusive = exclusive;
        cursor->OpenAndLoad();
        return cursor;
    }
    bool Repair(const std::string& name, std::string& log) {
        auto cursor = CursorOn(*session_, name, TableKind::Disk);
        cursor->Exclusive = true;
        return cursor->RepairTable(log, nullptr);
    }
    // "ID REF" of every row in storage order.
    std::vector<std::string> Rows(const std::string& name) {
        auto cursor = Opened(name);
        std::vector<std::string> rows;
        cursor->SetToBegin();
        while (cursor->GetRecord(kCursorGetNext) == kCursorRecordFound)
            rows.push_back(cursor->Text(0) + " " + cursor->Text(2));
        return rows;
    }
    // Kind, name, other table and partner of each foreign key (1) and action (5).
    std::vector<std::string> References(const std::string& name) {
        auto cursor = Opened(name);
        std::vector<std::string> out;
        for (int32_t i = 0; i < cursor->ConstraintDefs.GetCount(); ++i) {
            const TQVXConstraintDef* def = cursor->ConstraintDefs.GetConstraintDef(i);
            if (def->ConstraintType != kConstraintForeignKey &&
                def->ConstraintType != kConstraintForeignKeyAction)
                continue;
            const auto* ref = static_cast<const TQVXConstraintDefForeignKeyAction*>(def);
            out.push_back(std::to_string(def->ConstraintType) + " " + def->Name + " " +
                          ref->TableName + " " + ref->ConstraintName);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The result code of inserting a row {ID, REF}.
    int32_t InsertCode(const std::string& table, const std::vector<std::string>& row) {
        auto cursor = Opened(table);
        cursor->BeginInsert();
        cursor->InitRecord(cursor->CurrentRecordBuffer, true);
        cursor->SetInt(0, std::stoi(row.at(0)));
        cursor->SetText(1, "new");
        cursor->SetInt(2, std::stoi(row.at(1)));
        cursor->PostRecord(true);
        const int32_t code = cursor->ErrorCode;
        if (code != kCursorNoError) cursor->CancelEdit(true);
        return code;
    }
    int32_t DeleteCode(const std::string& table, const std::string& id) {
        auto cursor = Opened(table);
        cursor->SetToBegin();
        while (cursor->GetRecord(kCursorGetNext) == kCursorRecordFound) {
            if (cursor->Text(0) != id) continue;
            cursor->DeleteRecord();
            return cursor->ErrorCode;
        }
        return -1;
    }
    // Every key does its work: orphans are refused, referenced rows are
    // kept; S holds `selfRows` ("ID REF").
    void ExpectKeysHold(const std::vector<std::string>& selfRows = {"1 -", "2 1"}) {
        EXPECT_EQ(InsertCode("C", {"12", "9"}), kCursorConstraintCheckFailed);
        EXPECT_EQ(InsertCode("S", {"3", "9"}), kCursorConstraintCheckFailed);
        EXPECT_NE(DeleteCode("P", "1"), kCursorNoError) << "C's row 10 references it";
        EXPECT_NE(DeleteCode("S", "1"), kCursorNoError) << "S's row 2 references it";
        EXPECT_THAT(Rows("P"), ElementsAre("1 -", "2 -"));
        EXPECT_EQ(Rows("S"), selfRows);
    }
    void ExpectReferencesAsCreated() {
        EXPECT_THAT(References("P"), ElementsAre("5 FK_C_Action C FK_C"));
        EXPECT_THAT(References("C"), ElementsAre(HasSubstr("1 FK_C P FK_C_Action")));
        EXPECT_THAT(References("S"),
                    ElementsAre("1 FK_S S FK_S_Action", "5 FK_S_Action S FK_S"));
    }
    void ExpectNoRepairedTableLeft() {
        std::vector<std::string> names;
        session_->GetTableNames(names);
        for (const std::string& table : names)
            EXPECT_EQ(table.find("_REPAIRED_"), std::string::npos) << table;
    }

    LocalEngine engine_;
    TTempDir dir_;
    std::unique_ptr<TQVXLocalSession> session_;
};

// SetUp made C and S with keys while no cursor had P (or S) open.
TEST_F(LocalCursorDiskForeignKeyTest, KeysToTablesNotOpenAreMadeWithTheirPartners) {
    ExpectReferencesAsCreated();
    ExpectKeysHold();
    EXPECT_EQ(InsertCode("C", {"12", "2"}), kCursorNoError);
}

// A key whose referenced table has no primary key refuses the create, and
// the table it would have had is not listed.
TEST_F(LocalCursorDiskForeignKeyTest, ATableWhoseKeyCannotBeMadeIsNotLeftBehind) {
    TQVXFieldDefs fields;
    AddField(fields, "ID", 7);
    CursorOn(*session_, "NOKEY", TableKind::Disk)->CreateTable(&fields, nullptr, nullptr);
    AddField(fields, "REF", 7);
    TQVXConstraintDefs constraints;
    TQVXConstraintDefForeignKey& key = *constraints.AddForeignKey();
    key.Name = "FK_X";
    key.TableName = "NOKEY";
    key.Columns.push_back({"REF", 0});
    EXPECT_EQ(EngineErrorOf([&] {
                  CursorOn(*session_, "X", TableKind::Disk)->CreateTable(&fields, nullptr,
                                                                        &constraints);
              }),
              11442);
    EXPECT_FALSE(session_->TableExists("X"));
    // The name is free for a table that can be made.
    CursorOn(*session_, "X", TableKind::Disk)->CreateTable(&fields, nullptr, nullptr);
    EXPECT_TRUE(session_->TableExists("X"));
}

TEST_F(LocalCursorDiskForeignKeyTest, EachTableOfAForeignKeyIsRepairedWithItsKeys) {
    ExpectReferencesAsCreated();
    for (const char* table : {"P", "C", "S"}) {
        SCOPED_TRACE(table);
        std::string log;
        EXPECT_TRUE(Repair(table, log)) << log;
        EXPECT_THAT(log, IsEmpty());
        ExpectNoRepairedTableLeft();
        EXPECT_THAT(Rows("C"), ElementsAre("10 1", "11 2"));
        EXPECT_THAT(References("P"), ElementsAre(HasSubstr("5 FK_C_Action")));
        EXPECT_THAT(References("C"), ElementsAre(HasSubstr("1 FK_C P ")));
        EXPECT_THAT(References("S"), ElementsAre(HasSubstr("1 FK_S S "), HasSubstr("5 ")));
        ExpectKeysHold();
    }
    EXPECT_EQ(InsertCode("C", {"12", "2"}), kCursorNoError);
    EXPECT_EQ(InsertCode("S", {"3", "2"}), kCursorNoError);

    // The definitions were saved with the tables.
    session_.reset();
    session_ = ConnectedDiskSession(dir_.File("repair.qvx"), "", false);
    EXPECT_THAT(Rows("C"), ElementsAre("10 1", "11 2", "12 2"));
    ExpectKeysHold({"1 -", "2 1", "3 2"});
}

// A referencing table another session has open cannot take its key again:
// the repair fails, the damaged table keeps its rows and keys, and no new
// table stays.
TEST_F(LocalCursorDiskForeignKeyTest, AReferencingTableInUseMakesTheRepairFailAndKeepsAll) {
    std::string log;
    {
        auto another = ConnectedDiskSession(dir_.File("repair.qvx"), "", false);
        auto user = CursorOn(*another, "C", TableKind::Disk);
        user->OpenAndLoad();
        EXPECT_FALSE(Repair("P", log));
    }
    EXPECT_THAT(log, HasSubstr("Error - repair table failed. Cannot reference new table: P_REPAIRED_"));
    ExpectNoRepairedTableLeft();
    ExpectReferencesAsCreated();
    EXPECT_THAT(Rows("C"), ElementsAre("10 1", "11 2"));
    ExpectKeysHold();
}

}  // namespace
}  // namespace qvx::testing
