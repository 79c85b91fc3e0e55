// The disk table's record operations: reads under S (or nothing when a
// transaction, exclusive use or LockTable covers them), writes under "RW" or
// the transaction's write lock, record locks from BeginEdit to the post or
// cancel, BLOB streams over stored data items, auto-increment values, the
// explicit read lock, the transaction hooks and the freshness test.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include "engine/disk/disk_database_data.h"
#include "engine/disk/disk_page_manager.h"
#include "engine/disk/disk_record_manager.h"
#include "engine/disk/disk_table_data.h"
#include "engine/disk/edit_lock_hook.h"
#include "engine/disk/quiet_steps.h"
#include "engine/disk/table_lock_manager.h"
#include "engine/foundation/access_scope.h"
#include "engine/foundation/blob_stream.h"
#include "engine/foundation/engine_utils.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/temp_stream.h"
#include "engine/foundation/types.h"
#include "engine/storage/blob_field.h"
#include "engine/storage/cached_read.h"
#include "engine/storage/cursor.h"
#include "engine/storage/cursor_record_buffer.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/navigation_info.h"
#include "engine/storage/read_step_lock.h"
#include "engine/storage/scoped_record_buffer.h"
#include "engine/storage/session.h"
#include "engine/storage/transaction.h"
#include "platform/os/clock.h"

namespace qvx {

namespace {

bool BitmapValid(const TQVXCursor& cursor) {
    return cursor.RecordBitmap && cursor.RecordBitmap->IsValid();
}

// Tables this thread reads inside one of its own writes: the write's lock
// and page-map view cover those reads.
thread_local std::vector<const TQVXDiskTableData*> tQuietTables;

class QuietReadScope {
  public:
    explicit QuietReadScope(const TQVXDiskTableData& table) { tQuietTables.push_back(&table); }
    ~QuietReadScope() { tQuietTables.pop_back(); }
    QuietReadScope(const QuietReadScope&) = delete;
    QuietReadScope& operator=(const QuietReadScope&) = delete;
};

// Runs body between LockTable and UnlockTable of the session when lock is
// set; a failure of body lets the lock go quietly and is passed on. Pages the
// body reads under the explicit read lock (its own or one a caller holds) are
// dated with the counter LockTable read after taking S (nobody changes them
// while S is held), so the page cache reads no counter of its own for them.
template <class Body>
auto UnderTableLock(TQVXDiskTableData& table, int32_t sessionID, bool lock, Body body) {
    if (lock) table.LockTable(sessionID);
    std::optional<TQVXCounterVouch> dated;
    uint32_t counter;
    if (table.CoveredDating(counter))
        dated.emplace(table.DiskDatabase().DiskPageManager(), static_cast<int32_t>(counter));
    auto run = [&]() -> decltype(body()) {
        try {
            return body();
        } catch (...) {
            if (lock) {
                try {
                    table.UnlockTable(sessionID);
                } catch (...) {
                }
            }
            throw;
        }
    };
    if constexpr (std::is_void_v<decltype(body())>) {
        run();
        if (lock) table.UnlockTable(sessionID);
    } else {
        auto result = run();
        if (lock) table.UnlockTable(sessionID);
        return result;
    }
}

// An insert or update of one record whose new BLOB blocks stay in the
// cursor's buffer until the whole write is done (keys and commit included):
// Settle hands them to the stored record then; a write that fails anywhere
// leaves them the buffer's, for the next try and for the cancel to free.
class DeferredBLOBs {
  public:
    explicit DeferredBLOBs(TQVXDiskRecordManager& records) : Records(records) {}
    ~DeferredBLOBs() { Records.ForgetEditBLOBs(); }
    DeferredBLOBs(const DeferredBLOBs&) = delete;
    DeferredBLOBs& operator=(const DeferredBLOBs&) = delete;

    // The record manager's write, its blocks kept.
    template <class Write>
    bool Store(Write write) {
        Records.DeferBLOBSettling = true;
        try {
            const bool stored = write();
            Records.DeferBLOBSettling = false;
            return stored;
        } catch (...) {
            Records.DeferBLOBSettling = false;
            throw;
        }
    }
    void Settle(uint8_t* recordBuffer) { Records.SettleEditBLOBs(recordBuffer); }

  private:
    TQVXDiskRecordManager& Records;
};

// The data-page part of a change counter.
uint32_t DataPart(uint32_t counter) {
    return counter >> 16;
}

}  // namespace

// A table lock held for one operation and released on the way out; inside a
// transaction the transaction's write lock stands in for "RW". The outermost
// "RW" scope of a shared table reads the change counter once it holds the
// lock: nobody else writes the table until it goes, so that counter dates
// every page of the table the call reads (and answers the freshness test).
// Inside a transaction that has written the table already, the counter it
// read then dates them.
class TQVXDiskTableData::TableLockScope {
  public:
    TableLockScope(TQVXDiskTableData& table, TQVXCursor& cursor, uint8_t lockType, int32_t lockCode,
                   int32_t unlockCode)
        : Table(table),
          SessionID(SessionIDOfCursor(cursor)),
          Type(lockType),
          UnlockCode(unlockCode) {
        TQVXTransaction* transaction = TransactionOf(cursor);
        if (transaction && lockType == kTableLockRW) {
            transaction->LockTableForWrite(table.TableName());
            uint32_t counter;
            if (Table.CoveredDating(counter))
                Dated.emplace(Table.Database.DiskPageManager(), static_cast<int32_t>(counter));
            return;
        }
        Table.LockTableType(lockType, SessionID, lockCode);
        Held = true;
        if (lockType == kTableLockRW && !Table.Exclusive && Table.TransactionLevel == 0 &&
            Table.WriteDatingCounter.load(std::memory_order_acquire) < 0)
            DateWrite();
    }
    ~TableLockScope() noexcept(false) {
        // No read may be dated by the counter once the lock can go.
        Dated.reset();
        if (!Held) return;
        if (DatesWrite) Table.WriteDatingCounter.store(-1, std::memory_order_release);
        if (std::uncaught_exceptions() > 0) {
            try {
                Table.UnlockTableType(Type, SessionID, UnlockCode);
            } catch (...) {
            }
            return;
        }
        Table.UnlockTableType(Type, SessionID, UnlockCode);
    }
    TableLockScope(const TableLockScope&) = delete;
    TableLockScope& operator=(const TableLockScope&) = delete;

  private:
    // A failed counter read lets the lock go before the error passes on.
    void DateWrite() {
        TQVXDiskPageManager& pages = Table.Database.DiskPageManager();
        int32_t counter;
        try {
            counter = pages.GetChangeCounter();
        } catch (...) {
            try {
                Table.UnlockTableType(Type, SessionID, UnlockCode);
            } catch (...) {
            }
            throw;
        }
        Table.WriteDatingCounter.store(static_cast<uint32_t>(counter), std::memory_order_release);
        DatesWrite = true;
        Dated.emplace(pages, counter);
    }

