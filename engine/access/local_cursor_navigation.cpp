// Moving through the local cursor's records and counting them. The table
// object does the work from the cursor's state (position, record bitmap,
// filters, range); the cursor hands it over.
#include "engine/access/local_cursor.h"
#include "engine/foundation/exception.h"
#include "engine/storage/table_data.h"

namespace qvx {

bool TQVXLocalCursor::RecordExists() {
    return OpenTableData().RecordExists(*this);
}

int64_t TQVXLocalCursor::GetRecordCount() {
    return OpenTableData().GetRecordCount(*this, false);
}

uint8_t TQVXLocalCursor::GetRecord(uint8_t mode) {
    TQVXTableData& table = OpenTableData();
    // Past an end there is nothing further that way (an index walk would
    // start over from that end); an empty table answers EOF to every move.
    if (PastEndFor(mode)) {
        if (mode == kCursorGetNext || table.GetTableRecordCount() == 0) {
            SetToEnd();
            return kCursorAtEOF;
        }
        return kCursorAtBOF;
    }
    // Written only when it changes: the table is shared, and only a repairing
    // cursor (which has the table to itself) ever sets it.
    if (table.RepairRead != RepairMode) table.RepairRead = RepairMode;
    const uint8_t result = table.GetRecord(*this, mode);
    StandAtEndOf(result);
    return result;
}

void TQVXLocalCursor::StandAtEndOf(uint8_t answer) {
    // A fetch that ran off either end leaves the cursor there, whatever the
    // engine's record store reported of its ends: the next move starts from it.
    if (answer == kCursorAtBOF)
        SetToBegin();
    else if (answer == kCursorAtEOF)
        SetToEnd();
}

int32_t TQVXLocalCursor::GetRecords(uint8_t mode, std::span<uint8_t* const> buffers,
                                    uint8_t& answer, std::exception_ptr& failure) {
    TQVXTableData& table = OpenTableData();
    answer = kCursorRecordFound;
    if (buffers.empty()) return 0;
    // Past an end, as GetRecord: the first read answers it alone.
    if (PastEndFor(mode)) {
        CurrentRecordBuffer = buffers[0];
        try {
            answer = GetRecord(mode);
        } catch (...) {
            failure = std::current_exception();
        }
        return 0;
    }
    if (table.RepairRead != RepairMode) table.RepairRead = RepairMode;
    const int32_t read = table.GetRecords(*this, mode, buffers, answer, failure);
    if (!failure) StandAtEndOf(answer);
    return read;
}

bool TQVXLocalCursor::ReadsRecordBatches() const {
    return TableData != nullptr && TableData->ReadsRecordBatches();
}

void TQVXLocalCursor::SetRecNo(int64_t recNo) {
    TQVXTableData& table = OpenTableData();
    // A refused number leaves the cursor where it stood.
    const TQVXCursorPosition position = SavePosition();
    try {
        table.SetRecNo(*this, recNo);
    } catch (...) {
        RestorePosition(position);
        throw;
    }
}

int64_t TQVXLocalCursor::GetRecNo() {
    return OpenTableData().GetRecNo(*this);
}

void TQVXLocalCursor::ResetRecordBitmap() {
    if (RecordBitmap) RecordBitmap->SetValid(false);
}

void TQVXLocalCursor::UnsupportedOperation2(int32_t, int32_t) {
    throw EQVXException(11393, "Error - operation is not supported");
}

}  // namespace qvx
