// The field collection of a table and the record layout it gives: a null
// bitmap of one bit per field (set = null, least significant bit first), then
// each field back to back in declaration order, in the record buffer at its
// memory size and in the stored record image at its disk size.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/foundation/schema_collection.h"
#include "engine/foundation/schema_field_def.h"

namespace qvx {

class TQVXFieldDefs : public TQVXMetaObjectDefs {
  public:
    TQVXMetaObjectDef* InternalAddCreated() override;
    // Count, then each field given this collection's TableFormatVersion first.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    TQVXFieldDef* GetFieldDef(int32_t position) const {
        return static_cast<TQVXFieldDef*>(GetDef(position));
    }
    TQVXFieldDef* AddFieldDef() { return static_cast<TQVXFieldDef*>(InternalAddCreated()); }
    TQVXFieldDef* FindFieldDef(std::string_view name) const {
        return static_cast<TQVXFieldDef*>(FindByName(name));
    }

    // Sets every field's offsets behind the null bitmap and the three flags.
    // Offsets past 2^31 - 1 are an integer overflow.
    void CalcRecordLayout();
    // Tells layouts apart: a new value, never given before in the process,
    // with every CalcRecordLayout (0 before the first). What a reader derived
    // from the offsets and types of the fields holds while it reads the same.
    uint64_t LayoutStamp() const { return layoutStamp_; }
    // End of the last field in a record buffer / the stored image (the null
    // bitmap alone when there are no fields). Valid after CalcRecordLayout.
    int32_t RecordDataSize() const;
    int32_t DiskRecordSize() const;

    bool HasBlobFields = false;
    bool HasAutoIncFields = false;
    bool HasDefaultValues = false;
    double TableFormatVersion = 0;

  protected:
    const char* ClassName() const override { return "TQVXFieldDefs"; }

  private:
    uint64_t layoutStamp_ = 0;
};

// The null bitmap at the start of a record buffer or stored record image.
inline int32_t NullBitmapSize(int32_t fieldCount) {
    return (fieldCount + 7) / 8;
}
inline bool IsFieldNull(const uint8_t* record, int32_t fieldNo) {
    return (record[fieldNo / 8] >> (fieldNo % 8)) & 1;
}
inline void SetFieldNull(uint8_t* record, int32_t fieldNo, bool isNull) {
    const auto bit = static_cast<uint8_t>(1u << (fieldNo % 8));
    if (isNull)
        record[fieldNo / 8] |= bit;
    else
        record[fieldNo / 8] &= static_cast<uint8_t>(~bit);
}
// A new record: every field null.
void SetAllFieldsNull(uint8_t* record, int32_t fieldCount);

}  // namespace qvx
