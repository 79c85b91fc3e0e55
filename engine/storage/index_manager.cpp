/*
 * Keeps a table's stored index definitions and its open index objects together and carries each
 * record change to all of them. Index objects are opened on first use from their definition and
 * stay in a list until closed, while root pages that move during inserts are copied back to the
 * definition, from which a later open starts. Keys of deferred indexes gather in byte buffers
 * instead, and have to reach the trees before an update or delete touches these. Depth counters
 * and a flag decide how long indexes may hold leaves pinned.
 */
#include "engine/storage/index_manager.h"

#include <algorithm>

#include "engine/foundation/exception.h"
#include "engine/storage/btree_index.h"
#include "engine/storage/cursor.h"
#include "engine/storage/database_data.h"
#include "engine/storage/session.h"
#include "engine/storage/table_data.h"

namespace qvx {

// The table is dereferenced here for its page store, so tableData must not be null.
TQVXBaseIndexManager::TQVXBaseIndexManager(TQVXTableData* tableData)
    : TableData(tableData), PageManager(&tableData->GetPageManager()) {}

TQVXBaseIndexManager::~TQVXBaseIndexManager() = default;

void TQVXBaseIndexManager::LoadFromStream(TStream& stream) {
    // Definitions and pages share one stream without a marker between them here, so this order has
    // to match SaveToStream; changing one alone makes the other read the wrong bytes.
    IndexDefs.LoadFromStream(stream);
    PageManager->LoadFromStream(stream);
}

void TQVXBaseIndexManager::SaveToStream(TStream& stream) {
    IndexDefs.SaveToStream(stream);
    PageManager->SaveToStream(stream);
}

void TQVXBaseIndexManager::SetIndexDefs(const TQVXIndexDefs& indexDefs) {
    IndexDefs.Assign(indexDefs);
}

int32_t TQVXBaseIndexManager::FindIndexByColumns(const std::vector<std::string>& fieldNames,
                                                 const std::vector<std::string>& directions,
                                                 const std::vector<std::string>& caseFlags) const {
    return IndexDefs.FindIndexByColumns(&fieldNames, &directions, &caseFlags);
}

void TQVXBaseIndexManager::ClearSessionCache(int32_t sessionID) {
    for (const auto& index : OpenIndexes) index->ClearKeyPathCache(sessionID);
}

TQVXIndex* TQVXBaseIndexManager::FindOpenIndex(int32_t indexID) const {
    for (const auto& index : OpenIndexes)
        if (index->IndexDef && index->IndexDef->ObjectID == indexID) return index.get();
    return nullptr;
}

std::unique_ptr<TQVXIndex> TQVXBaseIndexManager::NewIndexObject() {
    return std::make_unique<TQVXBTreeIndex>(this);
}

int32_t TQVXBaseIndexManager::CreateIndex(TQVXCursor& cursor, TQVXIndexDef& indexDef) {
    indexDef.ObjectID = TableData->DatabaseData()->GetNextObjectID();
    auto copy = std::make_unique<TQVXIndexDef>();
    copy->Assign(indexDef);
    // The copy goes in before the build because BuildIndex looks it up by the new object ID, to
    // update it on success or delete it on failure.
    IndexDefs.InternalAdd(std::move(copy));
    BuildIndex(cursor, indexDef);
    return indexDef.ObjectID;
}

void TQVXBaseIndexManager::BuildIndex(TQVXCursor& cursor, TQVXIndexDef& indexDef) {
    std::unique_ptr<TQVXIndex> index = NewIndexObject();
    try {
        index->CreateIndex(cursor, indexDef);
        const int32_t position = IndexDefs.IndexOfID(indexDef.ObjectID);
        // Brings what the build wrote into the caller's definition over to the stored copy. The
        // index object used for building is not put in OpenIndexes; the next GetIndex opens
        // another from this stored definition.
        IndexDefs.GetIndexDef(position)->Assign(indexDef);
    } catch (...) {
        // The pages of a half-built tree go back to the store with it.
        if (index->IndexDef && index->IndexDef->RootPageNo != -1) {
            // An error while giving the pages back is swallowed here, so that the rethrow below
            // still carries the error that broke the build.
            try {
                index->EmptyIndex(SessionIDOfCursor(cursor));
            } catch (...) {
            }
        }
        const int32_t position = IndexDefs.IndexOfID(indexDef.ObjectID);
        if (position >= 0) IndexDefs.Delete(position);
        throw;
    }
}

TQVXIndex& TQVXBaseIndexManager::OpenIndexObject(int32_t indexID) {
    const int32_t position = IndexDefs.IndexOfID(indexID);
    if (position < 0) throw EQVXException(20018, "Index not found");
    std::unique_ptr<TQVXIndex> index = NewIndexObject();
    index->OpenIndex(*IndexDefs.GetIndexDef(position));
    // The list owns each index through a pointer, so references handed out by GetIndex survive
    // growth of the list. They end when CloseIndex erases the object.
    OpenIndexes.push_back(std::move(index));
    return *OpenIndexes.back();
}

TQVXIndex& TQVXBaseIndexManager::GetIndex(int32_t indexID) {
    if (TQVXIndex* open = FindOpenIndex(indexID)) return *open;
    return OpenIndexObject(indexID);
}

void TQVXBaseIndexManager::BeginFetchRun() {
    // A run starts with no leaf kept: a leaf kept between calls was checked
    // for a call, not for the run's lock.
    if (FetchRunDepth == 0)
        for (const auto& index : OpenIndexes)
            if (index) index->DropPagesKeptForCalls();
    ++FetchRunDepth;
}

void TQVXBaseIndexManager::EndFetchRun() noexcept {
    // With two nested runs the first end takes the depth from 2 to 1 and returns; the second
    // reaches 0 and settles what happens to the kept pages.
    if (--FetchRunDepth > 0) return;
    if (!KeepsLeavesBetweenCalls) {
        DropKeptPages();
        return;
    }
    for (const auto& index : OpenIndexes)
        if (index) index->KeepPagesPastRun();
}

void TQVXBaseIndexManager::EndCheckedLeaves() noexcept {
    KeepCheckedLeaves = false;
    for (const auto& index : OpenIndexes)
        if (index) index->DropCheckedLeaf();
}

void TQVXBaseIndexManager::EndWrittenLeafHold() noexcept {
    // An end without a begin finds 0 and returns before the decrement, so the depth cannot go
    // below zero.
    if (WrittenLeafHoldDepth == 0 || --WrittenLeafHoldDepth > 0) return;
    for (const auto& index : OpenIndexes)
        if (index) index->DropWrittenPages();
}

void TQVXBaseIndexManager::DropKeptPages() noexcept {
    for (const auto& index : OpenIndexes)
        if (index) index->DropKeptPages();
}

void TQVXBaseIndexManager::CloseIndex(int32_t indexID) {
    const auto found = std::find_if(OpenIndexes.begin(), OpenIndexes.end(), [&](const auto& index) {
        return index->IndexDef && index->IndexDef->ObjectID == indexID;
    });
    if (found != OpenIndexes.end()) OpenIndexes.erase(found);
}

void TQVXBaseIndexManager::DropIndex(int32_t sessionID, int32_t indexID) {
    // Emptying comes first because it needs the definition, both to open the index and to reset
    // its root page.
    EmptyIndex(sessionID, indexID);
    const int32_t position = IndexDefs.IndexOfID(indexID);
    if (position >= 0) IndexDefs.Delete(position);
}

// Takes the first definition each time, since every drop shortens the list; an index that cannot
// be emptied ends the loop with its exception.
void TQVXBaseIndexManager::DeleteAllIndexes(int32_t sessionID) {
    while (IndexDefs.GetCount() > 0) DropIndex(sessionID, IndexDefs.GetIndexDef(0)->ObjectID);
}

void TQVXBaseIndexManager::EmptyIndex(int32_t sessionID, int32_t indexID) {
    // Kept keys belong to the entries being removed; left in place, the next flush would put them
    // into the emptied index. The index itself stays deferred.
    if (TQVXDeferredKeys* keys = FindDeferred(indexID)) keys->Entries.clear();
    GetIndex(indexID).EmptyIndex(sessionID);
    IndexDefs.GetIndexDef(IndexDefs.IndexOfID(indexID))->RootPageNo = -1;
    // Closed so that the next use opens the index afresh from the definition, whose root page is
    // now -1.
    CloseIndex(indexID);
}

void TQVXBaseIndexManager::EmptyAllIndexes(int32_t sessionID) {
    for (int32_t i = 0; i < IndexDefs.GetCount(); ++i)
        EmptyIndex(sessionID, IndexDefs.GetIndexDef(i)->ObjectID);
}

void TQVXBaseIndexManager::FindKeyPath(int32_t sessionID, TQVXNavigationInfo& info) {
    // A move from a record needs that record's stored key, not the buffer's.
    if (!info.AtFirst && !info.AtLast)
        GetIndex(info.IndexID).GetRecordFromUnread(sessionID, info);
    else
        GetIndex(info.IndexID).GetRecord(sessionID, info);
}

void TQVXBaseIndexManager::RefuseDuplicateKeys(int32_t sessionID, const uint8_t* recordBuffer,
                                               const uint8_t* oldBuffer) {
    for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        const TQVXIndexDef& def = *IndexDefs.GetIndexDef(i);
        if (def.Unique || def.Primary)
            GetIndex(def.ObjectID).RefuseDuplicateKey(sessionID, recordBuffer, oldBuffer);
    }
}

