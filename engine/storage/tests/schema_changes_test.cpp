// Definition checks of a new table, field rename, index add and delete, and
// the common checks of deleting, emptying and renaming a table.
#include "engine/foundation/types.h"
#include "engine/storage/tests/table_data_test_support.h"

namespace qvx::testing {
namespace {

// Calls the table's definition checks and schema changes and compares error codes, messages and
// the state left behind. RaisedBy runs one call and turns the engine's exception into a Raised
// value, where code 0 means that nothing was raised. Inputs that break several rules at once show
// which check comes first. SchemaChecksTest validates definitions only, while SchemaChangesTest
// starts from a created table with the index BYNAME.
struct Raised {
    int32_t Code = 0;
    std::string Message;
};

// Catches only the engine's exception; another type escapes and fails the test by itself.
Raised RaisedBy(const std::function<void()>& f) {
    try {
        f();
    } catch (const EQVXException& e) {
        return {e.NativeError, e.Message()};
    }
    return {};
}

class SchemaChecksTest : public TableDataTest {};

TEST_F(SchemaChecksTest, FieldChecksInOrder) {
    TQVXFieldDefs none;
    EXPECT_EQ(RaisedBy([&] { Table->ValidateFieldDefs(none); }).Code, 11429);

    TQVXFieldDefs unnamed;
    AddField(unnamed, "A", bftInt32, 0);
    AddField(unnamed, "", bftInt32, 0);
    AddField(unnamed, "a", bftInt32, 0);
    // The first field already has a namesake further on.
    EXPECT_EQ(RaisedBy([&] { Table->ValidateFieldDefs(unnamed); }).Code, 11430);

    TQVXFieldDefs blank;
    AddField(blank, "A", bftInt32, 0);
    AddField(blank, "", bftInt32, 0);
    EXPECT_EQ(RaisedBy([&] { Table->ValidateFieldDefs(blank); }).Code, 11432);

    // Names that differ only in case collide, and the message gives the upper-case form, in which
    // neither field was written.
    TQVXFieldDefs caseOnly;
    AddField(caseOnly, "Name", bftInt32, 0);
    AddField(caseOnly, "nAME", bftInt32, 0);
    const Raised dup = RaisedBy([&] { Table->ValidateFieldDefs(caseOnly); });
    EXPECT_EQ(dup.Code, 11430);
    EXPECT_NE(dup.Message.find("Cannot create table 'T'. Duplicate field name 'NAME'"),
              std::string::npos)
        << dup.Message;

    TQVXFieldDefs good;
    StandardFields(good);
    EXPECT_EQ(RaisedBy([&] { Table->ValidateFieldDefs(good); }).Code, 0);
}

TEST_F(SchemaChecksTest, IndexChecksInOrderWithMultiplePrimariesLast) {
    struct Case {
        std::vector<std::tuple<std::string, std::vector<std::string>, bool>> indexes;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {{{"", {"ID"}, false}}, 11433},
        {{{"I", {}, false}}, 11434},
        {{{"I", {"ID"}, false}, {"i", {"N"}, false}}, 11428},
        {{{"P1", {"ID"}, true}, {"P2", {"N"}, true}}, 11427},
        // Two primaries, but a later index has no columns: that comes first.
        {{{"P1", {"ID"}, true}, {"P2", {"N"}, true}, {"X", {}, false}}, 11434},
        {{{"P1", {"ID"}, true}, {"X", {"N"}, false}}, 0},
    };
    for (const Case& c : cases) {
        TQVXIndexDefs defs;
        for (const auto& [name, columns, primary] : c.indexes)
            AddIndex(defs, name, columns, primary);
        EXPECT_EQ(RaisedBy([&] { Table->ValidateIndexDefs(defs); }).Code, c.code);
    }
    TQVXIndexDefs dup;
    AddIndex(dup, "ByName", {"NAME"});
    AddIndex(dup, "BYNAME", {"N"});
    EXPECT_NE(RaisedBy([&] {
                  Table->ValidateIndexDefs(dup);
              }).Message.find("Duplicate index name 'BYNAME'"),
              std::string::npos);
}

// Two constraints without a name can coexist, but Must and MUST collide although one is a not-null
// constraint and the other a check, so names are shared across kinds.
TEST_F(SchemaChecksTest, ConstraintNamesCollideOnlyWhenGiven) {
    TQVXConstraintDefs unnamed;
    unnamed.AddNotNull();
    unnamed.AddNotNull();
    EXPECT_EQ(RaisedBy([&] { Table->ValidateConstraintDefs(unnamed); }).Code, 0);
    TQVXConstraintDefs named;
    named.AddNotNull()->Name = "Must";
    named.AddCheck()->Name = "MUST";
    const Raised dup = RaisedBy([&] { Table->ValidateConstraintDefs(named); });
    EXPECT_EQ(dup.Code, 11431);
    EXPECT_NE(dup.Message.find("Duplicate constraint name 'MUST'"), std::string::npos);
}

class SchemaChangesTest : public TableDataTest {
  protected:
    // Moves the definition into Kept and returns its address. The address survives later growth of
    // Kept, since only the unique_ptr moves, so a test can hold a reference and read ObjectID
    // after AddIndex.
    TQVXIndexDef* Keep(std::unique_ptr<TQVXIndexDef> def) {
        Kept.push_back(std::move(def));
        return Kept.back().get();
    }
    std::vector<std::unique_ptr<TQVXIndexDef>> Kept;

