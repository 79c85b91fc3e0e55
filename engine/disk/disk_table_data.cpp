// The disk table's life cycle, its stored structures and state, its page-map
// views and the locks it takes.
#include "engine/disk/disk_table_data.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "engine/disk/disk_database_data.h"
#include "engine/disk/disk_page_manager.h"
#include "engine/disk/disk_record_manager.h"
#include "engine/disk/disk_table_data_factory.h"
#include "engine/disk/lock_retry.h"
#include "engine/disk/table_list.h"
#include "engine/disk/table_lock_manager.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_stream.h"
#include "engine/storage/cursor.h"
#include "engine/storage/index_contract.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/session.h"
#include "engine/storage/transaction.h"
#include "platform/os/clock.h"

namespace qvx {

namespace {

constexpr const char* kLockError =
    "Error - cannot lock table in '%s' mode, table name = '%s', SessionID = %d";
constexpr const char* kUnlockError =
    "Error - cannot unlock table in '%s' mode, table name = '%s', SessionID = %d";
constexpr const char* kRecordLockError =
    "Error editing record - cannot lock record in '%s' mode. TableName = '%s', SessionID = %d, "
    "PageNo = %d, PageItemNo = %d";
constexpr const char* kRecordUnlockError =
    "Error editing or deleting record - cannot unlock record in '%s' mode. TableName = '%s', "
    "SessionID = %d, PageNo = %d, PageItemNo = %d";

const char* LockModeName(uint8_t lockType) {
    switch (lockType) {
        case kTableLockIS:
            return "IS";
        case kTableLockS:
            return "S";
        case kTableLockIRW:
            return "IRW";
        case kTableLockRW:
            return "RW";
        default:
            return "X";
    }
}

// Raises the database's object-ID sequence past every ID of the definitions,
// so that a definition added later in this process never repeats one that
// another process gave.
void RaiseObjectIDs(TQVXDatabaseData& database, TQVXMetaObjectDefs& defs) {
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
        const int64_t id = defs.GetDef(i)->ObjectID;
        if (id > database.ObjectIDSequence->LastValue) database.ObjectIDSequence->LastValue = id;
    }
}

}  // namespace

TQVXDiskTableData::TQVXDiskTableData(TQVXDiskDatabaseData& database)
    : TQVXTableData(&database),
      RetryCount(database.LockParams.RetryCount),
      Delay(database.LockParams.Delay),
      RandomSearchRetryCount(database.RandomSearchRetryCount),
      Database(database) {
    IsInMemory = false;
    IsTemporary = false;
    TQVXPageManager& pages = database.DiskPageManager();
    MetadataFile = std::make_unique<TQVXTableMetadataFile>(
        pages, [this](int32_t counter) { return OpenChangedSince(counter); });
    StateFile = std::make_unique<TQVXTableMostUpdatedFile>(
        pages, [this](int32_t counter) { return IsChangedSince(counter); });
}

TQVXDiskTableData::~TQVXDiskTableData() {
    // Index objects hold pages of the store: they go before the rest.
    IndexManager.reset();
    RecordManager.reset();
    SequenceManager.reset();
    ActiveSnapshot.reset();
    OtherSnapshot.reset();
    StateFile.reset();
    MetadataFile.reset();
}

TQVXPageManager& TQVXDiskTableData::GetPageManager() {
    return Database.DiskPageManager();
}

TQVXDiskRecordManager* TQVXDiskTableData::DiskRecords() const {
    return static_cast<TQVXDiskRecordManager*>(RecordManager.get());
}

TQVXBaseRecordManager* TQVXDiskTableData::CreateRecordManager(int32_t pageMapFirstPage) {
    RecordManager.reset();
    const int32_t samples =
        RandomSearchRetryCount > 0 ? RandomSearchRetryCount : kDefaultRandomSearchRetryCount;
    auto records = std::make_unique<TQVXDiskRecordManager>(
        pageMapFirstPage, this, &Database.DiskPageManager(), GetDiskRecordBufferSize(),
        GetRecordBufferSize(), samples, Exclusive);
    // A scan's next record, a record read again: the page of the last record
    // read stays pinned for the next call while it is fresh for that call.
    records->KeepPagesBetweenCalls(true);
    RecordManager = std::move(records);
    return RecordManager.get();
}

