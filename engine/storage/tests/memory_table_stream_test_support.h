// A MEMORY table with every part its saved image carries (AutoInc sequence,
// NOT NULL constraint, two indexes, a BLOB field), and the steps the tests of
// the image take: fill it, save it, load it back, read its rows.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/memory_stream.h"
#include "engine/foundation/types.h"
#include "engine/storage/blob_field.h"
#include "engine/storage/cursor_record_buffer.h"
#include "engine/storage/memory_table_data.h"
#include "engine/storage/memory_table_loader.h"
#include "engine/storage/memory_table_stream_header.h"
#include "engine/storage/tests/memory_table_cursor.h"

namespace qvx::testing {

// Field numbers of the table.
constexpr int32_t kStreamID = 0;
constexpr int32_t kStreamName = 1;
constexpr int32_t kStreamN = 2;
constexpr int32_t kStreamPhoto = 3;

struct MemoryStreamRow {
    int32_t Slot = -1;
    int32_t ID = 0;
    std::string Name;
    bool NNull = true;
    int32_t N = 0;
    bool PhotoNull = true;
    std::string Photo;

    bool operator==(const MemoryStreamRow&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const MemoryStreamRow& row) {
    return out << "{slot " << row.Slot << " id " << row.ID << " '" << row.Name << "' n "
               << (row.NNull ? std::string("null") : std::to_string(row.N)) << " photo "
               << (row.PhotoNull ? std::string("null") : std::to_string(row.Photo.size())) << "}";
}

class MemoryStreamTableTest : public ::testing::Test {
  protected:
    // "Athletes" (or name): ID AutoInc primary key, NAME string(20) NOT NULL
    // with its own index, N int32, and PHOTO blob unless withBLOB is false.
    // Without indexes the image holds no index pages and stays small.
    MemoryTableCursor& CreateTable(const std::string& name = "Athletes", int32_t allocBy = 1000,
                                   bool withBLOB = true, bool withIndexes = true) {
        TQVXFieldDefs fields;
        AddField(fields, "ID", 12, 0);  // AUTOINC
        AddField(fields, "NAME", BaseToAdvancedFieldType(bftString), 20);
        AddField(fields, "N", BaseToAdvancedFieldType(bftInt32), 0);
        if (withBLOB) {
            TQVXFieldDef& photo = AddField(fields, "PHOTO", BaseToAdvancedFieldType(bftBlob), 0);
            photo.BlobCompressionAlgorithm = caZLIB;
            photo.BlobCompressionMode = 6;
            photo.BlobBlockSize = 64;
        }
        TQVXIndexDefs indexes;
        if (withIndexes) {
            AddIndex(indexes, "PK", "ID", true);
            AddIndex(indexes, "BY_NAME", "NAME", false);
        }
        TQVXConstraintDefs constraints;
        TQVXConstraintDefNotNull& notNull = *constraints.AddNotNull();
        notNull.Name = "NAME_REQUIRED";
        notNull.TargetName = "NAME";
        auto cursor = std::make_unique<MemoryTableCursor>(Session, name);
        cursor->MemoryTableAllocBy = allocBy;
        cursor->CreateTable(&fields, &indexes, &constraints);
        cursor->Open(nullptr, nullptr, nullptr);
        Cursors.push_back(std::move(cursor));
        return *Cursors.back();
    }

    static void Insert(MemoryTableCursor& cursor, const std::string& name, const int32_t* n,
                       const std::string* photo) {
        cursor.BeginInsert();
        cursor.SetText(kStreamName, name);
        if (n) {
            cursor.SetInt32(kStreamN, *n);
        } else {
            // Bytes a null field should never carry into an image.
            cursor.SetInt32(kStreamN, 0x5A5A5A5A);
            SetFieldNull(cursor.CurrentRecordBuffer, kStreamN, true);
        }
        if (photo) cursor.WriteBLOB(kStreamPhoto, *photo);
        cursor.PostRecord(true);
        ASSERT_EQ(cursor.ErrorCode, kCursorNoError) << cursor.ErrorMessage;
    }

