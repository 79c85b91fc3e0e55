// The table object's contract: cursor list and scratch buffer, the checks of
// the base slots, the record slots' steps and the abstract slots.
#include <algorithm>
#include <thread>

#include "engine/foundation/memory_stream.h"
#include "engine/storage/blob_field.h"
#include "engine/storage/btree_index.h"
#include "engine/storage/tests/table_data_test_support.h"

namespace qvx::testing {
namespace {

// Runs f and returns the code of the engine error it raised, or 0 if it raised none. Exceptions of
// other types pass through and fail the test.
int32_t CodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EQVXException& e) {
        return e.NativeError;
    }
    return 0;
}

// The cast to a reference throws std::bad_cast if the index is of another kind, so callers need no
// null check.
TQVXBTreeIndex& OpenBTree(TQVXTableData& table, int32_t indexID) {
    return dynamic_cast<TQVXBTreeIndex&>(table.IndexManager->GetIndex(indexID));
}

// A session without an entry in the page manager has changed no pages and counts as 0.
int32_t DirtyPages(TQVXPageManager& store, int32_t sessionID) {
    const TQVXPageSessionEntry* entry = store.GetSession(sessionID);
    return entry ? entry->DirtyPages.Count() : 0;
}

// Creates a table with the fields ID, NAME and N and one index on NAME. Tests that need other
// fields use the base fixture and build their own table.
class TableDataContractTest : public TableDataTest {
  protected:
    void SetUp() override {
        TableDataTest::SetUp();
        TQVXIndexDefs indexes;
        AddIndex(indexes, "BYNAME", {"NAME"});
        CreateTable(indexes);
        // Read from the table's own definitions, because the object ID is assigned there and not
        // in the local list.
        IndexID = Table->IndexManager->IndexDefs.GetIndexDef(0)->ObjectID;
    }
    int32_t IndexID = -1;
};

// The buffer belongs to the table and is shared by its cursors: the first opening allocates it,
// the second reuses it, and only the last closing frees it. A later opening allocates it again.
TEST_F(TableDataContractTest, ScratchBufferLivesExactlyWhileCursorsAreOpen) {
    EXPECT_EQ(Table->ScratchRecordBuffer, nullptr);
    TableCursor& a = OpenCursor(1);
    ASSERT_NE(Table->ScratchRecordBuffer, nullptr);
    EXPECT_EQ(MemoryManager().GetMemSize(Table->ScratchRecordBuffer), Table->GetRecordBufferSize());
    EXPECT_TRUE(a.Opened);
    TableCursor& b = OpenCursor(2);
    CloseCursor(a);
    EXPECT_NE(Table->ScratchRecordBuffer, nullptr);
    CloseCursor(b);
    EXPECT_EQ(Table->ScratchRecordBuffer, nullptr);
    OpenCursor(3);
    EXPECT_NE(Table->ScratchRecordBuffer, nullptr);
}

// A cursor the table cannot open (no memory for the scratch buffer) is not left
// in the table's list, so it neither keeps the table open nor dangles there.
TEST_F(TableDataContractTest, ACursorThatFailsToOpenIsNotKept) {
    TableCursor& open = OpenCursor(2);
    CloseCursor(open);
    TableCursor cursor;
    // The cursor is prepared by hand, so that the failing step is the table's own OpenCursor.
    // Sessions owns the session, and the cursor only holds the raw pointer.
    cursor.Session = Sessions.emplace_back(std::make_unique<TransactionSession>(1)).get();
    cursor.Attach(*Table);
    const int64_t savedLimit = MemoryManager().MemoryLimit();
    // Leaves a single byte free, so the allocation of the scratch buffer has to fail.
    MemoryManager().SetMemoryLimit(MemoryManager().MemoryUsed() + 1);
    const int32_t code = CodeOf([&] { Table->OpenCursor(cursor); });
    // Reached even after the failure, because CodeOf catches the engine error. The limit is
    // restored before any check, so that nothing else runs under it.
    MemoryManager().SetMemoryLimit(savedLimit);
    EXPECT_EQ(code, 30004);
    EXPECT_TRUE(Table->Cursors.empty());
    EXPECT_FALSE(cursor.Opened);
    EXPECT_EQ(Table->ScratchRecordBuffer, nullptr);
    // The table opens the next cursor as if nothing had happened.
    TableCursor& next = OpenCursor(3);
    EXPECT_EQ(Table->Cursors, std::vector<TQVXCursor*>{&next});
}

