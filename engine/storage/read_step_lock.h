// The table's read lock held once around a cursor step that makes several
// reads of the table (TQVXTableData::BeginReadStep), so that each read
// inside finds it covered instead of taking and dropping the lock itself.
#pragma once

#include <cstdint>
#include <exception>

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

}  // namespace qvx
