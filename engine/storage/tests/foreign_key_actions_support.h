// Doubles for the foreign-key tests: an expression over int32 fields that
// matches referenced keys and referencing rows, local cursors that open named
// tables of the test database through their cursor lists (so the table locks
// check their order as a real open would), and a fixture with tables of int32
// fields, a primary key, rows and readable dumps of them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/storage/foreign_key.h"
#include "engine/storage/tests/key_equality_expression.h"
#include "engine/storage/tests/raised_error.h"
#include "engine/storage/tests/record_search_test_support.h"

namespace qvx::testing {

// Local cursors that open the test database's table of their name. Open
// enters the table's cursor list (taking its cursor section, as a real open
// does); OpenOnTableData does not. DropConstraint hands its flags on to the
// table. The counters show which way each cursor went.
class ForeignTableCursors : public TestLocalCursors {
  public:
    class Cursor : public TableCursor {
      public:
        explicit Cursor(ForeignTableCursors& owner) : owner_(owner) {}
        void Open(TQVXFieldDefs*, TQVXIndexDefs*, TQVXConstraintDefs*) override {
            TQVXTableData* table = owner_.Database->FindTableDataByName(TableName);
            if (!table) throw EQVXException(10001, "no table " + TableName);
            table->OpenCursor(*this);
            inList_ = true;
            Attach(*table);
            ++owner_.Opened;
            if (Exclusive) ++owner_.OpenedExclusive;
        }
        void Close() override {
            if (inList_) Table->CloseCursor(*this);
            inList_ = false;
            ++owner_.Closed;
        }
        void DropConstraint(std::string_view name, bool force, int32_t option) override {
            Table->DropConstraint(this, name, force, option != 0);
        }

      private:
        ForeignTableCursors& owner_;
        bool inList_ = false;
    };
    TQVXCursor* CreateLocalCursor() override { return new Cursor(*this); }
    void OpenOnTableData(TQVXCursor& cursor, TQVXTableData& table) override {
        TestLocalCursors::OpenOnTableData(cursor, table);
        ++OpenedOnTable;
        ++Opened;
    }

    TQVXDatabaseData* Database = nullptr;
    int Opened = 0;  // either way
    int OpenedExclusive = 0;
    int OpenedOnTable = 0;
    int Closed = 0;
};

// Tables of int32 fields whose first field is the primary key, each with a
// cursor of session 1 open in its cursor list.
class ForeignKeyTablesTest : public TableDataTest {
  protected:
    using Values = std::vector<std::optional<int32_t>>;

    void SetUp() override {
        TableDataTest::SetUp();
        Cursors_.Database = &Database;
        RegisterTableAccessServices({&Cursors_, nullptr, &Expressions_, nullptr, &Converter});
    }
    void TearDown() override {
        for (auto& [table, cursor] : open_) {
            if (cursor->OldRecordBuffer) cursor->FreeRecordBuffer(cursor->OldRecordBuffer);
            table->CloseCursor(*cursor);
        }
        open_.clear();
        EXPECT_EQ(Cursors_.Opened, Cursors_.Closed) << "a foreign-table cursor was left open";
        TableDataTest::TearDown();
    }

    // defaults: a default value per field (none for nullopt or a missing entry).
    SearchTableData* MakeTable(const std::string& name, const std::vector<std::string>& fields,
                               const Values& defaults = {},
                               const TQVXConstraintDefs& constraints = TQVXConstraintDefs()) {
        auto* table = new SearchTableData(&Database);
        table->SetTableName(name);
        Database.AddTableData(table);
        TQVXFieldDefs fieldDefs;
        for (size_t i = 0; i < fields.size(); ++i) {
            AddField(fieldDefs, fields[i], bftInt32, 0);
            if (i < defaults.size() && defaults[i])
                fieldDefs.GetFieldDef(static_cast<int32_t>(i))
                    ->DefaultValue.SetAsInteger(*defaults[i]);
        }
        TQVXIndexDefs indexes;
        AddIndex(indexes, "PK_" + name, {fields[0]}, true);
        table->CreateTable(nullptr, fieldDefs, indexes, constraints);
        table->AddIndexConstraint(*table->IndexManager->IndexDefs.GetIndexDef(0));
        auto cursor = std::make_unique<TableCursor>();
        cursor->Session = &Session;
        cursor->Attach(*table);
        table->OpenCursor(*cursor);
        open_.emplace_back(table, std::move(cursor));
        return table;
    }
    TableCursor& CursorOf(TQVXTableData* table) {
        for (auto& [t, cursor] : open_)
            if (t == table) return *cursor;
        throw std::logic_error("no cursor on " + table->TableName());
    }