TEST_F(TableDataContractTest, ClosingTheLastCursorOfASessionDropsOnlyThatSessionsKeyPaths) {
    TableCursor& writer = OpenCursor(9);
    for (int i = 0; i < 5; ++i) Insert(writer, i, std::string(1, static_cast<char>('a' + i)), i);
    TableCursor& s1a = OpenCursor(1, "BYNAME");
    TableCursor& s1b = OpenCursor(1, "BYNAME");
    TableCursor& s2 = OpenCursor(2, "BYNAME");
    s1a.SetToBegin();
    // Reading through the index leaves a key path for the session. Two sessions have read, so two
    // paths are expected; s1b has not read and shares session 1's entry.
    ASSERT_EQ(Table->GetRecord(s1a, kGetNext), kNavigationOK);
    s2.SetToBegin();
    ASSERT_EQ(Table->GetRecord(s2, kGetNext), kNavigationOK);
    TQVXBTreeIndex& index = OpenBTree(*Table, IndexID);
    ASSERT_EQ(index.KeyPathCache.Count(), 2);

    CloseCursor(s1a);  // session 1 still has s1b
    EXPECT_EQ(index.KeyPathCache.Count(), 2);
    CloseCursor(s1b);
    // The last cursor of session 1 is gone and its path with it, while the path of session 2
    // stays.
    EXPECT_EQ(index.KeyPathCache.Count(), 1);
    CloseCursor(s2);
    EXPECT_EQ(index.KeyPathCache.Count(), 0);
}

// The order inside CloseCursor matters: the cursor leaves the list and the scratch buffer is freed
// before the missing session raises the error. Otherwise the failed close would leave a dead
// cursor in the table.
TEST_F(TableDataContractTest, ClosingACursorWithoutSessionFailsAfterLeavingTheList) {
    TableCursor& cursor = OpenCursor(1);
    cursor.Session = nullptr;
    EXPECT_EQ(CodeOf([&] { Table->CloseCursor(cursor); }), 11631);
    EXPECT_TRUE(Table->Cursors.empty());
    EXPECT_EQ(Table->ScratchRecordBuffer, nullptr);
}

// Loading fails with 10152 and saving with 10153 while a cursor is open. The last argument of
// SaveToStream lifts the check for saving; for loading, the cursor has to be closed first.
TEST_F(TableDataContractTest, OpenCursorsRefuseLoadAndSaveUnlessSavingIgnoresThem) {
    TQVXMemoryStream stream;
    TableCursor& cursor = OpenCursor(1);
    EXPECT_EQ(CodeOf([&] { Table->LoadFromStream(cursor, stream); }), 10152);
    EXPECT_EQ(CodeOf([&] { Table->SaveToStream(stream, TCompressionAlgorithm{}, 0, 0, false); }),
              10153);
    EXPECT_EQ(CodeOf([&] { Table->SaveToStream(stream, TCompressionAlgorithm{}, 0, 0, true); }), 0);
    CloseCursor(cursor);
    EXPECT_EQ(CodeOf([&] { Table->LoadFromStream(cursor, stream); }), 0);
}

TEST_F(TableDataContractTest, RecordLayoutAndBufferSize) {
    // ID int32 at 1, NAME string(20) at 5, N int32 behind it; one null byte.
    const TQVXFieldDefs& f = *Table->GetFieldDefs();
    // The buffer ends where the last field ends, so its size is the offset of N plus the size of
    // N. The null byte takes offset 0, which puts ID at 1 to 4 and NAME at 5.
    EXPECT_EQ(Table->GetRecordBufferSize(),
              f.GetFieldDef(2)->MemoryOffset + f.GetFieldDef(2)->MemoryDataSize);
    TableCursor& cursor = OpenCursor(1);
    EXPECT_EQ(cursor.RecordDataSize, Table->GetRecordBufferSize());
    EXPECT_EQ(cursor.FirstFieldOffset, 1);
    EXPECT_EQ(Table->GetTableID(), -1);
}

