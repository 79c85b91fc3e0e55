// A TEMP database with cursors for the temporary table tests: tables are made
// the way a local cursor makes them (the database draws the name, the cursor
// creates the table, then opens on it), records hold ID (int32), NAME
// (string 20) and optionally PHOTO (BLOB), and BLOB values go through the
// registered BLOB-stream double.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/compression.h"
#include "engine/foundation/types.h"
#include "engine/storage/temp_database_data.h"
#include "engine/storage/temp_table_data.h"
#include "engine/storage/tests/field_manager_test_support.h"
#include "engine/storage/tests/table_data_test_support.h"
#include "platform/os/little_endian.h"

namespace qvx::testing {

constexpr int32_t kTempID = 0, kTempName = 1, kTempPhoto = 2;

struct TempTableOptions {
    bool WithBLOB = false;
    // Records held in memory before the rest spill to the file.
    int32_t MaxInMemory = 5;
    TCompressionAlgorithm Compression = caNone;
    int32_t BlobBlockSize = 4096;
    std::vector<std::string> IndexColumns = {};  // one index "BY_NAME" when not empty
    bool UniqueIndex = false;                    // BY_NAME unique, with no constraint
    bool ForeignKey = false;
};

class TempTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterTableAccessServices({&LocalCursors, &BLOBStreams, nullptr, nullptr, &Converter});
        Database = std::make_unique<TQVXTemporaryDatabaseData>();
    }
    void TearDown() override {
        // Closing the last cursor of a table frees it; the database frees the rest.
        Database.reset();
        Cursors.clear();
        RegisterTableAccessServices({});
    }

    static void Fields(TQVXFieldDefs& fields, const TempTableOptions& options) {
        AddField(fields, "ID", BaseToAdvancedFieldType(bftInt32));
        AddField(fields, "NAME", BaseToAdvancedFieldType(bftString), 20);
        if (options.WithBLOB) {
            TQVXFieldDef& photo = AddField(fields, "PHOTO", BaseToAdvancedFieldType(bftBlob));
            photo.BlobCompressionAlgorithm = options.Compression;
            photo.BlobCompressionMode = options.Compression == caNone ? 0 : 6;
            photo.BlobBlockSize = options.BlobBlockSize;
        }
    }

    static TQVXIndexDef& AddIndexDef(TQVXIndexDefs& indexes, const std::string& name,
                                     const std::vector<std::string>& columns) {
        TQVXIndexDef& index = *indexes.AddIndexDef();
        index.Name = name;
        index.SetColumnCount(static_cast<int32_t>(columns.size()));
        for (size_t i = 0; i < columns.size(); ++i)
            index.GetColumn(static_cast<int32_t>(i)).FieldName = columns[i];
        return index;
    }

    // A cursor of session 1 that belongs to no table yet.
    TableCursor& NewCursor() {
        if (!Session) Session = std::make_unique<TestSession>(1);
        auto cursor = std::make_unique<TableCursor>();
        cursor->Session = Session.get();
        cursor->Temporary = true;
        Cursors.push_back(std::move(cursor));
        return *Cursors.back();
    }

    // The table object the database makes for a new cursor (named, empty).
    TQVXTemporaryTableData& NewTableObject(TableCursor& cursor) {
        return static_cast<TQVXTemporaryTableData&>(*Database->GetTableData(cursor));
    }

    // Creates a table through a new cursor and opens that cursor on it.
    TableCursor& CreateTable(const TempTableOptions& options = {}) {
        TableCursor& cursor = NewCursor();
        TQVXTemporaryTableData& table = NewTableObject(cursor);
        table.MaxInMemoryRecords = options.MaxInMemory;
        TQVXFieldDefs fields;
        Fields(fields, options);
        TQVXIndexDefs indexes;
        if (!options.IndexColumns.empty())
            AddIndexDef(indexes, "BY_NAME", options.IndexColumns).Unique = options.UniqueIndex;
        TQVXConstraintDefs constraints;
        if (options.ForeignKey) {
            TQVXConstraintDefForeignKey* key = constraints.AddForeignKey();
            key->Name = "FK";
        }
        table.CreateTable(&cursor, fields, indexes, constraints);
        OpenOn(cursor, table);
        return cursor;
    }

    // Opens a cursor on the table (entered in its cursor list).
    void OpenOn(TableCursor& cursor, TQVXTemporaryTableData& table) {
        cursor.TableName = table.TableName();
        cursor.Attach(table);
        table.OpenCursor(cursor);
    }
    TableCursor& OpenAnother(TQVXTemporaryTableData& table) {
        TableCursor& cursor = NewCursor();
        OpenOn(cursor, table);
        return cursor;
    }

    static TQVXTemporaryTableData& TableOf(TableCursor& cursor) {
        return static_cast<TQVXTemporaryTableData&>(*cursor.Table);
    }

    // Closes the cursor on its table, which may free the table.
    void Close(TableCursor& cursor) {
        TQVXTableData* table = cursor.Table;
        cursor.Table = nullptr;
        table->CloseCursor(cursor);
    }

    // Writes a value into the PHOTO field of the cursor's current record.
    static void WriteBLOB(TableCursor& cursor, const std::vector<uint8_t>& bytes,
                          uint8_t mode = bomWrite) {
        TQVXTemporaryTableData& table = TableOf(cursor);
        auto stream = table.OpenBLOB(cursor, false, mode, kTempPhoto);
        if (mode == bomReadWrite) stream->SetSize(0);
        WriteAll(*stream, bytes);
        table.CloseBLOB(cursor, kTempPhoto, *stream);
    }
    static std::vector<uint8_t> ReadBLOB(TableCursor& cursor) {
        TQVXTemporaryTableData& table = TableOf(cursor);
        auto stream = table.OpenBLOB(cursor, false, bomRead, kTempPhoto);
        std::vector<uint8_t> bytes = ReadAll(*stream);
        table.CloseBLOB(cursor, kTempPhoto, *stream);
        return bytes;
    }

    // A new record in the cursor's current buffer: every field null, then
    // ID and NAME set.
    static void NewRecord(TableCursor& cursor, int32_t id, const std::string& name) {
        uint8_t* r = cursor.CurrentRecordBuffer;
        const TQVXFieldDefs& f = *cursor.Table->GetFieldDefs();
        std::memset(r, 0, static_cast<size_t>(cursor.Table->GetRecordBufferSize()));
        cursor.InitRecord(r, false);
        le::PutI32(r + f.GetFieldDef(kTempID)->MemoryOffset, id);
        SetFieldNull(r, kTempID, false);
        std::memcpy(r + f.GetFieldDef(kTempName)->MemoryOffset, name.data(), name.size());
        SetFieldNull(r, kTempName, false);
    }
    static bool Post(TableCursor& cursor) {
        TQVXCursor* c = &cursor;
        return cursor.Table->InsertRecord(c);
    }
    static void Insert(TableCursor& cursor, int32_t id, const std::string& name,
                       const std::vector<uint8_t>* blob = nullptr) {
        NewRecord(cursor, id, name);
        if (blob) WriteBLOB(cursor, *blob);
        ASSERT_TRUE(Post(cursor));
    }

    static int32_t CurrentID(TableCursor& cursor) {
        return le::GetI32(cursor.CurrentRecordBuffer +
                          cursor.Table->GetFieldDefs()->GetFieldDef(kTempID)->MemoryOffset);
    }
    static std::vector<int32_t> Walk(TableCursor& cursor) {
        std::vector<int32_t> ids;
        cursor.SetToBegin();
        while (cursor.Table->GetRecord(cursor, kGetNext) == kNavigationOK)
            ids.push_back(CurrentID(cursor));
        return ids;
    }
    static std::vector<int32_t> WalkBack(TableCursor& cursor) {
        std::vector<int32_t> ids;
        cursor.SetToEnd();
        while (cursor.Table->GetRecord(cursor, kGetPrior) == kNavigationOK)
            ids.push_back(CurrentID(cursor));
        return ids;
    }

    // Bytes whose content depends on the seed, so that values differ.
    static std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
        std::vector<uint8_t> bytes(size);
        uint32_t x = seed * 2654435761u + 1;
        for (auto& b : bytes) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>((x >> 16) % 7 == 0 ? x >> 8 : 'a' + (x >> 24) % 4);
        }
        return bytes;
    }

    TestLocalCursors LocalCursors;
    TestLocalBLOBStreamServices BLOBStreams;
    TestSchemaConverter Converter;
    std::unique_ptr<TestSession> Session;
    std::vector<std::unique_ptr<TableCursor>> Cursors;
    std::unique_ptr<TQVXTemporaryDatabaseData> Database;
};

}  // namespace qvx::testing
