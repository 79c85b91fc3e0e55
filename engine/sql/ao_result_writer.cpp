/*
 * Fills one record buffer that the writer allocates from the cursor and inserts it as a new row.
 * Each row starts with BeginRow, takes its values through SetValue or CopyField, and ends with
 * Post. SetValue converts through the cursor or a BLOB stream, while CopyField writes bytes
 * straight into the buffer using the places noted in the constructor.
 */
#include "engine/sql/ao_result_writer.h"

#include <algorithm>
#include <cstring>

#include "engine/access/local_cursor.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/schema_field_defs.h"
#include "engine/foundation/table_access_services.h"
#include "engine/foundation/types.h"
#include "engine/foundation/variant.h"
#include "platform/data/db_error.h"

namespace qvx {

// Both lists are indexed by position in TableFieldDefs and filled once, so the table's fields must
// not change while the writer lives.
TQVXResultWriter::TQVXResultWriter(TQVXLocalCursor& cursor) : cursor_(cursor) {
    buffer_ = cursor_.AllocRecordBuffer();
    for (int32_t i = 0; i < cursor_.TableFieldDefs.GetCount(); ++i) {
        const TQVXFieldDef& def = *cursor_.TableFieldDefs.GetFieldDef(i);
        isBlob_.push_back(IsBLOBBaseFieldType(def.BaseFieldType));
        places_.push_back({def.MemoryOffset, def.MemoryDataSize, def.BaseFieldType});
    }
}

TQVXResultWriter::~TQVXResultWriter() {
    // The cursor must not be left pointing at the buffer about to be freed.
    if (cursor_.CurrentRecordBuffer == buffer_) cursor_.CurrentRecordBuffer = nullptr;
    try {
        cursor_.FreeRecordBuffer(buffer_);
    } catch (...) {
    }
}

int32_t TQVXResultWriter::FieldCount() const {
    return static_cast<int32_t>(isBlob_.size());
}

void TQVXResultWriter::BeginRow() {
    cursor_.CurrentRecordBuffer = buffer_;
    cursor_.InitRecord(buffer_, false);
    cursor_.BeginInsert();
}

void TQVXResultWriter::SetValue(int32_t fieldNo, const TQVXVariant& value) {
    cursor_.CurrentRecordBuffer = buffer_;
    if (!isBlob_[static_cast<size_t>(fieldNo)]) {
        cursor_.SetFieldValue(value, fieldNo, buffer_, true);
        return;
    }
    // Nothing is written for a null BLOB: the field stays null as BeginRow left it.
    if (value.IsNull()) return;
    int32_t size = value.DataSize;
    // Text is sized in bytes from its length: 5 wide characters give 10.
    if (value.IsString()) size = value.GetLength() * (value.IsWideString() ? 2 : 1);
    if (size <= 0) return;
    IQVXLocalBLOBStream* stream = cursor_.OpenBLOB(true, fieldNo, bomWrite);
    if (stream == nullptr) return;
    stream->WriteBuffer(value.Data, size);
    stream->Modified = true;
    cursor_.CloseBLOB(fieldNo);
}

bool TQVXResultWriter::CanCopyField(int32_t fieldNo, const TQVXFieldDef& source) const {
    if (fieldNo < 0 || fieldNo >= FieldCount()) return false;
    const TFieldPlace& place = places_[static_cast<size_t>(fieldNo)];
    const uint8_t type = place.Type;
    if (source.BaseFieldType != type) return false;
    // Room for at least the terminator; longer text is cut by CopyField.
    if (type == bftFixedChar || type == bftString) return place.Size >= 1;
    // The range test depends on the numeric order of the bft constants. Both sides must hold the
    // full width, as CopyField copies that many bytes unconverted.
    const bool fixed = (type >= bftInt8 && type <= bftTimeStamp) || type == bftCurrency;
    return fixed && source.MemoryDataSize >= GetValueByteSize(type, 0) &&
           place.Size >= GetValueByteSize(type, 0);
}

// Checks neither types nor sizes itself, so it may be called only for a field that CanCopyField
// accepted.
void TQVXResultWriter::CopyField(int32_t fieldNo, const uint8_t* record, const TQVXFieldDef& source,
                                 int32_t sourceFieldNo) {
    if (IsFieldNull(record, sourceFieldNo)) {
        SetFieldNull(buffer_, fieldNo, true);
        return;
    }
    const TFieldPlace& place = places_[static_cast<size_t>(fieldNo)];
    const uint8_t* from = record + source.MemoryOffset;
    uint8_t* field = buffer_ + place.Offset;
    const uint8_t type = place.Type;
    if (type == bftFixedChar || type == bftString) {
        // Up to the first zero, cut to the room before the terminator; an
        // empty text is stored as null.
        const void* zero = std::memchr(from, 0, static_cast<size_t>(source.MemoryDataSize));
        size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - from)
                                        : static_cast<size_t>(source.MemoryDataSize);
        // With a Size of 3, "abc" is cut to 2 bytes and the terminator goes to index 2, still
        // inside the field.
        length = std::min(length, static_cast<size_t>(place.Size - 1));
        std::memcpy(field, from, length);
        field[length] = 0;
        SetFieldNull(buffer_, fieldNo, length == 0);
        return;
    }
    std::memcpy(field, from, static_cast<size_t>(GetValueByteSize(type, 0)));
    SetFieldNull(buffer_, fieldNo, false);
}

void TQVXResultWriter::Post() {
    cursor_.CurrentRecordBuffer = buffer_;
    cursor_.PostRecord(true);
    // PostRecord's refusal is read from ErrorCode and turned into an exception here.
    if (cursor_.ErrorCode != kCursorNoError) DatabaseError(cursor_.ErrorMessage);
}

}  // namespace qvx