TEST_F(TableDataTest, BufferSizeEndsEightBytesAfterATrailingBLOBAndNeedsFields) {
    // Without a field manager there is no layout to measure, so the call raises an error and does
    // not return 0.
    EXPECT_EQ(CodeOf([&] { Table->GetRecordBufferSize(); }), 10131);
    TQVXFieldDefs fields;
    AddField(fields, "ID", bftInt32, 0);
    AddField(fields, "DATA", bftBlob, 0);
    Table->CreateFieldManager(fields);
    const TQVXFieldDef* blob = Table->GetFieldDefs()->GetFieldDef(1);
    // A BLOB takes 8 bytes in the record buffer, however long its content is.
    EXPECT_EQ(Table->GetRecordBufferSize(), blob->MemoryOffset + 8);
    EXPECT_TRUE(Table->HasBLOBFields);
}

TEST_F(TableDataTest, NewRecordsDrawAutoIncValuesFromTheTablesSequences) {
    TQVXFieldDefs fields;
    TQVXFieldDef* counter = fields.AddFieldDef();
    counter->Name = "NO";
    counter->SetDataType(FieldTypeToAdvancedFieldType(ftAutoInc), 0);
    AddField(fields, "NAME", bftString, 10);
    TQVXIndexDefs indexes;
    TQVXConstraintDefs constraints;
    Table->CreateTable(nullptr, fields, indexes, constraints);
    ASSERT_EQ(Table->SequenceManager->SequenceDefs.GetCount(), 1);
    TableCursor& cursor = OpenCursor(4);
    const int32_t offset = Table->GetFieldDefs()->GetFieldDef(0)->MemoryOffset;
    // Two rounds on the same buffer show that the second value comes from the advanced sequence
    // and not from the field's definition.
    for (int32_t expected : {1, 2}) {
        // Both fields start as null, so a set field afterwards is the work of SetDefaultValues.
        SetAllFieldsNull(cursor.CurrentRecordBuffer, 2);
        Table->SetDefaultValues(cursor, cursor.CurrentRecordBuffer, true);
        EXPECT_FALSE(IsFieldNull(cursor.CurrentRecordBuffer, 0));
        EXPECT_EQ(le::GetI32(cursor.CurrentRecordBuffer + offset), expected);
    }
}

TEST_F(TableDataTest, DeleteFreesTheBLOBBlocksOfTheCurrentRecord) {
    TQVXFieldDefs fields;
    AddField(fields, "ID", bftInt32, 0);
    AddField(fields, "DATA", bftBlob, 0);
    TQVXIndexDefs indexes;
    TQVXConstraintDefs constraints;
    Table->CreateTable(nullptr, fields, indexes, constraints);
    TableCursor& cursor = OpenCursor(1);
    SetAllFieldsNull(cursor.CurrentRecordBuffer, 2);
    TQVXCursor* pointer = &cursor;
    ASSERT_TRUE(Table->InsertRecord(pointer));
    const TQVXFieldDef& blob = *Table->GetFieldDefs()->GetFieldDef(1);
    // The block is attached after the insert, so it exists only in the cursor's buffer. The null
    // flag is cleared and the in-memory mark set by hand, so that the buffer describes a BLOB that
    // is present and loaded.
    AttachNewBLOBBlock(cursor.CurrentRecordBuffer, blob, 16);
    SetFieldNull(cursor.CurrentRecordBuffer, 1, false);
    SetBLOBInMemory(true, cursor.CurrentRecordBuffer, blob);
    // The memory manager's count of freed blocks is compared before and after, since the block
    // itself cannot be inspected once it is released.
    const int64_t freedBefore = MemoryManager().FreeAndNillMemCount();
    ASSERT_TRUE(Table->DeleteRecord(cursor));
    EXPECT_TRUE(IsFieldNull(cursor.CurrentRecordBuffer, 1));
    EXPECT_GT(MemoryManager().FreeAndNillMemCount(), freedBefore);
    EXPECT_EQ(ResolveBLOBBlock(cursor.CurrentRecordBuffer, blob), nullptr);
}

