// The table SQL script of a cursor's table: its definitions and the rows the
// cursor sees (through its filters and range), read with a record buffer of
// its own so that the cursor's position and record buffer come back as they
// were, also when a fetch or a BLOB read fails.
//
// A cursor implements its GetSQLScript slot with GetCursorSQLScript.
#pragma once

#include <cstdint>
#include <string>

#include "engine/access/table_sql_script.h"
#include "engine/storage/cursor.h"

namespace qvx {

// The cursor as a row source. BeginRows closes every open BLOB stream, sets
// the position and CurrentRecordBuffer aside, gives the cursor a fresh record
// buffer and moves before the first record; EndRows frees that buffer and
// puts the position and the previous buffer back.
class TQVXCursorScriptRows : public TQVXScriptRowSource {
  public:
    explicit TQVXCursorScriptRows(TQVXCursor& cursor) : cursor_(cursor) {}
    ~TQVXCursorScriptRows() override;

    void BeginRows() override;
    bool NextRow() override;
    void GetFieldValue(int32_t tableFieldNo, TQVXVariant& value) override;
    std::string ReadBlob(int32_t tableFieldNo) override;
    void ReleaseBlobStreams() override;
    void EndRows() noexcept override;

  private:
    TQVXCursor& cursor_;
    bool begun_ = false;
    TQVXCursorPosition savedPosition_;
    uint8_t* savedBuffer_ = nullptr;
    uint8_t* buffer_ = nullptr;
};

// The script of the cursor's table (TableName, InMemory, TableFieldDefs,
// IndexDefs, ConstraintDefs) and rows; options are the kSQLScript* bits.
void GetCursorSQLScript(TQVXCursor& cursor, int32_t options, std::string& script);

}  // namespace qvx
