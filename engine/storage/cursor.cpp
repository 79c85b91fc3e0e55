/*
 * Holds the parts of a table cursor that do not depend on how records are found: access to field
 * values, record and key buffers, the position flags and the last error. Callers mostly count
 * visible fields, which a projection may reorder, and these are translated to table fields before
 * a record buffer is touched. SetRecordLayout has to come before the buffers are allocated, since
 * their sizes are computed there.
 */
#include "engine/storage/cursor.h"

#include <cstring>
#include <limits>

#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/schema_stream.h"
#include "engine/foundation/types.h"
#include "platform/os/platform_errors.h"

namespace qvx {

TQVXCursor::TQVXCursor() : DesignMode(DesignTimeMode.load()) {}

// Frees only the buffers the cursor keeps for itself. Those returned by AllocRecordBuffer and
// AllocKeyBuffer belong to the caller and must be freed separately.
TQVXCursor::~TQVXCursor() {
    FreeAndNillMemQuietly(WorkRecordBuffer);
    FreeAndNillMemQuietly(GotoKeyBuffer);
    FreeAndNillMemQuietly(RangeStartKey);
    FreeAndNillMemQuietly(RangeEndKey);
}

void TQVXCursor::RenameField(std::string_view oldName, std::string_view newName) {
    const int32_t position = TableFieldDefs.IndexOfName(oldName);
    if (position < 0) throw EQVXException::CreateFmt(30345, "Field '%s' not found", oldName);
    // Cut before the search, so the collision test sees the name as it will be stored: two long
    // names that differ only after the limit count as the same.
    const std::string stored(newName.substr(0, schema_stream::kMaxNameLength));
    const int32_t existing = TableFieldDefs.IndexOfName(stored);
    // The field itself may take another spelling of its own name.
    if (existing >= 0 && existing != position)
        throw EQVXException::CreateFmt(30346, "Cannot rename field '%s'. Field '%s' already exists",
                                       oldName, newName);
    TableFieldDefs.GetFieldDef(position)->Name = stored;
}

void TQVXCursor::SetIndexName(std::string_view name) {
    IndexName = std::string(name);
    const TQVXMetaObjectDef* def = IndexDefs.FindByName(name);
    // An unknown name is not an error here: IndexName keeps it and IndexID becomes -1.
    IndexID = def ? def->ObjectID : -1;
}

const TQVXFieldDef& TQVXCursor::VisibleField(int32_t fieldNo, int32_t code) const {
    if (fieldNo < 0 || fieldNo >= VisibleFieldDefs.GetCount())
        throw EQVXException::CreateFmt(code, kInvalidFieldNoMessage, fieldNo,
                                       VisibleFieldDefs.GetCount());
    return *VisibleFieldDefs.GetFieldDef(fieldNo);
}

// Turns a field number into a checked position in TableFieldDefs. If the visible fields show table
// fields 2 and 0, visible number 0 gives 2, while with byTableFieldNo the number 0 stays 0.
int32_t TQVXCursor::TableFieldOf(int32_t fieldNo, bool byTableFieldNo, int32_t tableCode,
                                 int32_t visibleCode) const {
    if (!byTableFieldNo) fieldNo = VisibleField(fieldNo, visibleCode).TableFieldNo;
    if (fieldNo < 0 || fieldNo >= TableFieldDefs.GetCount())
        throw EQVXException::CreateFmt(byTableFieldNo ? tableCode : visibleCode,
                                       kInvalidFieldNoMessage, fieldNo, TableFieldDefs.GetCount());
    return fieldNo;
}

bool TQVXCursor::GetFieldData(int32_t fieldNo, void* buffer, const uint8_t* recordBuffer) const {
    return GetRecordFieldData(VisibleField(fieldNo, 10005).TableFieldNo, TableFieldDefs, buffer,
                              recordBuffer);
}

void TQVXCursor::SetFieldData(int32_t fieldNo, const void* buffer, uint8_t* recordBuffer) const {
    SetRecordFieldData(VisibleField(fieldNo, 10006).TableFieldNo, TableFieldDefs, buffer,
                       recordBuffer);
}

void TQVXCursor::GetFieldValue(TQVXVariant& value, int32_t fieldNo, bool copyData,
                               bool byTableFieldNo) {
    const int32_t tableFieldNo = TableFieldOf(fieldNo, byTableFieldNo, 10317, 10737);
    const TQVXFieldDef& def = *TableFieldDefs.GetFieldDef(tableFieldNo);
    if (!CurrentRecordBuffer) throw EQVXException(10003, "Nil pointer occured");
    // Tested before the BLOB branch, so a null BLOB is answered without opening a stream.
    if (IsFieldNull(CurrentRecordBuffer, tableFieldNo)) {
        value.Clear(def.BaseFieldType);
        return;
    }
    if (IsBLOBBaseFieldType(def.BaseFieldType)) {
        ReadBLOBValue(value, tableFieldNo);
        return;
    }
    value.SetData(CurrentRecordBuffer + def.MemoryOffset, def.MemoryDataSize, def.BaseFieldType,
                  copyData, false);
}

void TQVXCursor::SetFieldValue(const TQVXVariant& value, int32_t fieldNo, uint8_t* recordBuffer,
                               bool byTableFieldNo) {
    const int32_t tableFieldNo = TableFieldOf(fieldNo, byTableFieldNo, 10318, 10738);
    const TQVXFieldDef& def = *TableFieldDefs.GetFieldDef(tableFieldNo);
    uint8_t* buffer = recordBuffer ? recordBuffer : CurrentRecordBuffer;
    if (!buffer) throw EQVXException(10003, "Nil pointer occured");
    // Null is handled before the BLOB test, so this method can set a BLOB field to null although
    // it refuses any other BLOB value.
    if (value.IsNull()) {
        SetFieldNull(buffer, tableFieldNo, true);
        return;
    }
    if (IsBLOBBaseFieldType(def.BaseFieldType))
        throw EQVXException::CreateFmt(
            byTableFieldNo ? 11589 : 11591,
            "Setting blob field value is not allowed in this method, FieldNo = %d, TableName = %s",
            fieldNo, TableName);
    uint8_t* field = buffer + def.MemoryOffset;
    if (IsTextBaseFieldType(def.BaseFieldType)) {
        const int32_t terminator = IsWideTextBaseFieldType(def.BaseFieldType) ? 2 : 1;
        // The terminator must fit in the field as well. A wide text field of 22 bytes leaves room
        // for 20 bytes of text; a text of 6 bytes is followed by zeros in bytes 6 and 7.
        const int32_t room = def.MemoryDataSize - terminator;
        if (room < 0) throw ERangeError();
        // The conversion fails before a byte of the field is written.
        const int32_t written = value.GetConvertedValue(def.BaseFieldType, field, room);
        std::memset(field + written, 0, static_cast<size_t>(terminator));
        // An empty text is stored as null, as SetRecordFieldData stores it.
        SetFieldNull(buffer, tableFieldNo, written == 0);
        return;
    }
    value.GetConvertedValue(def.BaseFieldType, field, def.MemoryDataSize);
    // The null flag is cleared only after the conversion has succeeded, so a null field stays null
    // when the conversion throws.
    SetFieldNull(buffer, tableFieldNo, false);
}

void TQVXCursor::ReadBLOBValue(TQVXVariant& value, int32_t fieldNo) {
    if (fieldNo < 0 || fieldNo >= TableFieldDefs.GetCount())
        throw EQVXException::CreateFmt(10317, kInvalidFieldNoMessage, fieldNo,
                                       TableFieldDefs.GetCount());
    const TQVXFieldDef& def = *TableFieldDefs.GetFieldDef(fieldNo);
    // Cleared first, so an empty BLOB returns the cleared value with the field's type.
    value.Clear(def.BaseFieldType);
    // OpenBLOB counts the visible fields: hand it the one that shows this
    // table field, so that a projection that reorders fields reads the right BLOB.
    int32_t visibleNo = -1;
    for (int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i)
        if (VisibleFieldDefs.GetFieldDef(i)->TableFieldNo == fieldNo) {
            visibleNo = i;
            break;
        }
    if (visibleNo < 0)
        throw EQVXException::CreateFmt(10737, kInvalidFieldNoMessage, fieldNo,
                                       VisibleFieldDefs.GetCount());
    // Opened outside the try: if OpenBLOB throws, CloseBLOB is not called. Once it has returned,
    // both the normal and the failing path close the BLOB.
    IQVXLocalBLOBStream* stream = OpenBLOB(false, visibleNo, bomRead);
    try {
        if (!stream) throw EQVXException(10003, "Nil pointer occured");
        const int64_t size = stream->Size();
        if (size > 0) {
            // The value is the BLOB's bytes; its block holds a zero terminator
            // behind them (two bytes for a wide CLOB), which travels with the
            // block but is no character of the text.
            const int32_t terminator = def.BaseFieldType == bftWideClob ? 2 : 1;
            // Block sizes are 32-bit, so the terminator must be counted too: for a wide CLOB the
            // largest size accepted is 2147483645 bytes.
            if (size > std::numeric_limits<int32_t>::max() - terminator) throw ERangeError();
            const auto bytes = static_cast<int32_t>(size);
            auto* block = MemoryManager().GetMemAs<uint8_t>(bytes + terminator);
            try {
                stream->SetPosition(0);
                stream->ReadBuffer(block, bytes);
            } catch (...) {
                // Until SetData is given the block, a failed read has to free it here.
                MemoryManager().FreeAndNillMem(block);
                throw;
            }
            std::memset(block + bytes, 0, static_cast<size_t>(terminator));
            value.SetData(block, bytes, def.BaseFieldType, false, true);
        }
    } catch (...) {
        CloseBLOB(visibleNo);
        throw;
    }
    CloseBLOB(visibleNo);
}

// Checks everything before the first assignment, so a refused layout leaves the old one whole. The
// limit is compared by subtraction because adding the trailer first could overflow. The record ID
// follows directly after the data: with 100 bytes of data it starts at offset 100.
void TQVXCursor::SetRecordLayout(int32_t recordDataSize, int32_t firstFieldOffset) {
    if (recordDataSize < 0 || firstFieldOffset < 0 || firstFieldOffset > recordDataSize ||
        recordDataSize > std::numeric_limits<int32_t>::max() - kRecordBufferTrailerSize)
        throw ERangeError();
    RecordDataSize = recordDataSize;
    FirstFieldOffset = firstFieldOffset;
    RecordIDOffset = recordDataSize;
    RecordBufferSize = recordDataSize + kRecordBufferTrailerSize;
    KeyBufferSize = recordDataSize + kKeyBufferTrailerSize;
    DataSetOffset1 = DataSetOffset2 = DataSetOffset3 = RecordBufferSize;
}

uint8_t* TQVXCursor::AllocRecordBuffer() {
    uint8_t* buffer = MemoryManager().GetMemAs<uint8_t>(RecordBufferSize);
    // The work buffer is allocated with the first record buffer and then kept. It is not resized,
    // so a larger layout set afterwards would not fit in it.
    if (!WorkRecordBuffer) {
        try {
            WorkRecordBuffer = MemoryManager().GetMemAs<uint8_t>(RecordBufferSize);
        } catch (...) {
            // The caller does not get the first buffer when the second allocation fails, so it is
            // freed here.
            MemoryManager().FreeAndNillMem(buffer);
            throw;
        }
    }
    return buffer;
}

void TQVXCursor::FreeRecordBuffer(uint8_t*& buffer) {
    if (buffer) MemoryManager().FreeAndNillMem(buffer);
}

uint8_t* TQVXCursor::AllocKeyBuffer() {
    return MemoryManager().GetMemAs<uint8_t>(KeyBufferSize);
}

void TQVXCursor::InitKeyBuffer(uint8_t* buffer) {
    // Clears the trailer too, and must come before InitRecord, whose settings it would otherwise
    // wipe out.
    std::memset(buffer, 0, static_cast<size_t>(KeyBufferSize));
    InitRecord(buffer, false);
}

// Only sets the flags: the current record ID and buffer stay as they are.
void TQVXCursor::SetToBegin() {
    BOF = true;
    EOF_ = false;
}

void TQVXCursor::SetToEnd() {
    BOF = false;
    EOF_ = true;
}

TQVXCursorPosition TQVXCursor::SavePosition() const {
    return {BOF, EOF_, CurrentRecordID};
}

// Puts back the flags and the record ID but not the record's bytes, so CurrentRecordBuffer may
// still hold another record until it is read again.
void TQVXCursor::RestorePosition(const TQVXCursorPosition& position) {
    BOF = position.BOF;
    EOF_ = position.EOF_;
    CurrentRecordID = position.CurrentRecordID;
}

void TQVXCursor::NotifyIndexDefsChanged() {
    // The data set is reached through the filter's owner; a cursor without one has nobody to tell.
    if (OnRecordFilter.Owner)
        DataSetServices().UpdateIndexDefsFromCursor(*OnRecordFilter.Owner, *this);
}

// Only records the error and replaces the one before; raising it is up to the caller.
void TQVXCursor::SetError(int32_t code, std::string message) {
    ErrorCode = code;
    ErrorMessage = std::move(message);
}

}  // namespace qvx