    TQVXDiskTableData& Table;
    int32_t SessionID;
    uint8_t Type;
    int32_t UnlockCode;
    bool Held = false;
    bool DatesWrite = false;
    std::optional<TQVXCounterVouch> Dated;
};

namespace {

// The table whose insert run this thread holds, if any.
thread_local const TQVXDiskTableData* tInsertRunTable = nullptr;

}  // namespace

bool TQVXDiskTableData::InsideInsertRun(const TQVXCursor& cursor) const {
    return tInsertRunTable == this && InsertRun.Cursor == &cursor;
}

// ---------------------------------------------------------------- record IDs

int64_t TQVXDiskTableData::EncodeRecordID(const TQVXRecordID& recordID) {
    return EncodeDiskRecordID(recordID, DiskRecords()->Layout().ItemBits);
}

void TQVXDiskTableData::DecodeRecordID(TQVXRecordID& recordID, int64_t value) {
    recordID = DecodeDiskRecordID(value, DiskRecords()->Layout().ItemBits);
}

int32_t TQVXDiskTableData::CompareRecordIDs(const TQVXRecordID& recordID1,
                                            const TQVXRecordID& recordID2) {
    if (recordID1.PageNo != recordID2.PageNo) return recordID1.PageNo < recordID2.PageNo ? -1 : 1;
    if (recordID1.PageItemNo == recordID2.PageItemNo) return 0;
    return recordID1.PageItemNo < recordID2.PageItemNo ? -1 : 1;
}

// ---------------------------------------------------------------- reads

bool TQVXDiskTableData::SearchRecords(TQVXCursor& cursor, IQVXExpression* expression,
                                      TQVXScanSearchCondition* condition, bool fromEnd,
                                      bool forward, TQVXRecordID* foundRecordID,
                                      TQVXRecordBitmap* bitmap, bool alreadyLocked,
                                      bool stopAtFirstMatch) {
    auto search = [&] {
        return TQVXTableData::SearchRecords(cursor, expression, condition, fromEnd, forward,
                                            foundRecordID, bitmap, true, stopAtFirstMatch);
    };
    if (alreadyLocked) return search();
    const int32_t sessionID = SessionIDOfCursor(cursor);
    auto read = [&] {
        return UnderTableLock(*this, sessionID, false, [&] {
            TQVXLockGuard access(AccessLock, true);
            // Served from memory, a search holds the page cache once for all
            // its pins (cached_read.h).
            TQVXCachedRead::HoldPages(*this);
            RestoreViewForRead(sessionID);
            QuietReadScope quiet(*this);
            // A search moves and fetches record after record under this one
            // lock.
            std::optional<TQVXFetchRun> run;
            if (TQVXDiskRecordManager* records = DiskRecords()) run.emplace(*records);
            std::optional<TQVXIndexFetchRun> moves;
            if (IndexManager) moves.emplace(*IndexManager);
            return search();
        });
    };
    if (ReadCovered()) return read();
    // A search that fills a bitmap is not tried on memory alone: an attempt
    // given up would leave the bitmap half filled.
    if (bitmap) return UnderTableLock(*this, sessionID, true, read);
    return RunReadStep(*this, cursor, sessionID, read);
}

uint8_t TQVXDiskTableData::GetRecord(TQVXCursor& cursor, uint8_t mode) {
    const int32_t sessionID = SessionIDOfCursor(cursor);
    auto read = [&] {
        return UnderTableLock(*this, sessionID, false, [&] {
            TQVXLockGuard access(AccessLock, true);
            RestoreViewForRead(sessionID);
            QuietReadScope quiet(*this);
            return TQVXTableData::GetRecord(cursor, mode);
        });
    };
    if (ReadCovered()) return read();
    return RunReadStep(*this, cursor, sessionID, read);
}

int32_t TQVXDiskTableData::GetRecords(TQVXCursor& cursor, uint8_t mode,
                                      std::span<uint8_t* const> buffers, uint8_t& answer,
                                      std::exception_ptr& failure) {
    if (!ReadCovered()) return TQVXTableData::GetRecords(cursor, mode, buffers, answer, failure);
    const int32_t sessionID = SessionIDOfCursor(cursor);
    int32_t read = 0;
    answer = kNavigationOK;
    try {
        UnderTableLock(*this, sessionID, false, [&] {
            TQVXLockGuard access(AccessLock, true);
            RestoreViewForRead(sessionID);
            QuietReadScope quiet(*this);
            // A storage-order step of a cursor without a filter, range or
            // index is one fetch of the record manager, which pins pages
            // only: one access of the page cache and one fetch run for the
            // whole batch let each fetch re-enter the cache and start from
            // the page the last one read, instead of taking the access and
            // pinning that page afresh a row. The table's access lock and
            // the covered read keep every writer out meanwhile, as they do
            // for a search's run.
            std::optional<TQVXAccessScope<TQVXPageManager>> pages;
            std::optional<TQVXFetchRun> run;
            TQVXDiskRecordManager* records = DiskRecords();
            if (records != nullptr && !RepairRead && cursor.IndexID == -1 &&
                !cursor.HasRestrictions()) {
                pages.emplace(GetPageManager(), false);
                run.emplace(*records);
            }
            ReadRecordsInto(cursor, buffers, answer, read,
                            [&] { return TQVXTableData::GetRecord(cursor, mode); });
        });
    } catch (...) {
        failure = std::current_exception();
    }
    return read;
}

uint8_t TQVXDiskTableData::ReadCurrentRecord(TQVXCursor& cursor) {
    const int32_t sessionID = SessionIDOfCursor(cursor);
    return UnderTableLock(*this, sessionID, !ReadCovered(), [&] {
        TQVXLockGuard access(AccessLock, true);
        RestoreViewForRead(sessionID);
        QuietReadScope quiet(*this);
        return TQVXTableData::ReadCurrentRecord(cursor);
    });
}

bool TQVXDiskTableData::RecordExists(TQVXCursor& cursor) {
    const int32_t sessionID = SessionIDOfCursor(cursor);
    auto exists = [&](bool readMaps) {
        TQVXLockGuard access(AccessLock, true);
        if (readMaps) ReadPageMaps(sessionID);
        RestoreViewForRead(sessionID);
        return TQVXTableData::RecordExists(cursor);
    };
    if (ReadCovered()) return exists(false);
    // A cached read's maps are the file's; under S they are read again.
    return ReadCachedOr(*this, cursor, sessionID, [&] { return exists(false); }, [&] {
        TableLockScope lock(*this, cursor, kTableLockS, 11281, 11282);
        return exists(true);
    });
}

int64_t TQVXDiskTableData::GetRecordCount(TQVXCursor& cursor, bool noLock) {
    if (noLock) return TQVXTableData::GetRecordCount(cursor, noLock);
    const int32_t sessionID = SessionIDOfCursor(cursor);
    auto count = [&](bool readMaps) {
        TQVXLockGuard access(AccessLock, true);
        if (readMaps) ReadPageMaps(sessionID);
        RestoreViewForRead(sessionID);
        QuietReadScope quiet(*this);
        return TQVXTableData::GetRecordCount(cursor, noLock);
    };
    if (ReadCovered()) return count(false);
    return ReadCachedOr(*this, cursor, sessionID, [&] { return count(false); }, [&] {
        TableLockScope lock(*this, cursor, kTableLockS, 10589, 10590);
        return count(true);
    });
}

void TQVXDiskTableData::SetRecNo(TQVXCursor& cursor, int64_t recNo) {
    const int32_t sessionID = SessionIDOfCursor(cursor);
    auto set = [&](bool prepareMaps) {
        TQVXLockGuard access(AccessLock, true);
        if (prepareMaps) PreparePageMaps(sessionID);
        QuietReadScope quiet(*this);
        TQVXTableData::SetRecNo(cursor, recNo);
    };
    const bool covered = cursor.HasRestrictions() || Exclusive || TransactionLevel > 0;
    if (covered) return set(!cursor.HasRestrictions());
    ReadCachedOr(*this, cursor, sessionID, [&] { set(false); }, [&] {
        TableLockScope lock(*this, cursor, kTableLockS, 10591, 10592);
        set(true);
    });
}

int64_t TQVXDiskTableData::GetRecNo(TQVXCursor& cursor) {
    const int32_t sessionID = SessionIDOfCursor(cursor);
    auto get = [&](bool prepareMaps) {
        TQVXLockGuard access(AccessLock, true);
        if (prepareMaps) PreparePageMaps(sessionID);
        QuietReadScope quiet(*this);
        return TQVXTableData::GetRecNo(cursor);
    };
    const bool covered = cursor.HasRestrictions() || Exclusive || TransactionLevel > 0;
    if (covered) return get(!cursor.HasRestrictions());
    return ReadCachedOr(*this, cursor, sessionID, [&] { return get(false); }, [&] {
        TableLockScope lock(*this, cursor, kTableLockS, 10593, 10594);
        return get(true);
    });
}

void TQVXDiskTableData::CheckConstraints(TQVXCursor& cursor, int32_t sessionID,
                                         const uint8_t* newBuffer, const uint8_t* oldBuffer,
                                         bool isInsert, const TQVXRecordID& recordID,
                                         bool skipForeignKeys) {
    const TQVXConstraintDefs* constraints = GetConstraintDefs();
    if (!constraints || constraints->GetCount() == 0) return;
    // The check proper, under one level of AccessLock its caller took.
    auto checkHeld = [&](bool prepareMaps) {
        // A check made inside this thread's own call on the table (a batch
        // update's rows, an action of the table's own delete) works on the
        // maps that call is writing: reading them again would drop its
        // changes.
        if (prepareMaps && !InsideOwnCall(1)) PreparePageMaps(sessionID);
        QuietReadScope quiet(*this);
        TQVXTableData::CheckConstraints(cursor, sessionID, newBuffer, oldBuffer, isInsert,
                                        recordID, skipForeignKeys);
    };
    // A transaction that writes this table holds "IRW" on it, which already
    // keeps every other writer out: "S" would add nothing. The check then
    // runs under the same hold of AccessLock that found so.
    if (SessionInTransaction(cursor)) {
        // An insert run holds the access lock already.
        std::optional<TQVXLockGuard> access;
        if (!InsideInsertRun(cursor)) access.emplace(AccessLock, true);
        if (TransactionWriteStarted && ActiveTransactionSessionID == sessionID) {
            // An insert inside a transaction refuses every duplicate key
            // before it writes anything (InsertRecord): the key tests are
            // left to it where nothing is done between the two (no BLOB
            // stream of the cursor to close).
            if (isInsert && cursor.BLOBStreams.empty() && HasIndexes() &&
                ConstraintManager && !ConstraintManager->NoConstraints)
                return CheckLeavingKeys(cursor, sessionID, newBuffer, recordID, skipForeignKeys);
            return checkHeld(true);
        }
    }
    auto check = [&](bool prepareMaps) {
        TQVXLockGuard access(AccessLock, true);
        checkHeld(prepareMaps);
    };
    // A cached read checks against the maps and pages the file holds now (a
    // key another process adds before the insert is refused by the insert's
    // own index, as it is after a check under S).
    ReadCachedOr(*this, cursor, sessionID, [&] { check(false); }, [&] {
        TableLockScope lock(*this, cursor, kTableLockS, 10832, 10833);
        check(true);
    });
}

void TQVXDiskTableData::CheckLeavingKeys(TQVXCursor& cursor, int32_t sessionID,
                                         const uint8_t* newBuffer, const TQVXRecordID& recordID,
                                         bool skipForeignKeys) {
    bool prepared = false;
    auto prepare = [&] {
        if (!prepared && !InsideOwnCall(1)) PreparePageMaps(sessionID);
        prepared = true;
    };
    QuietReadScope quiet(*this);
    try {
        // The maps are read again only before a test that reads stored data:
        // with every key left to the insert there is none.
        ConstraintManager->CheckRecordLeavingKeys(
            cursor, sessionID, newBuffer, recordID, skipForeignKeys,
            {[](void* context) { (*static_cast<decltype(prepare)*>(context))(); }, &prepare});
    } catch (...) {
        // A duplicate key stored before the broken constraint is the
        // violation to report: the whole check finds the first.
        prepare();
        ConstraintManager->CheckRecord(cursor, sessionID, newBuffer, nullptr, true, recordID,
                                       skipForeignKeys);
        throw;
    }
}

void TQVXDiskTableData::NameFirstDuplicateKey(TQVXCursor& cursor, int32_t sessionID) {
    if (!ConstraintManager || ConstraintManager->NoConstraints) return;
    QuietReadScope quiet(*this);
    ConstraintManager->CheckRecord(cursor, sessionID, cursor.CurrentRecordBuffer, nullptr, true,
                                   cursor.CurrentRecordID, true);
}

bool TQVXDiskTableData::KeepsOtherWritersOut(int32_t sessionID) {
    if (Exclusive) return true;
    // An insert run of this thread holds the access lock already.
    std::optional<TQVXLockGuard> access;
    if (tInsertRunTable != this) access.emplace(AccessLock, true);
    return TransactionLevel > 0 && TransactionWriteStarted &&
           ActiveTransactionSessionID == sessionID;
}

bool TQVXDiskTableData::CoveredDating(uint32_t& counter) const {
    if (Exclusive) return false;
    if (TQVXCachedRead::Find(*this, counter)) return true;
    if (TransactionLevel > 0) {
        // The transaction read its counter once its write lock was held.
        if (!TransactionWriteStarted) return false;
        counter = TransactionChangeCounter;
        return true;
    }
    int64_t dating = ReadLockCount > 0 ? ReadDatingCounter.load(std::memory_order_acquire) : -1;
    if (dating < 0) dating = WriteDatingCounter.load(std::memory_order_acquire);
    if (dating < 0) return false;
    counter = static_cast<uint32_t>(dating);
    return true;
}

bool TQVXDiskTableData::BeginReadStep(int32_t sessionID) {
    if (!RecordManager || ReadCovered()) return false;
    LockTable(sessionID);
    return true;
}

bool TQVXDiskTableData::BeginCachedRead(int32_t /*sessionID*/, TQVXCachedRead& read) {
    // A table opened exclusively needs no lock for its reads at all.
    if (Exclusive) return false;
    read.HoldAccess(*this);
    // Under the access lock nothing of this process changes what is looked
    // at below, and nothing changes it while the read runs.
    if (Exclusive || !RecordManager || TransactionLevel > 0 || ReadLockCount > 0 ||
        !RefreshConfirmed || TickCountDiff(GetCoarseTickCount(), RefreshedTick) >
            CachedReadMaxAgeMs.load(std::memory_order_relaxed))
        return false;
    TQVXDiskPageManager& pages = Database.DiskPageManager();
    uint32_t counter;
    // Every commit raises the counter before it writes a page, and a commit
    // that returned has written it: the same word now means that nothing
    // was committed since RefreshedAt (see PeekChangeCounter for a word read
    // while another process writes the header).
    if (!pages.PeekChangeCounter(counter) || static_cast<int64_t>(counter) != RefreshedAt)
        return false;
    read.Start(pages, static_cast<int32_t>(counter));
    CachedReads.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool TQVXDiskTableData::ReadCovered() const {
    uint32_t cached;
    return CountCached() ||
           std::find(tQuietTables.begin(), tQuietTables.end(), this) != tQuietTables.end() ||
           TQVXCachedRead::Find(*this, cached);
}

bool TQVXDiskTableData::HoldsEditLock(int32_t sessionID) {
    TQVXLockGuard section(LockSection, true);
    return std::find(EditingSessions.begin(), EditingSessions.end(), sessionID) !=
           EditingSessions.end();
}

void TQVXDiskTableData::NoteOwnEditRewritten(int32_t sessionID) {
    TQVXLockGuard section(LockSection, true);
    const auto has = [sessionID](const std::vector<int32_t>& sessions) {
        return std::find(sessions.begin(), sessions.end(), sessionID) != sessions.end();
    };
    if (has(EditingSessions) && !has(EditsRewrittenBySession))
        EditsRewrittenBySession.push_back(sessionID);
}

bool TQVXDiskTableData::OwnEditRewritten(int32_t sessionID) {
    TQVXLockGuard section(LockSection, true);
    return std::find(EditsRewrittenBySession.begin(), EditsRewrittenBySession.end(), sessionID) !=
           EditsRewrittenBySession.end();
}

int64_t TQVXDiskTableData::GetTableRecordCount() {
    RequireRecordManager(10560);
    if (CountCached()) return FrozenRecordCount;
    return RecordManager->GetRecordCount();
}

void TQVXDiskTableData::InternalSetRecNo(TQVXCursor& cursor, int64_t recNo) {
    RequireRecordManager(10566);
    TQVXRecordID found;
    DiskRecords()->LocateRecNo(SessionIDOfCursor(cursor), found, recNo);
    if (found.PageNo == -1)
        throw EQVXException::CreateFmt(10580, "Error - cannot set RecNo = %d, TableName = '%s'",
                                       recNo, TableName());
    cursor.CurrentRecordID = found;
}

int64_t TQVXDiskTableData::InternalGetRecNo(TQVXCursor& cursor) {
    RequireRecordManager(10567);
    return DiskRecords()->GetPhysicalRecNo(cursor.CurrentRecordID, SessionIDOfCursor(cursor));
}

// ---------------------------------------------------------------- defaults

void TQVXDiskTableData::SetDefaultValues(TQVXCursor& cursor, uint8_t* recordBuffer,
                                         bool withAutoInc) {
    if (!withAutoInc || !SequenceManager || SequenceManager->SequenceDefs.GetCount() == 0) {
        TQVXTableData::SetDefaultValues(cursor, recordBuffer, withAutoInc);
        return;
    }
    const int32_t sessionID = SessionIDOfCursor(cursor);
    const bool inTransaction = SessionInTransaction(cursor);
    if (inTransaction) {
        // Once the session's transaction has written the table it holds the
        // table's write lock until it ends, and the sequences live in memory:
        // taking the lock again would only count it.
        TQVXLockGuard access(AccessLock, true);
        if (TransactionWriteStarted && ActiveTransactionSessionID == sessionID) {
            TQVXTableData::SetDefaultValues(cursor, recordBuffer, withAutoInc);
            return;
        }
    }
    TableLockScope lock(*this, cursor, kTableLockRW, 10550, 10551);
    TQVXLockGuard access(AccessLock, true);
    try {
        if (!Exclusive && !inTransaction) LoadState(sessionID);
        TQVXTableData::SetDefaultValues(cursor, recordBuffer, withAutoInc);
        if (!inTransaction) SaveState(sessionID);
        if (!inTransaction && !Exclusive) CommitSession(sessionID);
    } catch (...) {
        if (!inTransaction) UndoFailedWrite(sessionID);
        throw;
    }
}

// ---------------------------------------------------------------- record changes

void TQVXDiskTableData::PrepareWrite(int32_t sessionID, bool inTransaction) {
    const int64_t refreshedAt = RefreshedAt;
    NoteRefreshed(-1, false);
    if (Exclusive) return;
    if (!inTransaction) {
        // Index roots move when another process empties a table or gives it
        // its first key: the maps and state are read again, unless those in
        // memory were the file's at a counter no data commit has followed
        // (the write lock held now keeps it so).
        // The write call's "RW" scope has read the counter under this lock.
        const int64_t dated = WriteDatingCounter.load(std::memory_order_acquire);
        const uint32_t counter = dated >= 0 ? static_cast<uint32_t>(dated)
                                            : static_cast<uint32_t>(
                                                  Database.DiskPageManager().GetChangeCounter());
        if (refreshedAt < 0 || DataPart(counter) != DataPart(static_cast<uint32_t>(refreshedAt))) {
            ReadPageMaps(sessionID);
            LoadState(sessionID);
        }
        return;
    }
    if (TransactionWriteStarted) {
        // Where the maps hold the transaction's view already (its last call
        // on the table was its own write), nothing is put back; the record
        // page a read kept serves only under its own checks, and every
        // record write gives it back before it pins.
        if (!MapsHoldView(sessionID)) RestorePageMapState(sessionID);
        return;
    }
    // The first write of a transaction, with its write lock now held: others
    // may have changed the table since the transaction started, and nobody
    // can until it ends. Its view starts again from the file, unless no data
    // commit came since the start read the maps and the state after its
    // counter: then the start's view is the file's.
    const uint32_t counter =
        static_cast<uint32_t>(Database.DiskPageManager().GetChangeCounter());
    const bool startViewCurrent = DataPart(counter) == DataPart(TransactionChangeCounter) &&
                                  ActiveTransactionSessionID == sessionID && ActiveSnapshot;
    TransactionChangeCounter = counter;
    if (startViewCurrent) {
        RestorePageMapState(sessionID);
    } else {
        ReadPageMaps(sessionID);
        LoadState(sessionID);
    }
    FrozenRecordCount = RecordManager->GetRecordCount();
    SavePageMapState(sessionID);
    TransactionWriteStarted = true;
}

void TQVXDiskTableData::CommitWrite(int32_t sessionID) {
    const std::optional<int32_t> counter = GetPageManager().CommitPages(sessionID);
    // Committed under this write's "RW": the file is as in memory at it.
    if (counter && !Exclusive) NoteRefreshed(static_cast<uint32_t>(*counter), true);
}

std::vector<int32_t> TQVXDiskTableData::IndexRoots() const {
    std::vector<int32_t> roots;
    if (!IndexManager) return roots;
    for (int32_t i = 0; i < IndexManager->IndexDefs.GetCount(); ++i)
        roots.push_back(IndexManager->IndexDefs.GetIndexDef(i)->RootPageNo);
    return roots;
}

bool TQVXDiskTableData::InsertRecord(TQVXCursor*& cursorRef) {
    RequireRecordManager(10531);
    TQVXCursor& cursor = *cursorRef;
    if (!cursor.CurrentRecordBuffer) throw EQVXException(10532, kNilPointerMessage);
    const int32_t sessionID = SessionIDOfCursor(cursor);
    // The run holds what the write needs, inside the writing transaction.
    if (InsideInsertRun(cursor)) {
        // The run's records mostly share one map page, record page, text
        // item page and index leaves: from its second insert on they stay
        // pinned from one write to the next until the run ends (nobody else
        // reaches the table meanwhile; a reading, emptying or restoring of
        // the maps gives them back first, as inside one record's write).
        if (++InsertRun.Inserts == 2) {
            TQVXTablePageMapsManager& maps = DiskRecords()->GetPageMaps();
            maps.BeginMapHold();
            maps.BeginWrittenPageHold();
            if (IndexManager) IndexManager->BeginWrittenLeafHold();
        }
        return InsertHeld(cursor, sessionID, true);
    }
    const bool inTransaction = SessionInTransaction(cursor);
    TableLockScope lock(*this, cursor, kTableLockRW, 10533, 10534);
    TQVXLockGuard access(AccessLock, true);
    return InsertHeld(cursor, sessionID, inTransaction);
}

bool TQVXDiskTableData::InsertHeld(TQVXCursor& cursor, int32_t sessionID, bool inTransaction) {
    const TQVXCursorPosition saved = cursor.SavePosition();
    DeferredBLOBs blobs(*DiskRecords());
    // Inside a run the transaction's view is taken by the first insert and
    // stays, as nobody else reaches the table until the run ends; a refused
    // insert may leave the maps part-written, so the next one takes it again.
    InsertRunHold* const run = InsideInsertRun(cursor) ? &InsertRun : nullptr;
    try {
        if (run == nullptr || !run->Prepared) PrepareWrite(sessionID, inTransaction);
        if (run != nullptr) run->Prepared = true;
        // The key checks, the record write and the key inserts pin pages
        // only: one access of the page cache around them lets each pin (and
        // the record write's own access) re-enter it. Inside a transaction it
        // spans all three, as nothing between them takes another lock;
        // outside one, only the key inserts (the map write and the commit
        // after them take their own).
        std::optional<TQVXAccessScope<TQVXPageManager>> pages;
        const bool hasIndexes = HasIndexes();
        // Inside a transaction nothing gives a refused insert's record and
        // keys back: every unique key is checked before anything is written
        // (a check the constraints made just now is not repeated).
        // Where the constraint check left the keys to this refusal, a record
        // breaking two key constraints is refused by the first in their
        // stored order, as the check would have refused it.
        if (inTransaction && hasIndexes) {
            pages.emplace(GetPageManager(), true);
            try {
                IndexManager->RefuseDuplicateKeys(sessionID, cursor.CurrentRecordBuffer, nullptr);
            } catch (const EQVXException& failure) {
                // Naming the duplicate reads as a check does, outside the access.
                pages.reset();
                if (IsDuplicateKeyError(failure)) NameFirstDuplicateKey(cursor, sessionID);
                throw;
            }
        }
        // Outside a transaction a moved root is saved with the write.
        const std::vector<int32_t> roots = IndexRootsBefore(!inTransaction);
        if (!blobs.Store([&] {
                return RecordManager->InsertRecord(cursor.CurrentRecordBuffer,
                                                   cursor.CurrentRecordID, sessionID);
            })) {
            if (run != nullptr) run->Prepared = false;
            return false;
        }
        if (Exclusive || inTransaction) ++FrozenRecordCount;
        KeepPageMaps(sessionID, inTransaction);
        if (hasIndexes) {
            if (!pages) pages.emplace(GetPageManager(), true);
            IndexManager->InsertKeys(cursor);
        }
        pages.reset();
        if (!inTransaction && IndexRoots() != roots) SaveState(sessionID);
        if (!inTransaction) CommitWrite(sessionID);
    } catch (...) {
        if (run != nullptr) run->Prepared = false;
        if (!inTransaction) UndoFailedWrite(sessionID);
        cursor.RestorePosition(saved);
        throw;
    }
    blobs.Settle(cursor.CurrentRecordBuffer);
    cursor.BOF = false;
    cursor.EOF_ = false;
    if (BitmapValid(cursor)) {
        // Placing the record reads under this insert's lock and view.
        QuietReadScope quiet(*this);
        SyncCursorAfterInsert(cursor, saved);
    }
    return true;
}

void TQVXDiskTableData::BeginEdit(TQVXCursor& cursor) {
    const int32_t sessionID = SessionIDOfCursor(cursor);
    if (SessionInTransaction(cursor)) {
        // The transaction holds "IRW" on every table it has open.
        LockRecord(cursor, 10583);
    } else {
        // "IRW" is refused while another session holds a lock that excludes
        // editing (a transaction holds it on every table it has open, a
        // writer "RW"). It is held until the record lock is taken, not let
        // go before: a transaction taking "IRW" between the two might change
        // the row before the record lock, and the edit would read the
        // committed row and post over that change once the transaction
        // ended. Held, it makes the record lock stand before another session
        // can take "IRW", so that session's changes of the row meet it.
        LockTableType(kTableLockIRW, sessionID, 10552);
        try {
            RunEditLockHook();
            LockRecord(cursor, 10583);
        } catch (...) {
            Quietly([&] { UnlockTableType(kTableLockIRW, sessionID, 10554); });
            throw;
        }
        try {
            UnlockTableType(kTableLockIRW, sessionID, 10554);
        } catch (...) {
            Quietly([&] { UnlockRecord(cursor, 10581); });
            throw;
        }
    }
    TQVXLockGuard section(LockSection, true);
    EditingSessions.push_back(sessionID);
}

bool TQVXDiskTableData::ReleaseEditLock(TQVXCursor& cursor, int32_t errorCode) {
    const int32_t sessionID = SessionIDOfCursor(cursor);
    {
        TQVXLockGuard section(LockSection, true);
        const auto found = std::find(EditingSessions.begin(), EditingSessions.end(), sessionID);
        if (found == EditingSessions.end()) return false;
        EditingSessions.erase(found);
        std::erase(EditsRewrittenBySession, sessionID);
    }
    UnlockRecord(cursor, errorCode);
    return true;
}

void TQVXDiskTableData::CancelEdit(TQVXCursor& cursor, bool keepRecordLock) {
    TQVXTableData::CancelEdit(cursor, keepRecordLock);
    if (!keepRecordLock) ReleaseEditLock(cursor, 10581);
}

namespace {

// While it lives, the cursor's old record buffer is the record as stored now
// (when asked, and the record is still stored); then the caller's again.
class StoredOldRecord {
  public:
    StoredOldRecord(TQVXTableData& table, TQVXCursor& cursor, int32_t sessionID, bool asked)
        : cursor_(cursor), old_(cursor.OldRecordBuffer) {
        if (!asked) return;
        buffer_.emplace(cursor.RecordBufferSize > 0 ? cursor.RecordBufferSize
                                                    : table.GetRecordBufferSize());
        TQVXNavigationInfo info;
        info.SessionID = sessionID;
        info.RecordID = cursor.CurrentRecordID;
        info.RecordBuffer = buffer_->Buffer;
        info.GetMode = kGetCurrent;
        table.RecordManager->GetRecord(info);
        // A record gone is refused by the write that follows.
        if (info.Result != kNavigationNotFound) cursor.OldRecordBuffer = buffer_->Buffer;
    }
    ~StoredOldRecord() { cursor_.OldRecordBuffer = old_; }
    StoredOldRecord(const StoredOldRecord&) = delete;
    StoredOldRecord& operator=(const StoredOldRecord&) = delete;

  private:
    TQVXCursor& cursor_;
    uint8_t* const old_;
    std::optional<TScopedRecordBuffer> buffer_;
};

}  // namespace

bool TQVXDiskTableData::UpdateRecord(TQVXCursor& cursor) {
    RequireRecordManager(10556);
    if (!cursor.CurrentRecordBuffer) throw EQVXException(10557, kNilPointerMessage);
    const int32_t sessionID = SessionIDOfCursor(cursor);
    const bool inTransaction = SessionInTransaction(cursor);
    // Asked before AccessLock (LockSection goes first); an action of the
    // table's own change (inside the outer call, which holds AccessLock)
    // posts no edit.
    const bool rewritten = !InsideOwnCall() && cursor.OldRecordBuffer &&
                           !cursor.OldRecordIsStored && OwnEditRewritten(sessionID);
    TableLockScope lock(*this, cursor, kTableLockRW, 10558, 10559);
    {
        TQVXLockGuard access(AccessLock, true);
        DeferredBLOBs blobs(*DiskRecords());
        try {
            PrepareWrite(sessionID, inTransaction);
            const std::vector<int32_t> roots = IndexRootsBefore(!inTransaction);
            const TQVXConstraintDefs* constraints = GetConstraintDefs();
            const bool updateActions = constraints && constraints->HasUpdateActions();
            // The keys and the referencing rows move from the record as
            // stored: the session's own change of a whole set may have
            // rewritten it since its edit read the old image.
            StoredOldRecord storedOld(*this, cursor, sessionID, rewritten);
            if (updateActions) ApplyForeignKeyActions(cursor, true);
            if (HasIndexes()) IndexManager->UpdateKeys(cursor);
            if (!inTransaction && IndexRoots() != roots) SaveState(sessionID);
            // Without update actions nothing but this post writes the record
            // while the caller holds it, so its old buffer is what is stored.
            const uint8_t* stored = cursor.OldRecordIsStored && !updateActions
                                        ? cursor.OldRecordBuffer
                                        : nullptr;
            if (!blobs.Store([&] {
                    return RecordManager->UpdateStoredRecord(cursor.CurrentRecordBuffer, stored,
                                                             cursor.CurrentRecordID, sessionID);
                })) {
                if (!inTransaction) UndoFailedWrite(sessionID);
                return false;
            }
            KeepPageMaps(sessionID, inTransaction);
            if (!inTransaction) CommitWrite(sessionID);
        } catch (...) {
            if (!inTransaction) UndoFailedWrite(sessionID);
            throw;
        }
        blobs.Settle(cursor.CurrentRecordBuffer);
    }
    ReleaseEditLock(cursor, 10582);
    if (BitmapValid(cursor)) {
        QuietReadScope quiet(*this);
        SyncCursorAfterUpdate(cursor);
    }
    return true;
}

bool TQVXDiskTableData::DeleteRecord(TQVXCursor& cursor) {
    RequireRecordManager(10560);
    const int32_t sessionID = SessionIDOfCursor(cursor);
    const bool inTransaction = SessionInTransaction(cursor);
    TableLockScope lock(*this, cursor, kTableLockRW, 10561, 10564);
    // An edit lock of the session on this record already stands for it.
    const bool ownLock = HoldsEditLock(sessionID);
    if (!ownLock) LockRecord(cursor, 10562);
    const TQVXRecordID recordID = cursor.CurrentRecordID;
    // The lock taken is on the deleted record, whatever the cursor shows now.
    auto releaseRecord = [&] {
        const TQVXRecordID position = cursor.CurrentRecordID;
        cursor.CurrentRecordID = recordID;
        if (ownLock)
            ReleaseEditLock(cursor, 10563);
        else
            UnlockRecord(cursor, 10563);
        cursor.CurrentRecordID = position;
    };
    bool deleted = false;
    try {
        TQVXLockGuard access(AccessLock, true);
        try {
            PrepareWrite(sessionID, inTransaction);
            const std::vector<int32_t> roots = IndexRootsBefore(!inTransaction);
            const TQVXConstraintDefs* constraints = GetConstraintDefs();
            if (constraints && constraints->HasDeleteActions())
                ApplyForeignKeyActions(cursor, false);
            FreeRecordBLOBs(cursor.CurrentRecordBuffer);
            TQVXRecordID neighbour;
            uint8_t found;
            {
                // The neighbour is read under this operation's lock and view.
                QuietReadScope quiet(*this);
                found = FindDeleteNeighbour(cursor, neighbour);
            }
            if (HasIndexes()) IndexManager->DeleteKeys(cursor);
            if (!inTransaction && IndexRoots() != roots) SaveState(sessionID);
            deleted = RecordManager->DeleteRecord(recordID, sessionID);
            if (deleted) {
                if (Exclusive || inTransaction) --FrozenRecordCount;
                KeepPageMaps(sessionID, inTransaction);
                if (BitmapValid(cursor)) cursor.RecordBitmap->DeleteRecord(recordID);
                if (found == kNavigationOK && TQVXTableData::GetRecordCount(cursor, false) > 0) {
                    cursor.CurrentRecordID = neighbour;
                    cursor.BOF = false;
                    cursor.EOF_ = false;
                } else {
                    cursor.BOF = true;
                    cursor.EOF_ = false;
                }
                if (!inTransaction) CommitWrite(sessionID);
            } else if (!inTransaction) {
                UndoFailedWrite(sessionID);
            }
        } catch (...) {
            if (!inTransaction) UndoFailedWrite(sessionID);
            throw;
        }
    } catch (...) {
        try {
            releaseRecord();
        } catch (...) {
        }
        throw;
    }
    releaseRecord();
    return deleted;
}

template <class Body>
void TQVXDiskTableData::RunWholeTableWrite(TQVXCursor& cursor, int32_t lockError,
                                           int32_t unlockError, Body body) {
    const int32_t sessionID = SessionIDOfCursor(cursor);
    const bool inTransaction = SessionInTransaction(cursor);
    // An action of this table's own delete or update (a cascade, SET NULL or
    // ON UPDATE CASCADE through the table itself) runs inside the outer call,
    // which holds the table's locks and has prepared the write: its locks are
    // not taken again (they would come after AccessLock), and the maps are
    // neither read again nor committed here, which would lose or cut the outer
    // call's work in progress. The outer call commits, or undoes, the whole.
    const bool nested = InsideOwnCall();
    const WholeTableWrite write{sessionID, !inTransaction && !nested};
    std::optional<TableLockScope> lock;
    if (!nested) lock.emplace(*this, cursor, kTableLockRW, lockError, unlockError);
    UnderTableLock(*this, sessionID, !nested, [&] {
        TQVXLockGuard access(AccessLock, true);
        try {
            if (!nested) PrepareWrite(sessionID, inTransaction);
            body(write);
            if (nested) return;
            KeepPageMaps(sessionID, inTransaction);
            if (write.Commits) CommitSession(sessionID);
            if (Exclusive) FrozenRecordCount = RecordManager->GetRecordCount();
        } catch (...) {
            if (write.Commits) UndoFailedWrite(sessionID);
            throw;
        }
    });
}

void TQVXDiskTableData::DeleteRecords(TQVXCursor& cursor) {
    RequireRecordManager(11307);
    RunWholeTableWrite(cursor, 11308, 11309, [&](const WholeTableWrite& write) {
        const int64_t total = FrozenRecordCount;
        const bool restricted = cursor.HasRestrictions();
        if (restricted && cursor.RecordBitmap && !cursor.RecordBitmap->IsValid())
            FillRecordBitmap(cursor);
        const int64_t selected =
            BitmapValid(cursor) ? cursor.RecordBitmap->GetRecordCount() : FrozenRecordCount;
        if (selected > 0) {
            if (selected > total)
                throw EQVXException::CreateFmt(11311, "Invalid record count = %d. Limit is %d",
                                               selected, total);
            const TQVXConstraintDefs* constraints = GetConstraintDefs();
            const bool deleteActions = constraints && constraints->HasDeleteActions();
            if (selected != RecordManager->GetRecordCount() || deleteActions) {
                QuietReadScope quiet(*this);
                TQVXTableData::DeleteRecords(cursor);
            } else {
                RecordManager->EmptyRecords(write.SessionID);
                if (HasIndexes()) IndexManager->EmptyAllIndexes(write.SessionID);
            }
            if (write.Commits) SaveState(write.SessionID);
            FrozenRecordCount = RecordManager->GetRecordCount();
        }
        if (cursor.RecordBitmap) cursor.RecordBitmap->SetValid(false);
        cursor.BOF = true;
        cursor.EOF_ = false;
    });
}

void TQVXDiskTableData::UpdateRecords(TQVXCursor& cursor,
                                      const std::vector<std::string>& fieldNames,
                                      std::span<TQVXVariant* const> values, bool skipForeignKeys) {
    RequireRecordManager(11451);
    if (!InsideOwnCall()) NoteOwnEditRewritten(SessionIDOfCursor(cursor));
    RunWholeTableWrite(cursor, 11452, 11453, [&](const WholeTableWrite& write) {
        RefuseRecordsBeingEdited(cursor, write.SessionID);
        const std::vector<int32_t> roots = IndexRootsBefore(write.Commits);
        QuietReadScope quiet(*this);
        TQVXTableData::UpdateRecords(cursor, fieldNames, values, skipForeignKeys);
        if (write.Commits && IndexRoots() != roots) SaveState(write.SessionID);
    });
}

void TQVXDiskTableData::RefuseRecordsBeingEdited(TQVXCursor& cursor, int32_t sessionID) {
    std::vector<TQVXRecordID> edited;
    Database.TableLocksManager().RecordsLockedByOthers(TableName(), sessionID, edited);
    if (edited.empty()) return;
    // The records the change reaches: the cursor's set, or every record.
    const bool restricted = cursor.HasRestrictions();
    if (restricted && cursor.RecordBitmap && !cursor.RecordBitmap->IsValid())
        FillRecordBitmap(cursor);
    for (const TQVXRecordID& id : edited) {
        const bool reached = restricted && BitmapValid(cursor)
                                 ? cursor.RecordBitmap->GetRecNo(id) >= 0
                                 : RecordManager->RecordExists(id, sessionID);
        if (reached) RaiseRecordLocked(10583, sessionID, id);
    }
}

bool TQVXDiskTableData::DeferIndexKeys(TQVXCursor& cursor) {
    RequireRecordManager(10531);
    if (!HasIndexes() || !SessionInTransaction(cursor)) return false;
    // The transaction's write lock and view first, as its first insert takes
    // them: no other session writes the table (and puts keys among the kept
    // ones) from here to the transaction's end, and the count is the file's.
    TableLockScope lock(*this, cursor, kTableLockRW, 10533, 10534);
    TQVXLockGuard access(AccessLock, true);
    PrepareWrite(SessionIDOfCursor(cursor), true);
    if (RecordManager->GetRecordCount() != 0) return false;
    return IndexManager->DeferIndexesWithoutRefusals();
}

bool TQVXDiskTableData::BeginInsertRun(TQVXCursor& cursor) {
    if (tInsertRunTable != nullptr || !RecordManager || !SessionInTransaction(cursor)) return false;
    const int32_t sessionID = SessionIDOfCursor(cursor);
    // Only once the transaction has written the table: its write lock
    // ("IRW", taken by that first write's scope) is held then until the
    // transaction ends, so the run takes no lock another session could see,
    // asks for nothing of the table ordered before AccessLock, and nobody
    // else writes the table while it lasts.
    AccessLock.BeginWrite();
    if (!TransactionWriteStarted || ActiveTransactionSessionID != sessionID) {
        AccessLock.EndAccess();
        return false;
    }
    // What the write's scope of each insert would date the pages it reads by.
    uint32_t counter;
    if (CoveredDating(counter))
        InsertRun.Dated.emplace(Database.DiskPageManager(), static_cast<int32_t>(counter));
    InsertRun.Cursor = &cursor;
    InsertRun.Prepared = false;
    InsertRun.Inserts = 0;
    tInsertRunTable = this;
    // Each row's unique checks and its insert are inside the run's hold of
    // the table: a checked leaf may stay pinned for the insert until the run
    // ends.
    if (IndexManager) IndexManager->BeginCheckedLeaves();
    return true;
}

void TQVXDiskTableData::EndInsertRun(TQVXCursor&) {
    if (tInsertRunTable != this) return;
    // Whatever ended the run (a refusal, a failed check, the last insert),
    // no checked leaf stays pinned past the hold that vouched for it.
    if (IndexManager) IndexManager->EndCheckedLeaves();
    if (InsertRun.Inserts >= 2) {
        // The pages the run kept pinned go back under one access of the page
        // cache (each release would take it alone otherwise).
        std::optional<TQVXAccessScope<TQVXPageManager>> pages;
        try {
            pages.emplace(GetPageManager(), true);
        } catch (...) {
            // Each release takes the access itself then.
        }
        if (RecordManager) {
            TQVXTablePageMapsManager& maps = DiskRecords()->GetPageMaps();
            maps.EndWrittenPageHold();
            maps.EndMapHold();
        }
        if (IndexManager) IndexManager->EndWrittenLeafHold();
    }
    tInsertRunTable = nullptr;
    InsertRun.Cursor = nullptr;
    // No read may be dated by the counter once AccessLock can go.
    InsertRun.Dated.reset();
    AccessLock.EndAccess();
}

void TQVXDiskTableData::BuildDeferredIndexKeys(TQVXCursor& cursor) {
    RequireRecordManager(10531);
    if (!IndexManager || !IndexManager->HasDeferredIndexes()) return;
    RunWholeTableWrite(cursor, 10533, 10534, [&](const WholeTableWrite& write) {
        const std::vector<int32_t> roots = IndexRootsBefore(write.Commits);
        TQVXAccessScope<TQVXPageManager> pages(GetPageManager(), true);
        IndexManager->BuildDeferredIndexes(cursor);
        if (write.Commits && IndexRoots() != roots) SaveState(write.SessionID);
    });
}

// ---------------------------------------------------------------- BLOBs

std::unique_ptr<IQVXLocalBLOBStream> TQVXDiskTableData::OpenBLOB(TQVXCursor& cursor, bool reserved,
                                                                 uint8_t openMode,
                                                                 int32_t fieldNo) {
    const TQVXFieldDef& field = *GetFieldDefs()->GetFieldDef(fieldNo);
    uint8_t* buffer = cursor.CurrentRecordBuffer;
    if (openMode == bomWrite || !buffer || IsFieldNull(buffer, fieldNo) ||
        IsBLOBInMemory(buffer, field))
        return TQVXTableData::OpenBLOB(cursor, reserved, openMode, fieldNo);
    if (field.BlobBlockSize == 0)
        throw EQVXException(10628, "Stream block size = 0 is not allowed");
    const TQVXDataItemRef reference = ReadDataItemRef(buffer + field.MemoryOffset);
    auto storage = std::make_unique<TQVXTemporaryStream>();
    TQVXDataItemHeader header;
    {
        TableLockScope lock(*this, cursor, kTableLockS, 10629, 10630);
        TQVXLockGuard access(AccessLock, true);
        PreparePageMaps(SessionIDOfCursor(cursor));
        const std::vector<uint8_t> bytes = DiskRecords()->GetDataItems().ReadDataItem(
            SessionIDOfCursor(cursor), reference, header);
        if (!bytes.empty()) storage->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    storage->SetPosition(0);
    TQVXBLOBDescriptor descriptor;
    descriptor.BlockSize = field.BlobBlockSize;
    descriptor.BlockCount = header.BlockCount;
    descriptor.UncompressedSize = header.Size;
    descriptor.CompressionAlgorithm =
        static_cast<TCompressionAlgorithm>(field.BlobCompressionAlgorithm);
    descriptor.CompressionMode = field.BlobCompressionMode;
    auto compressed = std::make_unique<TQVXCompressedBLOBStream>(*storage, descriptor, false);
    return LocalBLOBStreamServices().CreateLocalBLOBStream(
        std::move(compressed), std::move(storage), fieldNo, openMode, cursor);
}

void TQVXDiskTableData::FreeBLOB(uint8_t*& recordBuffer, int32_t fieldNo) {
    if (!HasBLOBFields || !recordBuffer || IsFieldNull(recordBuffer, fieldNo)) return;
    const TQVXFieldDef& field = *GetFieldDefs()->GetFieldDef(fieldNo);
    // Only a block written for the edit is the buffer's; a stored value's
    // reference names pages of the table.
    if (IsBLOBInMemory(recordBuffer, field)) {
        FieldManager->FreeBLOB(recordBuffer, fieldNo);
        return;
    }
    SetFieldNull(recordBuffer, fieldNo, true);
}

// ---------------------------------------------------------------- auto-increment values

int64_t TQVXDiskTableData::GetLastAutoIncValue(int32_t fieldNo, TQVXBaseSession* session) {
    const TQVXFieldDefs* fields = GetFieldDefs();
    if (!fields || fieldNo < 0 || fieldNo >= fields->GetCount())
        throw EQVXException::CreateFmt(10568, "Field #%d not found", fieldNo);
    if (!session) throw EQVXException(10568, kNilPointerMessage);
    const int32_t sessionID = session->SessionID;
    LockTableType(kTableLockS, sessionID, 10569);
    int64_t value = 0;
    try {
        TQVXLockGuard access(AccessLock, true);
        // A transaction's state (its sequences and the index roots its
        // writes set) is on the file only once it commits: until then the
        // memory holds it, and reading the file would lose it.
        if (TransactionLevel == 0) LoadState(sessionID);
        value = SequenceManager->GetSequenceLastValue(*session,
                                                      fields->GetFieldDef(fieldNo)->SequenceID);
    } catch (...) {
        try {
            UnlockTableType(kTableLockS, sessionID, 10570);
        } catch (...) {
        }
        throw;
    }
    UnlockTableType(kTableLockS, sessionID, 10570);
    return value;
}

void TQVXDiskTableData::SetLastAutoIncValue(int32_t fieldNo, TQVXCursor& cursor, int64_t value) {
    const TQVXFieldDefs* fields = GetFieldDefs();
    if (!fields || fieldNo < 0 || fieldNo >= fields->GetCount())
        throw EQVXException::CreateFmt(10584, "Field #%d not found", fieldNo);
    const int32_t sessionID = SessionIDOfCursor(cursor);
    const bool inTransaction = SessionInTransaction(cursor);
    TableLockScope lock(*this, cursor, kTableLockRW, 10586, 10585);
    TQVXLockGuard access(AccessLock, true);
    try {
        // Inside a transaction the state is the transaction's view, as for
        // any of its writes (see GetLastAutoIncValue).
        if (inTransaction)
            PrepareWrite(sessionID, true);
        else
            LoadState(sessionID);
        SequenceManager->GetSequenceDef(fields->GetFieldDef(fieldNo)->SequenceID).LastValue = value;
        SaveState(sessionID);
        if (!inTransaction) CommitSession(sessionID);
    } catch (...) {
        if (!inTransaction) UndoFailedWrite(sessionID);
        throw;
    }
}

// ---------------------------------------------------------------- explicit read lock

void TQVXDiskTableData::LockTable(int32_t sessionID) {
    LockTableType(kTableLockS, sessionID, 11699);
    try {
        TQVXLockGuard section(LockSection, true);
        if (ReadLockCount == 0) {
            // Nobody writes the table while S is held, so the counter read
            // now dates what is read below.
            const uint32_t counter =
                static_cast<uint32_t>(Database.DiskPageManager().GetChangeCounter());
            if (TransactionLevel == 0) {
                TQVXLockGuard access(AccessLock, true);
                // Maps and state read at this very counter are still current.
                if (RefreshedAt != static_cast<int64_t>(counter)) {
                    NoteRefreshed(-1, false);
                    ReadPageMaps(sessionID);
                    LoadState(sessionID);
                }
                // S keeps every writer out: they are the file's at counter.
                NoteRefreshed(counter, true);
                FrozenRecordCount = RecordManager->GetRecordCount();
            }
            LockChangeCounter = counter;
            ReadDatingCounter.store(counter, std::memory_order_release);
        }
        ++ReadLockCount;
    } catch (...) {
        try {
            UnlockTableType(kTableLockS, sessionID, 11700);
        } catch (...) {
        }
        throw;
    }
}

void TQVXDiskTableData::UnlockTable(int32_t sessionID) {
    UnlockTableType(kTableLockS, sessionID, 11700);
    TQVXLockGuard section(LockSection, true);
    if (ReadLockCount > 0) --ReadLockCount;
    if (ReadLockCount == 0) ReadDatingCounter.store(-1, std::memory_order_release);
}

// ---------------------------------------------------------------- transactions

void TQVXDiskTableData::StartTransaction(int32_t sessionID) {
    TQVXLockGuard section(LockSection, true);
    if (!RecordManager) return;
    if (TransactionLevel == 0) {
        TQVXLockGuard access(AccessLock, true);
        TransactionViewWritten = false;
        if (!Exclusive) {
            const uint32_t counter =
                static_cast<uint32_t>(Database.DiskPageManager().GetChangeCounter());
            TransactionChangeCounter = counter;
            // Maps and state that were the file's at a counter no data commit
            // has followed are the file's still.
            if (RefreshedAt < 0 ||
                DataPart(counter) != DataPart(static_cast<uint32_t>(RefreshedAt))) {
                NoteRefreshed(-1, false);
                LoadState(sessionID);
                ReadPageMaps(sessionID);
            }
        }
        FrozenRecordCount = RecordManager->GetRecordCount();
    }
    // The other sessions' snapshot is the state a rollback returns to. A
    // transaction that starts at level 0 takes it afresh: an exclusive table
    // keeps its snapshot between transactions, and the writes committed
    // since must not be rolled back with the next transaction.
    if (!OtherSnapshot || TransactionLevel == 0) {
        const int32_t active = ActiveTransactionSessionID;
        ActiveTransactionSessionID = -1;
        SavePageMapState(sessionID);
        ActiveTransactionSessionID = active;
    }
    SetActiveTransaction(sessionID);
    SavePageMapState(sessionID);
    ++TransactionLevel;
}

void TQVXDiskTableData::SetActiveTransaction(int32_t sessionID) {
    if (ActiveTransactionSessionID != -1 && ActiveTransactionSessionID != sessionID)
        throw EQVXException::CreateFmt(11616,
                                       "Cannot set active transaction for table '%s'. "
                                       "FActiveTransactionSessionID = %d, aSessionID = %d",
                                       TableName(), ActiveTransactionSessionID, sessionID);
    if (ActiveTransactionSessionID == sessionID) return;
    ActiveTransactionSessionID = sessionID;
    if (RecordManager) SavePageMapState(sessionID);
}

void TQVXDiskTableData::CommitTransaction(int32_t sessionID) {
    TQVXLockGuard access(AccessLock, true);
    DropKeptPages();
    if (TransactionLevel == 0) return;
    if (RecordManager && sessionID == ActiveTransactionSessionID) {
        if (!Exclusive) RestorePageMapState(sessionID);
        FreePageMapState(sessionID);
        // A shared table's state is written only when the transaction moved
        // it: since the state was last read or written (under the locks the
        // transaction holds), only record writes changed it in memory, and
        // they move nothing else.
        if (Exclusive || !StateFile->HoldsMovingParts(*this)) SaveState(sessionID);
        WritePageMaps(sessionID);
        TransactionViewWritten = TransactionWriteStarted && TransactionLevel == 1 && !Exclusive;
        ActiveTransactionSessionID = -1;
        TransactionWriteStarted = false;
        SavePageMapState(sessionID);
    }
    --TransactionLevel;
    if (TransactionLevel == 0 && !Exclusive) OtherSnapshot.reset();
}

void TQVXDiskTableData::TransactionCommitted(int32_t /*sessionID*/, int32_t changeCounter) {
    TQVXLockGuard access(AccessLock, true);
    if (TransactionViewWritten && TransactionLevel == 0 && ActiveTransactionSessionID == -1)
        NoteRefreshed(static_cast<uint32_t>(changeCounter), true);
    TransactionViewWritten = false;
}

void TQVXDiskTableData::RollbackTransaction(int32_t sessionID) {
    TQVXLockGuard access(AccessLock, true);
    DropKeptPages();
    TransactionViewWritten = false;
    NoteRefreshed(-1, false);
    // The state pages the transaction wrote are dropped with its pages.
    StateFile->ForgetMovingParts();
    if (TransactionLevel == 0) return;
    // Map pages the transaction changed are given back unseen by the maps.
    if (RecordManager) DiskRecords()->GetPageMaps().ForgetRoomHint();
    if (RecordManager && sessionID == ActiveTransactionSessionID) {
        // Keys kept for deferred indexes belong to records just dropped.
        if (IndexManager) IndexManager->DropDeferredKeys();
        FreePageMapState(sessionID);
        ActiveTransactionSessionID = -1;
        TransactionWriteStarted = false;
        if (OtherSnapshot) RestorePageMapState(sessionID);
        if (Exclusive) LoadState(sessionID);
    }
    --TransactionLevel;
    if (TransactionLevel == 0 && !Exclusive) OtherSnapshot.reset();
    // The index objects may remember places in pages that were just
    // dropped: they open again from the definitions.
    if (IndexManager)
        for (int32_t i = 0; i < IndexManager->IndexDefs.GetCount(); ++i)
            IndexManager->CloseIndex(IndexManager->IndexDefs.GetIndexDef(i)->ObjectID);
    // Index roots the transaction set may name pages that were just dropped.
    if (RecordManager && TransactionLevel == 0) {
        try {
            LoadState(sessionID);
        } catch (...) {
        }
    }
}

bool TQVXDiskTableData::IsChangedSince(int32_t changeCounter) {
    if (Exclusive) return false;
    const uint32_t counter = static_cast<uint32_t>(changeCounter);
    // A cached read of this thread answers by its own counter, whatever
    // another thread's read lock dates meanwhile.
    if (uint32_t cached; TQVXCachedRead::Find(*this, cached))
        return DataPart(counter) != DataPart(cached);
    if (TransactionLevel > 0) return DataPart(counter) != DataPart(TransactionChangeCounter);
    if (ReadLockCount > 0) return DataPart(counter) != DataPart(LockChangeCounter);
    const int64_t written = WriteDatingCounter.load(std::memory_order_acquire);
    if (written >= 0) return DataPart(counter) != DataPart(static_cast<uint32_t>(written));
    return OpenChangedSince(changeCounter);
}

}  // namespace qvx
