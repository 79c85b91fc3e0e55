// The index manager: indexes built, opened, emptied and dropped through the
// index contract, keys kept in step with every record change, and the cached
// key paths of every session emptied after each key change.
#include "engine/foundation/memory_stream.h"
#include "engine/storage/btree_index.h"
#include "engine/storage/tests/table_data_test_support.h"

namespace qvx::testing {
namespace {

// Turns a raised EQVXException into its NativeError, so that a test can compare codes with
// EXPECT_EQ. 0 means that f returned normally; an exception of another type passes through and
// fails the test.
int32_t CodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EQVXException& e) {
        return e.NativeError;
    }
    return 0;
}

class IndexManagerTest : public TableDataTest {
  protected:
    // The order of the AddIndex calls matters: BYNAME is definition 0 and BYN definition 1, and
    // the object IDs are read by those positions once CreateTable has run.
    void SetUp() override {
        TableDataTest::SetUp();
        TQVXIndexDefs indexes;
        AddIndex(indexes, "BYNAME", {"NAME"});
        AddIndex(indexes, "BYN", {"N"});
        CreateTable(indexes);
        Manager = Table->IndexManager.get();
        ByName = Manager->IndexDefs.GetIndexDef(0)->ObjectID;
        ByN = Manager->IndexDefs.GetIndexDef(1)->ObjectID;
    }
    // The cast to a reference throws std::bad_cast if the index is of another class. Tests call
    // this again for each check instead of keeping the reference, because an open index object can
    // be closed in between.
    TQVXBTreeIndex& BTree(int32_t indexID) {
        return dynamic_cast<TQVXBTreeIndex&>(Manager->GetIndex(indexID));
    }
    // Reads the root from the manager's definition, not from an open index, so it also works while
    // the index is closed. The ID must belong to a present definition; -1 means that the index has
    // no root page.
    int32_t RootOf(int32_t indexID) {
        return static_cast<TQVXIndexDef*>(Manager->IndexDefs.FindByID(indexID))->RootPageNo;
    }

    TQVXBaseIndexManager* Manager = nullptr;
    int32_t ByName = -1;
    int32_t ByN = -1;
};

TEST_F(IndexManagerTest, DefinitionsGetObjectIDsAndEveryIndexFollowsInserts) {
    EXPECT_GT(ByName, 0);
    EXPECT_NE(ByName, ByN);
    TableCursor& cursor = OpenCursor(1);
    // The values give three different orders: by ID 1 2 3 4, by name 2 3 1 4 (a b c d) and by N 4
    // 2 3 1 (5 10 20 30). A walk in insertion order or over the wrong index therefore cannot pass.
    Insert(cursor, 1, "c", 30);
    Insert(cursor, 2, "a", 10);
    Insert(cursor, 3, "b", 20);
    Insert(cursor, 4, "d", 5);
    cursor.SetIndexName("BYNAME");
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{2, 3, 1, 4}));
    EXPECT_EQ(WalkBack(cursor), (std::vector<int32_t>{4, 1, 3, 2}));
    cursor.SetIndexName("BYN");
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{4, 2, 3, 1}));
}

TEST_F(IndexManagerTest, CreateIndexBuildsFromTheRecordsAndKeepsTheRootPage) {
    TableCursor& cursor = OpenCursor(1);
    Insert(cursor, 1, "x", 3);
    Insert(cursor, 2, "y", 1);
    Insert(cursor, 3, "z", 2);
    TQVXIndexDef def;
    def.Name = "BYID";
    def.SetColumnCount(1);
    def.GetColumn(0).FieldName = "ID";
    // Descending makes the expected walk 3 2 1, the reverse of the insertion order, so the result
    // shows that the index was really used.
    def.GetColumn(0).Descending = true;
    // CreateIndex also writes the object ID and root page into the caller's def. The checks below
    // compare these with the manager's own definition.
    const int32_t id = Manager->CreateIndex(cursor, def);
    EXPECT_EQ(id, def.ObjectID);
    ASSERT_GE(Manager->IndexDefs.IndexOfID(id), 0);
    EXPECT_NE(RootOf(id), -1);
    EXPECT_EQ(RootOf(id), def.RootPageNo);
    EXPECT_EQ(Manager->FindOpenIndex(id), nullptr);  // the build's object is not kept
    Table->Store.CommitPages(1);
    cursor.IndexID = id;  // the cursor's own definitions predate the index
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{3, 2, 1}));
}

