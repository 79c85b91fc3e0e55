/*
 * Loads and saves a table's fields in order and lays them out in the record. Loading gives each
 * field its sizes but no offsets, so CalcRecordLayout must run before offsets or record sizes are
 * used, and again after fields change.
 */
#include "engine/foundation/schema_field_defs.h"

#include <atomic>
#include <cstring>

#include "engine/foundation/types.h"
#include "platform/os/checked_arith.h"

namespace qvx {

TQVXMetaObjectDef* TQVXFieldDefs::InternalAddCreated() {
    auto owned = std::make_unique<TQVXFieldDef>();
    TQVXFieldDef* field = owned.get();
    InternalAdd(std::move(owned));
    return field;
}

void TQVXFieldDefs::LoadFromStream(TStream& stream) {
    const int32_t count = ReadCount(stream);
    TItems loaded;
    for (int32_t i = 0; i < count; ++i) {
        auto field = std::make_unique<TQVXFieldDef>();
        // Set first, because the field's reader consults it to know whether compression settings
        // follow.
        field->TableFormatVersion = TableFormatVersion;
        field->LoadFromStream(stream);
        loaded.push_back(std::move(field));
    }
    // Reached only when every field was read, so a read that fails midway discards just the new
    // fields.
    ReplaceItems(std::move(loaded), count);
}

void TQVXFieldDefs::SaveToStream(TStream& stream) const {
    // The version chooses each field's form, so it is handed over before the names are checked.
    for (const auto& item : items_)
        static_cast<TQVXFieldDef&>(*item).TableFormatVersion = TableFormatVersion;
    CheckStoredNames(items_);
    TQVXMetaObjectDefs::SaveToStream(stream);
    for (const auto& item : items_) item->SaveToStream(stream);
}

void TQVXFieldDefs::CalcRecordLayout() {
    HasBlobFields = HasAutoIncFields = HasDefaultValues = false;
    // With 9 fields the bitmap takes (9 + 7) / 8 = 2 bytes, so a first field of 4 bytes sits at 2
    // and the second at 6.
    int32_t memoryOffset = NullBitmapSize(GetCount());
    int32_t diskOffset = memoryOffset;
    for (int32_t i = 0; i < GetCount(); ++i) {
        TQVXFieldDef& f = *GetFieldDef(i);
        if (IsBLOBBaseFieldType(f.BaseFieldType) || IsVarStringBaseFieldType(f.BaseFieldType))
            HasBlobFields = true;
        if (IsAutoIncAdvancedFieldType(f.AdvancedFieldType)) HasAutoIncFields = true;
        if (!f.DefaultValue.IsNull()) HasDefaultValues = true;
        f.MemoryOffset = memoryOffset;
        f.DiskOffset = diskOffset;
        memoryOffset = CheckedAdd(memoryOffset, f.MemoryDataSize);
        diskOffset = CheckedAdd(diskOffset, f.DiskDataSize);
    }
    static std::atomic<uint64_t> lastStamp{0};
    // Relaxed order is enough since only uniqueness matters; fetch_add returns the old value, so
    // the first stamp is 1.
    layoutStamp_ = lastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t TQVXFieldDefs::RecordDataSize() const {
    if (GetCount() == 0) return 0;
    const TQVXFieldDef& last = *GetFieldDef(GetCount() - 1);
    return last.MemoryOffset + last.MemoryDataSize;
}

int32_t TQVXFieldDefs::DiskRecordSize() const {
    if (GetCount() == 0) return 0;
    const TQVXFieldDef& last = *GetFieldDef(GetCount() - 1);
    return last.DiskOffset + last.DiskDataSize;
}

void SetAllFieldsNull(uint8_t* record, int32_t fieldCount) {
    // Spare bits of the last byte are set too: 9 fields fill 16 bits.
    std::memset(record, 0xFF, static_cast<size_t>(NullBitmapSize(fieldCount)));
}

}  // namespace qvx
