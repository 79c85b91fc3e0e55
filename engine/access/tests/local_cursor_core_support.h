// A fresh engine for the local cursor and session tests: the MEMORY and TEMP
// databases, the layer's cursor and expression services, the layer's key
// constraint converter, and a double of the BLOB-stream service until the
// cursor's own BLOB streams are registered. Tables hold ID (int32), NAME
// (string 20) and N (int32); rows are read and written through the cursor's
// field values.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/access/definition_converters.h"
#include "engine/access/expr_services.h"
#include "engine/access/local_cursor.h"
#include "engine/access/local_cursor_services.h"
#include "engine/access/local_session.h"
#include "engine/foundation/types.h"
#include "engine/storage/database_data_registry.h"
#include "engine/storage/memory_database_data.h"
#include "engine/storage/temp_database_data.h"
#include "engine/storage/temp_table_data.h"
#include "engine/storage/tests/memory_table_cursor.h"
#include "engine/storage/tests/raised_error.h"

namespace qvx::testing::core {

constexpr int32_t kID = 0, kName = 1, kN = 2;

struct Row {
    int32_t ID = 0;
    std::string Name;
    std::optional<int32_t> N;

    friend bool operator==(const Row&, const Row&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Row& row) {
    out << "{" << row.ID << ", '" << row.Name << "', ";
    if (row.N)
        out << *row.N;
    else
        out << "null";
    return out << "}";
}

enum class TableKind { Memory, Temporary };

inline const char* KindName(TableKind kind) {
    return kind == TableKind::Memory ? "Memory" : "Temporary";
}

// The layer's converter (AddKeyConstraintFromIndexDef) behind the seam the
// storage core calls when an index brings its key constraint.
class KeyConstraintConverter : public IQVXSchemaConverterServices {
  public:
    TQVXConstraintDef* AddKeyConstraintFromIndexDef(const TQVXIndexDef& index,
                                                    TQVXConstraintDefs& defs) override {
        return qvx::AddKeyConstraintFromIndexDef(index, defs);
    }
};

// The engine as the start-up leaves it, for as long as the object lives.
class LocalEngine {
  public:
    LocalEngine() {
        ResetEngine();
        InstallMemoryDatabase();
        InstallTemporaryDatabase();
        RegisterTableAccessServices({&LocalCursorServicesInstance(), &Doubles,
                                     &ExpressionServicesInstance(), nullptr, &Converter});
    }
    ~LocalEngine() {
        ResetEngine();
        RegisterTableAccessServices({});
        EngineDatabases().SetDiskDatabaseFactory({});
    }
    LocalEngine(const LocalEngine&) = delete;
    LocalEngine& operator=(const LocalEngine&) = delete;