TEST_F(IndexManagerTest, AFailedBuildLeavesNoDefinitionAndNoPage) {
    TableCursor& cursor = OpenCursor(1);
    Insert(cursor, 1, "same", 1);
    // The second "same" breaks the uniqueness of the index on NAME, so the build fails on records
    // that are already stored.
    Insert(cursor, 2, "same", 2);
    const int32_t pagesBefore = Table->Store.AllocatedPageCount();
    const int32_t defsBefore = Manager->IndexDefs.GetCount();
    TQVXIndexDef def;
    def.Name = "UNIQUENAME";
    def.Unique = true;
    def.SetColumnCount(1);
    def.GetColumn(0).FieldName = "NAME";
    EXPECT_THROW(Manager->CreateIndex(cursor, def), EQVXException);
    EXPECT_EQ(Manager->IndexDefs.GetCount(), defsBefore);
    // Looks for the ID that def holds after the failed build, in addition to the unchanged count
    // above.
    EXPECT_EQ(Manager->IndexDefs.IndexOfID(def.ObjectID), -1);
    Table->Store.CommitPages(1);
    // Compared after CommitPages, so the count reflects the session's finished page changes:
    // whatever the build allocated must have been given back.
    EXPECT_EQ(Table->Store.AllocatedPageCount(), pagesBefore);
}

TEST_F(IndexManagerTest, FirstInsertAfterEmptyingGivesTheDefinitionARootPage) {
    TableCursor& cursor = OpenCursor(1);
    Insert(cursor, 1, "a", 1);
    Table->EmptyAllIndexes(1);
    Table->Store.CommitPages(1);
    EXPECT_EQ(RootOf(ByName), -1);
    EXPECT_EQ(RootOf(ByN), -1);
    EXPECT_EQ(Manager->FindOpenIndex(ByName), nullptr);
    // Emptying the indexes removes keys but not records. Without this call record 1 would stay in
    // the table with no key in either index.
    Table->Records().EmptyRecords(1);
    Insert(cursor, 2, "b", 2);
    // The root was -1 after emptying, so the insert of record 2 had to allocate a page and store
    // its number in the definition.
    EXPECT_NE(RootOf(ByName), -1);
    EXPECT_NE(RootOf(ByN), -1);
    cursor.SetIndexName("BYNAME");
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{2}));
}

TEST_F(IndexManagerTest, EveryKeyChangeEmptiesTheKeyPathsOfAllSessions) {
    TableCursor& writer = OpenCursor(1);
    for (int i = 0; i < 4; ++i) Insert(writer, i, std::string(1, static_cast<char>('a' + i)), i);
    TableCursor& reader = OpenCursor(2, "BYNAME");
    // Puts one key path into the cache: the reader restarts and steps to the second key of BYNAME,
    // and the cache count is returned. The lambda uses EXPECT because ASSERT needs a function
    // returning void. It must run before each change, as the previous change left the cache empty.
    const auto readerCaches = [&] {
        reader.SetToBegin();
        EXPECT_EQ(Table->GetRecord(reader, kGetNext), kNavigationOK);
        EXPECT_EQ(Table->GetRecord(reader, kGetNext), kNavigationOK);
        return BTree(ByName).KeyPathCache.Count();
    };
    ASSERT_EQ(readerCaches(), 1);
    // Session 1 makes the change while the cached path belongs to session 2, so a count of 0
    // proves that other sessions' paths go too.
    Insert(writer, 9, "e", 9);
    EXPECT_EQ(BTree(ByName).KeyPathCache.Count(), 0);

    ASSERT_EQ(readerCaches(), 1);
    ASSERT_EQ(Table->GetRecord(writer, kGetCurrent), kNavigationOK);
    // The old image must be copied before SetRecord overwrites CurrentRecordBuffer, since the
    // update needs both versions to see that the key changed from "e" to "f". The buffer is
    // allocated and released by the test itself.
    writer.OldRecordBuffer = writer.AllocRecordBuffer();
    std::memcpy(writer.OldRecordBuffer, writer.CurrentRecordBuffer,
                static_cast<size_t>(writer.RecordDataSize));
    SetRecord(writer, 9, "f", 9);
    ASSERT_TRUE(Table->UpdateRecord(writer));
    writer.FreeRecordBuffer(writer.OldRecordBuffer);
    EXPECT_EQ(BTree(ByName).KeyPathCache.Count(), 0);

    ASSERT_EQ(readerCaches(), 1);
    ASSERT_TRUE(Table->DeleteRecord(writer));
    EXPECT_EQ(BTree(ByName).KeyPathCache.Count(), 0);
}