namespace {

// The kept keys' buffer, kept by each thread between bulk fills up to
// kKeptKeyRunBytes: the next fill's keys go into memory the process already
// holds instead of fresh pages, each a page fault.
constexpr size_t kKeptKeyRunBytes = size_t{4} << 20;

// The buffer belongs to the thread, not to a manager, so fills of different tables on one thread
// share it one after another.
std::vector<uint8_t>& ThreadKeyRun() {
    thread_local std::vector<uint8_t> kept;
    return kept;
}

}  // namespace

TQVXBaseIndexManager::TQVXDeferredKeys* TQVXBaseIndexManager::FindDeferred(int32_t indexID) {
    for (TQVXDeferredKeys& keys : Deferred)
        if (keys.IndexID == indexID) return &keys;
    return nullptr;
}

bool TQVXBaseIndexManager::DeferIndexesWithoutRefusals() {
    for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        const TQVXIndexDef& def = *IndexDefs.GetIndexDef(i);
        // An index already deferred is passed over, so a second call adds no second buffer for it
        // and keeps the keys gathered so far.
        if (!def.Unique && !def.Primary && FindDeferred(def.ObjectID) == nullptr) {
            Deferred.push_back({def.ObjectID, {}});
            // The thread has one spare buffer, so only the first deferred index gets it; the swap
            // leaves an empty vector in its place. Further indexes start with buffers of their
            // own.
            if (Deferred.size() == 1) Deferred.back().Entries.swap(ThreadKeyRun());
        }
    }
    return HasDeferredIndexes();
}

