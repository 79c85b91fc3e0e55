// The abstract index every table keeps its keys in, and the seam through
// which an index reaches its table: the page store, the field layout, the
// record manager and the table object that an index build opens a local
// cursor on. The index manager implements the seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/record_id.h"
#include "engine/foundation/scan_condition.h"
#include "engine/foundation/schema_field_defs.h"
#include "engine/foundation/schema_index_def.h"
#include "engine/storage/cursor.h"
#include "engine/storage/navigation_info.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/table_data_fwd.h"

namespace qvx {

// The duplicate-key errors of a primary (30319) and a unique (30320) index or
// constraint, raised by the constraint check and by the index's own insert.
constexpr int32_t kPrimaryKeyDuplicateError = 30319;
constexpr int32_t kUniqueKeyDuplicateError = 30320;

inline bool IsDuplicateKeyError(const EQVXException& error) {
    return error.NativeError == kPrimaryKeyDuplicateError ||
           error.NativeError == kUniqueKeyDuplicateError;
}

class TQVXConstraintDefs;
class TQVXRecordBitmap;
class TQVXKeyPath;
struct TQVXIndexScanState;

// Where a key column's field lies in a record buffer.
struct TQVXIndexFieldInfo {
    int32_t FieldNo = 0;       // position in the field definitions = null-bitmap bit
    int32_t RecordOffset = 0;  // offset of the field's data in a record buffer
    int32_t DataSize = 0;      // bytes of the field's data in a record buffer
    uint8_t BaseType = 0;
};

// What an index uses of its index manager and table.
class TQVXIndexHost {
  public:
    virtual ~TQVXIndexHost() = default;
    virtual TQVXPageManager& GetPageManager() = 0;
    // The table's test whether a cached page may have changed; empty = always check.
    virtual TQVXIsChangedSince GetChangeTest() { return {}; }
    // The table's field definitions with their record layout; nullptr when
    // the table has none.
    virtual const TQVXFieldDefs* GetFieldDefs() = 0;
    // Loads a record by ID (get mode current) through the table's record manager.
    virtual void GetRecord(TQVXNavigationInfo& info) = 0;
    // Whether the record is in the table's store; true when unknown.
    virtual bool RecordExists(const TQVXRecordID& recordID, int32_t sessionID) { return true; }
    // A hint that the record is about to be loaded; changes nothing.
    virtual void PrefetchRecord(const TQVXRecordID& recordID) {}
    // The table an index build opens its local cursor on.
    virtual TQVXTableData* GetTableData() = 0;
    // The table's constraints (a unique index's refusal names the one that
    // stands for it); nullptr when there are none.
    virtual const TQVXConstraintDefs* GetConstraintDefs() { return nullptr; }
    // Whether nothing but this process's own writes through the index objects
    // can change the table's pages until the session's current write of it
    // ends (see TQVXTableData::KeepsOtherWritersOut); false when unknown.
    virtual bool KeepsOtherWritersOut(int32_t sessionID) { return false; }
    // True while the caller runs moves under one hold of the table's access
    // lock and one read (see TQVXBaseIndexManager::BeginFetchRun): an index
    // may keep the page of its last move pinned for the next one meanwhile.
    virtual bool InFetchRun() const { return false; }
    // True when an index may keep the leaf of its last move pinned for the
    // next one: inside a run, or between calls where the host allows it (an
    // index then checks the leaf's freshness before each use).
    virtual bool MayKeepLeaf() const { return InFetchRun(); }
    // True while the caller holds the table from a unique key's check to the
    // insert of that key, with nothing but its own writes changing the
    // table's pages meanwhile: the check may keep the leaf it found pinned for
    // the insert, and the host gives it back (DropCheckedLeaf) at the end.
    virtual bool KeepsCheckedLeaf() const { return false; }
    // True inside a hold of written leaves (see
    // TQVXBaseIndexManager::BeginWrittenLeafHold): an index may keep the leaf
    // its last key insert changed pinned for the next insert meanwhile.
    virtual bool HoldsWrittenLeaves() const { return false; }
};

// The session a cursor works for; -1 without a session.
int32_t CursorSessionID(const TQVXCursor& cursor);

// Reads the stored record at info's position (by its ID, whatever the get
// mode) into info.RecordBuffer through the host; false, with info's result
// kNavigationNotFound, when it is gone (a read that fails is asked about
// only then: a disk store's read of a freed slot fails).
bool ReadPositionRecord(TQVXIndexHost& host, int32_t sessionID, TQVXNavigationInfo& info);

class TQVXIndex {
  public:
    explicit TQVXIndex(TQVXIndexHost* indexManager) : IndexManager(indexManager) {}
    virtual ~TQVXIndex() = default;
    TQVXIndex(const TQVXIndex&) = delete;
    TQVXIndex& operator=(const TQVXIndex&) = delete;

