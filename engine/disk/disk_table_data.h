// One table of a disk database as the sessions of this process share it.
//
// Stored pieces (made by CreateTable, each tagged with the table's TableID):
// the table-list entry naming the first pages of the table's four internal
// files; the metadata file (field definitions streamed with the file's
// version, then the constraint definitions); the state file (the
// auto-increment sequences, then the index definitions with their B-tree root
// pages); the page-map file with the table PFS pages it lists; the locks file
// sized for the database's session count; record, data-item and index pages.
//
// The object is closed (no managers) until its first cursor opens it and is
// closed again when the last cursor leaves. Between processes it relies on
// table locks ("IS" while a cursor is open, X for an exclusive cursor or a
// structural change, S for one read, "RW" for one write, record locks from
// BeginEdit to the post or cancel; inside a transaction the transaction's
// locks), on the page-map file (re-read at the start of each operation that
// needs it, written after each change) and on the state file (re-read and
// written only when the index roots or sequences can have moved).
//
// Views of the page maps: shared and outside a transaction the maps are
// re-read from the file; an exclusive table never re-reads them; inside a
// transaction the table keeps two snapshots, one for the session running the
// table's active transaction and one for every other session, and each
// operation restores the snapshot of its session first.
//
// A write outside a transaction that fails gives the session's uncommitted
// pages back (RollbackPages) and re-reads the maps and state, so the next
// commit never writes half an operation.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/disk/table_files_metadata.h"
#include "engine/disk/table_files_most_updated.h"
#include "engine/disk/table_files_page_map.h"
#include "engine/disk/table_list_record.h"
#include "engine/storage/table_data.h"
#include "engine/storage/table_mode_locks.h"

namespace qvx {

class TQVXDiskDatabaseData;
class TQVXDiskPageManager;
class TQVXDiskRecordManager;
class TQVXTransaction;

// The pseudo-session of structural work; its pages are committed right after
// each step.
constexpr int32_t kStructureSessionID = -2;

class TQVXDiskTableData : public TQVXTableData, public IQVXTableModeLocks {
  public:
    // Lock parameters and the room-search sample count from the database, new
    // metadata and state file objects; closed, not exclusive, no snapshots.
    explicit TQVXDiskTableData(TQVXDiskDatabaseData& database);
    // Never fails.
    ~TQVXDiskTableData() override;

