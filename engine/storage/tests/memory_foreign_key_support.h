// Foreign keys on real MEMORY tables: the expression the foreign-key code
// builds (equalities of key columns, evaluated on the bound record), a MEMORY
// cursor whose AddForeignKey and DropConstraint reach the table as the local
// cursor's do, the local-cursor service that hands such cursors out, and a
// fixture with tables of int32 columns, rows and readable dumps of them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/table_access_services.h"
#include "engine/foundation/types.h"
#include "engine/storage/memory_table_loader.h"
#include "engine/storage/tests/foreign_key_parts.h"
#include "engine/storage/tests/key_equality_expression.h"
#include "engine/storage/tests/memory_table_cursor.h"
#include "engine/storage/tests/raised_error.h"
#include "platform/text/collation.h"

namespace qvx::testing {

// A MEMORY cursor whose foreign-key slots reach its table, as the local
// cursor's do; opening a table that does not exist fails as it would there.
class MemoryFKCursor : public MemoryTableCursor {
  public:
    using MemoryTableCursor::MemoryTableCursor;
    void Open(TQVXFieldDefs* fields, TQVXIndexDefs* indexes,
              TQVXConstraintDefs* constraints) override {
        if (!Database().FindTableData(*this))
            throw EQVXException::CreateFmt(10154, "Table not found, table name = %s", TableName);
        MemoryTableCursor::Open(fields, indexes, constraints);
    }
    void AddForeignKey(const TQVXConstraintDef& def) override {
        Found().AddForeignKey(*this, static_cast<const TQVXConstraintDefForeignKey&>(def));
    }
    void DropConstraint(std::string_view name, bool force, int32_t partnerDropped) override {
        Found().DropConstraint(this, name, force, partnerDropped != 0);
    }

  private:
    TQVXTableData& Found() {
        TQVXTableData* table = Table ? Table : Database().FindTableData(*this);
        if (!table)
            throw EQVXException::CreateFmt(10154, "Table not found, table name = %s", TableName);
        return *table;
    }
};

class MemoryFKServices : public MemoryTableAccessServices {
  public:
    TQVXCursor* CreateLocalCursor() override { return new MemoryFKCursor(); }
};

// Tables of int32 columns in the MEMORY database; the first column of each is
// its primary key "PK_" + name.
class MemoryFKTest : public ::testing::Test {
  protected:
    using Values = std::vector<std::optional<int32_t>>;

    void SetUp() override {
        RegisterTableAccessServices({&services_, &services_, &expressions_, nullptr, &services_});
    }
    void TearDown() override { CloseAll(); }

    using KeyParts = ForeignKeyParts;

    // Creates the table through CreateTable, so that the keys' action
    // partners are made in the referenced tables. primaryColumns: how many
    // leading columns form the primary key (none when 0). defaults: per column (nullopt none).
    // A column named "BLOB..." holds a BLOB, every other one an int32.
    void Create(const std::string& name, const std::vector<std::string>& columns,
                const std::vector<KeyParts>& keys = {}, const Values& defaults = {},
                int32_t primaryColumns = 1) {
        TQVXFieldDefs fields;
        AddForeignKeyTestFields(fields, columns, defaults, &IsBLOBColumn);
        TQVXIndexDefs indexes;
        TQVXConstraintDefs constraints;
        if (primaryColumns > 0) {
            TQVXIndexDef& pk = *indexes.AddIndexDef();
            pk.Name = "PK_" + name;
            pk.Primary = true;
            pk.SetColumnCount(primaryColumns);
            for (int32_t i = 0; i < primaryColumns; ++i)
                pk.GetColumn(i).FieldName = columns[static_cast<size_t>(i)];
            services_.AddKeyConstraintFromIndexDef(pk, constraints);
        }
        for (const KeyParts& parts : keys)
            constraints.AddForeignKey()->Assign(*MakeForeignKey(parts));
        MemoryFKCursor creator(session_, name);
        creator.CreateTable(&fields, &indexes, &constraints);
    }

    // The open cursor on the table (opened on first use).
    MemoryFKCursor& Cursor(const std::string& name) {
        std::unique_ptr<MemoryFKCursor>& cursor = cursors_[AnsiUpperCase(name)];
        if (!cursor) {
            cursor = std::make_unique<MemoryFKCursor>(session_, name);
            cursor->Open(nullptr, nullptr, nullptr);
        }
        return *cursor;
    }
    // Closes every open cursor, as schema changes need.
    void CloseAll() { cursors_.clear(); }

    static void Put(MemoryFKCursor& cursor, const Values& values) {
        for (size_t i = 0; i < values.size(); ++i) {
            const int32_t n = static_cast<int32_t>(i);
            if (values[i])
                cursor.SetInt32(n, *values[i]);
            else
                SetFieldNull(cursor.CurrentRecordBuffer, n, true);
        }
    }
    static bool IsBLOBColumn(const std::string& name) { return name.rfind("BLOB", 0) == 0; }

