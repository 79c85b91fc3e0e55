#include "engine/access/table_sql_script_cursor.h"

namespace qvx {

TQVXCursorScriptRows::~TQVXCursorScriptRows() {
    EndRows();
}

void TQVXCursorScriptRows::BeginRows() {
    cursor_.CloseAllBLOBs(false);
    savedPosition_ = cursor_.SavePosition();
    savedBuffer_ = cursor_.CurrentRecordBuffer;
    buffer_ = cursor_.AllocRecordBuffer();
    cursor_.CurrentRecordBuffer = buffer_;
    begun_ = true;
    cursor_.SetToBegin();
}

bool TQVXCursorScriptRows::NextRow() {
    return cursor_.GetRecord(kCursorGetNext) == kCursorRecordFound;
}

void TQVXCursorScriptRows::GetFieldValue(int32_t tableFieldNo, TQVXVariant& value) {
    cursor_.GetFieldValue(value, tableFieldNo, true, true);
}

std::string TQVXCursorScriptRows::ReadBlob(int32_t tableFieldNo) {
    TQVXVariant value;
    cursor_.ReadBLOBValue(value, tableFieldNo);
    if (value.IsNull()) return {};
    return std::string(static_cast<const char*>(value.Data), static_cast<size_t>(value.DataSize));
}

void TQVXCursorScriptRows::ReleaseBlobStreams() {
    cursor_.BLOBStreams.clear();
}

void TQVXCursorScriptRows::EndRows() noexcept {
    if (!begun_) return;
    begun_ = false;
    // Streams opened during the scan belong to the buffer about to be freed.
    cursor_.BLOBStreams.clear();
    cursor_.CurrentRecordBuffer = savedBuffer_;
    try {
        cursor_.FreeRecordBuffer(buffer_);
    } catch (...) {
        // Freeing a block of the engine's allocator does not fail; the
        // position below must come back in any case.
    }
    cursor_.RestorePosition(savedPosition_);
}

void GetCursorSQLScript(TQVXCursor& cursor, int32_t options, std::string& script) {
    TQVXCursorScriptRows rows(cursor);
    GetSQLScript({cursor.TableName, cursor.InMemory, cursor.TableFieldDefs, cursor.IndexDefs,
                  cursor.ConstraintDefs},
                 &rows, SQLScriptOptionsFromBits(options), script);
}

}  // namespace qvx