    // ---- Slots of the table ----
    TQVXPageManager& GetPageManager() override;
    int32_t GetTableID() override { return Entry.TableID; }
    TQVXBaseRecordManager* CreateRecordManager(int32_t pageMapFirstPage) override;
    void CreateTable(TQVXCursor* cursor, const TQVXFieldDefs& fieldDefs,
                     const TQVXIndexDefs& indexDefs,
                     const TQVXConstraintDefs& constraintDefs) override;
    // The third argument is not used.
    void DeleteTable(TQVXBaseSession* session, bool ignoreForeignKeys, bool force) override;
    void EmptyTable(TQVXCursor* cursor) override;
    void RenameTable(TQVXCursor* cursor, std::string_view newName) override;
    // This table, a copy made to take the place of replacedName (marked as
    // such by CreateTable), takes its name in one unit with the X locks of
    // both held: the copy's entry gets the name and the replaced table's
    // entry the copy's name with the role of a replaced table. The other
    // tables' references to the copy follow it first (each in its own unit);
    // the replaced table's foreign keys leave their partners, and its pages
    // go with its entry in one unit, afterwards (a failure there is left to
    // FinishInterruptedSwaps). Codes: 10789 the copy in use, 10791 / 10780
    // no copy / no replaced table, 10792 / 10783 their X locks refused,
    // 10790 / 10794 and 11507 / 11508 the "Tables" lock.
    bool ReplaceTable(TQVXCursor* cursor, std::string_view replacedName) override;
    void AddForeignKey(TQVXCursor& cursor, const TQVXConstraintDefForeignKey& foreignKey) override;
    void DropConstraint(TQVXCursor* cursor, std::string_view name, bool force,
                        bool partnerDropped) override;
    void RenameReferencedTable(TQVXCursor* cursor, std::string_view oldName,
                               std::string_view newName) override;
    // 11668 / 11669 "Error - operation is not supported".
    void LoadFromStream(TQVXCursor& cursor, TStream& stream) override;
    void SaveToStream(TStream& stream, TCompressionAlgorithm compressionAlgorithm,
                      uint8_t compressionMode, int32_t headerOption,
                      bool ignoreOpenCursors) override;
    void OpenCursor(TQVXCursor& cursor) override;
    void CloseCursor(TQVXCursor& cursor) override;
    void RenameField(TQVXCursor* cursor, std::string_view oldName,
                     std::string_view newName) override;
    void AddIndex(TQVXIndexDef& indexDef, TQVXCursor& cursor) override;
    void DeleteIndex(int32_t indexID, TQVXCursor* cursor) override;
    void DeleteAllIndexes(TQVXCursor* cursor) override;
    void SaveMetadata(int32_t sessionID) override;
    int64_t EncodeRecordID(const TQVXRecordID& recordID) override;
    void DecodeRecordID(TQVXRecordID& recordID, int64_t value) override;
    bool SearchRecords(TQVXCursor& cursor, IQVXExpression* expression,
                       TQVXScanSearchCondition* condition, bool fromEnd, bool forward,
                       TQVXRecordID* foundRecordID, TQVXRecordBitmap* bitmap, bool alreadyLocked,
                       bool stopAtFirstMatch) override;
    bool RecordExists(TQVXCursor& cursor) override;
    int32_t CompareRecordIDs(const TQVXRecordID& recordID1, const TQVXRecordID& recordID2) override;
    uint8_t GetRecord(TQVXCursor& cursor, uint8_t mode) override;
    // Where a read needs no lock of its own (ReadCovered: nobody else can
    // change what the reads see until the cover goes), the reads run under
    // one hold of the access lock and the session's view; else one by one.
    int32_t GetRecords(TQVXCursor& cursor, uint8_t mode, std::span<uint8_t* const> buffers,
                       uint8_t& answer, std::exception_ptr& failure) override;
    bool ReadsRecordBatches() const override { return true; }
    uint8_t ReadCurrentRecord(TQVXCursor& cursor) override;
    std::unique_ptr<IQVXLocalBLOBStream> OpenBLOB(TQVXCursor& cursor, bool reserved,
                                                  uint8_t openMode, int32_t fieldNo) override;
    void FreeBLOB(uint8_t*& recordBuffer, int32_t fieldNo) override;
    void CheckConstraints(TQVXCursor& cursor, int32_t sessionID, const uint8_t* newBuffer,
                          const uint8_t* oldBuffer, bool isInsert, const TQVXRecordID& recordID,
                          bool skipForeignKeys) override;
    void SetDefaultValues(TQVXCursor& cursor, uint8_t* recordBuffer, bool withAutoInc) override;
    bool InsertRecord(TQVXCursor*& cursor) override;
    bool DeleteRecord(TQVXCursor& cursor) override;
    bool UpdateRecord(TQVXCursor& cursor) override;
    void BeginEdit(TQVXCursor& cursor) override;
    void CancelEdit(TQVXCursor& cursor, bool keepRecordLock) override;
    void DeleteRecords(TQVXCursor& cursor) override;
    void UpdateRecords(TQVXCursor& cursor, const std::vector<std::string>& fieldNames,
                       std::span<TQVXVariant* const> values, bool skipForeignKeys) override;
    // Only inside the session's transaction, on a table without records; a
    // rollback of that transaction ends the deferral with the keys kept.
    bool DeferIndexKeys(TQVXCursor& cursor) override;
    // Runs as the write of a record insert (its locks and error numbers).
    void BuildDeferredIndexKeys(TQVXCursor& cursor) override;
    // Only inside the session's transaction once it has written the table
    // (its write lock held): the run holds the table's access lock and dates
    // its reads by the transaction's counter from BeginInsertRun to
    // EndInsertRun, and takes the transaction's view once, again after a
    // refused insert. A single insert's check and write are one such run
    // (TQVXLocalCursor::PostRecord).
    bool BeginInsertRun(TQVXCursor& cursor) override;
    void EndInsertRun(TQVXCursor& cursor) override;
    int64_t GetRecordCount(TQVXCursor& cursor, bool noLock) override;
    void SetRecNo(TQVXCursor& cursor, int64_t recNo) override;
    int64_t GetRecNo(TQVXCursor& cursor) override;
    void InternalSetRecNo(TQVXCursor& cursor, int64_t recNo) override;
    int64_t InternalGetRecNo(TQVXCursor& cursor) override;
    int64_t GetTableRecordCount() override;
    int64_t GetLastAutoIncValue(int32_t fieldNo, TQVXBaseSession* session) override;
    void SetLastAutoIncValue(int32_t fieldNo, TQVXCursor& cursor, int64_t value) override;
    void LockTable(int32_t sessionID) override;
    void UnlockTable(int32_t sessionID) override;
    void StartTransaction(int32_t sessionID) override;
    void CommitTransaction(int32_t sessionID) override;
    void RollbackTransaction(int32_t sessionID) override;
    void TransactionCommitted(int32_t sessionID, int32_t changeCounter) override;
    void SetActiveTransaction(int32_t sessionID) override;
    bool IsChangedSince(int32_t changeCounter) override;
    // Shared and outside a transaction, when the read is not covered yet:
    // takes the explicit read lock (LockTable) for the step.
    bool BeginReadStep(int32_t sessionID) override;
    void KeepRecordLockBetweenEdits(TQVXCursor& cursor, bool keep) override;
    // Shared, outside a transaction and not read-locked: offered while the
    // file's change counter (peeked at without a lock) still reads what a
    // lock that kept every writer out last found the maps, the state and the
    // cached pages to be current at, and that finding is younger than
    // kCachedReadMaxAgeMs (far less than the 2^16 commits that could bring
    // the counter round to the same word again).
    bool BeginCachedRead(int32_t sessionID, TQVXCachedRead& read) override;
    static constexpr uint32_t kCachedReadMaxAgeMs = 250;
    // The age bound in force (kCachedReadMaxAgeMs; tests that must not
    // depend on the machine's speed raise it).
    static inline std::atomic<uint32_t> CachedReadMaxAgeMs{kCachedReadMaxAgeMs};
    // Cached reads offered so far (a statistic for tests).
    int64_t CachedReadsOffered() const { return CachedReads.load(std::memory_order_relaxed); }