void TQVXDiskTableData::DropKeptPages() noexcept {
    if (RecordManager) DiskRecords()->DropHeldPage();
    if (IndexManager) IndexManager->DropKeptPages();
}

int32_t TQVXDiskTableData::GetDiskRecordBufferSize() const {
    const TQVXFieldDefs* fields = GetFieldDefs();
    if (!fields || fields->GetCount() == 0)
        throw EQVXException(10515, "Error creating table - no fields were specified");
    const TQVXFieldDef* last = fields->GetFieldDef(fields->GetCount() - 1);
    return last->DiskOffset + last->DiskDataSize;
}

// ---------------------------------------------------------------- structures

// While a shared open loads the structures, every page it reads is dated with
// one change counter read after the cursor's table lock was taken (OpenDatedAt):
// a page read from the file then is at least as new as that counter says, so
// it may carry it (an older date only costs a read later). A cached page that
// carries that very counter was read when the file stood as at that counter
// and is taken as it is:
// - the metadata changes only under X, which the lock the open holds keeps
//   out from before the counter was read: the page is current for as long as
//   the table is open;
// - the state and page-map files change under RW, which that lock does not
//   keep out, so what the open reads of them is as the file stood at the
//   counter and no later: it serves only the first read lock, which takes S
//   (keeping RW out) and reads them again unless its own counter is that very
//   one (RefreshedAt), that is, unless nothing was committed in between.
// Any other cached page is read again and dated with the counter.
bool TQVXDiskTableData::OpenChangedSince(int32_t changeCounter) const {
    return OpenDatedAt < 0 || static_cast<uint32_t>(changeCounter) != OpenDatedAt;
}

void TQVXDiskTableData::LoadStructures(int32_t sessionID, bool sharedOpen) {
    Loaded = true;
    ReadLockCount = 0;
    TransactionWriteStarted = false;
    DefinitionsKeepable = false;
    NoteRefreshed(-1, false);
    struct OpenDating {
        TQVXDiskTableData& Table;
        std::optional<TQVXCounterVouch> Vouch;
        ~OpenDating() {
            Table.OpenDatedAt = -1;
            Table.OfferedDefinitions = nullptr;
        }
    } dating{*this, std::nullopt};
    // Offered to this load's first reading of the metadata only: whatever it
    // does not take goes with this call.
    TKeptDefinitions offered = std::move(KeptDefinitions);
    KeptDefinitions = TKeptDefinitions{};
    OfferedDefinitions = &offered;
    try {
        if (sharedOpen) {
            TQVXDiskPageManager& pages = Database.DiskPageManager();
            const int32_t counter = pages.GetChangeCounter();
            OpenDatedAt = static_cast<uint32_t>(counter);
            dating.Vouch.emplace(pages, counter);
        }
        IndexManager.reset();
        IndexManager = std::make_unique<TQVXBaseIndexManager>(this);
        IndexManager->KeepsLeavesBetweenCalls = true;
        ReadMetadata(sessionID);
        StateFile->OpenFile(Entry.MostUpdatedFirstPage, Exclusive);
        LoadState(sessionID);
        CreateRecordManager(Entry.PFSMapFirstPage);
        if (Exclusive || TransactionLevel > 0) {
            ReadPageMaps(sessionID);
            FrozenRecordCount = RecordManager->GetRecordCount();
            SavePageMapState(sessionID);
        } else if (sharedOpen) {
            // Nothing committed since the counter was read leaves the file as
            // read here (every commit raises the counter under the lock that
            // its reading takes): the first read lock need not read again.
            // The open itself never fails on the maps: a failed read leaves
            // them to that lock, which reads them again and reports it.
            try {
                ReadPageMaps(sessionID);
                // Read under the cursor's "IS", which keeps no writer out:
                // good for the first read lock's comparison, not for a
                // cached read.
                NoteRefreshed(OpenDatedAt, false);
            } catch (...) {
                NoteRefreshed(-1, false);
            }
        }
    } catch (...) {
        FreeStructures(sessionID);
        throw;
    }
}