TEST_F(TableDataTest, AbstractSlotsOfTheBaseNameThemselves) {
    TQVXTableData base(&Database);
    TableCursor cursor;
    TQVXCursor* pointer = &cursor;
    TQVXRecordID id;
    // Each slot is paired with the name its exception text has to contain, so a slot that raised
    // under another's name would be noticed.
    const std::vector<std::pair<std::string, std::function<void()>>> slots = {
        {"GetPageManager", [&] { base.GetPageManager(); }},
        {"CreateRecordManager", [&] { base.CreateRecordManager(1); }},
        {"EncodeRecordID", [&] { base.EncodeRecordID(id); }},
        {"DecodeRecordID", [&] { base.DecodeRecordID(id, 0); }},
        {"CompareRecordIDs", [&] { base.CompareRecordIDs(id, id); }},
        {"InsertRecord", [&] { base.InsertRecord(pointer); }},
        {"DeleteRecord", [&] { base.DeleteRecord(cursor); }},
        {"UpdateRecord", [&] { base.UpdateRecord(cursor); }},
        {"InternalSetRecNo", [&] { base.InternalSetRecNo(cursor, 1); }},
        {"InternalGetRecNo", [&] { base.InternalGetRecNo(cursor); }},
        {"GetTableRecordCount", [&] { base.GetTableRecordCount(); }},
    };
    for (const auto& [name, call] : slots) {
        try {
            call();
            ADD_FAILURE() << name << " did not raise";
        } catch (const EQVXAbstractSlot& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
    // Raises an ordinary engine error with a code, unlike the slots above, which raise
    // EQVXAbstractSlot.
    EXPECT_EQ(CodeOf([&] { base.UnsupportedOperation(); }), 11392);
}

// The order is CursorSection, then LockSection, then AccessLock. Asking for an earlier one while
// holding a later one raises EQVXLockOrder, unless this thread already holds the lock it asks for.
TEST_F(TableDataContractTest, TableLocksNestOnlyInTheirOrder) {
    {
        TQVXLockGuard cursors(Table->CursorSection, true);
        TQVXLockGuard locks(Table->LockSection, true);
        Table->BeginAccess(true);
        Table->BeginAccess(false);        // re-entry
        Table->LockSection.BeginWrite();  // already held: re-entry, not a new nesting
        // The count is this thread's alone and follows every begin and end.
        EXPECT_EQ(Table->AccessLock.HeldByThisThread(), 2);
        // Once from the guard and once from BeginWrite, so one explicit EndAccess below leaves the
        // guard's hold in place.
        EXPECT_EQ(Table->LockSection.HeldByThisThread(), 2);
        int32_t seenByAnother = -1;
        // Joined at once, so the value is written before it is read.
        std::thread([&] { seenByAnother = Table->AccessLock.HeldByThisThread(); }).join();
        EXPECT_EQ(seenByAnother, 0);
        Table->LockSection.EndAccess();
        Table->EndAccess();
        // The second BeginAccess has been ended but the first has not, so the access lock outlives
        // the block while the guards release the other two.
        EXPECT_EQ(Table->AccessLock.HeldByThisThread(), 1);
    }
    // Left held once after a re-entry ended: the order still holds against it.
    EXPECT_THROW(Table->CursorSection.BeginWrite(), EQVXLockOrder);
    Table->EndAccess();
    EXPECT_EQ(Table->AccessLock.HeldByThisThread(), 0);
    Table->BeginAccess(true);
    EXPECT_THROW(Table->CursorSection.BeginWrite(), EQVXLockOrder);
    // LockTable and OpenCursor take locks that come before the access lock, so both are refused
    // while it is held.
    EXPECT_THROW(Table->LockTable(1), EQVXLockOrder);
    TableCursor cursor;
    cursor.Session = Sessions.emplace_back(std::make_unique<TransactionSession>(1)).get();
    cursor.Attach(*Table);
    EXPECT_THROW(Table->OpenCursor(cursor), EQVXLockOrder);
    // The refusal comes before the cursor is entered in the list, so there is nothing to undo.
    EXPECT_TRUE(Table->Cursors.empty());
    // Another table's locks are not ordered against this one's.
    TestTableData other(&Database);
    EXPECT_NO_THROW(other.LockTable(1));
    Table->EndAccess();
    EXPECT_EQ(Table->AccessLock.HeldByThisThread(), 0);
    // The refused requests above must not have been counted as held.
    EXPECT_EQ(Table->CursorSection.HeldByThisThread(), 0);
}

TEST_F(TableDataContractTest, IndexChangesAndRecordSlotsKeepTheOrder) {
    TableCursor& cursor = OpenCursor(1);
    Insert(cursor, 1, "a", 1);
    TQVXIndexDef byN;
    byN.Name = "BYN";
    byN.SetColumnCount(1);
    byN.GetColumn(0).FieldName = "N";
    {
        // An engine holding the cursor section around an index change.
        TQVXLockGuard cursors(Table->CursorSection, true);
        // Allowed, because the locks the index change takes come after the cursor section or are
        // already held by this thread.
        Table->AddIndex(byN, cursor);
        Table->DeleteIndex(byN.ObjectID, &cursor);
    }
    // Holding the access lock, a cursor section is refused.
    Table->BeginAccess(true);
    // Deleting with a cursor needs the cursor section, which may not be taken after the access
    // lock. The count below shows that the refusal came before BYNAME was removed.
    EXPECT_THROW(Table->DeleteIndex(IndexID, &cursor), EQVXLockOrder);
    Table->EndAccess();
    EXPECT_EQ(Table->IndexManager->IndexDefs.GetCount(), 1);
}

TEST_F(TableDataContractTest, ConcurrentInsertsOfTwoSessionsAreSerialised) {
    TableCursor& a = OpenCursor(1, "BYNAME");
    TableCursor& b = OpenCursor(2, "BYNAME");
    // Each thread works with its own cursor and its own range of IDs, 0 to 149 and 1000 to 1149,
    // so the table is the only thing they both change.
    const auto insertMany = [&](TableCursor& cursor, int first) {
        for (int i = first; i < first + 150; ++i) {
            // Record buffers are the cursor's own; SetRecord only writes there.
            uint8_t* r = cursor.CurrentRecordBuffer;
            const TQVXFieldDefs& f = *Table->GetFieldDefs();
            std::memset(r, 0, static_cast<size_t>(cursor.RecordDataSize));
            le::PutI32(r + f.GetFieldDef(0)->MemoryOffset, i);
            // Adding 100000 gives every name six digits, so the text order of the index equals the
            // order of the IDs: 7 becomes "100007" and 1000 becomes "101000".
            const std::string name = std::to_string(100000 + i);
            std::memcpy(r + f.GetFieldDef(1)->MemoryOffset, name.data(), name.size());
            TQVXCursor* pointer = &cursor;
            // A failed ASSERT only leaves this lambda; the other thread goes on and both are still
            // joined.
            ASSERT_TRUE(Table->InsertRecord(pointer));
        }
    };
    std::thread first([&] { insertMany(a, 0); });
    std::thread second([&] { insertMany(b, 1000); });
    first.join();
    second.join();
    EXPECT_EQ(Table->GetTableRecordCount(), 300);
    const std::vector<int32_t> ids = Walk(a);
    ASSERT_EQ(ids.size(), 300u);
    // The walk follows the name index, so sorted IDs mean that the keys of both threads ended up
    // in one ordered tree.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

// Two locks and one unlock leave 1: the table stays locked until the last holder lets go.
TEST_F(TableDataContractTest, ReadLocksAreCounted) {
    Table->LockTable(1);
    Table->LockTable(2);
    Table->UnlockTable(1);
    EXPECT_EQ(Table->ReadLockCount, 1);
}

TEST_F(TableDataContractTest, InsertStoresRecordThenKeysAndCommitsOutsideATransaction) {
    TableCursor& cursor = OpenCursor(1, "BYNAME");
    // Set by hand to show that a successful insert clears it.
    cursor.BOF = true;
    Insert(cursor, 1, "b", 10);
    EXPECT_FALSE(cursor.BOF);
    EXPECT_EQ(Table->GetTableRecordCount(), 1);
    // The session is not in a transaction, so InsertRecord has committed its pages itself.
    EXPECT_EQ(DirtyPages(Table->Store, 1), 0);
    // The key is in the index: the record is found in index order.
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{1}));

    auto& session = static_cast<TransactionSession&>(*cursor.Session);
    session.InTx = true;
    Insert(cursor, 2, "a", 20);
    EXPECT_GT(DirtyPages(Table->Store, 1), 0);  // left for the transaction's commit
    // Stands in for the commit of the transaction, which would write the pages left by the second
    // insert.
    Table->Store.CommitPages(1);
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{2, 1}));
}