    // Held exclusively, or the session's transaction has taken the table's
    // write lock for a write of it.
    bool KeepsOtherWritersOut(int32_t sessionID) override;

    // ---- Locks by mode a cursor takes outside a transaction ----
    bool LockTableInMode(uint8_t lockType, int32_t sessionID) override;
    // False also when the lock manager fails (the lock is then not held).
    bool UnlockTableInMode(uint8_t lockType, int32_t sessionID) override;

    // ---- Structures ----
    // Builds the managers from the stored metadata and state; in exclusive or
    // transaction mode also reads the page maps and keeps a snapshot. On a
    // shared open outside a transaction (sharedOpen: the cursor's table lock
    // is held) the maps are read too (a failure there is left to the first
    // read), everything is dated with one change counter read first, and the
    // first read lock takes maps and state as they are when the counter has
    // not moved since.
    void LoadStructures(int32_t sessionID, bool sharedOpen = false);
    // Writes back what the session's active transaction kept, then frees
    // every manager and snapshot.
    void FreeStructures(int32_t sessionID);
    // Reads the stored field and constraint definitions; with kept
    // definitions whose stored bytes equal the ones read now, takes those
    // instead of parsing the bytes again.
    void ReadMetadata(int32_t sessionID);
    void WriteMetadata(int32_t sessionID);
    // The state stream: sequences, then index definitions with their roots.
    void LoadState(int32_t sessionID);
    void SaveState(int32_t sessionID);
    // Record offset of the last field plus its in-record size; 10515 without fields.
    int32_t GetDiskRecordBufferSize() const;
    // Deletes the table's entry and all its pages (those in one unit), after
    // its foreign keys left their partners.
    void DropTableFiles(TQVXBaseSession* session, bool ignoreForeignKeys);
    // Drops the table a marked entry names (a copy whose maker is gone, or a
    // replaced table), when it is still listed so: its foreign keys leave
    // their partners where they can (a partner gone already counts as
    // left), then its pages go with its entry in one unit. False when its X
    // lock was refused (without wait: at once) or the entry changed.
    static bool DropMarkedTable(TQVXDiskDatabaseData& database, TQVXBaseSession* session,
                                const TQVXTableListRecord& entry, bool wait);

    // ---- Page-map views ----
    void ReadPageMaps(int32_t sessionID);
    void WritePageMaps(int32_t sessionID);
    void SavePageMapState(int32_t sessionID);
    void RestorePageMapState(int32_t sessionID);
    // Inside a transaction a read first takes the session's view of the maps,
    // unless the thread reads within its own call on the table (AccessLock
    // held from outside the read).
    void RestoreViewForRead(int32_t sessionID);
    // Whether the maps and the count hold the session's saved view now.
    bool MapsHoldView(int32_t sessionID);
    // Gives back the record page and the index leaves kept pinned between
    // calls (see TQVXDiskRecordManager::KeepPagesBetweenCalls).
    void DropKeptPages() noexcept;
    void FreePageMapState(int32_t sessionID);

