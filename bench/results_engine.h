// The results schema on the engine's side: table definitions from a
// TableSpec, and field values written into and read from a record buffer of
// any cursor (the storage tests' cursor over the table objects, or the local
// cursor), so that every layer compared runs the same code for its values.
#pragma once

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/blob_stream.h"
#include "engine/foundation/schema_constraint_defs.h"
#include "engine/foundation/schema_field_defs.h"
#include "engine/foundation/schema_index_defs.h"
#include "engine/foundation/types.h"
#include "engine/foundation/variant.h"
#include "engine/storage/cursor.h"
#include "engine/storage/tests/local_service_doubles.h"
#include "engine/storage/tests/memory_table_cursor.h"
#include "platform/data/field_type.h"
#include "platform/os/little_endian.h"
#include "results_schema.h"

namespace qvx::bench {

inline uint8_t AdvancedTypeOf(FieldKind kind) {
    switch (kind) {
        case FieldKind::Integer: return BaseToAdvancedFieldType(bftInt32);
        case FieldKind::AutoInc: return FieldTypeToAdvancedFieldType(ftAutoInc);
        case FieldKind::FixedChar: return BaseToAdvancedFieldType(bftFixedChar);
        case FieldKind::String: return FieldTypeToAdvancedFieldType(ftString);
        case FieldKind::Boolean: return FieldTypeToAdvancedFieldType(ftBoolean);
        case FieldKind::Date: return FieldTypeToAdvancedFieldType(ftDate);
        case FieldKind::Memo: return FieldTypeToAdvancedFieldType(ftMemo);
        case FieldKind::Graphic: return FieldTypeToAdvancedFieldType(ftGraphic);
    }
    return 0;
}

// Fields, indexes and the constraints the table component's definitions
// carry: NOT NULL for each required field, the primary key of the primary index.
struct TableDefinitions {
    explicit TableDefinitions(const TableSpec& spec) {
        for (const FieldSpec& f : spec.Fields) {
            TQVXFieldDef& field = *Fields.AddFieldDef();
            field.Name = f.Name;
            field.SetDataType(AdvancedTypeOf(f.Kind), f.Kind == FieldKind::FixedChar ? f.Size : 0);
            if (f.Required) Constraints.AddNotNull()->TargetName = f.Name;
        }
        for (const IndexSpec& i : spec.Indexes) {
            TQVXIndexDef& index = *Indexes.AddIndexDef();
            index.Name = i.Name;
            index.Primary = i.Primary;
            index.Unique = i.Unique;
            index.SetColumnCount(static_cast<int32_t>(i.Columns.size()));
            for (size_t c = 0; c < i.Columns.size(); ++c)
                index.GetColumn(static_cast<int32_t>(c)).FieldName = i.Columns[c];
            if (i.Primary) testing::AddKeyConstraintOfIndex(index, Constraints);
        }
    }
    TQVXFieldDefs Fields;
    TQVXIndexDefs Indexes;
    TQVXConstraintDefs Constraints;
};

// ---------------------------------------------------------------- values in a record buffer

inline const TQVXFieldDef& TableField(const TQVXCursor& cursor, int32_t fieldNo) {
    return *cursor.TableFieldDefs.GetFieldDef(fieldNo);
}

inline void PutInt32(const TQVXCursor& cursor, uint8_t* buffer, int32_t fieldNo, int32_t value) {
    le::PutI32(buffer + TableField(cursor, fieldNo).MemoryOffset, value);
    SetFieldNull(buffer, fieldNo, false);
}

// Fixed-size 8-bit text, zero-padded; empty text is null.
inline void PutText(const TQVXCursor& cursor, uint8_t* buffer, int32_t fieldNo,
                    std::string_view text) {
    const TQVXFieldDef& field = TableField(cursor, fieldNo);
    uint8_t* at = buffer + field.MemoryOffset;
    const size_t room = static_cast<size_t>(field.MemoryDataSize);
    std::memset(at, 0, room);
    std::memcpy(at, text.data(), std::min(room, text.size()));
    SetFieldNull(buffer, fieldNo, text.empty());
}

inline int32_t GetInt32(const TQVXCursor& cursor, const uint8_t* buffer, int32_t fieldNo) {
    return le::GetI32(buffer + TableField(cursor, fieldNo).MemoryOffset);
}

// Reads every row the cursor shows from its start, adding up Position;
// answers the rows read.
inline int64_t ScanPositions(TQVXCursor& cursor, int64_t& sum) {
    cursor.SetToBegin();
    int64_t rows = 0;
    while (cursor.GetRecord(kCursorGetNext) == kCursorRecordFound) {
        sum += GetInt32(cursor, cursor.CurrentRecordBuffer, kPosition);
        ++rows;
    }
    return rows;
}

inline void PutResultRow(const TQVXCursor& cursor, uint8_t* buffer, const ResultRow& r) {
    PutInt32(cursor, buffer, kGames, r.Games);
    PutInt32(cursor, buffer, kChampionship, r.Championship);
    PutText(cursor, buffer, kEvent, r.Event);
    PutInt32(cursor, buffer, kCategory, r.Category);
    PutInt32(cursor, buffer, kRound, r.Round);
    PutInt32(cursor, buffer, kHeatGroupNo, r.HeatGroupNo);
    PutInt32(cursor, buffer, kCnt, r.Cnt);
    PutInt32(cursor, buffer, kPosition, r.Position);
    PutInt32(cursor, buffer, kAthlete, r.Athlete);
    PutInt32(cursor, buffer, kCountry, r.Country);
    PutText(cursor, buffer, kScore, r.Score);
    PutText(cursor, buffer, kComments, r.Comments);
}

// The primary key's seven fields of a row into a key buffer.
inline void PutPrimaryKey(const TQVXCursor& cursor, uint8_t* key, const ResultRow& r) {
    PutInt32(cursor, key, kGames, r.Games);
    PutInt32(cursor, key, kChampionship, r.Championship);
    PutInt32(cursor, key, kCategory, r.Category);
    PutText(cursor, key, kEvent, r.Event);
    PutInt32(cursor, key, kRound, r.Round);
    PutInt32(cursor, key, kHeatGroupNo, r.HeatGroupNo);
    PutInt32(cursor, key, kCnt, r.Cnt);
}

// key_athlete's seven fields.
inline void PutAthleteKey(const TQVXCursor& cursor, uint8_t* key, const ResultRow& r) {
    PutInt32(cursor, key, kAthlete, r.Athlete);
    PutInt32(cursor, key, kGames, r.Games);
    PutInt32(cursor, key, kChampionship, r.Championship);
    PutText(cursor, key, kEvent, r.Event);
    PutInt32(cursor, key, kCategory, r.Category);
    PutInt32(cursor, key, kRound, r.Round);
    PutInt32(cursor, key, kHeatGroupNo, r.HeatGroupNo);
}

// Any value of the schema into the cursor's current record (BLOB fields
// through the cursor's BLOB stream); for filling, not for timed loops. An
// auto-increment field is written as given (null: the sequence's value stays).
inline void PutValue(TQVXCursor& cursor, int32_t fieldNo, FieldKind kind, const Value& value) {
    uint8_t* buffer = cursor.CurrentRecordBuffer;
    if (std::holds_alternative<std::monostate>(value)) {
        if (kind != FieldKind::AutoInc) SetFieldNull(buffer, fieldNo, true);
        return;
    }
    switch (kind) {
        case FieldKind::AutoInc:
        case FieldKind::Integer:
            return PutInt32(cursor, buffer, fieldNo, std::get<int32_t>(value));
        case FieldKind::FixedChar:
        case FieldKind::String:
            return PutText(cursor, buffer, fieldNo, std::get<std::string>(value));
        case FieldKind::Boolean:
        case FieldKind::Date: {
            TQVXVariant v;
            if (kind == FieldKind::Boolean)
                v.SetAsBoolean(std::get<int32_t>(value) != 0);
            else
                v.SetAsDate(std::get<int32_t>(value));
            cursor.SetFieldValue(v, fieldNo, buffer, true);
            return;
        }
        case FieldKind::Memo:
        case FieldKind::Graphic: {
            const std::string& bytes = std::get<std::string>(value);
            IQVXLocalBLOBStream* stream = cursor.OpenBLOB(false, fieldNo, bomWrite);
            stream->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
            stream->Modified = true;
            cursor.CloseBLOB(fieldNo);
            return;
        }
    }
}

// ---------------------------------------------------------------- the table objects' cursor

// Creates the table in the session's database.
inline void CreateTable(TQVXBaseSession& session, const TableSpec& spec) {
    TableDefinitions defs(spec);
    testing::MemoryTableCursor creator(session, spec.Name);
    creator.CreateTable(&defs.Fields, &defs.Indexes, &defs.Constraints);
}

inline std::unique_ptr<testing::MemoryTableCursor> OpenTable(TQVXBaseSession& session,
                                                             const std::string& name,
                                                             bool exclusive = false) {
    auto cursor = std::make_unique<testing::MemoryTableCursor>(session, name);
    cursor->Exclusive = exclusive;
    cursor->Open(nullptr, nullptr, nullptr);
    return cursor;
}

// One row through the table object's slots: defaults, constraint check, insert.
inline void InsertResult(testing::MemoryTableCursor& cursor, const ResultRow& row) {
    cursor.BeginInsert();
    PutResultRow(cursor, cursor.CurrentRecordBuffer, row);
    cursor.PostRecord(true);
    if (cursor.ErrorCode != kCursorNoError) throw std::runtime_error(cursor.ErrorMessage);
}

// The thirteen tables created in the session's database and filled with
// TableRow's values inside one transaction, flushed at the commit.
inline void CreateAndFillSchema(TQVXBaseSession& session) {
    for (const TableSpec& spec : Schema()) CreateTable(session, spec);
    session.StartTransaction();
    for (const TableSpec& spec : Schema()) {
        auto cursor = OpenTable(session, spec.Name);
        for (int i = 0, n = TableRowCount(spec.Name); i < n; ++i) {
            cursor->BeginInsert();
            const std::vector<Value> values = TableRow(spec.Name, i);
            for (size_t f = 0; f < values.size(); ++f)
                PutValue(*cursor, static_cast<int32_t>(f), spec.Fields[f].Kind, values[f]);
            cursor->PostRecord(true);
            if (cursor->ErrorCode != kCursorNoError)
                throw std::runtime_error(std::string(spec.Name) + ": " + cursor->ErrorMessage);
        }
    }
    session.Commit(true);
}

inline int64_t FileBytes(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<int64_t>(size);
}

}  // namespace qvx::bench
