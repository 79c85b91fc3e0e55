// Record access that does not depend on where records live: fetching the
// current, next and prior record for a cursor, record counts and numbers,
// keeping a cursor's record bitmap in step with its own inserts and updates,
// and the batch delete and update.
//
// A cursor without restrictions reads the table in its index order or in
// storage order; one with a filter, a range or a search key reads through its
// record bitmap, filled once and then kept up to date.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/storage/cached_read.h"
#include "engine/storage/cursor.h"
#include "engine/storage/index_key_undo.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/scoped_record_buffer.h"
#include "engine/storage/session.h"
#include "engine/storage/table_data.h"

namespace qvx {

namespace {

// Reads one record by its ID (end flags cleared) into the buffer; the answer.
uint8_t ReadRecordByID(TQVXBaseRecordManager& records, int32_t sessionID,
                       const TQVXRecordID& recordID, uint8_t* buffer) {
    TQVXNavigationInfo info;
    info.SessionID = sessionID;
    info.GetMode = kGetCurrent;
    info.RecordID = recordID;
    info.RecordBuffer = buffer;
    records.GetRecord(info);
    return info.Result;
}

// ReadRecordByID for a record a cursor's set lists, which may have been
// deleted since the set was filled: such a record reads as not found (a
// memory table answers so; a disk table's read of a free slot fails, and is
// asked whether the record is there only then).
uint8_t ReadListedRecord(TQVXBaseRecordManager& records, int32_t sessionID,
                         const TQVXRecordID& recordID, uint8_t* buffer) {
    try {
        return ReadRecordByID(records, sessionID, recordID, buffer);
    } catch (const EQVXException&) {
        if (records.RecordExists(recordID, sessionID)) throw;
        return kNavigationNotFound;
    }
}

}  // namespace

void TQVXTableData::FetchRecordByNav(int32_t sessionID, TQVXNavigationInfo& info) {
    if (!RecordManager) throw EQVXException(10015, "Nil pointer occured");
    if (!IndexManager) throw EQVXException(10380, "Nil pointer occured");
    if (!info.RecordBuffer) throw EQVXException(10016, "Nil pointer occured");
    info.SessionID = sessionID;
    if (info.IndexID != -1 && info.GetMode != kGetCurrent) {
        IndexManager->FindKeyPath(sessionID, info);
        return;
    }
    RecordManager->RepairMode = RepairRead ? 1 : 0;
    RecordManager->GetRecord(info);
}

uint8_t TQVXTableData::ReadCurrentRecord(TQVXCursor& cursor) {
    if (!RecordManager) throw EQVXException(10015, "Nil pointer occured");
    if (!cursor.CurrentRecordBuffer) throw EQVXException(10016, "Nil pointer occured");
    if (GetTableRecordCount() == 0) return kNavigationNotFound;
    RecordManager->RepairMode = RepairRead ? 1 : 0;
    const uint8_t result = ReadRecordByID(*RecordManager, SessionIDOfCursor(cursor), cursor.CurrentRecordID,
                                          cursor.CurrentRecordBuffer);
    return result == kNavigationOK ? kNavigationOK : kNavigationNotFound;
}

int32_t TQVXTableData::GetRecords(TQVXCursor& cursor, uint8_t mode,
                                  std::span<uint8_t* const> buffers, uint8_t& answer,
                                  std::exception_ptr& failure) {
    int32_t read = 0;
    answer = kNavigationOK;
    try {
        ReadRecordsInto(cursor, buffers.first(std::min<size_t>(buffers.size(), 1)), answer, read,
                        [&] { return GetRecord(cursor, mode); });
    } catch (...) {
        failure = std::current_exception();
    }
    return read;
}

uint8_t TQVXTableData::GetRecord(TQVXCursor& cursor, uint8_t mode) {
    // An empty table answers EOF to every move. An unrestricted cursor's
    // read (a step, or the current record) finds a record or the end
    // itself: the table's count is asked only when it found none.
    const bool restricted = cursor.HasRestrictions();
    const bool step = mode != kGetCurrent && !restricted;
    if (restricted && GetTableRecordCount() == 0) return kNavigationEOF;
    const int32_t sessionID = SessionIDOfCursor(cursor);
    TQVXNavigationInfo info;
    info.IndexID = cursor.IndexID;
    info.RecordBuffer = cursor.CurrentRecordBuffer;
    info.RecordID = cursor.CurrentRecordID;
    info.AtFirst = cursor.BOF ? 1 : 0;
    info.AtLast = cursor.EOF_ ? 1 : 0;
    info.GetMode = mode;
    if (step) info.PositionRecord = cursor.PositionRecordBuffer;
    if (!restricted) {
        try {
            FetchRecordByNav(sessionID, info);
        } catch (...) {
            if (GetTableRecordCount() == 0) return kNavigationEOF;
            throw;
        }
        if (info.Result != kNavigationOK && GetTableRecordCount() == 0) return kNavigationEOF;
        cursor.CurrentRecordID = info.RecordID;
        cursor.BOF = info.AtFirst != 0;
        cursor.EOF_ = info.AtLast != 0;
        return info.Result;
    }
    TQVXRecordBitmap& bitmap = *cursor.RecordBitmap;
    if (!bitmap.IsValid()) FillRecordBitmap(cursor);
    bitmap.GetRecord(info);
    uint8_t result = info.Result;
    if (result == kNavigationOK) {
        // A record deleted through another cursor since the set was filled
        // (a delete action of the table's own delete, another component on
        // the table) leaves the set, and a step goes on past it. The set
        // keeps what it matched when filled: nothing is added. The current
        // record is read as it stands.
        const bool stepping = mode != kGetCurrent;
        for (;;) {
            result = stepping ? ReadListedRecord(*RecordManager, sessionID, info.RecordID,
                                                 cursor.CurrentRecordBuffer)
                              : ReadRecordByID(*RecordManager, sessionID, info.RecordID,
                                               cursor.CurrentRecordBuffer);
            if (!stepping || result != kNavigationNotFound) break;
            // A cached read refused a page of the record finds nothing: it is
            // given up, and the set keeps the record for the read under the
            // lock to decide.
            if (uint32_t counter; TQVXCachedRead::Find(*this, counter) &&
                                  TQVXCachedPagesOnly::RefuseQuietly(GetPageManager()))
                break;
            bitmap.DeleteRecord(info.RecordID);
            info.RecordID = cursor.CurrentRecordID;
            bitmap.GetRecord(info);
            result = info.Result;
            if (result != kNavigationOK) break;
        }
        if (result != kNavigationBOF && result != kNavigationEOF) {
            cursor.CurrentRecordID = info.RecordID;
            cursor.BOF = false;
            cursor.EOF_ = false;
            return result;
        }
    }
    if (result == kNavigationBOF) {
        cursor.BOF = true;
        cursor.EOF_ = false;
    } else if (result == kNavigationEOF) {
        cursor.BOF = false;
        cursor.EOF_ = true;
    }
    return result;
}

void TQVXTableData::FillRecordBitmap(TQVXCursor& cursor) {
    // A set is filled under the table's lock, never by a cached read: one
    // that found a page missing would leave rows out of it for good.
    if (uint32_t counter; TQVXCachedRead::Find(*this, counter))
        TQVXCachedPagesOnly::RefuseStoreRead(GetPageManager());
    TQVXRecordBitmap& bitmap = *cursor.RecordBitmap;
    bitmap.SetValid(false);
    bitmap.SetOrdered(cursor.HasIndex());
    bitmap.SetCapacityForTable();
    if (GetTableRecordCount() == 0) return;
    uint8_t* savedBuffer = cursor.CurrentRecordBuffer;
    const TQVXCursorPosition savedPosition = cursor.SavePosition();
    TScopedRecordBuffer scratch(GetRecordBufferSize());
    cursor.CurrentRecordBuffer = scratch.Buffer;
    cursor.BOF = true;
    cursor.EOF_ = false;
    try {
        SearchRecords(cursor, nullptr, nullptr, false, true, nullptr, &bitmap, false, false);
    } catch (...) {
        cursor.CurrentRecordBuffer = savedBuffer;
        cursor.RestorePosition(savedPosition);
        throw;
    }
    cursor.CurrentRecordBuffer = savedBuffer;
    cursor.RestorePosition(savedPosition);
    bitmap.SetValid(true);
}

bool TQVXTableData::MatchesRestrictions(TQVXCursor& cursor) {
    uint8_t* record = cursor.CurrentRecordBuffer;
    if (cursor.RangeStartKey) {
        const int32_t c = IndexManager->CompareRecordKeys(
            cursor.IndexID, record, cursor.RangeStartKey, cursor.RangeStartFieldCount);
        if (cursor.RangeStartExclusive ? c <= 0 : c < 0) return false;
    }
    if (cursor.RangeEndKey) {
        const int32_t c = IndexManager->CompareRecordKeys(
            cursor.IndexID, record, cursor.RangeEndKey, cursor.RangeEndFieldCount);
        if (cursor.RangeEndExclusive ? c >= 0 : c > 0) return false;
    }
    for (IQVXExpression* filter : {cursor.FilterExpression.get(), cursor.EngineFilter}) {
        if (!filter) continue;
        // A filter may run a sub-query of another table: it runs without the
        // page cache a cached read holds.
        TQVXCachedRead::GiveBackPages();
        filter->SetRecordBuffer(record);
        if (!filter->EvaluateAsBoolean()) return false;
    }
    if (!cursor.OnRecordFilter) return true;
    // The component's handler runs without the page cache a cached read holds.
    TQVXCachedRead::GiveBackPages();
    return cursor.OnRecordFilter.Accept(cursor, record);
}

void TQVXTableData::SyncCursorAfterInsert(TQVXCursor& cursor,
                                          const TQVXCursorPosition& savedPosition) {
    if (!MatchesRestrictions(cursor)) {
        cursor.RestorePosition(savedPosition);
        if (!cursor.BOF && !cursor.EOF_) GetRecord(cursor, kGetCurrent);
        return;
    }
    if (cursor.HasIndex()) {
        PositionInOrderedBitmap(cursor);
        return;
    }
    cursor.RecordBitmap->InsertRecord(cursor.CurrentRecordID, TQVXRecordID{}, false, true);
}

void TQVXTableData::PositionInOrderedBitmap(TQVXCursor& cursor) {
    const int32_t size = GetRecordBufferSize();
    if (!cursor.WorkRecordBuffer)
        cursor.WorkRecordBuffer =
            MemoryManager().GetMemAs<uint8_t>(std::max(size, cursor.RecordBufferSize));
    uint8_t* current = cursor.CurrentRecordBuffer;
    std::memcpy(cursor.WorkRecordBuffer, current, static_cast<size_t>(size));
    const TQVXRecordID newRecordID = cursor.CurrentRecordID;
    TQVXNavigationInfo info;
    info.IndexID = cursor.IndexID;
    info.RecordBuffer = current;
    info.RecordID = newRecordID;
    info.GetMode = kGetPrior;
    bool found = false;
    try {
        for (;;) {
            FetchRecordByNav(SessionIDOfCursor(cursor), info);
            if (info.Result != kNavigationOK) break;
            if (MatchesRestrictions(cursor)) {
                found = true;
                break;
            }
            info.AtFirst = 0;
            info.AtLast = 0;
        }
    } catch (...) {
        std::memcpy(current, cursor.WorkRecordBuffer, static_cast<size_t>(size));
        throw;
    }
    std::memcpy(current, cursor.WorkRecordBuffer, static_cast<size_t>(size));
    if (found)
        cursor.RecordBitmap->InsertRecord(newRecordID, info.RecordID, false, false);
    else
        cursor.RecordBitmap->InsertRecord(newRecordID, TQVXRecordID{}, true, false);
}

void TQVXTableData::SyncCursorAfterUpdate(TQVXCursor& cursor) {
    const TQVXRecordID recordID = cursor.CurrentRecordID;
    const bool passes = MatchesRestrictions(cursor);
    if (passes) {
        if (cursor.HasIndex() &&
            IndexManager->CompareRecordKeys(cursor.IndexID, cursor.CurrentRecordBuffer,
                                            cursor.OldRecordBuffer, 0) != 0) {
            cursor.RecordBitmap->DeleteRecord(recordID);
            PositionInOrderedBitmap(cursor);
        }
        return;
    }
    // A failed move to the next record leaves the cursor at the end, from
    // where "prior" would land on this very record: the prior move starts
    // from the record again.
    const TQVXCursorPosition position = cursor.SavePosition();
    if (GetRecord(cursor, kGetNext) != kNavigationOK) {
        cursor.RestorePosition(position);
        GetRecord(cursor, kGetPrior);
    }
    cursor.RecordBitmap->DeleteRecord(recordID);
}

int64_t TQVXTableData::GetRecordCount(TQVXCursor& cursor, bool) {
    if (!cursor.HasRestrictions()) return GetTableRecordCount();
    if (!cursor.RecordBitmap->IsValid()) FillRecordBitmap(cursor);
    return cursor.RecordBitmap->GetRecordCount();
}

void TQVXTableData::SetRecNo(TQVXCursor& cursor, int64_t recNo) {
    const int64_t count = GetRecordCount(cursor, false);
    if (count <= 0) return;
    if (recNo >= count) recNo = count;
    cursor.BOF = false;
    cursor.EOF_ = false;
    if (cursor.HasRestrictions()) {
        cursor.RecordBitmap->GetRecordID(recNo, cursor.CurrentRecordID);
    } else if (cursor.HasIndex()) {
        IndexManager->GetIndex(cursor.IndexID)
            .SetRecNo(SessionIDOfCursor(cursor), cursor.RecordBitmap.get(), recNo,
                      cursor.CurrentRecordID);
    } else {
        InternalSetRecNo(cursor, recNo);
    }
}

int64_t TQVXTableData::GetRecNo(TQVXCursor& cursor) {
    if (cursor.BOF || cursor.EOF_) return -1;
    if (GetRecordCount(cursor, false) <= 0) return -1;
    if (cursor.HasRestrictions()) return cursor.RecordBitmap->GetRecNo(cursor.CurrentRecordID);
    if (cursor.HasIndex()) {
        const int32_t sessionID = SessionIDOfCursor(cursor);
        TScopedRecordBuffer buffer(GetRecordBufferSize());
        if (ReadRecordByID(*RecordManager, sessionID, cursor.CurrentRecordID, buffer.Buffer) !=
            kNavigationOK)
            return -1;
        return IndexManager->GetIndex(cursor.IndexID)
            .GetRecNo(sessionID, cursor.CurrentRecordID, buffer.Buffer, cursor.RecordBitmap.get());
    }
    return InternalGetRecNo(cursor);
}

template <class Visit>
void TQVXTableData::WalkCursorRecords(TQVXCursor& cursor, int32_t loadErrorCode,
                                      bool recordsMayVanish, Visit visit,
                                      const uint8_t* fieldsRead) {
    cursor.BOF = false;
    cursor.EOF_ = false;
    const int32_t sessionID = SessionIDOfCursor(cursor);
    TQVXNavigationInfo info;
    info.RecordBuffer = cursor.CurrentRecordBuffer;
    info.FieldsRead = fieldsRead;
    auto fail = [&] {
        throw EQVXException::CreateFmt(
            loadErrorCode,
            "Error - cannot load record (PageNo = %d, PageItemNo = %d) in table '%s'",
            info.RecordID.PageNo, static_cast<int32_t>(info.RecordID.PageItemNo), tableName_);
    };
    // A delete action of a record visited earlier may remove records the walk
    // still has ahead (a cascade through the table itself, or round a ring of
    // tables): when the visits can run such actions, the store is asked
    // whether each record is still there, and the table's end may come before
    // the count read at the start. No count tells this: the table's count
    // stays as it was under a transaction or a read lock until the call ends.
    // Without such actions a record missing is a fault.
    const int64_t startCount = RecordManager ? GetTableRecordCount() : 0;
    auto visitLoaded = [&] {
        cursor.CurrentRecordID = info.RecordID;
        visit();
    };
    // A restricted cursor whose bitmap is not filled yet sees only part of
    // the table: fill it rather than walk records the cursor does not see.
    TQVXRecordBitmap* bitmap = cursor.RecordBitmap.get();
    if (bitmap && !bitmap->IsValid() && cursor.HasRestrictions()) FillRecordBitmap(cursor);
    if (bitmap && bitmap->IsValid()) {
        // The walk reads the IDs from a copy: a visit may change the table's
        // other records, never this cursor's set.
        const int64_t count = bitmap->GetRecordCount();
        std::vector<TQVXRecordID> ids;
        ids.reserve(static_cast<size_t>(count));
        for (int64_t recNo = 1; recNo <= count; ++recNo) {
            TQVXRecordID id;
            bitmap->GetRecordID(recNo, id);
            ids.push_back(id);
        }
        for (const TQVXRecordID& id : ids) {
            if (recordsMayVanish && RecordManager && !RecordManager->RecordExists(id, sessionID))
                continue;
            info.GetMode = kGetCurrent;
            info.IndexID = -1;
            info.RecordID = id;
            info.AtFirst = 0;
            info.AtLast = 0;
            FetchRecordByNav(sessionID, info);
            if (info.Result != kNavigationOK) fail();
            visitLoaded();
        }
        return;
    }
    const int64_t count = RecordManager ? startCount : GetTableRecordCount();
    info.AtFirst = 1;
    info.AtLast = 0;
    info.IndexID = -1;
    for (int64_t i = 0; i < count; ++i) {
        info.GetMode = kGetNext;
        FetchRecordByNav(sessionID, info);
        if (info.Result == kNavigationEOF && recordsMayVanish) return;
        if (info.Result != kNavigationOK) fail();
        visitLoaded();
    }
}

std::vector<uint8_t> TQVXTableData::IndexFieldsRead() const {
    const TQVXFieldDefs* defs = GetFieldDefs();
    if (!defs) return {};
    std::vector<uint8_t> read(static_cast<size_t>(defs->GetCount()), 0);
    if (!HasIndexes()) return read;
    const TQVXIndexDefs& indexes = IndexManager->IndexDefs;
    for (int32_t i = 0; i < indexes.GetCount(); ++i) {
        const TQVXIndexDef& def = *indexes.GetIndexDef(i);
        for (int32_t k = 0; k < def.GetColumnCount(); ++k) {
            const int32_t fieldNo = defs->IndexOfName(def.GetColumn(k).FieldName);
            if (fieldNo < 0) return {};
            read[static_cast<size_t>(fieldNo)] = 1;
        }
    }
    return read;
}

void TQVXTableData::DeleteRecords(TQVXCursor& cursor) {
    const int32_t sessionID = SessionIDOfCursor(cursor);
    const TQVXConstraintDefs* constraints = GetConstraintDefs();
    const bool deleteActions = constraints && constraints->HasDeleteActions();
    // Each record is read once, under this write: its keys come from that
    // read. Without delete actions nothing but the keys (and the BLOB
    // references, which are always read) is looked at.
    const std::vector<uint8_t> keyFields =
        deleteActions ? std::vector<uint8_t>{} : IndexFieldsRead();
    WalkCursorRecords(
        cursor, 11466, deleteActions,
        [&] {
            if (deleteActions) ApplyForeignKeyActions(cursor, false);
            if (HasIndexes()) {
                try {
                    IndexManager->DeleteKeys(cursor, !deleteActions);
                } catch (...) {
                    // The record stays, with every key: those already deleted come back.
                    RestoreRecordKeys(*IndexManager, sessionID, cursor);
                    throw;
                }
            }
            FreeRecordBLOBs(cursor.CurrentRecordBuffer);
            RecordManager->DeleteRecord(cursor.CurrentRecordID, sessionID);
        },
        keyFields.empty() ? nullptr : keyFields.data());
}

void TQVXTableData::UpdateRecords(TQVXCursor& cursor, const std::vector<std::string>& fieldNames,
                                  std::span<TQVXVariant* const> values, bool skipForeignKeys) {
    if (values.empty() || values.size() != fieldNames.size())
        throw EQVXException::CreateFmt(11448, "Invalid item number - ItemNo = %d, ItemCount = %d",
                                       static_cast<int64_t>(values.size()),
                                       static_cast<int64_t>(fieldNames.size()));
    const int32_t sessionID = SessionIDOfCursor(cursor);
    const TQVXConstraintDefs* constraints = GetConstraintDefs();
    uint8_t* const savedOld = cursor.OldRecordBuffer;
    TScopedRecordBuffer oldBuffer(cursor.RecordBufferSize > 0 ? cursor.RecordBufferSize
                                                              : GetRecordBufferSize());
    cursor.OldRecordBuffer = oldBuffer.Buffer;
    const size_t size = static_cast<size_t>(GetRecordBufferSize());
    // The field numbers are looked up at the first record (an empty walk
    // refuses no name) and kept for the others.
    std::vector<int32_t> fieldNos;
    // The old buffer is the record as stored, read whole under this write:
    // the store keeps what the values do not change. An update action may
    // change the table's records in between, so it gets no such buffer.
    const bool updateActions = constraints && constraints->HasUpdateActions();
    try {
        WalkCursorRecords(cursor, 11449, false, [&] {
            std::memcpy(cursor.OldRecordBuffer, cursor.CurrentRecordBuffer, size);
            if (fieldNos.empty()) {
                for (const std::string& name : fieldNames) {
                    const int32_t fieldNo = cursor.TableFieldDefs.IndexOfName(name);
                    if (fieldNo < 0)
                        throw EQVXException::CreateFmt(11447, "Cannot find field %s in table %s",
                                                       name, tableName_);
                    fieldNos.push_back(fieldNo);
                }
            }
            for (size_t i = 0; i < fieldNames.size(); ++i)
                cursor.SetFieldValue(*values[i], fieldNos[i], cursor.CurrentRecordBuffer, true);
            CheckConstraints(cursor, sessionID, cursor.CurrentRecordBuffer, cursor.OldRecordBuffer,
                             false, cursor.CurrentRecordID, skipForeignKeys);
            if (updateActions) ApplyForeignKeyActions(cursor, true);
            try {
                if (HasIndexes()) IndexManager->UpdateKeys(cursor);
                RecordManager->UpdateStoredRecord(cursor.CurrentRecordBuffer,
                                                  updateActions ? nullptr : cursor.OldRecordBuffer,
                                                  cursor.CurrentRecordID, sessionID);
            } catch (...) {
                // The record stays as stored: every key goes back to it.
                if (HasIndexes()) RestoreUpdatedKeys(*IndexManager, sessionID, cursor);
                throw;
            }
        });
    } catch (...) {
        cursor.OldRecordBuffer = savedOld;
        throw;
    }
    cursor.OldRecordBuffer = savedOld;
}

}  // namespace qvx