TEST_F(IndexManagerTest, UpdateWithoutKeyChangeLeavesEveryIndexUntouched) {
    TableCursor& cursor = OpenCursor(1);
    Insert(cursor, 1, "a", 1);
    // Taken after the insert, which changes the indexes itself; from here on the stamps must stand
    // still.
    const uint64_t nameStamp = BTree(ByName).ChangeStamp;
    const uint64_t nStamp = BTree(ByN).ChangeStamp;
    cursor.OldRecordBuffer = cursor.AllocRecordBuffer();
    std::memcpy(cursor.OldRecordBuffer, cursor.CurrentRecordBuffer,
                static_cast<size_t>(cursor.RecordDataSize));
    SetRecord(cursor, 77, "a", 1);  // only the unindexed ID changes
    ASSERT_TRUE(Table->UpdateRecord(cursor));
    cursor.FreeRecordBuffer(cursor.OldRecordBuffer);
    EXPECT_EQ(BTree(ByName).ChangeStamp, nameStamp);
    EXPECT_EQ(BTree(ByN).ChangeStamp, nStamp);
    // Shows that the record was really written, so the unchanged stamps do not come from a skipped
    // update.
    EXPECT_EQ(Table->Records().Updates, 1);
}

TEST_F(IndexManagerTest, DeletingARecordAnotherSessionDeletedLeavesTheIndexes) {
    TableCursor& cursor = OpenCursor(1);
    const TQVXRecordID id = Insert(cursor, 1, "a", 1);
    Insert(cursor, 2, "b", 2);
    Table->Records().DeleteRecord(id, 2);  // gone behind the indexes' back
    // The second insert moved the cursor on, so it is pointed back at the deleted record 1. Its
    // keys are still in both indexes, as only the record manager was called.
    cursor.CurrentRecordID = id;
    const uint64_t stamp = BTree(ByName).ChangeStamp;
    // With the record gone, DeleteKeys returns without an error and without touching the index.
    // The next test has the opposite case, a stored record without its key, which is an error.
    EXPECT_NO_THROW(Manager->DeleteKeys(cursor));
    EXPECT_EQ(BTree(ByName).ChangeStamp, stamp);
}

TEST_F(IndexManagerTest, DeletingAMissingKeyOfAnExistingRecordIs20027) {
    TableCursor& cursor = OpenCursor(1);
    Insert(cursor, 1, "a", 1);
    // Removes the keys while record 1 stays stored, so DeleteKeys finds the record but not its
    // key.
    Table->EmptyAllIndexes(1);
    Table->Store.CommitPages(1);
    EXPECT_EQ(CodeOf([&] { Manager->DeleteKeys(cursor); }), 20027);
}

TEST_F(IndexManagerTest, DroppingIndexes) {
    TableCursor& cursor = OpenCursor(1);
    Insert(cursor, 1, "a", 1);
    Manager->DropIndex(1, ByName);
    EXPECT_EQ(Manager->IndexDefs.GetCount(), 1);
    Manager->DeleteAllIndexes(1);
    EXPECT_EQ(Manager->IndexDefs.GetCount(), 0);
    Manager->DeleteAllIndexes(1);  // nothing left: nothing happens
    Table->Store.CommitPages(1);
    // No page remains once the drops are committed, although record 1 was never deleted: the
    // indexes gave back all they had allocated.
    EXPECT_EQ(Table->Store.AllocatedPageCount(), 0);
}

