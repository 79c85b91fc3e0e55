// Foreign keys between MEMORY tables through the layer itself, the fixture
// the shared foreign-key cases (engine/storage/tests/foreign_key_cases.h) run
// on: tables made by local cursors, records posted, changed and deleted
// through them, the key conditions built by the expression engine, and the
// cursors the storage core opens on the other table handed out by the
// layer's cursor services.
//
// Tables hold int32 columns; the first `primaryColumns` of each form its
// primary key "PK_" + name (none when 0). Table-level changes (adding and dropping keys,
// renaming, emptying, deleting a table) go to the table object the cursor
// holds, as the cursor's own table-definition calls hand them on.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/access/tests/local_cursor_core_support.h"
#include "engine/foundation/schema_constraint_defs.h"
#include "engine/storage/memory_table_loader.h"
#include "engine/storage/table_data.h"
#include "engine/storage/tests/foreign_key_parts.h"
#include "platform/text/collation.h"

namespace qvx::testing::core {

class LocalMemoryFKTest : public ::testing::Test {
  protected:
    using Values = std::vector<std::optional<int32_t>>;

    using KeyParts = ForeignKeyParts;

    // Opening a cursor on a table that does not exist creates it from the
    // definitions, with the action partners of its keys in the referenced
    // tables. defaults: per column (nullopt none).
    void Create(const std::string& name, const std::vector<std::string>& columns,
                const std::vector<KeyParts>& keys = {}, const Values& defaults = {},
                int32_t primaryColumns = 1) {
        TQVXFieldDefs fields;
        AddForeignKeyTestFields(fields, columns, defaults);
        TQVXIndexDefs indexes;
        TQVXConstraintDefs constraints;
        if (primaryColumns > 0)
            AddIndex(indexes, "PK_" + name,
                     std::vector<std::string>(columns.begin(), columns.begin() + primaryColumns),
                     true, true, &constraints);
        for (const KeyParts& parts : keys)
            constraints.AddForeignKey()->Assign(*MakeForeignKey(parts));
        RowCursor creator(*session_, name, TableKind::Memory);
        creator.Open(&fields, &indexes, &constraints);
    }

    // The open cursor on the table (opened on first use).
    RowCursor& Cursor(const std::string& name) {
        std::unique_ptr<RowCursor>& cursor = cursors_[AnsiUpperCase(name)];
        if (!cursor) {
            cursor = std::make_unique<RowCursor>(*session_, name, TableKind::Memory);
            cursor->Open();
        }
        return *cursor;
    }
    void CloseAll() { cursors_.clear(); }

    // The native code an edit's result carries (0 when it went through).
    static int32_t NativeCode(const RowCursor& cursor) {
        if (cursor->ErrorCode == kCursorNoError) return 0;
        const std::string& message = cursor->ErrorMessage;
        const size_t at = message.rfind("Native error: ");
        return at == std::string::npos ? -1 : std::atoi(message.c_str() + at + 14);
    }

    int32_t Insert(const std::string& table, const Values& values) {
        RowCursor& cursor = Cursor(table);
        cursor.InsertWith([&] {
            for (size_t i = 0; i < values.size(); ++i)
                cursor.SetInt(static_cast<int32_t>(i), values[i]);
        });
        return NativeCode(cursor);
    }
    void InsertAll(const std::string& table, const std::vector<Values>& rows) {
        for (const Values& row : rows)
            ASSERT_EQ(Insert(table, row), 0) << Cursor(table)->ErrorMessage;
    }
    // The table's cursor on the record whose first column is id.
    RowCursor& Seek(const std::string& table, int32_t id) {
        RowCursor& cursor = Cursor(table);
        cursor->SetToBegin();
        while (cursor.Fetch(kCursorGetNext) == kCursorRecordFound)
            if (cursor.GetInt(0) == id) return cursor;
        throw std::logic_error("no record " + std::to_string(id) + " in " + table);
    }
    // Deletes the record whose first column is id; the native code of a refusal.
    int32_t Delete(const std::string& table, int32_t id) {
        RowCursor& cursor = Seek(table, id);
        cursor.Delete();
        return NativeCode(cursor);
    }
    // Sets column fieldNo of record id and posts; the native code of a refusal.
    int32_t Update(const std::string& table, int32_t id, int32_t fieldNo,
                   std::optional<int32_t> value) {
        RowCursor& cursor = Seek(table, id);
        cursor.EditWith([&] { cursor.SetInt(fieldNo, value); });
        return NativeCode(cursor);
    }