    void SetUp() override {
        TableDataTest::SetUp();
        TQVXIndexDefs indexes;
        AddIndex(indexes, "BYNAME", {"NAME"});
        CreateTable(indexes);
    }
    // A foreign key over ID, as the referencing side keeps it.
    void AddForeignKeyOnID() {
        TQVXConstraintDefs defs;
        TQVXConstraintDefForeignKey* key = defs.AddForeignKey();
        key->Name = "FK_ID";
        key->TableName = "OTHER";
        key->Columns.push_back({"ID", Table->GetFieldDefs()->FindFieldDef("ID")->ObjectID});
        Table->CreateConstraintManager(defs);
        // Set by hand on the table's own definitions; DeleteTableChecks looks at this flag before
        // and after the deletion.
        Table->GetConstraintDefs()->HasForeignKeys = true;
    }
    static std::unique_ptr<TQVXIndexDef> NewIndex(const std::string& name,
                                                  const std::string& column, bool primary,
                                                  bool unique) {
        auto def = std::make_unique<TQVXIndexDef>();
        def->Name = name;
        def->Primary = primary;
        def->Unique = unique;
        def->SetColumnCount(1);
        def->GetColumn(0).FieldName = column;
        return def;
    }
};

// Each call passes the checks that the earlier ones fail. NOPE does not exist (30343), n clashes
// with N regardless of case (30344), NAME is used by BYNAME (11489), and ID is used only by the
// foreign key (11488).
TEST_F(SchemaChangesTest, RenameFieldChecksInOrder) {
    AddForeignKeyOnID();
    EXPECT_EQ(RaisedBy([&] { Table->RenameField(nullptr, "NOPE", "X"); }).Code, 30343);
    EXPECT_EQ(RaisedBy([&] { Table->RenameField(nullptr, "ID", "n"); }).Code, 30344);
    const Raised index = RaisedBy([&] { Table->RenameField(nullptr, "name", "TITLE"); });
    EXPECT_EQ(index.Code, 11489);
    EXPECT_NE(index.Message.find("Cannot rename field 'name' in table 'T' - index 'BYNAME'"),
              std::string::npos)
        << index.Message;
    EXPECT_EQ(RaisedBy([&] { Table->RenameField(nullptr, "ID", "KEY"); }).Code, 11488);

    // N is in no index or key, so the rename goes through, and the 300 characters are cut to 255.
    Table->RenameField(nullptr, "N", std::string(300, 'Q'));
    EXPECT_EQ(Table->GetFieldDefs()->GetFieldDef(2)->Name, std::string(255, 'Q'));
}

TEST_F(SchemaChangesTest, AnIndexIsCheckedBeforeForeignKeys) {
    AddForeignKeyOnID();
    TableCursor& cursor = OpenCursor(1);
    // ID now belongs to both an index and the foreign key, so the code shows which check wins:
    // 11489 for the index, not 11488.
    TQVXIndexDef& byID = *Keep(NewIndex("BYID", "ID", false, false));
    Table->AddIndex(byID, cursor);
    EXPECT_EQ(RaisedBy([&] { Table->RenameField(nullptr, "ID", "KEY"); }).Code, 11489);
}

TEST_F(SchemaChangesTest, AddIndexBuildsAddsItsConstraintAndTellsEveryCursor) {
    TableCursor& cursor = OpenCursor(1);
    // Stored in descending ID order, so the walk through PK below yields 1, 2 only if it follows
    // the new index.
    Insert(cursor, 2, "b", 20);
    Insert(cursor, 1, "a", 10);
    // Opened before PK exists; it has to learn of the index without being reopened.
    TableCursor& other = OpenCursor(2);
    cursor.SetToBegin();
    TQVXIndexDef& primary = *Keep(NewIndex("PK", "ID", true, false));
    Table->AddIndex(primary, cursor);
    EXPECT_TRUE(cursor.BOF);  // position kept
    Table->Store.CommitPages(1);

    ASSERT_EQ(Table->GetConstraintDefs()->GetCount(), 1);
    // A primary index is described by the same type as a unique one. ConstraintType tells them
    // apart, and TargetID links back to the index.
    const auto* constraint =
        static_cast<TQVXConstraintDefUnique*>(Table->GetConstraintDefs()->GetConstraintDef(0));
    EXPECT_EQ(constraint->ConstraintType, kConstraintPrimary);
    EXPECT_EQ(constraint->TargetID, primary.ObjectID);
    EXPECT_GT(constraint->ObjectID, 0);
    for (TableCursor* c : {&cursor, &other}) {
        EXPECT_EQ(c->IndexDefs.GetCount(), 2);
        c->SetIndexName("PK");
        EXPECT_EQ(Walk(*c), (std::vector<int32_t>{1, 2}));
    }

    // Temporary indexes and cursors of temporary tables imply no constraint.
    TQVXIndexDef& temporary = *Keep(NewIndex("U1", "N", false, true));
    temporary.Temporary = true;
    Table->AddIndex(temporary, cursor);
    // U2 itself is not temporary, so here the cursor's flag alone has to suppress the constraint.
    // The count stays at the one made for PK.
    cursor.Temporary = true;
    TQVXIndexDef& unique = *Keep(NewIndex("U2", "NAME", false, true));
    Table->AddIndex(unique, cursor);
    EXPECT_EQ(Table->GetConstraintDefs()->GetCount(), 1);
    Table->Store.CommitPages(1);
}

TEST_F(SchemaChangesTest, DeleteIndexRemovesItsConstraintAndCommits) {
    TableCursor& cursor = OpenCursor(1);
    Insert(cursor, 1, "a", 10);
    TQVXIndexDef& unique = *Keep(NewIndex("UN", "N", false, true));
    Table->AddIndex(unique, cursor);
    ASSERT_EQ(Table->GetConstraintDefs()->GetCount(), 1);
    Table->DeleteIndex(unique.ObjectID, &cursor);
    EXPECT_EQ(Table->GetConstraintDefs()->GetCount(), 0);
    EXPECT_EQ(cursor.IndexDefs.GetCount(), 1);
    // The test makes no commit of its own, so an empty dirty list means that DeleteIndex
    // committed.
    EXPECT_EQ(Table->Store.GetSession(1)->DirtyPages.Count(), 0);

    Table->DeleteAllIndexes(nullptr);  // without a cursor: session -2
    EXPECT_EQ(Table->IndexManager->IndexDefs.GetCount(), 0);
    EXPECT_EQ(cursor.IndexDefs.GetCount(), 0);
    // BYNAME was the last index, and deleting it must give back the pages it held.
    EXPECT_EQ(Table->Store.AllocatedPageCount(), 0);
}

TEST_F(SchemaChangesTest, FindIndexByFields) {
    std::string name = "x";
    Table->FindIndexByFields(nullptr, {"name"}, {""}, {""}, name);
    EXPECT_EQ(name, "BYNAME");
    // N has no index, and name still holds the first answer, so a search without a match has to
    // overwrite it.
    Table->FindIndexByFields(nullptr, {"N"}, {""}, {""}, name);
    EXPECT_EQ(name, "");
}

TEST_F(SchemaChangesTest, DeleteTableChecks) {
    TableCursor& cursor = OpenCursor(1);
    EXPECT_EQ(RaisedBy([&] { Table->DeleteTable(nullptr, true, false); }).Code, 20017);
    EXPECT_EQ(RaisedBy([&] { Table->DeleteTable(nullptr, true, true); }).Code, 0);
    // Left open, the cursor would make the later deletion with the same arguments as the first
    // raise 20017 again.
    CloseCursor(cursor);

    AddForeignKeyOnID();
    // With the second argument false the foreign key blocks the deletion, and the flags must stay
    // as they were; with true the deletion goes ahead and clears them.
    const Raised refused = RaisedBy([&] { Table->DeleteTable(nullptr, false, false); });
    EXPECT_EQ(refused.Code, 11481);
    EXPECT_NE(refused.Message.find("Cannot delete table 'T' - foreign key"), std::string::npos);
    EXPECT_TRUE(Table->GetConstraintDefs()->HasForeignKeys);
    // Without a session the partners stay; only the flags go.
    Table->DeleteTable(nullptr, true, false);
    EXPECT_FALSE(Table->GetConstraintDefs()->HasForeignKeys);
    EXPECT_FALSE(Table->GetConstraintDefs()->HasForeignKeyActions);
}

TEST_F(SchemaChangesTest, EmptyTableWithoutCursorEmptiesIndexesForNoSession) {
    TableCursor& cursor = OpenCursor(1);
    // The row gives BYNAME a page; without it there would be nothing to free.
    Insert(cursor, 1, "a", 1);
    EXPECT_EQ(RaisedBy([&] { Table->EmptyTable(&cursor); }).Code, 10072);
    CloseCursor(cursor);
    Table->EmptyTable(nullptr);
    EXPECT_EQ(Table->IndexManager->IndexDefs.GetIndexDef(0)->RootPageNo, -1);
    // Without a cursor the freed pages are recorded under kNoSessionID, and the test has to commit
    // that session before it expects no page to be allocated.
    const TQVXPageSessionEntry* noSession = Table->Store.GetSession(kNoSessionID);
    ASSERT_NE(noSession, nullptr);
    EXPECT_GT(noSession->FreedPages.Count(), 0);
    Table->Store.CommitPages(kNoSessionID);
    EXPECT_EQ(Table->Store.AllocatedPageCount(), 0);
}

TEST_F(SchemaChangesTest, RenameTableStoresNameAndHash) {
    TableCursor& cursor = OpenCursor(1);
    EXPECT_EQ(RaisedBy([&] { Table->RenameTable(&cursor, "U"); }).Code, 10150);
    CloseCursor(cursor);
    Table->RenameTable(nullptr, "Results");
    // The name keeps its spelling while the hash ignores case, so the table also answers to
    // results.
    EXPECT_EQ(Table->TableName(), "Results");
    EXPECT_EQ(Table->TableNameHash(), GetNameHash("RESULTS"));
    EXPECT_TRUE(Table->HasName("results", GetNameHash("results")));
}

}  // namespace
}  // namespace qvx::testing