    TQVXDiskRecordManager* DiskRecords() const;
    TQVXDiskDatabaseData& DiskDatabase() const { return Database; }
    bool InTransactionMode() const { return TransactionLevel > 0; }
    bool StructuresLoaded() const { return Loaded; }
    bool IsExclusive() const { return Exclusive; }
    const TQVXTableListRecord& GetEntry() const { return Entry; }
    // The counter that dates the table's pages read now, while a lock that
    // keeps every other writer out has been held since it was read: the
    // counter LockTable read after taking S (explicit read lock), the one a
    // write call read after taking "RW", or the one a transaction read once
    // its write lock was held. Every page of the table is as of it (see
    // TQVXCounterVouch). Takes no lock: callable under any of them.
    bool CoveredDating(uint32_t& counter) const;

    int32_t RetryCount;
    int32_t Delay;
    int32_t RandomSearchRetryCount;

  private:
    class TableLockScope;
    // What an insert run (BeginInsertRun) holds beside AccessLock.
    struct InsertRunHold {
        // The run's cursor; null while no run holds the table.
        const TQVXCursor* Cursor = nullptr;
        // The transaction's view is in the maps (PrepareWrite ran, nothing
        // failed since).
        bool Prepared = false;
        // Dates every page the run reads, as an insert's write scope would.
        std::optional<TQVXCounterVouch> Dated;
        // Inserts the run made; from its second on, the map page and the
        // pages its writes changed stay pinned until the run ends (a run of
        // one would only give them back later).
        int32_t Inserts = 0;
    };

    // Whether this thread's insert run on the table holds it for cursor.
    bool InsideInsertRun(const TQVXCursor& cursor) const;
    // An insert's work under the write lock (or the transaction's) and the
    // access lock its caller holds.
    bool InsertHeld(TQVXCursor& cursor, int32_t sessionID, bool inTransaction);

    // Runs a change of the index definitions and commits it with the state
    // and metadata; a failure undoes the write and reads the definitions back.
    template <class Change>
    void CommitIndexChange(int32_t sessionID, Change change);
    // The constraint check of an insert in the session's writing transaction
    // with the key constraints left to the insert's own refusal; a failure is
    // the one the whole check names.
    void CheckLeavingKeys(TQVXCursor& cursor, int32_t sessionID, const uint8_t* newBuffer,
                          const TQVXRecordID& recordID, bool skipForeignKeys);
    // Raises the duplicate of the first key constraint in stored order the
    // cursor's record breaks, if any.
    void NameFirstDuplicateKey(TQVXCursor& cursor, int32_t sessionID);

