#include "engine/storage/memory_table_loader.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/schema_constraint_def.h"
#include "engine/storage/cursor.h"
#include "engine/storage/database_data.h"
#include "engine/storage/foreign_key.h"
#include "engine/storage/memory_table_data.h"
#include "platform/text/collation.h"

namespace qvx {

namespace {

bool SameName(std::string_view a, std::string_view b) {
    return CollateAnsi(a, b, true) == 0;
}

bool IsLinked(const TQVXConstraintDefs* constraints) {
    return constraints && (constraints->HasForeignKeys || constraints->HasForeignKeyActions);
}

// The foreign keys (kind 1) and actions (kind 5) of a table as comparable
// text: kind, name, other table and partner, without regard to case.
std::vector<std::string> Links(const TQVXConstraintDefs* constraints) {
    std::vector<std::string> links;
    if (!constraints) return links;
    for (int32_t i = 0; i < constraints->GetCount(); ++i) {
        const TQVXConstraintDef* def = constraints->GetConstraintDef(i);
        if (def->ConstraintType != kConstraintForeignKey &&
            def->ConstraintType != kConstraintForeignKeyAction)
            continue;
        const auto& link = static_cast<const TQVXConstraintDefForeignKeyAction&>(*def);
        links.push_back(AnsiUpperCase(std::to_string(def->ConstraintType) + "\n" + def->Name +
                                      "\n" + link.TableName + "\n" + link.ConstraintName));
    }
    std::sort(links.begin(), links.end());
    return links;
}

const TQVXConstraintDefForeignKey* FindForeignKey(const TQVXConstraintDefs* constraints,
                                                  std::string_view name) {
    if (!constraints) return nullptr;
    for (int32_t i = 0; i < constraints->GetCount(); ++i) {
        const TQVXConstraintDef* def = constraints->GetConstraintDef(i);
        if (def->ConstraintType == kConstraintForeignKey && SameName(def->Name, name))
            return static_cast<const TQVXConstraintDefForeignKey*>(def);
    }
    return nullptr;
}

// The loaded rows keep every foreign key as the tables now stand, with the
// loaded table in place of the one of its name: its own rows find their
// referenced rows, and the rows of the tables whose keys reference it find
// theirs among the loaded ones (11586 at the first row that does not). A key
// whose other table does not exist (yet) has nothing to be checked against.
void CheckLoadedForeignKeys(TQVXTableData& loaded, TQVXCursor& source) {
    const TQVXConstraintDefs* constraints = loaded.GetConstraintDefs();
    if (!IsLinked(constraints)) return;
    TQVXDatabaseData& database = *loaded.DatabaseData();
    TQVXForeignTableCursor rows(source, loaded);
    // Searches read records into the table's scratch buffer, which lives
    // while a cursor is registered with the table.
    struct Registration {
        TQVXTableData& Table;
        TQVXCursor& Cursor;
        ~Registration() {
            try {
                Table.CloseCursor(Cursor);
            } catch (...) {
            }
        }
    };
    loaded.OpenCursor(rows.Cursor());
    const Registration registered{loaded, rows.Cursor()};
    for (int32_t i = 0; i < constraints->GetCount(); ++i) {
        const TQVXConstraintDef* def = constraints->GetConstraintDef(i);
        const auto* link = dynamic_cast<const TQVXConstraintDefForeignKeyAction*>(def);
        if (!link) continue;
        if (def->ConstraintType == kConstraintForeignKey) {
            const auto& key = static_cast<const TQVXConstraintDefForeignKey&>(*def);
            if (SameName(key.TableName, loaded.TableName())) {
                TQVXForeignTableCursor referenced(source, loaded);
                CheckExistingRows(loaded, rows.Cursor(), loaded, referenced.Cursor(), key);
            } else if (database.TableExists(key.TableName)) {
                TQVXForeignTableCursor referenced(loaded, source, key.TableName, false, true);
                CheckExistingRows(loaded, rows.Cursor(), referenced.Table(), referenced.Cursor(), key);
            }
        } else if (def->ConstraintType == kConstraintForeignKeyAction &&
                   !SameName(link->TableName, loaded.TableName()) &&
                   database.TableExists(link->TableName)) {
            TQVXForeignTableCursor referencing(loaded, source, link->TableName, false, true);
            const TQVXConstraintDefForeignKey* key = FindForeignKey(
                referencing.Table().GetConstraintDefs(), link->ConstraintName);
            if (!key) continue;
            CheckExistingRows(referencing.Table(), referencing.Cursor(), loaded, rows.Cursor(), *key);
        }
    }
}

// The open table the loaded one replaces must have the foreign keys and
// actions the loaded one has: they live on in it, and so do their partners
// in other tables. Keys of another shape refuse the load (11481), as they
// refuse deleting the table while its partners stay.
void CheckReplacedLinks(const TQVXTableData& old, const TQVXTableData& loaded) {
    if (IsLinked(old.GetConstraintDefs()) &&
        Links(old.GetConstraintDefs()) != Links(loaded.GetConstraintDefs()))
        throw EQVXException::CreateFmt(
            11481, "Cannot delete table '%s' - foreign key constraint(s) violated",
            old.TableName());
}

// Deletes the replaced table and leaves the partners of its keys to the
// loaded table.
void DeleteReplacedTable(TQVXTableData& old, TQVXCursor& cursor) {
    TQVXConstraintDefs* constraints = old.GetConstraintDefs();
    if (!IsLinked(constraints)) {
        old.DeleteTable(cursor.Session, false, false);
        return;
    }
    const bool keys = constraints->HasForeignKeys, actions = constraints->HasForeignKeyActions;
    constraints->HasForeignKeys = false;
    constraints->HasForeignKeyActions = false;
    try {
        old.DeleteTable(cursor.Session, false, false);
    } catch (...) {
        // Refused (a cursor still has it open): the table keeps its keys.
        constraints->HasForeignKeys = keys;
        constraints->HasForeignKeyActions = actions;
        throw;
    }
}

}  // namespace

TQVXMemoryTableData& LoadMemoryTableFromStream(TQVXDatabaseData& database, TQVXCursor& cursor,
                                               TStream& stream) {
    auto table = std::make_unique<TQVXMemoryTableData>(&database, cursor.MemoryTableAllocBy);
    table->SetTableName(ReadTableNameFromStream(stream));
    // Not in the database's list yet: a failure frees it here and nowhere else.
    table->LoadFromStream(cursor, stream);
    TQVXTableData* old = database.FindTableDataByName(table->TableName());
    if (old) CheckReplacedLinks(*old, *table);
    CheckLoadedForeignKeys(*table, cursor);
    if (old) DeleteReplacedTable(*old, cursor);
    database.AddTableData(table.get());
    cursor.TableName = table->TableName();
    return *table.release();
}

}  // namespace qvx