void TQVXBaseIndexManager::InsertKeptEntries(int32_t sessionID, TQVXDeferredKeys& keys) {
    const int32_t position = IndexDefs.IndexOfID(keys.IndexID);
    // A deferred index may have been dropped since, as DropIndex leaves its entry in Deferred. Its
    // keys then have no tree to go to and are discarded.
    if (position < 0 || keys.Entries.empty()) {
        keys.Entries.clear();
        return;
    }
    // Taken out first: a failed insert leaves no entry to be inserted twice
    // (it fails the transaction, whose rollback drops the rest).
    std::vector<uint8_t> entries;
    entries.swap(keys.Entries);
    TQVXIndex& index = GetIndex(keys.IndexID);
    index.InsertKeyEntries(sessionID, entries);
    // Reached only after a successful insert: the buffer goes back with its capacity, so the next
    // run of keys need not allocate again.
    keys.Entries.swap(entries);
    index.ClearKeyPathCache(-1);
    TQVXIndexDef* def = IndexDefs.GetIndexDef(position);
    // Inserting may have given the tree another root; the stored definition has to follow, or a
    // later open would start from the old page.
    if (index.IndexDef->RootPageNo != def->RootPageNo) def->RootPageNo = index.IndexDef->RootPageNo;
}

void TQVXBaseIndexManager::InsertDeferredKeys(int32_t sessionID) {
    for (TQVXDeferredKeys& keys : Deferred) InsertKeptEntries(sessionID, keys);
}