    virtual void ClearKeyPathCache(int32_t sessionID) = 0;
    // Gives back a page kept pinned for a run of moves (nothing when none).
    virtual void DropKeptPages() noexcept {}
    // Gives back the leaf the last unique check kept pinned for its insert
    // (KeepsCheckedLeaf; nothing when none). DropKeptPages gives it back too.
    virtual void DropCheckedLeaf() noexcept {}
    // At the start of a run: gives back what was kept only for calls (a page
    // that answers for its freshness at every use may stay).
    virtual void DropPagesKeptForCalls() noexcept { DropKeptPages(); }
    // At the end of a run, for a page kept on past it: from now on it serves
    // a call only once checked fresh for that call.
    virtual void KeepPagesPastRun() noexcept {}
    // Gives back a leaf kept pinned since a key insert changed it (nothing
    // when none).
    virtual void DropWrittenPages() noexcept {}
    // Takes a copy of the definition and builds the index from the table's
    // records; the definition receives the root page number.
    virtual void CreateIndex(TQVXCursor& cursor, TQVXIndexDef& indexDef) { TakeDef(indexDef); }
    // Keys gathered for a later insert in key order: each entry is a whole
    // key of the index followed by its stored record ID. A run of entries is
    // inserted once it holds kKeyRunBytes or more.
    static constexpr size_t kKeyRunBytes = size_t{16} << 20;
    // Appends the record's entry to entries.
    virtual void AppendKeyEntry(const uint8_t* recordBuffer, const TQVXRecordID& recordID,
                                std::vector<uint8_t>& entries) const = 0;
    // Inserts the entries sorted by key (records of equal keys in the order
    // given), as InsertKey would each, and empties entries. A unique index
    // refuses a repeated key as InsertKey does.
    virtual void InsertKeyEntries(int32_t sessionID, std::vector<uint8_t>& entries) = 0;
    virtual void EmptyIndex(int32_t sessionID) = 0;
    virtual void OpenIndex(const TQVXIndexDef& indexDef) { TakeDef(indexDef); }
    virtual void GetRecord(int32_t sessionID, TQVXNavigationInfo& info) = 0;
    // GetRecord from a record (neither end) whose stored image the caller has
    // not read: the position's stored record is read into info.RecordBuffer
    // (through the host) first, and a record that is gone ends the move with
    // kNavigationNotFound. An index that knows when the move needs that
    // image may read it only then, as long as the buffer ends as it would.
    virtual void GetRecordFromUnread(int32_t sessionID, TQVXNavigationInfo& info);
    virtual TQVXKeyPath* CreateKeyPath() = 0;
    virtual void FreeKeyPath(TQVXKeyPath*& keyPath) = 0;
    virtual bool FindKey(int32_t sessionID, const TQVXRecordID& recordID,
                         const uint8_t* recordBuffer, TQVXKeyPath& keyPath) = 0;
    virtual int32_t CompareKeyPaths(const TQVXKeyPath* path1, const TQVXKeyPath* path2) = 0;
    virtual int64_t GetRecNo(int32_t sessionID, const TQVXRecordID& recordID,
                             const uint8_t* recordBuffer, TQVXRecordBitmap* bitmap) = 0;
    virtual void SetRecNo(int32_t sessionID, TQVXRecordBitmap* bitmap, int64_t recNo,
                          TQVXRecordID& recordID) = 0;
    virtual void RemoveDuplicateKeys(int32_t sessionID, TQVXRecordBitmap* bitmap) = 0;
    virtual TQVXIndexScanState* CreateScanState() = 0;
    virtual void FreeScanState(TQVXIndexScanState* state) = 0;
    virtual bool ScanNext(int32_t sessionID, bool first, bool ascending,
                          const TQVXScanSearchCondition* startCondition,
                          const TQVXScanSearchCondition* endCondition, const uint8_t* recordBuffer,
                          TQVXRecordID& recordID, TQVXIndexScanState* state) = 0;
    // Hands visit the record ID of every entry in key order (descending when
    // not ascending), from the first entry on, until visit answers false;
    // true when visit stopped the walk. The tree must not change meanwhile
    // (the caller holds the table for the walk). This default steps with
    // ScanNext.
    virtual bool WalkRecordIDs(int32_t sessionID, bool ascending,
                               const std::function<bool(const TQVXRecordID&)>& visit);
    // WalkRecordIDs a stretch of entries at a time (for the B-tree a leaf):
    // visit gets their IDs in the walk's order, with no index page pinned,
    // and answers false to stop. This default hands over one ID at a time.
    virtual bool WalkRecordIDBatches(
        int32_t sessionID, bool ascending,
        const std::function<bool(std::span<const TQVXRecordID>)>& visit);
    virtual int32_t CompareRecordKeys(const uint8_t* buffer1, const uint8_t* buffer2,
                                      int32_t columnCount) = 0;
    virtual int32_t GetConditionDirection(const TQVXScanSearchCondition* condition) = 0;
    virtual int64_t EstimateRecordCount(int32_t sessionID,
                                        const TQVXScanSearchCondition* conditionA,
                                        int64_t totalCount,
                                        const TQVXScanSearchCondition* conditionB) = 0;
    virtual bool CheckUniqueInsert(int32_t sessionID, const uint8_t* recordBuffer) = 0;
    virtual bool CheckUniqueUpdate(int32_t sessionID, const uint8_t* oldBuffer,
                                   const uint8_t* newBuffer) = 0;
    // Raises the duplicate-key error (30319 primary, 30320 unique) when the
    // index is unique or primary and holds the record's key already; for an
    // update (oldBuffer the record's old image) only when the key changes.
    // Such an index's InsertKey and UpdateKey refuse a key it holds in the
    // same way, before the tree changes.
    virtual void RefuseDuplicateKey(int32_t sessionID, const uint8_t* recordBuffer,
                                    const uint8_t* oldBuffer) = 0;
    virtual void InsertKey(TQVXCursor& cursor) = 0;
    virtual void DeleteKey(TQVXCursor& cursor) = 0;
    virtual void UpdateKey(TQVXCursor& cursor) = 0;

    // The index's own copy of its definition; its RootPageNo is kept current.
    std::unique_ptr<TQVXIndexDef> IndexDef;
    TQVXIndexHost* IndexManager;

  private:
    void TakeDef(const TQVXIndexDef& indexDef) {
        auto copy = std::make_unique<TQVXIndexDef>();
        copy->Assign(indexDef);
        IndexDef = std::move(copy);
    }
};

}  // namespace qvx
