/*
 * Keeps one database's table objects and sessions in two lists, guarded by a single read/write
 * lock. Lookups by name or number take the lock for reading and changes take it for writing, while
 * DetachTableData and FindTableDataUnlocked take none, so whoever calls those two must already
 * hold it. The lock may be entered again by its holder, which lets GetTableData keep it while
 * CreateTableData adds the new table. On destruction the tables go first, and only then does the
 * object leave the engine's list.
 */
#include "engine/storage/database_data.h"

#include <algorithm>
#include <limits>

#include "engine/foundation/types.h"
#include "engine/storage/cursor.h"
#include "engine/storage/database_data_registry.h"
#include "engine/storage/session.h"
#include "platform/os/platform_errors.h"

namespace qvx {

TQVXDatabaseData::TQVXDatabaseData() : ObjectIDSequence(std::make_unique<TQVXSequenceDef>()) {
    Lock.SetOwner(this, "TQVXDatabaseData");
    // Cardinal values 0 to 4294967295 from 0 in steps of 1, cycled.
    ObjectIDSequence->BaseFieldType = bftUInt32;
    ObjectIDSequence->MinValue = 0;
    // Wider than the signed 32-bit result of GetNextObjectID, which therefore refuses the upper
    // half of this range itself.
    ObjectIDSequence->MaxValue = 4294967295LL;
    ObjectIDSequence->LastValue = 0;
    ObjectIDSequence->Increment = 1;
    ObjectIDSequence->Cycled = true;
}

// The derived part is already destroyed when this runs, so a virtual call that a closing table
// makes on the database reaches the base version. A derived class whose tables need its overrides
// has to call FreeAllTableData in its own destructor.
TQVXDatabaseData::~TQVXDatabaseData() {
    try {
        FreeAllTableData();
    } catch (...) {
        // Only the lock can fail here, and no other thread may hold it now.
    }
    // Does nothing for a database that is not listed, such as MEMORY or TEMP.
    EngineDatabases().RemoveDiskDatabase(this);
}

void TQVXDatabaseData::ConnectSession(TQVXBaseSession& session) {
    // Only the pointer is kept, and GetFreeSessionID reads through it, so the session must stay
    // alive until DisconnectSession.
    AddSession(&session);
}

void TQVXDatabaseData::DisconnectSession(TQVXBaseSession& session) {
    RemoveSession(&session);
}

void TQVXDatabaseData::GetTableNames(std::vector<std::string>& names) {
    TQVXLockGuard guard(Lock, false);
    for (const TQVXTableData* table : tableDataList_)
        if (table) names.push_back(table->TableName());
}

bool TQVXDatabaseData::TableExists(std::string_view name) {
    if (name.empty()) return false;
    return FindTableDataByName(name) != nullptr;
}

TQVXTableData* TQVXDatabaseData::FindTableData(TQVXCursor& cursor) {
    return FindTableDataByName(cursor.TableName);
}

TQVXTableData* TQVXDatabaseData::GetTableData(TQVXCursor& cursor) {
    TQVXLockGuard guard(Lock, true);
    // Uses the search that takes no lock, because the write lock is already held.
    if (TQVXTableData* table = FindTableDataUnlocked(cursor.TableName)) return table;
    return CreateTableData(cursor);
}

// Each call needs its own EndAccess, on error paths too, since no guard object releases the lock
// here.
void TQVXDatabaseData::BeginAccess(bool forWrite) {
    if (forWrite)
        Lock.BeginWrite();
    else
        Lock.BeginRead();
}

void TQVXDatabaseData::EndAccess() {
    Lock.EndAccess();
}

// The list is in no order, so every hit restarts the scan with the next number. With IDs 2, 1, 3
// the candidate goes 1, 2, 3, 4, and a full pass without a hit returns 4. The number is not
// reserved: it counts as taken once a session carrying it is listed.
int32_t TQVXDatabaseData::GetFreeSessionID() {
    TQVXLockGuard guard(Lock, false);
    int32_t candidate = 1;
    // Raise the candidate past every session that has it; a set of n sessions
    // leaves a free number among 1..n+1.
    for (bool taken = true; taken;) {
        taken = false;
        for (const TQVXBaseSession* session : sessions_)
            if (session && session->SessionID == candidate) {
                ++candidate;
                taken = true;
                break;
            }
    }
    return candidate;
}

void TQVXDatabaseData::FreeAllTableData() {
    TQVXLockGuard guard(Lock, true);
    // Takes the front element anew each time, because deleting a table erases it from this list
    // and would invalidate an iterator.
    while (!tableDataList_.empty()) {
        TQVXTableData* table = tableDataList_.front();
        if (!table) {
            tableDataList_.erase(tableDataList_.begin());
            continue;
        }
        // Makes the table's destructor call DetachTableData, which relies on the write lock held
        // here, instead of RemoveTableData.
        table->FreedByDatabase = true;
        try {
            table->PrepareFree();
        } catch (...) {
            // Every table object is released, whatever one of them reports.
        }
        delete table;  // its destructor takes it out of the list
        // A table whose destructor could not find itself must not stop the loop.
        if (!tableDataList_.empty() && tableDataList_.front() == table)
            tableDataList_.erase(tableDataList_.begin());
    }
}

void TQVXDatabaseData::AddTableData(TQVXTableData* tableData) {
    TQVXLockGuard guard(Lock, true);
    // Duplicates are not checked. A table must be added once, as its destructor removes a single
    // entry.
    tableDataList_.push_back(tableData);
}

void TQVXDatabaseData::RemoveTableData(TQVXTableData* tableData) {
    TQVXLockGuard guard(Lock, true);
    DetachTableData(tableData);
}

void TQVXDatabaseData::DetachTableData(TQVXTableData* tableData) {
    const auto it = std::find(tableDataList_.begin(), tableDataList_.end(), tableData);
    if (it != tableDataList_.end()) tableDataList_.erase(it);
}

void TQVXDatabaseData::AddSession(TQVXBaseSession* session) {
    TQVXLockGuard guard(Lock, true);
    sessions_.push_back(session);
}

void TQVXDatabaseData::RemoveSession(TQVXBaseSession* session) {
    TQVXLockGuard guard(Lock, true);
    const auto it = std::find(sessions_.begin(), sessions_.end(), session);
    if (it != sessions_.end()) sessions_.erase(it);
}

int32_t TQVXDatabaseData::GetSessionCount() {
    TQVXLockGuard guard(Lock, false);
    return static_cast<int32_t>(sessions_.size());
}

int32_t TQVXDatabaseData::GetNextObjectID() {
    TQVXLockGuard guard(Lock, true);
    // Remembered because GetNextValue advances the sequence. After 2147483647 the next value is
    // 2147483648, which does not fit: LastValue goes back to 2147483647 and every later call fails
    // the same way instead of moving on.
    const int64_t last = ObjectIDSequence->LastValue;
    const int64_t next = ObjectIDSequence->GetNextValue();
    if (next < std::numeric_limits<int32_t>::min() || next > std::numeric_limits<int32_t>::max()) {
        ObjectIDSequence->LastValue = last;
        throw ERangeError();
    }
    return static_cast<int32_t>(next);
}

void TQVXDatabaseData::ClearPageCache() {
    if (PageManager) PageManager->ClearCache();
}

TQVXTableData* TQVXDatabaseData::FindTableDataByName(std::string_view name) {
    TQVXLockGuard guard(Lock, false);
    return FindTableDataUnlocked(name);
}

TQVXTableData* TQVXDatabaseData::FindTableDataUnlocked(std::string_view name) const {
    // Hashed once for the whole search. HasName compares this number first and upper-cases the
    // names only when the hashes agree.
    const uint32_t hash = GetNameHash(name);
    for (TQVXTableData* table : tableDataList_)
        if (table && table->HasName(name, hash)) return table;
    return nullptr;
}

}  // namespace qvx