    // Posts a new record (with blob written to column blobField, when given);
    // the native code of the refusal, 0 when stored.
    int32_t Insert(const std::string& table, const Values& values, int32_t blobField = -1,
                   const std::string& blob = "") {
        MemoryFKCursor& cursor = Cursor(table);
        cursor.BeginInsert();
        Put(cursor, values);
        if (blobField >= 0) cursor.WriteBLOB(blobField, blob);
        cursor.PostRecord(true);
        if (cursor.ErrorCode == kCursorNoError) return 0;
        return cursor.LastNativeError ? cursor.LastNativeError : -1;
    }
    void InsertAll(const std::string& table, const std::vector<Values>& rows) {
        for (const Values& row : rows)
            ASSERT_EQ(Insert(table, row), 0) << Cursor(table).ErrorMessage;
    }
    // Moves the table's cursor onto the record whose first column is id.
    MemoryFKCursor& Seek(const std::string& table, int32_t id) {
        MemoryFKCursor& cursor = Cursor(table);
        cursor.SetToBegin();
        while (cursor.GetRecord(kCursorGetNext) == kCursorRecordFound)
            if (!cursor.IsNull(0) && cursor.GetInt32(0) == id) return cursor;
        throw std::logic_error("no record " + std::to_string(id) + " in " + table);
    }
    // Deletes the record whose first column is id (errors pass).
    void Delete(const std::string& table, int32_t id) {
        MemoryFKCursor& cursor = Seek(table, id);
        cursor.DeleteRecord();
        ASSERT_EQ(cursor.ErrorCode, kCursorNoError) << cursor.ErrorMessage;
    }
    // Sets column fieldNo of record id, as an edit and post do; the native
    // code of a refused check, 0 when stored (errors of the actions pass).
    int32_t Update(const std::string& table, int32_t id, int32_t fieldNo,
                   std::optional<int32_t> value) {
        MemoryFKCursor& cursor = Seek(table, id);
        cursor.BeginEdit();
        if (value)
            cursor.SetInt32(fieldNo, *value);
        else
            SetFieldNull(cursor.CurrentRecordBuffer, fieldNo, true);
        cursor.PostRecord(false);
        if (cursor.ErrorCode == kCursorNoError) return 0;
        return cursor.LastNativeError ? cursor.LastNativeError : -1;
    }

    // The stored rows in storage order, columns separated by blanks, "-" for
    // null, a BLOB's bytes in brackets.
    std::vector<std::string> Rows(const std::string& table) {
        MemoryFKCursor reader(session_, table);
        reader.Open(nullptr, nullptr, nullptr);
        std::vector<std::string> rows;
        while (reader.GetRecord(kCursorGetNext) == kCursorRecordFound) {
            std::string row;
            for (int32_t i = 0; i < reader.TableFieldDefs.GetCount(); ++i) {
                if (i > 0) row += ' ';
                if (reader.IsNull(i))
                    row += "-";
                else if (IsBLOBColumn(reader.Field(i).Name))
                    row += "[" + reader.ReadBLOB(i) + "]";
                else
                    row += std::to_string(reader.GetInt32(i));
            }
            rows.push_back(row);
        }
        return rows;
    }
    // Kind, name and other table of each foreign key (1) and action (5).
    std::vector<std::string> References(const std::string& table) {
        std::vector<std::string> out;
        TQVXTableData* data = engine_.Database->FindTableDataByName(table);
        if (!data) throw std::logic_error("no table " + table);
        const TQVXConstraintDefs& defs = *data->GetConstraintDefs();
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

    // ---- What the shared foreign-key cases ask of the fixture ----
    std::string LastMessage(const std::string& table) { return Cursor(table).ErrorMessage; }
    // The refusal of a check, else what the change raised.
    RaisedError UpdateResult(const std::string& table, int32_t id, int32_t fieldNo,
                             std::optional<int32_t> value) {
        int32_t code = 0;
        RaisedError raised = Raise([&] { code = Update(table, id, fieldNo, value); });
        if (raised.Code == 0 && code != 0) raised = {code, Cursor(table).ErrorMessage};
        return raised;
    }
    RaisedError DeleteResult(const std::string& table, int32_t id) {
        RaisedError raised = Raise([&] { Seek(table, id).DeleteRecord(); });
        const MemoryFKCursor& cursor = Cursor(table);
        if (raised.Code == 0 && cursor.ErrorCode != kCursorNoError)
            raised = {-1, cursor.ErrorMessage};
        return raised;
    }
    void DeleteRecords(const std::string& table) { Cursor(table).DeleteRecords(); }
    TQVXTableData& Table(const std::string& name) {
        TQVXTableData* table = engine_.Database->FindTableDataByName(name);
        if (!table) throw std::logic_error("no table " + name);
        return *table;
    }
    void AddForeignKey(const std::string& table, const KeyParts& parts) {
        Cursor(table).AddForeignKey(*MakeForeignKey(parts));
    }
    void DropConstraint(const std::string& table, const std::string& name, bool force) {
        Cursor(table).DropConstraint(name, force, 0);
    }
    // Renaming, emptying and deleting a table need it without open cursors.
    void RenameTable(const std::string& table, const std::string& newName) {
        CloseAll();
        MemoryFKCursor(session_, table).RenameTable(newName);
    }
    void DeleteTable(const std::string& table, bool dropForeignKeys) {
        CloseAll();
        MemoryFKCursor(session_, table).DeleteTable(dropForeignKeys);
    }
    void EmptyTable(const std::string& table) {
        CloseAll();
        MemoryFKCursor(session_, table).EmptyTable();
    }
    // Loads the image at the stream's position for a cursor named loaderName.
    void LoadTable(TStream& image, const std::string& loaderName) {
        MemoryFKCursor loader(session_, loaderName);
        LoadMemoryTableFromStream(*engine_.Database, loader, image);
    }
    static bool DropsPartners() { return true; }

    MemoryFKServices services_;
    KeyEqualityExpressions expressions_;
    MemoryEngine engine_;
    MemoryTableSession session_;

  private:
    std::map<std::string, std::unique_ptr<MemoryFKCursor>> cursors_;
};

}  // namespace qvx::testing