    // The stored rows in storage order, columns separated by blanks, "-" for null.
    std::vector<std::string> Rows(const std::string& table) {
        RowCursor reader(*session_, table, TableKind::Memory);
        reader.Open();
        std::vector<std::string> rows;
        while (reader.Fetch(kCursorGetNext) == kCursorRecordFound) {
            std::string row;
            for (int32_t i = 0; i < reader->TableFieldDefs.GetCount(); ++i) {
                if (i > 0) row += ' ';
                const std::optional<int32_t> value = reader.GetInt(i);
                row += value ? std::to_string(*value) : "-";
            }
            rows.push_back(row);
        }
        return rows;
    }
    // Kind, name and other table of each foreign key (1) and action (5).
    std::vector<std::string> References(const std::string& table) {
        std::vector<std::string> out;
        const TQVXConstraintDefs& defs = *Table(table).GetConstraintDefs();
        for (int32_t i = 0; i < defs.GetCount(); ++i) {
            const TQVXConstraintDef* def = defs.GetConstraintDef(i);
            if (def->ConstraintType != kConstraintForeignKey &&
                def->ConstraintType != kConstraintForeignKeyAction)
                continue;
            const auto* ref = static_cast<const TQVXConstraintDefForeignKeyAction*>(def);
            out.push_back(std::to_string(def->ConstraintType) + " " + def->Name + " " +
                          ref->TableName);
        }
        return out;
    }

    std::string LastMessage(const std::string& table) { return Cursor(table)->ErrorMessage; }
    RaisedError UpdateResult(const std::string& table, int32_t id, int32_t fieldNo,
                             std::optional<int32_t> value) {
        const int32_t code = Update(table, id, fieldNo, value);
        return {code, code == 0 ? std::string() : Cursor(table)->ErrorMessage};
    }
    RaisedError DeleteResult(const std::string& table, int32_t id) {
        const int32_t code = Delete(table, id);
        return {code, code == 0 ? std::string() : Cursor(table)->ErrorMessage};
    }
    void DeleteRecords(const std::string& table) { Cursor(table)->DeleteRecords(); }

    // ---- Table-level changes, through the table object of a cursor ----
    TQVXTableData& Table(const std::string& name) {
        TQVXTableData* table = EngineDatabases().MemoryDatabase()->FindTableDataByName(name);
        if (!table) throw std::logic_error("no table " + name);
        return *table;
    }
    void AddForeignKey(const std::string& table, const KeyParts& parts) {
        RowCursor& cursor = Cursor(table);
        cursor->TableData->AddForeignKey(*cursor, *MakeForeignKey(parts));
    }
    void DropConstraint(const std::string& table, const std::string& name, bool force) {
        RowCursor& cursor = Cursor(table);
        cursor->TableData->DropConstraint(&*cursor, name, force, false);
    }
    // Renaming, emptying and deleting a table need it without open cursors.
    void RenameTable(const std::string& table, const std::string& newName) {
        CloseAll();
        RowCursor cursor(*session_, table, TableKind::Memory);
        Table(table).RenameTable(&*cursor, newName);
    }
    void EmptyTable(const std::string& table) {
        CloseAll();
        RowCursor cursor(*session_, table, TableKind::Memory);
        Table(table).EmptyTable(&*cursor);
    }
    void DeleteTable(const std::string& table, bool dropForeignKeys) {
        CloseAll();
        Table(table).DeleteTable(session_.get(), dropForeignKeys, false);
    }
    // Loads the image at the stream's position for a local cursor named loaderName.
    void LoadTable(TStream& image, const std::string& loaderName) {
        RowCursor loader(*session_, loaderName, TableKind::Memory);
        LoadMemoryTableFromStream(*EngineDatabases().MemoryDatabase(), *loader, image);
    }

    // A key's partner in another table is dropped through a local cursor on
    // that table: cases that drop one wait for the cursor's DropConstraint.
    static bool DropsPartners() {
        TQVXLocalCursor unopened;
        const RaisedError raised = Raise([&] { unopened.DropConstraint("", false, 0); });
        return raised.Message.find(": not built") == std::string::npos;
    }

    void TearDown() override { CloseAll(); }

    LocalEngine engine_;
    std::unique_ptr<TQVXLocalSession> session_ = ConnectedSession("MEMORY");

  private:
    std::map<std::string, std::unique_ptr<RowCursor>> cursors_;
};

}  // namespace qvx::testing::core
