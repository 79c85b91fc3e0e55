// Life cycle, schema and record slots of a temporary table.
#include "engine/storage/temp_table_data.h"

#include <algorithm>
#include <exception>

#include "engine/foundation/exception.h"
#include "engine/storage/cursor.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/session.h"

namespace qvx {

namespace {

// The low 48 bits, the width of a record ID.
constexpr uint64_t kRecordNumberMask = (uint64_t{1} << 48) - 1;

bool HasForeignKey(const TQVXConstraintDefs& constraintDefs) {
    for (int32_t i = 0; i < constraintDefs.GetCount(); ++i) {
        const uint8_t type = constraintDefs.GetConstraintDef(i)->ConstraintType;
        if (type == kConstraintForeignKey || type == kConstraintForeignKeyAction) return true;
    }
    return false;
}

}  // namespace

// Only the page store is built here. The record store and the BLOB stream come with CreateTable,
// so methods that need them must cope with their absence.
TQVXTemporaryTableData::TQVXTemporaryTableData(TQVXDatabaseData* databaseData,
                                               int32_t recordBufferCapacity, int32_t recordGrowBy)
    : TQVXTableData(databaseData),
      RecordBufferCapacity(recordBufferCapacity),
      RecordGrowBy(recordGrowBy),
      PageManager(std::make_unique<TQVXTemporaryPageManager>()) {
    IsInMemory = false;
    IsTemporary = true;
}

// The index, record and sequence managers are inherited members and would by themselves be
// destroyed after this class's own PageManager. The explicit resets turn that order round; the
// page store goes last, with the remaining members.
TQVXTemporaryTableData::~TQVXTemporaryTableData() {
    // Index objects may still hold pages of the store: they go first.
    IndexManager.reset();
    RecordManager.reset();
    BLOBStream.reset();
    SequenceManager.reset();
}

// The order matters: Close refuses while pages are allocated or uncommitted, so the indexes must
// have given back and committed theirs first.
void TQVXTemporaryTableData::PrepareFree() {
    DropAllIndexes(kNoSessionID);
    if (RecordManager) RecordManager->EmptyRecords(kNoSessionID);
    BLOBStream.reset();
    PageManager->Close();
}

// Deleting the indexes leaves their page changes pending under the session. Without the commit, a
// later Close of the page store would refuse.
void TQVXTemporaryTableData::DropAllIndexes(int32_t sessionID) {
    if (!HasIndexes()) return;
    IndexManager->DeleteAllIndexes(sessionID);
    PageManager->CommitPages(sessionID);
}

// Each caller passes its own code, so the error tells which operation met a table without a record
// store: 10134 for an insert, 10136 for setting a record number, 10133 for the record count.
void TQVXTemporaryTableData::CheckRecordStore(int32_t errorCode) const {
    if (!RecordManager) throw EQVXException(errorCode, kNilPointerMessage);
}

// ---------------------------------------------------------------- schema

TQVXBaseRecordManager* TQVXTemporaryTableData::CreateRecordManager(int32_t) {
    // The old store goes first, so the two never hold memory together and a limit taken from
    // available memory is worked out after the release. If the new store's constructor throws, as
    // it does with 10124 for a record size of 0 or less, the table has no record store.
    RecordManager.reset();
    RecordManager = std::make_unique<TQVXTemporaryRecordManager>(
        GetRecordBufferSize(), RecordGrowBy, RecordBufferCapacity, MaxInMemoryRecords);
    return RecordManager.get();
}

// All definitions are validated before the first manager is built. The cursor may be null; the
// table then keeps its name and no record layout is handed out.
void TQVXTemporaryTableData::CreateTable(TQVXCursor* cursor, const TQVXFieldDefs& fieldDefs,
                                         const TQVXIndexDefs& indexDefs,
                                         const TQVXConstraintDefs& constraintDefs) {
    if (fieldDefs.GetCount() == 0)
        throw EQVXException(10132, "Error creating table - no fields were specified");
    if (cursor) SetTableName(cursor->TableName);
    ValidateFieldDefs(fieldDefs);
    ValidateIndexDefs(indexDefs);
    ValidateConstraintDefs(constraintDefs);
    // Refused before any manager is built, so that nothing is left half made.
    if (HasForeignKey(constraintDefs))
        throw EQVXException(11426, "Foreign keys are not supported in temporary tables");
    // The field manager keeps the sequence manager that serves AutoInc fields.
    CreateSequenceManager();
    CreateFieldManager(fieldDefs);
    CreateIndexManager(indexDefs);
    CreateConstraintManager(constraintDefs);
    CreateAutoIncSequences();
    CreateRecordManager(SessionIDOfCursor(cursor));
    if (cursor) GetRecordLayout(*cursor);
    // Dropped first so that a table without BLOB fields ends up with no stream at all, which
    // OpenBLOB and CloseBLOB report as 10140 and 10144.
    BLOBStream.reset();
    if (HasBLOBFields) BLOBStream = std::make_unique<TQVXTemporaryStream>();
}

// The base call comes first, so if it throws, the indexes are still there. After a forced delete
// with cursors open, the object lives on without indexes until CloseCursor sees the last cursor
// leave and calls this again. Nothing may touch a member after FreeSelf.
void TQVXTemporaryTableData::DeleteTable(TQVXBaseSession* session, bool dropForeignKeys,
                                         bool force) {
    TQVXTableData::DeleteTable(session, dropForeignKeys, force);
    DropAllIndexes(session ? session->SessionID : kNoSessionID);
    if (force && !Cursors.empty()) return;
    FreeSelf();
}

void TQVXTemporaryTableData::EmptyTable(TQVXCursor* cursor) {
    // With a null cursor, every open cursor counts as another one, and the call is refused as long
    // as the list is not empty.
    const bool othersOpen =
        std::any_of(Cursors.begin(), Cursors.end(),
                    [cursor](const TQVXCursor* open) { return open != cursor; });
    if (othersOpen)
        throw EQVXException::CreateFmt(
            10072, "Cannot delete table '%s'. Table is open by another dataset", TableName());
    // A new stream replaces the old one, whose bytes go with it. The records that hold offsets
    // into the old stream are dropped further down.
    if (HasBLOBFields) BLOBStream = std::make_unique<TQVXTemporaryStream>();
    EmptyAllIndexes(SessionIDOfCursor(cursor));
    if (RecordManager) RecordManager->EmptyRecords(SessionIDOfCursor(cursor));
    // Page changes are kept per session, so those made under no session and those of the cursor's
    // session each need their own commit.
    PageManager->CommitPages(kNoSessionID);
    if (cursor && cursor->Session) PageManager->CommitPages(cursor->Session->SessionID);
    // The calling cursor's record set named records that are gone.
    if (cursor && cursor->RecordBitmap) cursor->RecordBitmap->SetValid(false);
}

void TQVXTemporaryTableData::OpenCursor(TQVXCursor& cursor) {
    SetTableName(cursor.TableName);
    TQVXTableData::OpenCursor(cursor);
}

// Closing and deleting are both attempted, and the first error is the one that reaches the caller.
// After DeleteTable the object may be gone, so the lines behind it use only the local failure.
void TQVXTemporaryTableData::CloseCursor(TQVXCursor& cursor) {
    std::exception_ptr failure;
    try {
        TQVXTableData::CloseCursor(cursor);
    } catch (...) {
        // The cursor has left the list all the same; a table nobody can
        // reach any more is still deleted before the error goes on.
        failure = std::current_exception();
    }
    if (Cursors.empty() && !cursor.LoadingFromStream) {
        try {
            DeleteTable(cursor.Session, true, false);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

// The commit keeps the new index's pages from staying pending until the table is closed.
void TQVXTemporaryTableData::AddIndex(TQVXIndexDef& indexDef, TQVXCursor& cursor) {
    TQVXTableData::AddIndex(indexDef, cursor);
    PageManager->CommitPages(SessionIDOfCursor(&cursor));
}

// ---------------------------------------------------------------- record IDs

int64_t TQVXTemporaryTableData::EncodeRecordID(const TQVXRecordID& recordID) {
    return static_cast<int64_t>(RecordIDAsUInt48(recordID));
}

// Bits above the 48th are dropped rather than refused: -1 decodes to record number 2^48 - 1.
void TQVXTemporaryTableData::DecodeRecordID(TQVXRecordID& recordID, int64_t value) {
    recordID = RecordIDFromUInt48(static_cast<uint64_t>(value) & kRecordNumberMask);
}

// Compares instead of subtracting, because a 48-bit difference does not fit the int32 result. The
// order is that of insertion, since the record store numbers records as they arrive.
int32_t TQVXTemporaryTableData::CompareRecordIDs(const TQVXRecordID& recordID1,
                                                 const TQVXRecordID& recordID2) {
    const uint64_t a = RecordIDAsUInt48(recordID1);
    const uint64_t b = RecordIDAsUInt48(recordID2);
    return a < b ? -1 : a > b ? 1 : 0;
}

// ---------------------------------------------------------------- records

bool TQVXTemporaryTableData::IsDuplicateKey(int32_t sessionID, int32_t indexID,
                                            const uint8_t* newBuffer, const uint8_t* oldBuffer,
                                            bool isInsert, const TQVXRecordID& recordID) {
    // False says nothing about the key here; RefuseDuplicateKeys in InsertRecord makes that test.
    if (isInsert) return false;
    return TQVXTableData::IsDuplicateKey(sessionID, indexID, newBuffer, oldBuffer, isInsert,
                                         recordID);
}

// Runs in a fixed order: refuse duplicate keys, store the record, then add its keys. The keys need
// the record ID that the store writes into the cursor. A failed store answers false before any key
// is added, so no index entry points to a missing record.
bool TQVXTemporaryTableData::InsertRecord(TQVXCursor*& cursor) {
    CheckRecordStore(10134);
    if (!cursor->CurrentRecordBuffer) throw EQVXException(10135, kNilPointerMessage);
    // The check leaves its insert place to the insert of the same key.
    if (HasIndexes())
        IndexManager->RefuseDuplicateKeys(SessionIDOfCursor(cursor), cursor->CurrentRecordBuffer);
    // Taken before the store overwrites CurrentRecordID; SyncCursorAfterInsert needs the place the
    // cursor had.
    const TQVXCursorPosition saved = cursor->SavePosition();
    bool stored = false;
    try {
        stored =
            RecordManager->InsertRecord(cursor->CurrentRecordBuffer, cursor->CurrentRecordID, -1);
    } catch (...) {
        stored = false;
    }
    if (!stored) return false;
    if (HasIndexes()) {
        IndexManager->InsertKeys(*cursor);
        PageManager->CommitPages(SessionIDOfCursor(cursor));
    }
    // The cursor now stands on the new record, so it is at neither end.
    cursor->BOF = false;
    cursor->EOF_ = false;
    if (cursor->RecordBitmap && cursor->RecordBitmap->IsValid())
        SyncCursorAfterInsert(*cursor, saved);
    return true;
}

void TQVXTemporaryTableData::DeleteRecords(TQVXCursor&) {
    throw EQVXException(11301, "Error - operation is not supported");
}

void TQVXTemporaryTableData::UpdateRecords(TQVXCursor&, const std::vector<std::string>&,
                                           std::span<TQVXVariant* const>, bool) {
    throw EQVXException(11301, "Error - operation is not supported");
}

// Record numbers count from 1 and record IDs from 0: 5 gives ID 4, while 1, 0 and negative numbers
// all give ID 0. A number past the end is accepted here and shows up as not found when the current
// record is fetched.
void TQVXTemporaryTableData::InternalSetRecNo(TQVXCursor& cursor, int64_t recNo) {
    CheckRecordStore(10136);
    const int64_t n = recNo <= 1 ? 0 : recNo - 1;
    cursor.CurrentRecordID = RecordIDFromUInt48(static_cast<uint64_t>(n) & kRecordNumberMask);
}

// The inverse of InternalSetRecNo: ID 4 gives 5. It works without a lookup because single records
// are never deleted, so IDs have no gaps.
int64_t TQVXTemporaryTableData::InternalGetRecNo(TQVXCursor& cursor) {
    CheckRecordStore(10137);
    return static_cast<int64_t>(RecordIDAsUInt48(cursor.CurrentRecordID)) + 1;
}

int64_t TQVXTemporaryTableData::GetTableRecordCount() {
    CheckRecordStore(10133);
    return RecordManager->GetRecordCount();
}

}  // namespace qvx
