// The table's read lock held once around a cursor step that makes several
// reads of the table (TQVXTableData::BeginReadStep), so that each read
// inside finds it covered instead of taking and dropping the lock itself;
// and RunReadStep, which first tries such a step on what the process holds in
// memory (a cached read, cached_read.h) and takes the lock only when that
// is not enough.
#pragma once

#include <cstdint>
#include <exception>
#include <type_traits>

#include "engine/storage/cached_read.h"
#include "engine/storage/cursor.h"
#include "engine/storage/table_data.h"

namespace qvx {

class TQVXReadStepLock {
  public:
    TQVXReadStepLock(TQVXTableData& table, int32_t sessionID)
        : Table(table), SessionID(sessionID), Held(table.BeginReadStep(sessionID)) {}
    // A failure while another is passing is swallowed: the first one tells.
    ~TQVXReadStepLock() noexcept(false) {
        if (!Held) return;
        if (std::uncaught_exceptions() > 0) {
            try {
                Table.UnlockTable(SessionID);
            } catch (...) {
            }
            return;
        }
        Table.UnlockTable(SessionID);
    }
    TQVXReadStepLock(const TQVXReadStepLock&) = delete;
    TQVXReadStepLock& operator=(const TQVXReadStepLock&) = delete;

  private:
    TQVXTableData& Table;
    int32_t SessionID;
    bool Held;
};

// Runs read, a read of the table that changes nothing but the cursor's
// position and its current record buffer, as a cached read when the table
// offers one, and answers what it answered. When no cached read is offered,
// or the one offered needed the store (or failed once it had), the cursor's
// position and buffer are put back and locked() runs instead, with no lock of
// the cached read held. A failure of a cached read that never needed the
// store is the read's own and passes on.
template <class Read, class Locked>
auto ReadCachedOr(TQVXTableData& table, TQVXCursor& cursor, int32_t sessionID, Read read,
                  Locked locked) -> decltype(read()) {
    {
        TQVXCachedRead cached;
        if (table.BeginCachedRead(sessionID, cached)) {
            const TQVXCursorPosition position = cursor.SavePosition();
            uint8_t* const buffer = cursor.CurrentRecordBuffer;
            try {
                if constexpr (std::is_void_v<decltype(read())>) {
                    read();
                    if (!cached.Refused()) return;
                } else {
                    auto result = read();
                    if (!cached.Refused()) return result;
                }
            } catch (...) {
                if (!cached.Refused()) throw;
            }
            cursor.RestorePosition(position);
            cursor.CurrentRecordBuffer = buffer;
        }
    }
    return locked();
}

// A cursor step (see ReadCachedOr) that runs under TQVXReadStepLock when it
// cannot run as a cached read.
template <class Read>
auto RunReadStep(TQVXTableData& table, TQVXCursor& cursor, int32_t sessionID, Read read)
    -> decltype(read()) {
    return ReadCachedOr(table, cursor, sessionID, read, [&] {
        TQVXReadStepLock step(table, sessionID);
        return read();
    });
}

}  // namespace qvx