TEST_F(IndexManagerTest, UnknownIndexIDs) {
    // The same unknown ID gives a different code by entry point: 20018 from GetIndex, 11497 from
    // CompareRecordKeys.
    EXPECT_EQ(CodeOf([&] { Manager->GetIndex(99999); }), 20018);
    std::vector<uint8_t> a(64), b(64);
    EXPECT_EQ(CodeOf([&] { Manager->CompareRecordKeys(99999, a.data(), b.data(), 0); }), 11497);
}

TEST_F(IndexManagerTest, CompareRecordKeysOverAllColumnsClosesTheIndexAfter) {
    TableCursor& cursor = OpenCursor(1);
    SetRecord(cursor, 1, "a", 1);
    // SetRecord reuses CurrentRecordBuffer, so the first record is copied out before the second
    // one replaces it.
    std::vector<uint8_t> first(cursor.CurrentRecordBuffer,
                               cursor.CurrentRecordBuffer + cursor.RecordDataSize);
    SetRecord(cursor, 2, "b", 1);
    // Opens BYNAME beforehand, while BYN is left to the comparison; both must be closed
    // afterwards. "a" against "b" is negative, and N is 1 in both records, which gives 0 although
    // the IDs differ.
    Manager->GetIndex(ByName);
    EXPECT_LT(Manager->CompareRecordKeys(ByName, first.data(), cursor.CurrentRecordBuffer, 0), 0);
    EXPECT_EQ(Manager->CompareRecordKeys(ByN, first.data(), cursor.CurrentRecordBuffer, 0), 0);
    EXPECT_EQ(Manager->FindOpenIndex(ByName), nullptr);
    EXPECT_EQ(Manager->FindOpenIndex(ByN), nullptr);
}

TEST_F(IndexManagerTest, DefinitionsAndPagesRoundTripThroughAStream) {
    TableCursor& cursor = OpenCursor(1);
    Insert(cursor, 1, "b", 1);
    Insert(cursor, 2, "a", 2);
    TQVXMemoryStream stream;
    Manager->SaveToStream(stream);
    // Saving leaves the position at the end of the data, so loading needs it set back to the
    // start.
    stream.SetPosition(0);

    TestTableData copy(&Database);
    copy.SetTableName("T");
    TQVXFieldDefs fields;
    StandardFields(fields);
    copy.CreateFieldManager(fields);
    copy.CreateRecordManager(1);
    // The stream carries only index definitions and pages. The records are copied separately so
    // that the loaded keys lead to the same records.
    copy.Records().Records = Table->Records().Records;
    copy.Records().RecordCount = Table->Records().RecordCount;
    copy.IndexManager = std::make_unique<TQVXBaseIndexManager>(&copy);
    copy.IndexManager->LoadFromStream(stream);
    EXPECT_EQ(copy.IndexManager->IndexDefs.GetCount(), 2);
    TableCursor reader;
    reader.Session = cursor.Session;
    // Attached only after LoadFromStream, because a cursor has its own index definitions and would
    // not know BYNAME if attached earlier.
    reader.Attach(copy);
    reader.SetIndexName("BYNAME");
    std::vector<int32_t> ids;
    while (copy.GetRecord(reader, kGetNext) == kNavigationOK)
        ids.push_back(FieldInt(reader.CurrentRecordBuffer, 0));
    // Name order puts "a" (ID 2) before "b" (ID 1), so the loaded keys, not the record order,
    // produced the result.
    EXPECT_EQ(ids, (std::vector<int32_t>{2, 1}));
    copy.IndexManager->DeleteAllIndexes(1);
    copy.Store.CommitPages(1);
}

}  // namespace
}  // namespace qvx::testing
