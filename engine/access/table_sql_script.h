// A table described as a script in the engine's SQL dialect: optionally DROP
// TABLE, the CREATE TABLE statement with every column, the primary key and the
// foreign keys, a CREATE INDEX statement (optionally after a DROP INDEX) for
// every other index, and one INSERT statement per row. Running the script
// rebuilds the table with its data.
//
// Lines end in CR LF; columns, key columns and values are indented by a tab.
// Keywords come from the engine's reserved-word table, type names from its
// type table (the first name of the field's advanced type). Numbers are
// written with "." as decimal separator whatever the process locale; dates,
// times and time stamps as TODATE('M/D/YYYY H:N:S:Z','M/D/YYYY H24:N:S:Z'),
// texts between single quotes with inner quotes doubled, BLOB and bytes
// contents as TOBLOB('<Base64>',MIME64).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/schema_constraint_defs.h"
#include "engine/foundation/schema_field_defs.h"
#include "engine/foundation/schema_index_defs.h"
#include "engine/foundation/variant.h"

namespace qvx {

// The rows of the table, as a cursor on it gives them. Field numbers count the
// table's fields from 0.
class TQVXScriptRowSource {
  public:
    virtual ~TQVXScriptRowSource() = default;

    // Sets the position and the record buffer aside, closes every open BLOB
    // stream and moves before the first row.
    virtual void BeginRows() = 0;
    // Fetches the next row (get mode "next"); false when the fetch result is
    // not 0. Fetch errors pass to the caller.
    virtual bool NextRow() = 0;
    // A field of the current row that is not a BLOB, typed by the field's base
    // type (null when the field is null).
    virtual void GetFieldValue(int32_t tableFieldNo, TQVXVariant& value) = 0;
    // The whole content of a BLOB field of the current row, read through a
    // read stream; empty when the field is null or empty.
    virtual std::string ReadBlob(int32_t tableFieldNo) = 0;
    // Called after a row whose BLOBs were read: empties the list of open BLOB
    // streams.
    virtual void ReleaseBlobStreams() = 0;
    // Puts the position and the record buffer back. Called once after
    // BeginRows, whatever happened since.
    virtual void EndRows() noexcept = 0;
};

// The table as the script describes it; the definitions stay the caller's.
struct TQVXTableScriptDefs {
    std::string TableName;
    bool InMemory = false;  // the table is named "MEMORY <name>" in every statement
    const TQVXFieldDefs& FieldDefs;
    const TQVXIndexDefs& IndexDefs;
    const TQVXConstraintDefs& ConstraintDefs;
};

struct TQVXSQLScriptOptions {
    bool IncludeTableDefinition = true;
    bool IncludeDropTable = false;
    bool IncludeIndexes = true;
    bool IncludeDropIndexes = false;
    bool IncludeData = true;
    // Without it the BLOB columns are left out of the INSERT statements.
    bool IncludeBlobData = true;
    // Every table, column, index and constraint name between "[" and "]".
    bool UseBrackets = false;
};

// The options as one set of bits, in the order the flags are listed above;
// the abstract cursor's GetSQLScript slot takes them in this form.
enum : int32_t {
    kSQLScriptTableDefinition = 1 << 0,
    kSQLScriptDropTable = 1 << 1,
    kSQLScriptIndexes = 1 << 2,
    kSQLScriptDropIndexes = 1 << 3,
    kSQLScriptData = 1 << 4,
    kSQLScriptBlobData = 1 << 5,
    kSQLScriptBrackets = 1 << 6,
};
TQVXSQLScriptOptions SQLScriptOptionsFromBits(int32_t bits);
int32_t SQLScriptOptionsToBits(const TQVXSQLScriptOptions& options);

// Empties script, then writes the parts the options ask for. rows may be
// nullptr when IncludeData is off. Errors of the row source pass on; the
// source's EndRows has run by then.
void GetSQLScript(const TQVXTableScriptDefs& table, TQVXScriptRowSource* rows,
                  const TQVXSQLScriptOptions& options, std::string& script);

// The literal of one value: NULL, a quoted text, a TODATE(...) date-time,
// TOBLOB('<Base64>',MIME64) for bytes, or the value's text form (numbers with
// "." as decimal separator).
std::string SQLScriptLiteral(const TQVXVariant& value);
// TOBLOB('<Base64 of bytes>',MIME64): the literal of a BLOB's or a bytes
// value's content, which INSERT writes back into BLOB and bytes columns.
std::string SQLScriptBytesLiteral(std::string_view bytes);
// The content of a Bytes value (all its bytes) or VarBytes value (the bytes
// its stored length prefix counts); empty for null.
std::string BytesValueContent(const TQVXVariant& value);

}  // namespace qvx
