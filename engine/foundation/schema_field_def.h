// The definition of one table field: its declared and storage types, sizes,
// place in the record, default value, BLOB compression settings and the
// settings of its auto-increment sequence.
#pragma once

#include <cstdint>

#include "engine/foundation/schema_def.h"
#include "engine/foundation/variant.h"

namespace qvx {

// Variable-length string fields carry BLOB compression settings in tables of
// this format version and later.
constexpr double kVarStringCompressionVersion = 2.099;
// The largest declared size a field may have: its widest value size, (Size + 1)
// × 2 bytes, must still fit in 32 bits.
constexpr int32_t kMaxFieldSize = 0x3FFFFFFE;

class TQVXFieldDef : public TQVXMetaObjectDef {
  public:
    void Assign(const TQVXMetaObjectDef& source) override;
    void LoadFromStream(TStream& stream) override;

    // Stores the advanced type, derives the base type and recomputes the
    // sizes. 30007 for an advanced type without a base type (which stays
    // stored); a size outside 0..kMaxFieldSize is a range error.
    void SetDataType(uint8_t advancedType, int32_t size);
    // MemoryDataSize := value size of (BaseFieldType, Size); DiskDataSize the
    // same, but 6 (a data item reference) for BLOB and variable-length strings.
    void CalcSizes();

    bool StoresCompressionSettings() const;

    uint8_t BaseFieldType = 0;
    uint8_t AdvancedFieldType = 0;
    int32_t Size = 0;
    int32_t DiskDataSize = 0;
    int32_t MemoryDataSize = 0;
    int32_t DiskOffset = 0;
    int32_t MemoryOffset = 0;
    int32_t TableFieldNo = 0;  // set by a cursor; neither stored nor copied
    int32_t SequenceID = -1;
    TQVXVariant DefaultValue;
    uint8_t BlobCompressionAlgorithm = 0;
    uint8_t BlobCompressionMode = 0;
    int32_t BlobBlockSize = 102400;
    int64_t AutoIncIncrement = 1;
    int64_t AutoIncInitialValue = 0;
    int64_t AutoIncMinValue = 0;
    int64_t AutoIncMaxValue = 9223372036854775807LL;
    bool AutoIncCycled = false;
    double TableFormatVersion = 0;  // chooses the stream form; never stored

  protected:
    void WriteStoredForm(TStream& stream) const override;
};

}  // namespace qvx
