/*
 * Holds an index's key columns by value and copies, checks and streams them with its flags and
 * root page. Saving goes through the inherited SaveToStream, which has CheckStoredNames pass over
 * the index name and the column names before WriteStoredForm emits a byte. The stored form puts
 * the column count and root page ahead of the columns, and the reader follows that order.
 * Temporary is copied by Assign but has no place in the stored form.
 */
#include "engine/foundation/schema_index_def.h"

#include "engine/foundation/schema_stream.h"
#include "platform/os/platform_errors.h"

namespace qvx {

TQVXIndexColumn& TQVXIndexDef::GetColumn(int32_t position) {
    if (position < 0 || position >= GetColumnCount()) throw ERangeError();
    return columns_[static_cast<size_t>(position)];
}

const TQVXIndexColumn& TQVXIndexDef::GetColumn(int32_t position) const {
    if (position < 0 || position >= GetColumnCount()) throw ERangeError();
    return columns_[static_cast<size_t>(position)];
}

void TQVXIndexDef::SetColumnCount(int32_t count) {
    // Checked before the cast, where -1 would turn into the largest size_t.
    if (count < 0) throw ERangeError();
    columns_.resize(static_cast<size_t>(count));
}

void TQVXIndexDef::Assign(const TQVXMetaObjectDef& source) {
    TQVXMetaObjectDef::Assign(source);
    const auto& s = static_cast<const TQVXIndexDef&>(source);
    IndexKind = s.IndexKind;
    Unique = s.Unique;
    Primary = s.Primary;
    RootPageNo = s.RootPageNo;
    Temporary = s.Temporary;
    // Copies the column values themselves, so later changes to either definition leave the other
    // alone.
    if (&s != this) columns_ = s.columns_;
}

void TQVXIndexDef::CheckStoredNames() const {
    TQVXMetaObjectDef::CheckStoredNames();
    // The false refuses an empty column name, matching the reader, which treats one as damage.
    for (const auto& column : columns_)
        schema_stream::CheckNameLength(column.FieldName, schema_stream::kMaxNameLength, false);
}

void TQVXIndexDef::WriteStoredForm(TStream& stream) const {
    TQVXMetaObjectDef::WriteStoredForm(stream);
    WriteFieldToStream<uint8_t>(stream, IndexKind, 10344);
    WriteBoolToStream(stream, Unique, 10345);
    WriteBoolToStream(stream, Primary, 10346);
    WriteFieldToStream<int32_t>(stream, GetColumnCount(), 10347);
    WriteFieldToStream<int32_t>(stream, RootPageNo, 10348);
    for (const auto& column : columns_) {
        schema_stream::WriteShortText(stream, column.FieldName, 10354, 10355);
        WriteBoolToStream(stream, column.Descending, 10356);
        WriteBoolToStream(stream, column.CaseInsensitive, 10357);
    }
}

void TQVXIndexDef::LoadFromStream(TStream& stream) {
    TQVXMetaObjectDef::LoadFromStream(stream);
    IndexKind = ReadFieldFromStream<uint8_t>(stream, 10349);
    Unique = ReadBoolFromStream(stream, 10350);
    Primary = ReadBoolFromStream(stream, 10351);
    // The root page lies between the count and the columns.
    const int32_t count = ReadFieldFromStream<int32_t>(stream, 10352);
    RootPageNo = ReadFieldFromStream<int32_t>(stream, 10353);
    // Zero passes and leaves the index without columns.
    if (count < 0) schema_stream::RaiseDamaged(10352, "column count", count);
    Temporary = false;
    // Columns are added as they are read, never sized by the stored count.
    columns_.clear();
    // With a count far above what the stream holds, the loop stops at the first short read with
    // that field's code, having allocated just the columns read.
    for (int32_t i = 0; i < count; ++i) {
        TQVXIndexColumn column;
        column.FieldName = schema_stream::ReadShortText(stream, 10358, 10359);
        // No writer stores a column without a name.
        if (column.FieldName.empty()) schema_stream::RaiseDamaged(10358, "column name length", 0);
        column.Descending = ReadBoolFromStream(stream, 10360);
        column.CaseInsensitive = ReadBoolFromStream(stream, 10361);
        columns_.push_back(std::move(column));
    }
}

}  // namespace qvx