// The record steps in their order, seen from inside: when the record manager
// has just changed the record, the keys and the pages are not yet touched;
// when the bitmap is brought up to date (the filter is asked), the keys are
// in and the pages committed.
TEST_F(TableDataContractTest, RecordStepsRunRecordKeysCommitBitmapInThatOrder) {
    // A second cursor without a filter, used for looking into the index from inside the hooks.
    // Walking with the cursor under test would call its filter again and move its position.
    TableCursor& plain = OpenCursor(2, "BYNAME");
    TableCursor& cursor = OpenCursor(1, "BYNAME");
    Insert(cursor, 1, "m", 0);
    std::vector<std::string> events;
    const auto keyed = [&](int32_t id) {
        for (int32_t seen : Walk(plain))
            if (seen == id) return true;
        return false;
    };
    // While this is 0 the filter records nothing, which keeps the first building of the bitmap out
    // of the events.
    int32_t probeId = 0;
    Table->Records().AfterChange = [&](const TQVXRecordID&) {
        events.push_back("record:keyed=" + std::to_string(keyed(probeId)) +
                         ",dirty=" + std::to_string(DirtyPages(Table->Store, 1) > 0));
    };
    cursor.OnRecordFilter.Accept = [&](TQVXCursor&, const uint8_t*) {
        if (probeId != 0)
            events.push_back("bitmap:keyed=" + std::to_string(keyed(probeId)) +
                             ",dirty=" + std::to_string(DirtyPages(Table->Store, 1) > 0));
        return true;
    };
    // This call builds the bitmap. Without a valid bitmap the insert below would have nothing to
    // bring up to date and would not ask the filter.
    ASSERT_EQ(Table->GetRecordCount(cursor, false), 1);  // the bitmap is valid from here

    probeId = 2;
    Insert(cursor, 2, "a", 0);
    EXPECT_EQ(events,
              (std::vector<std::string>{"record:keyed=0,dirty=0", "bitmap:keyed=1,dirty=0"}));

    // Update: the keys change before the record is rewritten.
    events.clear();
    // UpdateRecord needs the record as it was to find the old key, so the copy is made before
    // SetRecord overwrites the current buffer.
    cursor.OldRecordBuffer = cursor.AllocRecordBuffer();
    std::memcpy(cursor.OldRecordBuffer, cursor.CurrentRecordBuffer,
                static_cast<size_t>(cursor.RecordDataSize));
    SetRecord(cursor, 2, "z", 0);
    ASSERT_TRUE(Table->UpdateRecord(cursor));
    cursor.FreeRecordBuffer(cursor.OldRecordBuffer);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].substr(0, 7), "record:");
    EXPECT_NE(events[0].find("dirty=1"), std::string::npos);  // keys written, not committed
    // The number of filter calls is left open, but each of them has to come after the commit, with
    // the new key in place.
    for (size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i], "bitmap:keyed=1,dirty=0");

    // Delete: the keys go before the record.
    events.clear();
    ASSERT_TRUE(Table->DeleteRecord(cursor));
    ASSERT_GE(events.size(), 1u);
    // Only the last event is fixed: when the record goes, its key is already gone and the pages
    // are not yet committed. Earlier events from the filter are allowed.
    EXPECT_EQ(events.back(), "record:keyed=0,dirty=1");
    EXPECT_EQ(DirtyPages(Table->Store, 1), 0);
    // The hook refers to local variables of this test and must not outlive them.
    Table->Records().AfterChange = nullptr;
}