    static std::unique_ptr<TQVXConstraintDefForeignKey> Key(const std::string& name,
                                                            const std::string& referenced,
                                                            const std::vector<std::string>& columns,
                                                            uint8_t onDelete, uint8_t onUpdate) {
        auto key = std::make_unique<TQVXConstraintDefForeignKey>();
        key->Name = name;
        key->TableName = referenced;
        for (const std::string& c : columns) key->Columns.push_back({c, 0});
        key->DeleteAction = onDelete;
        key->UpdateAction = onUpdate;
        return key;
    }
    void AddKey(TQVXTableData* table, const std::unique_ptr<TQVXConstraintDefForeignKey>& key) {
        table->AddForeignKey(CursorOf(table), *key);
    }

    void Put(TQVXCursor& cursor, const Values& values) {
        uint8_t* r = cursor.CurrentRecordBuffer;
        std::memset(r, 0, static_cast<size_t>(cursor.RecordBufferSize));
        for (size_t i = 0; i < values.size(); ++i) {
            const int32_t n = static_cast<int32_t>(i);
            if (values[i])
                le::PutI32(r + cursor.TableFieldDefs.GetFieldDef(n)->MemoryOffset, *values[i]);
            else
                SetFieldNull(r, n, true);
        }
    }
    void Insert(TQVXTableData* table, const std::vector<Values>& rows) {
        TQVXCursor* cursor = &CursorOf(table);
        for (const Values& row : rows) {
            Put(*cursor, row);
            ASSERT_TRUE(table->InsertRecord(cursor));
        }
    }
    // Moves the table's cursor onto the record whose key is id.
    TableCursor& Seek(TQVXTableData* table, int32_t id) {
        TableCursor& cursor = CursorOf(table);
        cursor.SetToBegin();
        while (table->GetRecord(cursor, kGetNext) == kNavigationOK)
            if (le::GetI32(cursor.CurrentRecordBuffer +
                           cursor.TableFieldDefs.GetFieldDef(0)->MemoryOffset) == id)
                return cursor;
        throw std::logic_error("no record " + std::to_string(id));
    }
    void Delete(TQVXTableData* table, int32_t id) { table->DeleteRecord(Seek(table, id)); }
    // Sets field fieldNo of record id to value (null for nullopt), as a post does.
    void Update(TQVXTableData* table, int32_t id, int32_t fieldNo, std::optional<int32_t> value) {
        TableCursor& cursor = Seek(table, id);
        if (!cursor.OldRecordBuffer) cursor.OldRecordBuffer = cursor.AllocRecordBuffer();
        std::memcpy(cursor.OldRecordBuffer, cursor.CurrentRecordBuffer,
                    static_cast<size_t>(cursor.RecordBufferSize));
        uint8_t* r = cursor.CurrentRecordBuffer;
        SetFieldNull(r, fieldNo, !value);
        if (value) le::PutI32(r + cursor.TableFieldDefs.GetFieldDef(fieldNo)->MemoryOffset, *value);
        table->UpdateRecord(cursor);
    }

    // The stored rows in storage order, fields separated by blanks, "-" for null.
    static std::vector<std::string> Rows(TestTableData* table) {
        std::vector<std::string> rows;
        const TQVXFieldDefs& fields = *table->GetFieldDefs();
        for (const auto& [id, record] : table->Records().Records) {
            std::string row;
            for (int32_t i = 0; i < fields.GetCount(); ++i) {
                if (i > 0) row += ' ';
                row += IsFieldNull(record.data(), i)
                           ? "-"
                           : std::to_string(
                                 le::GetI32(record.data() + fields.GetFieldDef(i)->MemoryOffset));
            }
            rows.push_back(row);
        }
        return rows;
    }
    // Name, kind and other table of each constraint, e.g. "FK 1 PARENT".
    static std::vector<std::string> Constraints(TQVXTableData* table) {
        std::vector<std::string> out;
        const TQVXConstraintDefs& defs = *table->GetConstraintDefs();
        for (int32_t i = 0; i < defs.GetCount(); ++i) {
            const TQVXConstraintDef* def = defs.GetConstraintDef(i);
            std::string line = def->Name + " " + std::to_string(def->ConstraintType);
            if (def->ConstraintType == kConstraintForeignKey ||
                def->ConstraintType == kConstraintForeignKeyAction) {
                const auto* ref = static_cast<const TQVXConstraintDefForeignKeyAction*>(def);
                line += " " + ref->TableName + " " + ref->ConstraintName;
            }
            out.push_back(line);
        }
        return out;
    }

    ForeignTableCursors Cursors_;
    KeyEqualityExpressions Expressions_;
    TransactionSession Session{1};

  private:
    std::vector<std::pair<TQVXTableData*, std::unique_ptr<TableCursor>>> open_;
};

}  // namespace qvx::testing