    MemoryTableAccessServices Doubles;  // the BLOB streams only
    KeyConstraintConverter Converter;
};

inline void AddRowFields(TQVXFieldDefs& fields) {
    auto add = [&](const char* name, uint8_t baseType, int32_t size) {
        TQVXFieldDef& def = *fields.AddFieldDef();
        def.Name = name;
        def.SetDataType(BaseToAdvancedFieldType(baseType), size);
    };
    add("ID", bftInt32, 0);
    add("NAME", bftString, 20);
    add("N", bftInt32, 0);
}

// A unique or primary index also needs its key constraint (as the table
// component's definitions carry it) when constraints are given.
inline TQVXIndexDef& AddIndex(TQVXIndexDefs& indexes, const std::string& name,
                              const std::vector<std::string>& columns, bool unique,
                              bool primary = false, TQVXConstraintDefs* constraints = nullptr) {
    TQVXIndexDef& index = *indexes.AddIndexDef();
    index.Name = name;
    index.Unique = unique;
    index.Primary = primary;
    index.SetColumnCount(static_cast<int32_t>(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i)
        index.GetColumn(static_cast<int32_t>(i)).FieldName = columns[i];
    if (constraints) AddKeyConstraintFromIndexDef(index, *constraints);
    return index;
}

// A local cursor with its caller-owned record buffers, as a dataset holds them.
class RowCursor {
  public:
    RowCursor(TQVXBaseSession& session, std::string tableName, TableKind kind)
        : Cursor(std::make_unique<TQVXLocalCursor>()) {
        Cursor->Session = &session;
        Cursor->TableName = std::move(tableName);
        Cursor->InMemory = kind == TableKind::Memory;
        Cursor->Temporary = kind == TableKind::Temporary;
    }

    // Open (creating a missing in-memory table from the definitions), load
    // the definitions and point the cursor at this object's buffers.
    void Open(TQVXFieldDefs* fields = nullptr, TQVXIndexDefs* indexes = nullptr,
              TQVXConstraintDefs* constraints = nullptr) {
        Cursor->Open(fields, indexes, constraints);
        Bind();
    }
    void Bind() {
        Cursor->LoadFieldDefs();
        Buffer.assign(static_cast<size_t>(Cursor->RecordBufferSize), 0);
        Old.assign(static_cast<size_t>(Cursor->RecordBufferSize), 0);
        Cursor->CurrentRecordBuffer = Buffer.data();
        Cursor->OldRecordBuffer = nullptr;
    }
    TQVXLocalCursor* operator->() const { return Cursor.get(); }
    TQVXLocalCursor& operator*() const { return *Cursor; }

    // One int32 field of the current record (nullopt: null), by table field number.
    void SetInt(int32_t fieldNo, std::optional<int32_t> value) {
        TQVXVariant variant;
        if (value) variant.SetAsInteger(*value);
        Cursor->SetFieldValue(variant, fieldNo, nullptr, true);
    }
    std::optional<int32_t> GetInt(int32_t fieldNo) const {
        TQVXVariant value;
        Cursor->GetFieldValue(value, fieldNo, true, true);
        if (value.IsNull()) return std::nullopt;
        return value.GetAsInteger();
    }
    void Put(const Row& row) {
        SetInt(kID, row.ID);
        TQVXVariant value;
        value.SetAsString(row.Name);
        Cursor->SetFieldValue(value, kName, nullptr, true);
        SetInt(kN, row.N);
    }
    Row Current() const {
        Row row;
        row.ID = GetInt(kID).value_or(0);
        TQVXVariant value;
        Cursor->GetFieldValue(value, kName, true, true);
        if (!value.IsNull()) row.Name = value.GetAsString();
        row.N = GetInt(kN);
        return row;
    }

    // The dataset's insert: blank with defaults, fill, post; the result code.
    int32_t Insert(const Row& row) {
        return InsertWith([&] { Put(row); });
    }
    template <class Fill>
    int32_t InsertWith(Fill fill) {
        Cursor->BeginInsert();
        Cursor->InitRecord(Buffer.data(), true);
        fill();
        Cursor->OldRecordBuffer = nullptr;
        Cursor->PostRecord(true);
        return Cursor->ErrorCode;
    }
    // The dataset's edit of the current record: keep the old image, fill, post.
    int32_t Edit(const Row& row) {
        return EditWith([&] { Put(row); });
    }
    template <class Fill>
    int32_t EditWith(Fill fill) {
        Cursor->BeginEdit();
        if (Cursor->ErrorCode != kCursorNoError) return Cursor->ErrorCode;
        Old = Buffer;
        Cursor->OldRecordBuffer = Old.data();
        fill();
        Cursor->PostRecord(false);
        Cursor->OldRecordBuffer = nullptr;
        return Cursor->ErrorCode;
    }
    int32_t Delete() {
        Cursor->DeleteRecord();
        return Cursor->ErrorCode;
    }

    // The dataset's fetch: a record found gets the cursor's record ID in its
    // buffer and the "current" bookmark flag.
    uint8_t Fetch(uint8_t mode) {
        const uint8_t result = Cursor->GetRecord(mode);
        if (result == kCursorRecordFound) {
            WriteRecordID(Buffer.data() + Cursor->RecordIDOffset, Cursor->CurrentRecordID);
            Buffer[static_cast<size_t>(Cursor->RecordIDOffset + kRecordIDSize)] = 0;
        }
        return result;
    }
    // Moves to a record number and fetches it.
    uint8_t Seek(int64_t recNo) {
        Cursor->SetRecNo(recNo);
        return Fetch(kCursorGetCurrent);
    }

    // Every row the cursor sees, from the first on; the position is left at EOF.
    std::vector<Row> Rows() {
        std::vector<Row> rows;
        Cursor->SetToBegin();
        while (Fetch(kCursorGetNext) == kCursorRecordFound) rows.push_back(Current());
        return rows;
    }

    std::unique_ptr<TQVXLocalCursor> Cursor;
    std::vector<uint8_t> Buffer;
    std::vector<uint8_t> Old;
};

// A session connected to MEMORY or TEMP.
inline std::unique_ptr<TQVXLocalSession> ConnectedSession(std::string_view databaseName) {
    auto session = std::make_unique<TQVXLocalSession>();
    session->DatabaseName = std::string(databaseName);
    session->SetConnected(true);
    return session;
}

// A new temporary table made the way the cursor's table creation makes it
// (the database draws the name into the cursor), opened by that cursor;
// maxInMemory > 0: records past that many spill to the table's file.
inline void CreateTemporaryTable(RowCursor& cursor, const TQVXFieldDefs& fields,
                                 const TQVXIndexDefs& indexes, int32_t maxInMemory = 0) {
    cursor->LoadingFromStream = true;
    TQVXTableData* table = cursor->ObtainTableData(TQVXTableDataAccess::Get);
    if (maxInMemory > 0)
        static_cast<TQVXTemporaryTableData&>(*table).MaxInMemoryRecords = maxInMemory;
    table->CreateTable(&*cursor, fields, indexes, TQVXConstraintDefs());
    cursor->LoadingFromStream = false;
    cursor.Open();
}

}  // namespace qvx::testing::core
