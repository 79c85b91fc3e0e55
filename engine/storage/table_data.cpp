// Life cycle, locks, the cursor list and the simple slots of the table object.
#include "engine/storage/table_data.h"

#include <algorithm>
#include <exception>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/types.h"
#include "engine/storage/cursor.h"
#include "engine/storage/database_data.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/session.h"
#include "platform/text/collation.h"

namespace qvx {

// The message names the slot that was called, for example "Abstract operation
// TQVXTableData.InsertRecord".
EQVXAbstractSlot::EQVXAbstractSlot(std::string_view slot)
    : std::logic_error("Abstract operation TQVXTableData." + std::string(slot)) {}

TQVXTableData::TQVXTableData(TQVXDatabaseData* databaseData) : databaseData_(databaseData) {}

// The managers go first, while the table is still attached to its database. A destructor is
// noexcept by default, so an exception leaving it would end the program; that is why both calls
// that may throw are wrapped, and why a failed detach still lets the scratch buffer be freed.
TQVXTableData::~TQVXTableData() {
    IndexManager.reset();
    FieldManager.reset();
    ConstraintManager.reset();
    RecordManager.reset();
    SequenceManager.reset();
    Cursors.clear();
    if (databaseData_) {
        try {
            if (FreedByDatabase)
                databaseData_->DetachTableData(this);
            else
                databaseData_->RemoveTableData(this);
        } catch (...) {
            // The database's lock cannot be had (a fault of the caller); never throw here.
        }
    }
    if (ScratchRecordBuffer) {
        try {
            MemoryManager().FreeAndNillMem(ScratchRecordBuffer);
        } catch (...) {
            // A damaged guard marker: the buffer is lost, the destructor goes on.
        }
    }
}

// Name and hash must change together: HasName tests the hash first, so a stale hash would make the
// table impossible to find by its new name.
void TQVXTableData::SetTableName(std::string_view name) {
    tableName_ = std::string(name);
    tableNameHash_ = GetNameHash(name);
}

// nameHash must be GetNameHash of the same name. A differing hash answers without upper-casing
// either text; an equal one is confirmed by the names, since two names can share a CRC-32.
// "Orders" and "ORDERS" match.
bool TQVXTableData::HasName(std::string_view name, uint32_t nameHash) const {
    return tableNameHash_ == nameHash && AnsiUpperCase(tableName_) == AnsiUpperCase(name);
}

// ---------------------------------------------------------------- abstract slots

TQVXPageManager& TQVXTableData::GetPageManager() {
    throw EQVXAbstractSlot("GetPageManager");
}

TQVXBaseRecordManager* TQVXTableData::CreateRecordManager(int32_t) {
    throw EQVXAbstractSlot("CreateRecordManager");
}

void TQVXTableData::CreateTable(TQVXCursor*, const TQVXFieldDefs&, const TQVXIndexDefs&,
                                const TQVXConstraintDefs&) {
    throw EQVXAbstractSlot("CreateTable");
}

int64_t TQVXTableData::EncodeRecordID(const TQVXRecordID&) {
    throw EQVXAbstractSlot("EncodeRecordID");
}

void TQVXTableData::DecodeRecordID(TQVXRecordID&, int64_t) {
    throw EQVXAbstractSlot("DecodeRecordID");
}

int32_t TQVXTableData::CompareRecordIDs(const TQVXRecordID&, const TQVXRecordID&) {
    throw EQVXAbstractSlot("CompareRecordIDs");
}

bool TQVXTableData::InsertRecord(TQVXCursor*&) {
    throw EQVXAbstractSlot("InsertRecord");
}
bool TQVXTableData::DeleteRecord(TQVXCursor&) {
    throw EQVXAbstractSlot("DeleteRecord");
}
bool TQVXTableData::UpdateRecord(TQVXCursor&) {
    throw EQVXAbstractSlot("UpdateRecord");
}

void TQVXTableData::InternalSetRecNo(TQVXCursor&, int64_t) {
    throw EQVXAbstractSlot("InternalSetRecNo");
}

int64_t TQVXTableData::InternalGetRecNo(TQVXCursor&) {
    throw EQVXAbstractSlot("InternalGetRecNo");
}

int64_t TQVXTableData::GetTableRecordCount() {
    throw EQVXAbstractSlot("GetTableRecordCount");
}

// ---------------------------------------------------------------- slots of the base

void TQVXTableData::CreateIndexManager(const TQVXIndexDefs& indexDefs) {
    // The old manager is freed before the new one is built, so a failure below leaves the table
    // without an index manager. The new one is installed only once its definitions have their
    // object IDs.
    IndexManager.reset();
    auto manager = std::make_unique<TQVXBaseIndexManager>(this);
    manager->SetIndexDefs(indexDefs);
    AssignObjectIDs(manager->IndexDefs);
    IndexManager = std::move(manager);
}

// The null bitmap stands at the start of the record, so its size is the offset of the first field.
// Without field definitions GetRecordBufferSize throws 10131 and the cursor's layout stays
// untouched.
void TQVXTableData::GetRecordLayout(TQVXCursor& cursor) {
    const TQVXFieldDefs* fields = GetFieldDefs();
    const int32_t fieldCount = fields ? fields->GetCount() : 0;
    cursor.SetRecordLayout(GetRecordBufferSize(), NullBitmapSize(fieldCount));
}

// Each call needs one EndAccess, which ends a read and a write alike.
void TQVXTableData::BeginAccess(bool forWrite) {
    if (forWrite)
        AccessLock.BeginWrite();
    else
        AccessLock.BeginRead();
}

void TQVXTableData::EndAccess() {
    AccessLock.EndAccess();
}

bool TQVXTableData::ReplaceTable(TQVXCursor*, std::string_view) {
    return false;
}

void TQVXTableData::LoadFromStream(TQVXCursor&, TStream&) {
    // The base only refuses. The list must be completely empty, so even the cursor passed in must
    // not be registered here.
    if (!Cursors.empty())
        throw EQVXException::CreateFmt(
            10152, "Cannot load table '%s'. Table is open by another dataset", tableName_);
}

void TQVXTableData::SaveToStream(TStream&, TCompressionAlgorithm, uint8_t, int32_t,
                                 bool ignoreOpenCursors) {
    if (!ignoreOpenCursors && !Cursors.empty())
        throw EQVXException::CreateFmt(
            10153, "Cannot save table '%s'. Table is open by another dataset", tableName_);
}

void TQVXTableData::OpenCursor(TQVXCursor& cursor) {
    TQVXLockGuard section(CursorSection, true);
    Cursors.push_back(&cursor);
    // The first cursor allocates the buffer and later ones share it.
    if (!ScratchRecordBuffer) {
        try {
            ScratchRecordBuffer = MemoryManager().AllocMemAs<uint8_t>(GetRecordBufferSize());
        } catch (...) {
            // Takes back the entry just added, so a failed first open leaves neither a cursor nor
            // a buffer. CursorSection has been held since the push, so the last entry is this
            // cursor.
            Cursors.pop_back();
            throw;
        }
    }
    cursor.Opened = true;
    cursor.RefreshDefs();
}

// The cursor leaves the list before anything else is decided, so the tests below see only the
// cursors that remain. A cursor that is not in the list is tolerated.
void TQVXTableData::CloseCursor(TQVXCursor& cursor) {
    TQVXLockGuard section(CursorSection, true);
    const auto found = std::find(Cursors.begin(), Cursors.end(), &cursor);
    if (found != Cursors.end()) Cursors.erase(found);
    // The scratch buffer lives exactly while cursors are open, also when the
    // closing cursor turns out to have no session.
    if (Cursors.empty() && ScratchRecordBuffer) MemoryManager().FreeAndNillMem(ScratchRecordBuffer);
    if (!cursor.Session) throw EQVXException(11631, "Nil pointer occured");
    if (IndexManager && HasIndexes()) {
        const int32_t sessionID = cursor.Session->SessionID;
        // With two cursors of session 3 open, closing the first finds the other and keeps the
        // session's cache; closing the second finds none and clears it.
        const bool sessionStillHere =
            std::any_of(Cursors.begin(), Cursors.end(), [&](const TQVXCursor* other) {
                return other->Session && other->Session->SessionID == sessionID;
            });
        if (!sessionStillHere) {
            // Other sessions' searches add to the index's key-path cache
            // under the access lock.
            TQVXLockGuard access(AccessLock, true);
            IndexManager->ClearSessionCache(sessionID);
        }
    }
}

// A cursor without a session is looked up under kNoSessionID. RecordManager must already have been
// created.
bool TQVXTableData::RecordExists(TQVXCursor& cursor) {
    const int32_t sessionID = cursor.Session ? cursor.Session->SessionID : kNoSessionID;
    return RecordManager->RecordExists(cursor.CurrentRecordID, sessionID);
}

// The base keeps one count for all sessions and ignores which one asks, so each LockTable needs
// its own UnlockTable.
void TQVXTableData::LockTable(int32_t) {
    TQVXLockGuard section(LockSection, true);
    ++ReadLockCount;
}

void TQVXTableData::UnlockTable(int32_t) {
    TQVXLockGuard section(LockSection, true);
    --ReadLockCount;
}

// ---------------------------------------------------------------- operations of the base

void TQVXTableData::AssignObjectIDs(TQVXMetaObjectDefs& defs) {
    // Overwrites the IDs in place, including those that came along with copied definitions;
    // databaseData_ must be set.
    for (int32_t i = 0; i < defs.GetCount(); ++i)
        defs.GetDef(i)->ObjectID = databaseData_->GetNextObjectID();
}

int32_t TQVXTableData::GetRecordBufferSize() const {
    const TQVXFieldDefs* fields = GetFieldDefs();
    if (!fields || fields->GetCount() == 0)
        throw EQVXException(10131, "Error creating table - no fields were specified");
    // Relies on the last definition also lying last in the buffer: at MemoryOffset 40 with
    // MemoryDataSize 8 the record takes 48 bytes.
    const TQVXFieldDef* last = fields->GetFieldDef(fields->GetCount() - 1);
    return last->MemoryOffset + last->MemoryDataSize;
}

bool TQVXTableData::HasIndexes() const {
    return IndexManager && IndexManager->IndexDefs.GetCount() > 0;
}

void TQVXTableData::UnsupportedOperation() {
    throw EQVXException(11392, "Error - operation is not supported");
}

// The table must have been allocated with new. A failure of PrepareFree is held in a local
// variable, which outlives the object, so it can still be raised after the delete; from there on
// no member may be touched.
void TQVXTableData::FreeSelf() {
    std::exception_ptr failure;
    try {
        PrepareFree();
    } catch (...) {
        failure = std::current_exception();
    }
    delete this;
    if (failure) std::rethrow_exception(failure);
}

}  // namespace qvx