    // Five athletes, two without N, two without a photo; photos of several sizes.
    static void Fill(MemoryTableCursor& cursor, bool withBLOB = true) {
        const std::string photos[] = {std::string(1, 'a'), std::string(300, 'b'),
                                      std::string(5000, 'c') + "end"};
        const int32_t numbers[] = {7, -3, 1000};
        const char* names[] = {"Zatopek", "Bikila", "Nurmi", "Owens", "Coe"};
        for (int i = 0; i < 5; ++i) {
            const int32_t* n = i % 3 == 2 ? nullptr : &numbers[i % 3];
            const std::string* photo = withBLOB && i % 2 == 0 ? &photos[i / 2] : nullptr;
            Insert(cursor, names[i], n, photo);
        }
    }

    // Every record in storage order, from a fresh cursor on the table.
    std::vector<MemoryStreamRow> Rows(const std::string& name = "Athletes") {
        MemoryTableCursor cursor(Session, name);
        cursor.Open(nullptr, nullptr, nullptr);
        const bool withBLOB = cursor.TableFieldDefs.GetCount() > kStreamPhoto;
        std::vector<MemoryStreamRow> rows;
        while (cursor.GetRecord(kCursorGetNext) == kCursorRecordFound) {
            MemoryStreamRow row;
            row.Slot = cursor.CurrentRecordID.PageNo;
            row.ID = cursor.GetInt32(kStreamID);
            row.Name = cursor.GetText(kStreamName);
            row.NNull = cursor.IsNull(kStreamN);
            row.N = row.NNull ? 0 : cursor.GetInt32(kStreamN);
            if (withBLOB) {
                row.PhotoNull = cursor.IsNull(kStreamPhoto);
                row.Photo = cursor.ReadBLOB(kStreamPhoto);
            }
            rows.push_back(row);
        }
        return rows;
    }

    TQVXMemoryTableData& Table(const std::string& name = "Athletes") {
        auto* table = static_cast<TQVXMemoryTableData*>(Engine.Database->FindTableDataByName(name));
        if (!table) throw std::logic_error("no table " + name);
        return *table;
    }

    void CloseCursors() { Cursors.clear(); }

    // Saves the table at the stream's position with its cursors closed.
    void Save(TStream& stream, TCompressionAlgorithm algorithm = caNone, uint8_t mode = 0,
              int32_t headerOption = 0, const std::string& name = "Athletes") {
        CloseCursors();
        Table(name).SaveToStream(stream, algorithm, mode, headerOption, false);
    }

    // Loads the image at the stream's position as the local cursor would.
    TQVXMemoryTableData& Load(TStream& stream) {
        MemoryTableCursor loader(Session, "");
        return LoadMemoryTableFromStream(*Engine.Database, loader, stream);
    }

    static std::vector<uint8_t> Bytes(TQVXMemoryStream& stream) {
        return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
    }
    static void Assign(TQVXMemoryStream& stream, const std::vector<uint8_t>& bytes) {
        stream.SetSize(0);
        if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        stream.SetPosition(0);
    }

    static TQVXFieldDef& AddField(TQVXFieldDefs& fields, const std::string& name,
                                  uint8_t advancedType, int32_t size) {
        TQVXFieldDef& field = *fields.AddFieldDef();
        field.Name = name;
        field.SetDataType(advancedType, size);
        return field;
    }
    static void AddIndex(TQVXIndexDefs& indexes, const std::string& name, const std::string& column,
                         bool primary) {
        TQVXIndexDef& index = *indexes.AddIndexDef();
        index.Name = name;
        index.Primary = primary;
        index.Unique = primary;
        index.SetColumnCount(1);
        index.GetColumn(0).FieldName = column;
    }

    MemoryEngine Engine;
    MemoryTableSession Session;
    std::vector<std::unique_ptr<MemoryTableCursor>> Cursors;
};

}  // namespace qvx::testing
