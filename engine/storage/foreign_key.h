// The parts of foreign-key handling that work on one table's definitions and
// one record: the null rules of the three MATCH kinds and the renaming of the
// other table in a table's foreign keys and actions. The table data calls
// them from ForeignKeyViolated / CheckExistingRows and RenameReferencedTable.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/foundation/schema_constraint_defs.h"
#include "engine/foundation/schema_field_defs.h"
#include "engine/foundation/schema_index_defs.h"

namespace qvx {

class TQVXTableData;
class TQVXCursor;
class TQVXBaseSession;

// What the foreign-key columns of a record call for.
enum class TQVXForeignKeyNulls : uint8_t {
    Check,    // look the referenced key up
    Skip,     // nothing to check: the record passes
    Partial,  // MATCH FULL with some columns null and some not: a violation
};

// The null rule of the foreign key's match kind over the record's key
// columns (fields found by object ID; 11422 for a column without field, 11421
// for an unknown match kind). tableName is this (the referencing) table's.
TQVXForeignKeyNulls CheckForeignKeyNulls(const TQVXFieldDefs& fieldDefs,
                                         const uint8_t* recordBuffer,
                                         const TQVXConstraintDefForeignKey& foreignKey,
                                         std::string_view tableName);

// Every foreign key and action of the definitions whose other table is
// oldName (case-insensitive) names newName (cut to 255 characters); every
// such constraint's own and partner names lose the "QVXFKTNP_" prefix of
// constraints re-created under a temporary name (11585 for a name that is no
// more than the prefix).
void RenameReferencedTableInDefs(TQVXConstraintDefs& constraintDefs, std::string_view oldName,
                                 std::string_view newName);

// A temporary read-only local cursor on another table, set before the first
// record and given a current record buffer; Table() is that table's object.
// Opened with the source cursor's session, in-memory flag and design mode, or
// with a session and in-memory flag (design mode off). When the calling
// thread already holds the other table's AccessLock (a self-reference, or a
// cascade that came back to a table it is changing), the cursor is opened
// directly on the table object instead of through the table's cursor list,
// whose section may not be taken inside AccessLock. Destroying it frees the
// buffer, closes the cursor (errors ignored) and frees it.
class TQVXForeignTableCursor {
  public:
    TQVXForeignTableCursor(TQVXTableData& from, TQVXCursor& source, std::string_view tableName,
                           bool exclusive, bool internalFlag);
    TQVXForeignTableCursor(TQVXTableData& from, TQVXBaseSession* session, bool inMemory,
                           std::string_view tableName, bool exclusive, bool internalFlag);
    // Opened straight on a table object that no list holds (yet): a table
    // being loaded, checked before it takes its place.
    TQVXForeignTableCursor(TQVXCursor& source, TQVXTableData& table);
    ~TQVXForeignTableCursor();
    TQVXForeignTableCursor(const TQVXForeignTableCursor&) = delete;
    TQVXForeignTableCursor& operator=(const TQVXForeignTableCursor&) = delete;
    TQVXCursor& Cursor() const { return *cursor_; }
    TQVXTableData& Table() const { return *table_; }

  private:
    void Open(TQVXTableData& from, std::string_view tableName, bool exclusive, bool internalFlag);
    // Before the first record, with a current record buffer.
    void Ready();

    TQVXCursor* cursor_;
    TQVXTableData* table_ = nullptr;
};

// The checks of a foreign key of this table against the referenced table's
// primary key (11442 none, 11443 other column count, 11444 a column missing
// here, 11445 a primary-key field missing there, 11446 types without a common
// scalar type).
void ValidateForeignKey(const TQVXConstraintDefForeignKey& foreignKey, std::string_view tableName,
                        const TQVXFieldDefs& fieldDefs, TQVXCursor& referencedCursor);
// The same checks against the referenced table's own definitions, for a key
// to the table itself: the cursor that creates a table holds no definitions
// of it yet.
void ValidateForeignKey(const TQVXConstraintDefForeignKey& foreignKey, std::string_view tableName,
                        const TQVXFieldDefs& fieldDefs, const TQVXIndexDefs& referencedIndexDefs,
                        const TQVXFieldDefs& referencedFieldDefs);

// Every record of this table, walked through the cursor on a fresh record
// buffer, must satisfy the new foreign key (11586 at the first that does
// not). The cursor's buffer and position are given back in every case.
void CheckExistingRows(TQVXTableData& table, TQVXCursor& cursor, TQVXTableData& referencedTable,
                       TQVXCursor& referencedCursor, const TQVXConstraintDefForeignKey& foreignKey);

// Body of TQVXTableData::ForeignKeyViolated: the cursor's current record of
// this (the referencing) table breaks the foreign key when its key columns
// call for a check by the match kind's null rule and the referenced table
// holds no record with that primary key (or when MATCH FULL finds a key
// partly null). Errors opening the referenced table become 11423.
bool ForeignKeyViolatedBy(TQVXTableData& table, TQVXCursor& cursor,
                          const TQVXConstraintDefForeignKey& foreignKey);

}  // namespace qvx