void TQVXBaseIndexManager::BuildDeferredIndexes(TQVXCursor& cursor) {
    // The deferral ends even when an insert fails: later inserts of the
    // transaction must not keep keys that nothing would insert.
    struct End {
        std::vector<TQVXDeferredKeys>& deferred;
        ~End() {
            std::vector<uint8_t>& kept = ThreadKeyRun();
            for (TQVXDeferredKeys& keys : deferred) {
                // Picks the largest buffer of at most 4 MiB for the thread's next fill. With
                // nothing kept and capacities of 1, 6 and 3 MiB, the first is taken, the second is
                // too large, and the third replaces the first. The rest are freed by the clear
                // below.
                if (keys.Entries.capacity() > kKeptKeyRunBytes ||
                    keys.Entries.capacity() <= kept.capacity())
                    continue;
                keys.Entries.clear();
                kept.swap(keys.Entries);
            }
            deferred.clear();
        }
    } end{Deferred};
    // Runs while the guard is alive, so the buffers are handed on and the deferral ended on return
    // as well as on an exception.
    InsertDeferredKeys(SessionIDOfCursor(cursor));
}

void TQVXBaseIndexManager::InsertKeys(TQVXCursor& cursor) {
    for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        TQVXIndexDef* def = IndexDefs.GetIndexDef(i);
        TQVXIndex& index = GetIndex(def->ObjectID);
        // The empty test spares ordinary inserts a search of the deferred list for each index.
        if (TQVXDeferredKeys* keys = Deferred.empty() ? nullptr : FindDeferred(def->ObjectID)) {
            index.AppendKeyEntry(cursor.CurrentRecordBuffer, cursor.CurrentRecordID, keys->Entries);
            // Flushing at this size bounds the memory a long fill takes. Only this index's run
            // goes in; the others wait until their own buffers are full.
            if (keys->Entries.size() >= TQVXIndex::kKeyRunBytes)
                InsertKeptEntries(CursorSessionID(cursor), *keys);
            continue;
        }
        index.InsertKey(cursor);
        // -1 stands for all sessions: paths cached by any of them may no longer match the tree
        // after the insert.
        index.ClearKeyPathCache(-1);
        if (index.IndexDef->RootPageNo != def->RootPageNo)
            def->RootPageNo = index.IndexDef->RootPageNo;
    }
}

void TQVXBaseIndexManager::UpdateKeys(TQVXCursor& cursor) {
    // Checks every unique and primary index before the first one is changed, so a refused key
    // leaves no index updated ahead of the others. The old buffer lets a record keep its own
    // unchanged key.
    RefuseDuplicateKeys(CursorSessionID(cursor), cursor.CurrentRecordBuffer,
                        cursor.OldRecordBuffer);
    // The record's old key may still sit in a deferred buffer, where UpdateKey would not find it
    // in the tree.
    if (!Deferred.empty()) InsertDeferredKeys(CursorSessionID(cursor));
    for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        TQVXIndex& index = GetIndex(IndexDefs.GetIndexDef(i)->ObjectID);
        index.UpdateKey(cursor);
        index.ClearKeyPathCache(-1);
    }
}

