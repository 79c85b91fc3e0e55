/*
 * Loads, saves and copies a table's field definitions and fills new records with default and
 * sequence values. LoadFromStream and SetFieldDefs both replace the definitions, then compute the
 * record layout and refresh the BLOB flag. ApplyDefaults writes at the offsets and sizes of that
 * layout, so one of the two has to run before it. A field that gets neither a default nor a
 * sequence value keeps whatever the record buffer held, including its null state.
 */
#include "engine/storage/field_manager.h"

#include <cstring>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/types.h"
#include "engine/foundation/variant_convert.h"
#include "engine/storage/sequence_manager.h"
#include "engine/storage/session.h"
#include "platform/os/little_endian.h"

namespace qvx {

TQVXBaseFieldManager::TQVXBaseFieldManager(TQVXTableData* tableData,
                                           TQVXBaseSequenceManager* sequenceManager)
    : tableData_(tableData), sequenceManager_(sequenceManager) {}

void TQVXBaseFieldManager::LoadFromStream(TStream& stream) {
    FieldDefs.TableFormatVersion = StreamVersion;
    FieldDefs.LoadFromStream(stream);
    FieldDefs.CalcRecordLayout();
    NoteBLOBFields();
}

void TQVXBaseFieldManager::SaveToStream(TStream& stream) {
    FieldDefs.TableFormatVersion = StreamVersion;
    FieldDefs.SaveToStream(stream);
}

void TQVXBaseFieldManager::SetFieldDefs(const TQVXFieldDefs& fieldDefs) {
    FieldDefs.Assign(fieldDefs);
    FieldDefs.CalcRecordLayout();
    NoteBLOBFields();
    // The check comes after the copy, so when it throws, the manager already holds the new
    // definitions.
    for (int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
        const TQVXFieldDef& field = *FieldDefs.GetFieldDef(i);
        if (IsBLOBBaseFieldType(field.BaseFieldType) && field.BlobBlockSize == 0)
            throw EQVXException::CreateFmt(10421, "BLOB block size should be > 0 for field %s",
                                           field.Name);
    }
}

void TQVXBaseFieldManager::NoteBLOBFields() {
    // Cleared first, because a later load or SetFieldDefs may bring definitions without BLOB
    // fields.
    hasBLOBFields_ = false;
    for (int32_t i = 0; i < FieldDefs.GetCount(); ++i)
        if (IsBLOBBaseFieldType(FieldDefs.GetFieldDef(i)->BaseFieldType)) hasBLOBFields_ = true;
}

void TQVXBaseFieldManager::ApplyDefaults(TQVXBaseSession& session, uint8_t* recordBuffer,
                                         bool withAutoInc) {
    for (int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
        const TQVXFieldDef& field = *FieldDefs.GetFieldDef(i);
        // With withAutoInc false, an AutoInc field is treated like any other and receives its
        // default value, if it has one.
        const bool autoInc = withAutoInc && IsAutoIncAdvancedFieldType(field.AdvancedFieldType);
        uint8_t* place = recordBuffer + field.MemoryOffset;
        if (!autoInc && !field.DefaultValue.IsNull()) {
            const TQVXVariant& value = field.DefaultValue;
            if (IsBLOBBaseFieldType(field.BaseFieldType)) {
                // A BLOB slot holds a block handle, never the value's bytes:
                // the default is written as a value of the field's own type.
                if (value.BaseType == field.BaseFieldType) {
                    StoreBLOBBytes(recordBuffer, i, value.Data, value.DataSize);
                } else {
                    int32_t size = 0;
                    // The converted buffer belongs to this method, which frees it both after
                    // storing and before passing an exception on.
                    void* converted = ConvertRawValue(value.Raw(), field.BaseFieldType, size);
                    try {
                        StoreBLOBBytes(recordBuffer, i, converted, size);
                    } catch (...) {
                        MemoryManager().FreeAndNillMem(converted);
                        throw;
                    }
                    MemoryManager().FreeAndNillMem(converted);
                }
                // Skips the SetFieldNull below, so the null state of a BLOB field is left to
                // StoreBLOBBytes.
                continue;
            } else if (IsTextBaseFieldType(field.BaseFieldType)) {
                // At most what the field holds, always with its terminator.
                const int32_t terminator = IsWideTextBaseFieldType(field.BaseFieldType) ? 2 : 1;
                // A wide text field of 22 bytes has room for 20 bytes of text. If 6 are written,
                // bytes 6 and 7 become the terminator and the rest of the field keeps its old
                // content. A field too small for even the terminator is passed over and its null
                // state stays as it was.
                const int32_t room = field.MemoryDataSize - terminator;
                if (room < 0) continue;
                const int32_t written = value.GetConvertedValue(field.BaseFieldType, place, room);
                std::memset(place + written, 0, static_cast<size_t>(terminator));
            } else if (value.BaseType == field.BaseFieldType) {
                // Zeroed first so that bytes a shorter value does not reach hold no leftovers from
                // the buffer.
                std::memset(place, 0, static_cast<size_t>(field.MemoryDataSize));
                value.GetData(place, field.MemoryDataSize);
            } else {
                value.GetConvertedValue(field.BaseFieldType, place, field.MemoryDataSize);
            }
            SetFieldNull(recordBuffer, i, false);
        }
        if (autoInc) {
            // Tested only when a field really needs a number, so a table without AutoInc fields
            // works with no sequence manager. Fields before this one have already been filled when
            // it throws.
            if (!sequenceManager_)
                throw EQVXException::CreateFmt(30010, "Sequence #%d not found", field.SequenceID);
            const int64_t next = sequenceManager_->GetNextVal(session, field.SequenceID);
            uint8_t bytes[8];
            le::Put<int64_t>(bytes, next);
            // The little-endian form puts the low bytes first, so a narrow field gets the low part
            // of the number. For 300 the bytes are 2C 01 followed by zeros: a 4-byte field
            // receives 2C 01 00 00, while a 1-byte field receives 2C, which is 44. A field wider
            // than 8 bytes has only its first 8 written.
            const int32_t width = field.MemoryDataSize < 8 ? field.MemoryDataSize : 8;
            std::memcpy(place, bytes, static_cast<size_t>(width));
            SetFieldNull(recordBuffer, i, false);
        }
    }
}

}  // namespace qvx
