// The index definitions of one table and its open index objects. The manager
// creates, opens, empties and drops indexes, keeps every index in step with
// each record insert, update and delete, and fetches records in index order.
// Every index is a B-tree in the table's page store.
//
// It is also what an index sees of its table (TQVXIndexHost): the page store,
// the field layout, record fetches and the table object an index build opens
// its local cursor on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/access_scope.h"
#include "engine/foundation/schema_index_defs.h"
#include "engine/storage/index_contract.h"
#include "engine/storage/navigation_info.h"

namespace qvx {

class TQVXCursor;
class TQVXTableData;
class TStream;

class TQVXBaseIndexManager : public TQVXIndexHost {
  public:
    // Empty definitions; the page store is the table's.
    explicit TQVXBaseIndexManager(TQVXTableData* tableData);
    // Closes every open index.
    ~TQVXBaseIndexManager() override;

    // ---- Virtual operations, in slot order ----
    // The definitions, then the page store from the same stream.
    virtual void LoadFromStream(TStream& stream);
    // The definitions (temporary ones are left out), then the page store.
    virtual void SaveToStream(TStream& stream);
    virtual void SetIndexDefs(const TQVXIndexDefs& indexDefs);

    // ---- Operations ----
    TQVXPageManager& GetPageManager() override { return *PageManager; }
    // Object ID of the first index whose leading columns fit; -1 when none.
    int32_t FindIndexByColumns(const std::vector<std::string>& fieldNames,
                               const std::vector<std::string>& directions,
                               const std::vector<std::string>& caseFlags) const;
    void ClearSessionCache(int32_t sessionID);
    TQVXIndex* FindOpenIndex(int32_t indexID) const;
    // Gives the definition a new object ID, keeps a copy of it, builds the
    // index from the table's records and returns the ID. A failed build leaves
    // no definition and no index page behind.
    int32_t CreateIndex(TQVXCursor& cursor, TQVXIndexDef& indexDef);
    // The open index object, opened on demand; 20018 for an unknown ID.
    TQVXIndex& GetIndex(int32_t indexID);
    void CloseIndex(int32_t indexID);
    void DropIndex(int32_t sessionID, int32_t indexID);
    void DeleteAllIndexes(int32_t sessionID);
    // Releases the index's pages; its root page becomes -1.
    void EmptyIndex(int32_t sessionID, int32_t indexID);
    void EmptyAllIndexes(int32_t sessionID);
    // A next or prior move through an index, from the record in the info.
    void FindKeyPath(int32_t sessionID, TQVXNavigationInfo& info);
    // Keep every index in step with a record change of the cursor; each key
    // change drops the cached key paths of all sessions. An update that a
    // unique index refuses is refused before any index changes.
    void InsertKeys(TQVXCursor& cursor);
    // Raises the refusal of the first unique or primary index that holds the
    // record's key already (30319/30320; for an update, oldBuffer given, one
    // whose key changes); changes nothing.
    void RefuseDuplicateKeys(int32_t sessionID, const uint8_t* recordBuffer,
                             const uint8_t* oldBuffer = nullptr);
    void UpdateKeys(TQVXCursor& cursor);
    // The record's keys are taken from the record as stored, read again into
    // the cursor's buffer; with bufferAsStored the buffer already holds it
    // (its key fields at least, read under the same write) and is used as is.
    void DeleteKeys(TQVXCursor& cursor, bool bufferAsStored = false);
    // Compares two buffers' keys over fieldCount columns of the index (0: all;
    // 11497 when no definition has the ID). The index object is closed after.
    int32_t CompareRecordKeys(int32_t indexID, const uint8_t* buffer1, const uint8_t* buffer2,
                              int32_t fieldCount);
    // From now on a record insert does not put its key into any index that
    // refuses no key (neither primary nor unique) but keeps it for
    // BuildDeferredIndexes, which inserts the kept keys sorted (a run is
    // inserted early once it holds TQVXIndex::kKeyRunBytes). Such an index
    // can refuse no record, so inserts fail and succeed as before; a key
    // update or delete, and the undo of a record change, inserts the kept
    // keys first. Only for a table without records. Answers whether an index
    // is deferred.
    bool DeferIndexesWithoutRefusals();
    bool HasDeferredIndexes() const { return !Deferred.empty(); }
    // Inserts every kept key; the indexes stay deferred.
    void InsertDeferredKeys(int32_t sessionID);
    // Inserts every kept key and ends the deferral (also when an insert
    // fails: the keys not yet inserted are dropped with it).
    void BuildDeferredIndexes(TQVXCursor& cursor);
    // Ends the deferral, the kept keys dropped (their records are gone with a
    // rolled-back transaction).
    void DropDeferredKeys() noexcept { Deferred.clear(); }

