#include "engine/sql/ao_result_writer.h"

#include "engine/access/local_cursor.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/table_access_services.h"
#include "engine/foundation/types.h"
#include "engine/foundation/variant.h"
#include "platform/data/db_error.h"

namespace qvx {

TQVXResultWriter::TQVXResultWriter(TQVXLocalCursor& cursor) : cursor_(cursor) {
    buffer_ = cursor_.AllocRecordBuffer();
    for (int32_t i = 0; i < cursor_.TableFieldDefs.GetCount(); ++i)
        isBlob_.push_back(IsBLOBBaseFieldType(cursor_.TableFieldDefs.GetFieldDef(i)->BaseFieldType));
}

TQVXResultWriter::~TQVXResultWriter() {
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
    if (value.IsNull()) return;
    int32_t size = value.DataSize;
    if (value.IsString()) size = value.GetLength() * (value.IsWideString() ? 2 : 1);
    if (size <= 0) return;
    IQVXLocalBLOBStream* stream = cursor_.OpenBLOB(true, fieldNo, bomWrite);
    if (stream == nullptr) return;
    stream->WriteBuffer(value.Data, size);
    stream->Modified = true;
    cursor_.CloseBLOB(fieldNo);
}

void TQVXResultWriter::Post() {
    cursor_.CurrentRecordBuffer = buffer_;
    cursor_.PostRecord(true);
    if (cursor_.ErrorCode != kCursorNoError) DatabaseError(cursor_.ErrorMessage);
}

}  // namespace qvx