    TQVXDiskDatabaseData& Database;
    bool Loaded = false;
    TQVXTableListRecord Entry;
    bool Exclusive = false;
    int32_t ActiveTransactionSessionID = -1;
    int32_t TransactionLevel = 0;
    // The active transaction has written the table (its view was read again then).
    bool TransactionWriteStarted = false;
    // The insert run (BeginInsertRun) of the thread that holds AccessLock for
    // it, from BeginInsertRun to EndInsertRun; only that thread reads or
    // changes it.
    InsertRunHold InsertRun;
    // The database change counter at which LockTable last read the maps and
    // state into memory (or a record write committed them); -1 once anything
    // else may have changed them there.
    int64_t RefreshedAt = -1;
    // RefreshedAt was found current under a lock that keeps every writer
    // out (S, RW, a writing transaction's locks), at RefreshedTick; cached
    // reads run only on such a finding.
    bool RefreshConfirmed = false;
    uint32_t RefreshedTick = 0;
    std::atomic<int64_t> CachedReads{0};
    // Sets RefreshedAt (-1: unknown); confirmed as above.
    void NoteRefreshed(int64_t counter, bool confirmed);
    // A writing transaction's commit hook wrote the maps and state held in
    // memory; the page commit that follows (under the transaction's write
    // lock) makes them the file's at its counter.
    bool TransactionViewWritten = false;
    // LockChangeCounter while the explicit read lock is held, else -1; set
    // and cleared under LockSection, read without it by CoveredDating.
    std::atomic<int64_t> ReadDatingCounter{-1};
    // The counter read after "RW" was taken for one write call outside a
    // transaction, while the call runs; else -1.
    std::atomic<int64_t> WriteDatingCounter{-1};
    // The definitions of the last load that only shared cursors used, kept
    // after its last cursor closed with the stored bytes they were read from:
    // the next load takes them when the stored definitions read then are the
    // same bytes (any change of a table's fields, constraints or indexes, by
    // this process or another, rewrites them), else parses what it read.
    struct TKeptDefinitions {
        int32_t TableID = 0;
        double StreamVersion = 0;
        std::vector<uint8_t> Metadata;
        // The field manager serves the sequences of this manager.
        std::unique_ptr<TQVXBaseSequenceManager> Sequences;
        std::unique_ptr<TQVXBaseFieldManager> Fields;
        std::unique_ptr<TQVXBaseConstraintManager> Constraints;
    };
    TKeptDefinitions KeptDefinitions;
    // What LoadStructures took out of KeptDefinitions for its ReadMetadata.
    TKeptDefinitions* OfferedDefinitions = nullptr;
    // The stored definition bytes that the loaded managers hold, as last
    // read; empty once anything else may have changed the managers.
    std::vector<uint8_t> MetadataAsRead;
    // The index definitions LoadState parsed last, and the stored bytes it
    // parsed them from; never handed out (the loaded ones are copies).
    TQVXIndexDefs ParsedIndexDefs;
    std::vector<uint8_t> ParsedIndexBytes;
    // Only shared cursors opened the table since its structures were loaded
    // (every change of its definitions needs an exclusive one): the
    // definitions may be kept when the last of them closes.
    bool DefinitionsKeepable = false;
    // The change counter a shared open dates its reads with while it loads
    // the structures; -1 outside that.
    int64_t OpenDatedAt = -1;
    // The freshness answer of a shared open's loading (see LoadStructures):
    // true ("check it") outside it.
    bool OpenChangedSince(int32_t changeCounter) const;
    std::unique_ptr<TQVXTablePFSMapState> ActiveSnapshot;
    std::unique_ptr<TQVXTablePFSMapState> OtherSnapshot;
    std::unique_ptr<TQVXTableMetadataFile> MetadataFile;
    std::unique_ptr<TQVXTableMostUpdatedFile> StateFile;
    // Sessions holding the record lock BeginEdit took (under LockSection).
    std::vector<int32_t> EditingSessions;
    // Of those, the sessions whose own change of a whole set ran while they
    // held it (under LockSection): it may have rewritten the edited record
    // since the edit read it, so the edit's post moves the keys from the
    // record as stored. Dropped with the edit lock.
    std::vector<int32_t> EditsRewrittenBySession;

    // ---- locks ----
    bool TryTableLock(uint8_t lockType, int32_t sessionID);
    void LockTableType(uint8_t lockType, int32_t sessionID, int32_t errorCode);
    void UnlockTableType(uint8_t lockType, int32_t sessionID, int32_t errorCode);
    void LockRecord(TQVXCursor& cursor, int32_t errorCode);
    void UnlockRecord(TQVXCursor& cursor, int32_t errorCode);
    // The refusal of a record lock on the record.
    [[noreturn]] void RaiseRecordLocked(int32_t errorCode, int32_t sessionID,
                                        const TQVXRecordID& recordID);
    // Refuses (10583, as an edit's record lock would be) a change of the
    // cursor's whole set that would reach a record another session holds
    // for its edit, whose post would write over the change. The caller
    // holds the write lock ("RW", or the transaction's "IRW"), which keeps
    // new edits out until the change ends.
    void RefuseRecordsBeingEdited(TQVXCursor& cursor, int32_t sessionID);
    // The "Tables" lock byte with retries (RetryCount tries, Delay ms apart);
    // the errors name the database file.
    void LockTables(bool exclusive, int32_t errorCode);
    void UnlockTables(bool exclusive, int32_t errorCode);
    // The session's transaction, when it runs one.
    static TQVXTransaction* TransactionOf(const TQVXCursor& cursor);
    bool SessionInTransaction(const TQVXCursor& cursor) const;

    // The session's edit lock is released (false when it holds none).
    bool ReleaseEditLock(TQVXCursor& cursor, int32_t errorCode);
    bool HoldsEditLock(int32_t sessionID);
    // Notes that the session, holding an edit lock, changes a whole set.
    void NoteOwnEditRewritten(int32_t sessionID);
    // Whether the session's edit may have been rewritten since it was read.
    bool OwnEditRewritten(int32_t sessionID);