void TQVXBaseIndexManager::DeleteKeys(TQVXCursor& cursor, bool bufferAsStored) {
    if (!bufferAsStored) {
        TQVXNavigationInfo info;
        info.SessionID = SessionIDOfCursor(cursor);
        info.RecordID = cursor.CurrentRecordID;
        info.RecordBuffer = cursor.CurrentRecordBuffer;
        info.GetMode = kGetCurrent;
        // Overwrites the cursor's buffer with the stored record, because the keys to delete are
        // those the indexes were given, not those of fields edited since.
        TableData->RecordManager->GetRecord(info);
        // Without a stored record there is no image to take keys from, so the indexes are left as
        // they are.
        if (info.Result == kNavigationNotFound) return;
    }
    // A key still waiting in a buffer would escape the delete below and be inserted later for a
    // record that is gone.
    if (!Deferred.empty()) InsertDeferredKeys(SessionIDOfCursor(cursor));
    for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        TQVXIndex& index = GetIndex(IndexDefs.GetIndexDef(i)->ObjectID);
        index.DeleteKey(cursor);
        index.ClearKeyPathCache(-1);
    }
}

int32_t TQVXBaseIndexManager::CompareRecordKeys(int32_t indexID, const uint8_t* buffer1,
                                                const uint8_t* buffer2, int32_t fieldCount) {
    if (fieldCount == 0) {
        const TQVXIndexDef* def = static_cast<TQVXIndexDef*>(IndexDefs.FindByID(indexID));
        if (!def) throw EQVXException::CreateFmt(11497, "Cannot find index by ID = %d", indexID);
        fieldCount = def->GetColumnCount();
    }
    struct CloseAfter {
        TQVXBaseIndexManager& Manager;
        int32_t IndexID;
        // Runs after the result is computed, and also on an exception. It closes the index even if
        // it was open before the call, so a reference from an earlier GetIndex for this ID must
        // not be used afterwards.
        ~CloseAfter() { Manager.CloseIndex(IndexID); }
    } closeAfter{*this, indexID};
    return GetIndex(indexID).CompareRecordKeys(buffer1, buffer2, fieldCount);
}

// ---------------------------------------------------------------- what the indexes use

TQVXIsChangedSince TQVXBaseIndexManager::GetChangeTest() {
    TQVXTableData* table = TableData;
    // Captures the table pointer rather than the manager, so the returned test depends on the
    // table staying alive, not on this object.
    return [table](int32_t changeCounter) { return table->IsChangedSince(changeCounter); };
}

bool TQVXBaseIndexManager::KeepsOtherWritersOut(int32_t sessionID) {
    return TableData && TableData->KeepsOtherWritersOut(sessionID);
}

const TQVXConstraintDefs* TQVXBaseIndexManager::GetConstraintDefs() {
    return TableData ? TableData->GetConstraintDefs() : nullptr;
}

const TQVXFieldDefs* TQVXBaseIndexManager::GetFieldDefs() {
    return TableData->GetFieldDefs();
}

void TQVXBaseIndexManager::PrefetchRecord(const TQVXRecordID& recordID) {
    // A prefetch is only a hint, so without a table or record manager it is skipped; RecordExists
    // and GetRecord need both to be there.
    if (TableData && TableData->RecordManager) TableData->RecordManager->PrefetchRecord(recordID);
}

bool TQVXBaseIndexManager::RecordExists(const TQVXRecordID& recordID, int32_t sessionID) {
    return TableData->RecordManager->RecordExists(recordID, sessionID);
}

void TQVXBaseIndexManager::GetRecord(TQVXNavigationInfo& info) {
    // Replaces whatever mode the caller had set and leaves it changed in the info, so a move that
    // reuses the info has to set its mode again.
    info.GetMode = kGetCurrent;
    TableData->RecordManager->GetRecord(info);
}

}  // namespace qvx