TEST_F(TableDataContractTest, FailedStoreEntersNoKey) {
    TableCursor& cursor = OpenCursor(1, "BYNAME");
    // Makes the test's record manager refuse the insert. The table reports this as false and
    // raises no error.
    Table->Records().FailInsert = true;
    SetRecord(cursor, 1, "a", 1);
    TQVXCursor* pointer = &cursor;
    EXPECT_FALSE(Table->InsertRecord(pointer));
    Table->Records().FailInsert = false;
    Insert(cursor, 2, "b", 2);
    // The walk goes through the index, so a key entered for the refused record would show up here.
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{2}));
}

TEST_F(TableDataContractTest, DeleteMovesToTheNextRecordThenThePriorThenBOF) {
    TableCursor& cursor = OpenCursor(1, "BYNAME");
    Insert(cursor, 1, "a", 0);
    const TQVXRecordID b = Insert(cursor, 2, "b", 0);
    const TQVXRecordID c = Insert(cursor, 3, "c", 0);

    // Setting the ID only names the record; GetRecord with kGetCurrent then loads it into the
    // buffer that DeleteRecord works on.
    cursor.CurrentRecordID = b;
    ASSERT_EQ(Table->GetRecord(cursor, kGetCurrent), kNavigationOK);
    ASSERT_TRUE(Table->DeleteRecord(cursor));
    EXPECT_EQ(cursor.CurrentRecordID, c);  // next in index order
    EXPECT_FALSE(cursor.BOF || cursor.EOF_);

    ASSERT_EQ(Table->GetRecord(cursor, kGetCurrent), kNavigationOK);
    ASSERT_TRUE(Table->DeleteRecord(cursor));
    // DeleteRecord moves only the position. The buffer keeps the deleted record until the next
    // GetRecord, so a caller has to read again before using the fields.
    EXPECT_EQ(FieldInt(cursor.CurrentRecordBuffer, 0), 3);  // the buffer is the deleted one's
    ASSERT_EQ(Table->GetRecord(cursor, kGetCurrent), kNavigationOK);
    EXPECT_EQ(FieldInt(cursor.CurrentRecordBuffer, 0), 1);  // no next: the prior

    ASSERT_TRUE(Table->DeleteRecord(cursor));
    // Neither a next nor a prior record is left, so the cursor ends before the beginning.
    EXPECT_TRUE(cursor.BOF);
    EXPECT_EQ(Table->GetTableRecordCount(), 0);
    EXPECT_TRUE(Walk(cursor).empty());
    EXPECT_EQ(DirtyPages(Table->Store, 1), 0);
}