    // ---- helpers ----
    // Whether the cached record count answers (exclusive, in a transaction
    // or read-locked).
    bool CountCached() const;
    // Whether a read needs no lock and no fresh page maps: the count is
    // cached, or this thread reads inside a write of the table.
    bool ReadCovered() const;
    // Re-reads or restores the page maps as the session's view requires.
    void PreparePageMaps(int32_t sessionID);
    // After a change: written back outside a transaction, kept in the
    // session's snapshot inside one (unless exclusive).
    void KeepPageMaps(int32_t sessionID, bool inTransaction);
    // The view a write starts from: outside a transaction the maps and state
    // as stored; inside one the session's snapshot, taken again from the file
    // at the transaction's first write.
    void PrepareWrite(int32_t sessionID, bool inTransaction);
    std::vector<int32_t> IndexRoots() const;
    // The index roots before a write, where the write commits by itself (a
    // root it moves is then saved with it); none inside a transaction.
    std::vector<int32_t> IndexRootsBefore(bool commits) const {
        return commits ? IndexRoots() : std::vector<int32_t>{};
    }
    void CommitSession(int32_t sessionID);
    // A write of the table's selected records as one call (DeleteRecords,
    // UpdateRecords). Commits is set for the outermost call outside a
    // transaction: only that call saves the state and commits.
    struct WholeTableWrite {
        int32_t SessionID;
        bool Commits;
    };
    // Takes the table's RW lock (lockError, unlockError) and prepares the
    // write unless nested, runs body(const WholeTableWrite&) under AccessLock,
    // then keeps the maps and commits (outermost call only), undoing a failed
    // write it would have committed.
    template <class Body>
    void RunWholeTableWrite(TQVXCursor& cursor, int32_t lockError, int32_t unlockError,
                            Body body);
    // CommitSession for a record write outside a transaction whose view
    // PrepareWrite took: the maps and state in memory are then the file's as
    // of the commit's counter (RefreshedAt).
    void CommitWrite(int32_t sessionID);
    // A commit made durable before it returns (journal and database flushed).
    void CommitFlushed(int32_t sessionID);
    void CommitStructure() { CommitFlushed(kStructureSessionID); }
    // Frees every page of the table Entry names, its internal files
    // included, and removes its entry, all in one unit: a kill leaves the
    // table whole and listed, or gone with every page freed. Session -2
    // holds the table's X lock (under which the locks file is read); 10780
    // when the list no longer holds the entry under its TableID.
    void DropStoredTable();
    // Raises 10780 unless the list holds Entry's name with Entry's TableID
    // (and then takes the listed entry).
    void RequireListedEntry();
    void RequireRecordManager(int32_t errorCode) const;
    // The index objects reopen with the definitions' current root pages.
    void ReopenIndexes();
    // Gives the session's pages back and the maps and state as stored.
    void UndoFailedWrite(int32_t sessionID) noexcept;
    // The table-list record of the name, read under the shared "Tables" lock;
    // checkedAt, when given, receives the change counter the list was
    // checked at.
    bool FindListedEntry(std::string_view tableName, TQVXTableListRecord& record,
                         int32_t* checkedAt = nullptr);
    void FillNewEntry(TQVXCursor* cursor);
    // After a create: the table the new one replaced (old, retired under a
    // name of its own) goes, or is left to FinishInterruptedSwaps when that
    // fails; a create that failed after its entry was committed drops the
    // new table again, entry and pages in one unit.
    void FreeReplacedPages(const TQVXTableListRecord& old, TQVXBaseSession* session) noexcept;
    void DropCreatedTable();
    // Takes the foreign keys and their partners' records out of the loaded
    // definitions (their partners in other tables are gone) and, when there
    // were any, writes them for session -2, not committed.
    void WriteWithoutForeignKeys();
    // While set, a rename of the references in this table's definitions
    // writes them for session -2 without a commit of its own: ReplaceTable
    // commits them with the swap of the entries.
    bool MetadataJoinsSwap = false;
    std::unique_ptr<TQVXTablePFSMapState>& SnapshotOf(int32_t sessionID);
};

// Finishes what restructures and repairs that were cut short left in the
// database: every replaced table goes (DropMarkedTable), and so does every
// copy whose maker is known to be gone (CopyMakerMayLive); a table whose X
// lock is not granted at once is left for another time. Never raises.
void FinishInterruptedSwaps(TQVXDiskDatabaseData& database, TQVXBaseSession* session) noexcept;

// Registers TQVXDiskTableData as the disk database's table class.
void InstallDiskTables();

}  // namespace qvx
