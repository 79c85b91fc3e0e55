// B-tree indexes that fail their nth key change, for tests of what a change
// leaves behind when its index keys fail half-way: KeyFaults counts the key
// insertions and deletions of every index it is shared by, and
// InstallFailingIndexes puts such indexes in place of a table's open ones.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "engine/foundation/exception.h"
#include "engine/storage/btree_index.h"
#include "engine/storage/cursor.h"
#include "engine/storage/index_manager.h"

namespace qvx::testing {

// Counts the key insertions and deletions of every index it is shared by and
// fails the one at which the countdown reaches 0 (none while it is 0). An
// update's changed key is a deletion, then an insertion: its failure at the
// insertion leaves the old key deleted and the new one missing.
struct KeyFaults {
    int64_t Countdown = 0;
    int64_t Changes = 0;  // key insertions and deletions seen

    void Step() {
        ++Changes;
        if (Countdown > 0 && --Countdown == 0)
            throw EQVXException::CreateFmt(30004, "Memory limit exceeded (Limit = %d bytes)", 1);
    }
};

class FailingBTreeIndex : public TQVXBTreeIndex {
  public:
    FailingBTreeIndex(TQVXIndexHost* host, KeyFaults& faults)
        : TQVXBTreeIndex(host), Faults(faults) {}

    void InsertKey(TQVXCursor& cursor) override {
        Faults.Step();
        TQVXBTreeIndex::InsertKey(cursor);
    }
    void DeleteKey(TQVXCursor& cursor) override {
        Faults.Step();
        TQVXBTreeIndex::DeleteKey(cursor);
    }
    void UpdateKey(TQVXCursor& cursor) override {
        if (CompareRecordKeys(cursor.OldRecordBuffer, cursor.CurrentRecordBuffer,
                              IndexDef->GetColumnCount()) == 0)
            return;
        uint8_t* const newBuffer = cursor.CurrentRecordBuffer;
        Faults.Step();
        cursor.CurrentRecordBuffer = cursor.OldRecordBuffer;
        TQVXBTreeIndex::DeleteKey(cursor);
        cursor.CurrentRecordBuffer = newBuffer;
        Faults.Step();
        TQVXBTreeIndex::InsertKey(cursor);
    }

  private:
    KeyFaults& Faults;
};

// Every open index of a table becomes a FailingBTreeIndex counting in faults.
inline void InstallFailingIndexes(TQVXBaseIndexManager& manager, KeyFaults& faults) {
    for (int32_t i = 0; i < manager.IndexDefs.GetCount(); ++i) {
        const TQVXIndexDef& def = *manager.IndexDefs.GetIndexDef(i);
        auto failing = std::make_unique<FailingBTreeIndex>(&manager, faults);
        failing->OpenIndex(def);
        std::erase_if(manager.OpenIndexes, [&](const std::unique_ptr<TQVXIndex>& index) {
            return index->IndexDef->ObjectID == def.ObjectID;
        });
        manager.OpenIndexes.push_back(std::move(failing));
    }
}

// How many key changes an operation makes, counted on a run that does not fail.
template <class Operation>
int64_t CountKeyChanges(KeyFaults& faults, Operation operation) {
    const int64_t before = faults.Changes;
    operation();
    return faults.Changes - before;
}

}  // namespace qvx::testing
