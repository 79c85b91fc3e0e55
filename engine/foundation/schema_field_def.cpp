/*
 * Keeps a field's declared type, storage type and sizes in step and moves the definition to and
 * from its stored form. Setting a type and loading a field both end in CalcSizes, so the byte
 * sizes are derived and not stored. The stored form has optional groups: the base type and
 * TableFormatVersion decide whether compression settings appear, and the advanced type chooses
 * between sequence settings and a default value. Writer and reader must make the same choices in
 * the same order, so TableFormatVersion has to be set before either runs.
 */
#include "engine/foundation/schema_field_def.h"

#include "engine/foundation/exception.h"
#include "engine/foundation/schema_stream.h"
#include "engine/foundation/types.h"
#include "platform/os/platform_errors.h"

namespace qvx {

void TQVXFieldDef::Assign(const TQVXMetaObjectDef& source) {
    TQVXMetaObjectDef::Assign(source);
    // The parent's type check has passed by here, so the cast holds. TableFormatVersion isn't
    // copied: the target keeps its own.
    const auto& s = static_cast<const TQVXFieldDef&>(source);
    BaseFieldType = s.BaseFieldType;
    AdvancedFieldType = s.AdvancedFieldType;
    Size = s.Size;
    DiskDataSize = s.DiskDataSize;
    MemoryDataSize = s.MemoryDataSize;
    DiskOffset = s.DiskOffset;
    MemoryOffset = s.MemoryOffset;
    SequenceID = s.SequenceID;
    DefaultValue.Assign(s.DefaultValue, true);
    BlobCompressionAlgorithm = s.BlobCompressionAlgorithm;
    BlobCompressionMode = s.BlobCompressionMode;
    BlobBlockSize = s.BlobBlockSize;
    AutoIncIncrement = s.AutoIncIncrement;
    AutoIncInitialValue = s.AutoIncInitialValue;
    AutoIncMinValue = s.AutoIncMinValue;
    AutoIncMaxValue = s.AutoIncMaxValue;
    AutoIncCycled = s.AutoIncCycled;
}

void TQVXFieldDef::SetDataType(uint8_t advancedType, int32_t size) {
    AdvancedFieldType = advancedType;
    const uint8_t base = AdvancedToBaseFieldType(advancedType);
    if (base == 0)
        throw EQVXException::CreateFmt(30007, "Unsuported data type '%s'",
                                       GetAdvancedFieldTypeName(advancedType));
    BaseFieldType = base;
    Size = size;
    CalcSizes();
}

void TQVXFieldDef::CalcSizes() {
    // At the limit, (0x3FFFFFFE + 1) × 2 gives 2147483646, just within int32_t; the check comes
    // before any byte size is computed from Size.
    if (Size < 0 || Size > kMaxFieldSize) throw ERangeError();
    MemoryDataSize = GetValueByteSize(BaseFieldType, Size);
    DiskDataSize = IsBLOBBaseFieldType(BaseFieldType) || IsVarStringBaseFieldType(BaseFieldType)
                       ? 6
                       : MemoryDataSize;
}

bool TQVXFieldDef::StoresCompressionSettings() const {
    // BLOBs have the settings in any version; a variable-length string has them at version 2.10
    // but not at 2.05.
    return IsBLOBBaseFieldType(BaseFieldType) ||
           (IsVarStringBaseFieldType(BaseFieldType) &&
            TableFormatVersion >= kVarStringCompressionVersion);
}

void TQVXFieldDef::WriteStoredForm(TStream& stream) const {
    TQVXMetaObjectDef::WriteStoredForm(stream);
    WriteFieldToStream<uint8_t>(stream, BaseFieldType, 10170);
    WriteFieldToStream<uint8_t>(stream, AdvancedFieldType, 10171);
    WriteFieldToStream<int32_t>(stream, Size, 10172);
    if (StoresCompressionSettings()) {
        WriteFieldToStream<uint8_t>(stream, BlobCompressionAlgorithm, 10175);
        WriteFieldToStream<uint8_t>(stream, BlobCompressionMode, 10176);
        WriteFieldToStream<int32_t>(stream, BlobBlockSize, 10177);
    }
    // A sequence field stores no default value, so exactly one of the two groups follows.
    if (IsAutoIncAdvancedFieldType(AdvancedFieldType)) {
        WriteFieldToStream<int32_t>(stream, SequenceID, 10178);
        WriteFieldToStream<int64_t>(stream, AutoIncIncrement, 10685);
        WriteFieldToStream<int64_t>(stream, AutoIncInitialValue, 10686);
        WriteFieldToStream<int64_t>(stream, AutoIncMinValue, 10687);
        WriteFieldToStream<int64_t>(stream, AutoIncMaxValue, 10688);
        WriteBoolToStream(stream, AutoIncCycled, 10689);
    } else {
        DefaultValue.SaveToStream(stream);
    }
}

void TQVXFieldDef::LoadFromStream(TStream& stream) {
    TQVXMetaObjectDef::LoadFromStream(stream);
    BaseFieldType = ReadFieldFromStream<uint8_t>(stream, 10187);
    // The types are checked as soon as they are read, because they steer which groups are read
    // next.
    if (BaseFieldType < 1 || BaseFieldType > kMaxBaseFieldType)
        schema_stream::RaiseDamaged(10187, "base field type", BaseFieldType);
    AdvancedFieldType = ReadFieldFromStream<uint8_t>(stream, 10188);
    if (AdvancedFieldType < 1 || AdvancedFieldType > kMaxAdvancedFieldType)
        schema_stream::RaiseDamaged(10188, "field type", AdvancedFieldType);
    Size = ReadFieldFromStream<int32_t>(stream, 10189);
    if (Size < 0 || Size > kMaxFieldSize) schema_stream::RaiseDamaged(10189, "field size", Size);
    // An auto-increment field has no default in the stream, so one left from earlier use of this
    // object would otherwise survive the load.
    DefaultValue.SetNull();
    if (StoresCompressionSettings()) {
        BlobCompressionAlgorithm = ReadFieldFromStream<uint8_t>(stream, 10192);
        BlobCompressionMode = ReadFieldFromStream<uint8_t>(stream, 10193);
        BlobBlockSize = ReadFieldFromStream<int32_t>(stream, 10194);
    }
    if (IsAutoIncAdvancedFieldType(AdvancedFieldType)) {
        SequenceID = ReadFieldFromStream<int32_t>(stream, 10195);
        AutoIncIncrement = ReadFieldFromStream<int64_t>(stream, 10690);
        AutoIncInitialValue = ReadFieldFromStream<int64_t>(stream, 10691);
        AutoIncMinValue = ReadFieldFromStream<int64_t>(stream, 10692);
        AutoIncMaxValue = ReadFieldFromStream<int64_t>(stream, 10693);
        AutoIncCycled = ReadBoolFromStream(stream, 10694);
    } else {
        DefaultValue.LoadFromStream(stream);
    }
    // Of the sizes only Size is stored; a variable-length string of any declared length comes out
    // with DiskDataSize 6. Offsets wait for the collection's CalcRecordLayout.
    CalcSizes();
}

}  // namespace qvx