void TQVXDiskTableData::FreeStructures(int32_t sessionID) {
    std::exception_ptr failure;
    if (RecordManager && TransactionLevel > 0 && sessionID == ActiveTransactionSessionID) {
        try {
            SaveState(sessionID);
            WritePageMaps(sessionID);
            SavePageMapState(sessionID);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    ActiveSnapshot.reset();
    OtherSnapshot.reset();
    IndexManager.reset();
    RecordManager.reset();
    if (!failure && DefinitionsKeepable && SequenceManager && FieldManager && ConstraintManager &&
        !MetadataAsRead.empty()) {
        KeptDefinitions.TableID = Entry.TableID;
        KeptDefinitions.StreamVersion = FieldManager->StreamVersion;
        KeptDefinitions.Metadata.swap(MetadataAsRead);
        KeptDefinitions.Sequences = std::move(SequenceManager);
        KeptDefinitions.Fields = std::move(FieldManager);
        KeptDefinitions.Constraints = std::move(ConstraintManager);
    }
    DefinitionsKeepable = false;
    MetadataAsRead.clear();
    FieldManager.reset();
    SequenceManager.reset();
    ConstraintManager.reset();
    Loaded = false;
    if (failure) std::rethrow_exception(failure);
}

void TQVXDiskTableData::ReadMetadata(int32_t sessionID) {
    TQVXMemoryStream stream;
    MetadataFile->LoadToStream(sessionID, Entry.MetadataFirstPage, stream);
    MetadataAsRead.clear();
    const double version = Database.DiskPageManager().Header.Version;
    const uint8_t* bytes = stream.Memory();
    const size_t size = bytes ? static_cast<size_t>(stream.GetSize()) : 0;
    TKeptDefinitions* kept = std::exchange(OfferedDefinitions, nullptr);
    if (kept && kept->Fields && kept->TableID == Entry.TableID &&
        kept->StreamVersion == version && kept->Metadata.size() == size && size > 0 &&
        std::memcmp(kept->Metadata.data(), bytes, size) == 0) {
        SequenceManager = std::move(kept->Sequences);
        FieldManager = std::move(kept->Fields);
        ConstraintManager = std::move(kept->Constraints);
        MetadataAsRead.swap(kept->Metadata);
    } else {
        if (!ConstraintManager)
            ConstraintManager = std::make_unique<TQVXBaseConstraintManager>(*this);
        if (!SequenceManager) CreateSequenceManager();
        if (!FieldManager)
            FieldManager = std::make_unique<TQVXBaseFieldManager>(this, SequenceManager.get());
        FieldManager->StreamVersion = version;
        FieldManager->LoadFromStream(stream);
        ConstraintManager->LoadFromStream(stream);
        MetadataAsRead.assign(bytes, bytes + size);
    }
    HasBLOBFields = FieldManager->HasBLOBFields();
    RaiseObjectIDs(Database, FieldManager->FieldDefs);
    RaiseObjectIDs(Database, ConstraintManager->ConstraintDefs);
}

void TQVXDiskTableData::WriteMetadata(int32_t sessionID) {
    MetadataAsRead.clear();
    TQVXMemoryStream stream;
    FieldManager->StreamVersion = Database.DiskPageManager().Header.Version;
    FieldManager->SaveToStream(stream);
    ConstraintManager->SaveToStream(stream);
    stream.SetPosition(0);
    MetadataFile->SaveFromStream(sessionID, Entry.MetadataFirstPage, stream);
}

void TQVXDiskTableData::LoadState(int32_t sessionID) {
    StateFile->ForgetMovingParts();
    StateFile->ReadFile(sessionID);
    TQVXMemoryStream stream;
    if (StateFile->GetSize() > 0) stream.Write(StateFile->GetData(), StateFile->GetSize());
    stream.SetPosition(0);
    LoadSequences(stream);
    const int64_t sequenceBytes = stream.Position();
    TQVXIndexDefs stored;
    // The index definitions as last parsed serve again while their stored
    // bytes are the same (most often only the other parts of the state moved).
    const uint8_t* indexBytes = stream.Memory() ? stream.Memory() + sequenceBytes : nullptr;
    const size_t indexSize = indexBytes ? static_cast<size_t>(stream.Size() - sequenceBytes) : 0;
    if (indexSize > 0 && ParsedIndexBytes.size() == indexSize &&
        std::memcmp(ParsedIndexBytes.data(), indexBytes, indexSize) == 0) {
        stored.Assign(ParsedIndexDefs);
    } else {
        ParsedIndexBytes.clear();
        stored.LoadFromStream(stream);
        ParsedIndexDefs.Assign(stored);
        ParsedIndexBytes.assign(indexBytes, indexBytes + indexSize);
    }
    TQVXIndexDefs& current = IndexManager->IndexDefs;
    // The same indexes as before (the usual case: only roots move) keep their
    // definition objects, which callers may hold across a read.
    bool same = stored.GetCount() == current.GetCount();
    for (int32_t i = 0; same && i < stored.GetCount(); ++i)
        same = stored.GetIndexDef(i)->ObjectID == current.GetIndexDef(i)->ObjectID;
    if (same) {
        for (int32_t i = 0; i < stored.GetCount(); ++i)
            current.GetIndexDef(i)->RootPageNo = stored.GetIndexDef(i)->RootPageNo;
    } else {
        current.AssignTaking(stored);
        RaiseObjectIDs(Database, current);
    }
    ReopenIndexes();
    StateFile->RememberMovingParts(*this, sequenceBytes);
}

void TQVXDiskTableData::SaveState(int32_t sessionID) {
    StateFile->ForgetMovingParts();
    TQVXMemoryStream stream;
    SaveSequences(stream);
    const int64_t sequenceBytes = stream.Position();
    IndexManager->IndexDefs.SaveToStream(stream);
    StateFile->SetDataSize(static_cast<int32_t>(stream.Size()));
    stream.SetPosition(0);
    if (stream.Size() > 0) stream.Read(StateFile->GetData(), static_cast<int32_t>(stream.Size()));
    StateFile->WriteFile(sessionID);
    StateFile->RememberMovingParts(*this, sequenceBytes);
}

void TQVXDiskTableData::ReopenIndexes() {
    if (!IndexManager) return;
    for (int32_t i = 0; i < IndexManager->IndexDefs.GetCount(); ++i) {
        const TQVXIndexDef& def = *IndexManager->IndexDefs.GetIndexDef(i);
        TQVXIndex* open = IndexManager->FindOpenIndex(def.ObjectID);
        if (open && (!open->IndexDef || open->IndexDef->RootPageNo != def.RootPageNo))
            IndexManager->CloseIndex(def.ObjectID);
    }
}

// ---------------------------------------------------------------- page-map views

void TQVXDiskTableData::ReadPageMaps(int32_t sessionID) {
    DiskRecords()->ReadPageMaps(sessionID);
}

void TQVXDiskTableData::WritePageMaps(int32_t sessionID) {
    DiskRecords()->WritePageMaps(sessionID);
}

std::unique_ptr<TQVXTablePFSMapState>& TQVXDiskTableData::SnapshotOf(int32_t sessionID) {
    return sessionID == ActiveTransactionSessionID ? ActiveSnapshot : OtherSnapshot;
}

void TQVXDiskTableData::SavePageMapState(int32_t sessionID) {
    std::unique_ptr<TQVXTablePFSMapState>& slot = SnapshotOf(sessionID);
    // An insert in a transaction saves the view after every row: the state
    // kept from the last save takes the copy in its own storage.
    if (slot)
        DiskRecords()->SavePageMapStateInto(*slot);
    else
        slot = DiskRecords()->SavePageMapState();
    slot->RecordCount = FrozenRecordCount;
}

void TQVXDiskTableData::RestorePageMapState(int32_t sessionID) {
    NoteRefreshed(-1, false);
    const std::unique_ptr<TQVXTablePFSMapState>& slot = SnapshotOf(sessionID);
    DiskRecords()->RestorePageMapState(slot.get());
    FrozenRecordCount = slot->RecordCount;
}

void TQVXDiskTableData::RestoreViewForRead(int32_t sessionID) {
    if (TransactionLevel == 0 || Exclusive) return;
    // A read made inside this thread's own call on the table (a delete
    // action reading the table the delete is changing) finds the maps that
    // call is writing: restoring the saved view would drop its changes. The
    // read's caller holds one level of AccessLock itself.
    if (InsideOwnCall(1)) return;
    // Where the maps are the session's view already (a table the transaction
    // only reads, or the last call was this session's write), nothing is put
    // back, and the record page the last read kept stays for this one: it
    // serves only under its own checks (session, content epoch, clean,
    // unchanged since read).
    if (MapsHoldView(sessionID)) {
        NoteRefreshed(-1, false);
        return;
    }
    RestorePageMapState(sessionID);
}

bool TQVXDiskTableData::MapsHoldView(int32_t sessionID) {
    const std::unique_ptr<TQVXTablePFSMapState>& slot = SnapshotOf(sessionID);
    return slot && FrozenRecordCount == slot->RecordCount &&
           DiskRecords()->HoldsPageMapState(*slot);
}

void TQVXDiskTableData::FreePageMapState(int32_t sessionID) {
    SnapshotOf(sessionID).reset();
}

void TQVXDiskTableData::PreparePageMaps(int32_t sessionID) {
    if (Exclusive) return;
    if (TransactionLevel > 0)
        RestorePageMapState(sessionID);
    else
        ReadPageMaps(sessionID);
}

void TQVXDiskTableData::KeepPageMaps(int32_t sessionID, bool inTransaction) {
    if (!inTransaction)
        WritePageMaps(sessionID);
    else if (!Exclusive)
        SavePageMapState(sessionID);
}

// ---------------------------------------------------------------- commits

void TQVXDiskTableData::CommitSession(int32_t sessionID) {
    GetPageManager().CommitPages(sessionID);
}

void TQVXDiskTableData::CommitFlushed(int32_t sessionID) {
    TQVXDiskPageManager& pages = Database.DiskPageManager();
    try {
        pages.CommitPages(sessionID, true);
    } catch (...) {
        try {
            pages.RollbackPages(sessionID);
        } catch (...) {
        }
        throw;
    }
}

void TQVXDiskTableData::UndoFailedWrite(int32_t sessionID) noexcept {
    NoteRefreshed(-1, false);
    StateFile->ForgetMovingParts();
    try {
        GetPageManager().RollbackPages(sessionID);
    } catch (...) {
    }
    if (IndexManager) {
        try {
            IndexManager->ClearSessionCache(sessionID);
        } catch (...) {
        }
    }
    if (!RecordManager) return;
    try {
        // The maps and index roots in memory may name pages just dropped.
        ReadPageMaps(sessionID);
        LoadState(sessionID);
        if (Exclusive) FrozenRecordCount = RecordManager->GetRecordCount();
    } catch (...) {
    }
}

void TQVXDiskTableData::RequireRecordManager(int32_t errorCode) const {
    if (!RecordManager) throw EQVXException(errorCode, "Nil pointer occured");
}

void TQVXDiskTableData::NoteRefreshed(int64_t counter, bool confirmed) {
    RefreshedAt = counter;
    RefreshConfirmed = confirmed && counter >= 0;
    if (RefreshConfirmed) RefreshedTick = GetCoarseTickCount();
}

bool TQVXDiskTableData::CountCached() const {
    return TransactionLevel > 0 || Exclusive || ReadLockCount > 0;
}

// ---------------------------------------------------------------- locks

TQVXTransaction* TQVXDiskTableData::TransactionOf(const TQVXCursor& cursor) {
    return cursor.Session ? cursor.Session->ActiveTransaction() : nullptr;
}

bool TQVXDiskTableData::SessionInTransaction(const TQVXCursor& cursor) const {
    return cursor.Session && cursor.Session->InTransaction();
}

bool TQVXDiskTableData::TryTableLock(uint8_t lockType, int32_t sessionID) {
    return Database.TableLocksManager().LockTable(Entry, TableName(), nullptr, lockType, sessionID);
}

void TQVXDiskTableData::LockTableType(uint8_t lockType, int32_t sessionID, int32_t errorCode) {
    if (!TryTableLock(lockType, sessionID))
        throw EQVXException::CreateFmt(errorCode, kLockError, LockModeName(lockType), TableName(),
                                       sessionID);
}

bool TQVXDiskTableData::LockTableInMode(uint8_t lockType, int32_t sessionID) {
    return TryTableLock(lockType, sessionID);
}

bool TQVXDiskTableData::UnlockTableInMode(uint8_t lockType, int32_t sessionID) {
    try {
        return Database.TableLocksManager().UnlockTable(TableName(), sessionID, false, nullptr,
                                                        lockType);
    } catch (const EQVXException&) {
        return false;
    }
}

void TQVXDiskTableData::UnlockTableType(uint8_t lockType, int32_t sessionID, int32_t errorCode) {
    if (!UnlockTableInMode(lockType, sessionID))
        throw EQVXException::CreateFmt(errorCode, kUnlockError, LockModeName(lockType), TableName(),
                                       sessionID);
}

void TQVXDiskTableData::LockRecord(TQVXCursor& cursor, int32_t errorCode) {
    const int32_t sessionID = SessionIDOfCursor(cursor);
    const TQVXRecordID& id = cursor.CurrentRecordID;
    if (!Database.TableLocksManager().LockRecord(TableName(), sessionID, id,
                                                 SessionInTransaction(cursor)))
        RaiseRecordLocked(errorCode, sessionID, id);
}

void TQVXDiskTableData::RaiseRecordLocked(int32_t errorCode, int32_t sessionID,
                                          const TQVXRecordID& recordID) {
    throw EQVXException::CreateFmt(errorCode, kRecordLockError, "U", TableName(), sessionID,
                                   recordID.PageNo, static_cast<int32_t>(recordID.PageItemNo));
}

void TQVXDiskTableData::UnlockRecord(TQVXCursor& cursor, int32_t errorCode) {
    const int32_t sessionID = SessionIDOfCursor(cursor);
    const TQVXRecordID& id = cursor.CurrentRecordID;
    if (!Database.TableLocksManager().UnlockRecord(TableName(), sessionID, id))
        throw EQVXException::CreateFmt(errorCode, kRecordUnlockError, "U", TableName(), sessionID,
                                       id.PageNo, static_cast<int32_t>(id.PageItemNo));
}

void TQVXDiskTableData::KeepRecordLockBetweenEdits(TQVXCursor& cursor, bool keep) {
    const int32_t sessionID = SessionIDOfCursor(cursor);
    if (!Database.TableLocksManager().KeepRecordSlot(TableName(), sessionID, keep))
        throw EQVXException::CreateFmt(10563, kRecordUnlockError, "U", TableName(), sessionID,
                                       cursor.CurrentRecordID.PageNo,
                                       static_cast<int32_t>(cursor.CurrentRecordID.PageItemNo));
}

void TQVXDiskTableData::LockTables(bool exclusive, int32_t errorCode) {
    const TQVXLockParams params{RetryCount, Delay};
    const bool locked = RetryLockWithFlag(
        params, exclusive ? 1 : 0, [this](uint8_t flag) { return Database.LockTables(flag != 0); });
    if (!locked)
        throw EQVXException::CreateFmt(errorCode, "Error locking Tables in database '%s'",
                                       Database.DatabaseFileName);
}

void TQVXDiskTableData::UnlockTables(bool exclusive, int32_t errorCode) {
    if (!Database.UnlockTables(exclusive))
        throw EQVXException::CreateFmt(errorCode, "Error unlocking Tables in database '%s'",
                                       Database.DatabaseFileName);
}

// ---------------------------------------------------------------- registration

void InstallDiskTables() {
    SetDiskTableDataFactory([](TQVXDiskDatabaseData& database, TQVXCursor& cursor) {
        auto table = std::make_unique<TQVXDiskTableData>(database);
        table->SetTableName(cursor.TableName);
        return std::unique_ptr<TQVXTableData>(std::move(table));
    });
}

}  // namespace qvx
