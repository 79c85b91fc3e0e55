/*
 * Copies and streams a sequence and draws its values. LastValue is the whole running state:
 * GetNextValue changes it in memory only, and it reaches a stream when the definition is saved.
 */
#include "engine/foundation/schema_sequence_def.h"

#include "engine/foundation/exception.h"
#include "platform/os/checked_arith.h"

namespace qvx {

void TQVXSequenceDef::Assign(const TQVXMetaObjectDef& source) {
    TQVXMetaObjectDef::Assign(source);
    const auto& s = static_cast<const TQVXSequenceDef&>(source);
    BaseFieldType = s.BaseFieldType;
    MinValue = s.MinValue;
    MaxValue = s.MaxValue;
    LastValue = s.LastValue;
    Increment = s.Increment;
    Cycled = s.Cycled;
}

void TQVXSequenceDef::WriteStoredForm(TStream& stream) const {
    TQVXMetaObjectDef::WriteStoredForm(stream);
    WriteFieldToStream<uint8_t>(stream, BaseFieldType, 10206);
    WriteFieldToStream<int64_t>(stream, MinValue, 10207);
    WriteFieldToStream<int64_t>(stream, MaxValue, 10208);
    WriteFieldToStream<int64_t>(stream, LastValue, 10209);
    WriteFieldToStream<int64_t>(stream, Increment, 10210);
    WriteBoolToStream(stream, Cycled, 10211);
}

void TQVXSequenceDef::LoadFromStream(TStream& stream) {
    TQVXMetaObjectDef::LoadFromStream(stream);
    BaseFieldType = ReadFieldFromStream<uint8_t>(stream, 10212);
    MinValue = ReadFieldFromStream<int64_t>(stream, 10213);
    MaxValue = ReadFieldFromStream<int64_t>(stream, 10214);
    LastValue = ReadFieldFromStream<int64_t>(stream, 10215);
    Increment = ReadFieldFromStream<int64_t>(stream, 10216);
    Cycled = ReadBoolFromStream(stream, 10217);
}

int64_t TQVXSequenceDef::GetNextValue() {
    // The step comes before the value is returned, so LastValue 0 with Increment 1 gives 1 first.
    LastValue = CheckedAdd<int64_t>(LastValue, Increment);
    if (LastValue > MaxValue) {
        // LastValue already holds the value past the limit, so further calls with a positive step
        // raise too.
        if (!Cycled) throw EQVXException::CreateFmt(30009, "Sequence '%s' overflow", Name);
        // With bounds 0 and 10, LastValue 9 and Increment 2, the sum 11 gives 0; the excess isn't
        // carried over.
        LastValue = MinValue;
    }
    return LastValue;
}

}  // namespace qvx