    // ---- What the indexes use of the table ----
    TQVXIsChangedSince GetChangeTest() override;
    const TQVXFieldDefs* GetFieldDefs() override;
    void GetRecord(TQVXNavigationInfo& info) override;
    bool RecordExists(const TQVXRecordID& recordID, int32_t sessionID) override;
    void PrefetchRecord(const TQVXRecordID& recordID) override;
    TQVXTableData* GetTableData() override { return TableData; }
    const TQVXConstraintDefs* GetConstraintDefs() override;
    bool KeepsOtherWritersOut(int32_t sessionID) override;
    bool InFetchRun() const override { return FetchRunDepth > 0; }
    bool MayKeepLeaf() const override { return FetchRunDepth > 0 || KeepsLeavesBetweenCalls; }
    bool KeepsCheckedLeaf() const override { return KeepCheckedLeaves; }
    bool HoldsWrittenLeaves() const override { return WrittenLeafHoldDepth > 0; }

    // A hold of written leaves: between BeginWrittenLeafHold and the matching
    // EndWrittenLeafHold (holds nest) the caller holds the table's access
    // lock inside the transaction that writes the table, so no other session
    // reaches its pages. Meanwhile an index keeps the leaf its last key insert
    // changed pinned (this session's changed copy), and the next insert that
    // goes to the same leaf takes that pin instead of pinning it again. The
    // outermost end gives every such leaf back.
    void BeginWrittenLeafHold() { ++WrittenLeafHoldDepth; }
    void EndWrittenLeafHold() noexcept;

    // A run of moves: the caller holds the table's access lock and reads
    // under one lock (or one read from memory) until EndFetchRun, with no
    // change of the table's pages but its own writes (which give a kept page
    // back first). Runs nest; the last end gives every kept page back unless
    // leaves are kept between calls (below). A run starts with nothing kept.
    void BeginFetchRun();
    void EndFetchRun() noexcept;
    // Gives back every leaf an index keeps pinned.
    void DropKeptPages() noexcept;
    // Once set, an index keeps the leaf of its last move pinned also between
    // runs and calls (a scan's next step starts from it), checking before each
    // use that the leaf is still fresh for the call; the host gives the
    // leaves back (DropKeptPages) where a call cannot tell (closing a cursor,
    // the end of a transaction). Only for stores whose pages do not change in
    // place.
    bool KeepsLeavesBetweenCalls = false;
    // From BeginCheckedLeaves to EndCheckedLeaves (which gives every leaf
    // kept so back) a unique check keeps its leaf pinned for the insert
    // (TQVXIndexHost::KeepsCheckedLeaf): the host holds the table so
    // meanwhile. An insert run is both: its unique checks keep their leaves
    // for the row's insert, and from its second insert on the leaves written
    // stay for the next row's (above); an index keeps no leaf under both.
    void BeginCheckedLeaves() { KeepCheckedLeaves = true; }
    void EndCheckedLeaves() noexcept;

    TQVXTableData* TableData;
    TQVXIndexDefs IndexDefs;
    std::vector<std::unique_ptr<TQVXIndex>> OpenIndexes;
    TQVXPageManager* PageManager;
    int32_t FetchRunDepth = 0;
    int32_t WrittenLeafHoldDepth = 0;

  private:
    bool KeepCheckedLeaves = false;
    void BuildIndex(TQVXCursor& cursor, TQVXIndexDef& indexDef);
    // The keys kept for a deferred index (TQVXIndex::AppendKeyEntry).
    struct TQVXDeferredKeys {
        int32_t IndexID;
        std::vector<uint8_t> Entries;
    };
    std::vector<TQVXDeferredKeys> Deferred;
    TQVXDeferredKeys* FindDeferred(int32_t indexID);
    void InsertKeptEntries(int32_t sessionID, TQVXDeferredKeys& keys);
    TQVXIndex& OpenIndexObject(int32_t indexID);
    // Creates the one kind of index object the engine has.
    std::unique_ptr<TQVXIndex> NewIndexObject();
};

// A run of moves for one scope (TQVXBaseIndexManager::BeginFetchRun).
using TQVXIndexFetchRun = TQVXFetchRunScope<TQVXBaseIndexManager>;

}  // namespace qvx