TEST_F(TableDataContractTest, UpdateMovesTheKeyAndCommits) {
    TableCursor& cursor = OpenCursor(1, "BYNAME");
    Insert(cursor, 1, "a", 0);
    Insert(cursor, 2, "b", 0);
    cursor.SetToBegin();
    ASSERT_EQ(Table->GetRecord(cursor, kGetNext), kNavigationOK);  // "a"
    uint8_t* old = cursor.AllocRecordBuffer();
    std::memcpy(old, cursor.CurrentRecordBuffer, static_cast<size_t>(cursor.RecordDataSize));
    cursor.OldRecordBuffer = old;
    SetRecord(cursor, 1, "c", 0);
    EXPECT_TRUE(Table->UpdateRecord(cursor));
    // Detached before the buffer is freed, so that the cursor keeps no pointer to released memory.
    cursor.OldRecordBuffer = nullptr;
    cursor.FreeRecordBuffer(old);
    // Record 1 moved from "a" to "c" and now follows "b". If the old key had stayed, the walk
    // would still meet it at the front.
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(DirtyPages(Table->Store, 1), 0);
}

TEST_F(TableDataContractTest, RecordExistsAsksTheRecordManager) {
    TableCursor& cursor = OpenCursor(1);
    const TQVXRecordID id = Insert(cursor, 1, "a", 0);
    EXPECT_TRUE(Table->RecordExists(cursor));
    // Goes past the table straight to the record manager, so the cursor still points to the
    // record. RecordExists must notice that it is gone all the same.
    Table->Records().DeleteRecord(id, 1);
    EXPECT_FALSE(Table->RecordExists(cursor));
}

}  // namespace
}  // namespace qvx::testing
