/*
 * Moves field values between a record buffer and a caller's memory, and keeps the table of handles
 * by which BLOB slots refer to blocks in memory. Both field functions check the field number, then
 * the buffer, and deal with the null bit before they touch the field's bytes. The slot helpers
 * read and write raw handles and markers without consulting the handle table, so the caller joins
 * the two: Register before writing a handle, Resolve after reading one. The handle table is shared
 * state behind one mutex.
 */
#include "engine/storage/cursor_record_buffer.h"

#include <cstring>
#include <limits>

#include "engine/foundation/exception.h"
#include "engine/foundation/types.h"
#include "platform/os/little_endian.h"

namespace qvx {

namespace {

constexpr const char* kFieldDataError =
    "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d";

// These two types hold two-byte units and pass through source and dest as an address, not as text.
bool IsWideCharField(const TQVXFieldDef& def) {
    return def.AdvancedFieldType == 3 || def.AdvancedFieldType == 4;
}
bool IsCharField(const TQVXFieldDef& def) {
    return def.AdvancedFieldType == 1 || def.AdvancedFieldType == 2;
}

const TQVXFieldDef& CheckedField(int32_t fieldNo, const TQVXFieldDefs& defs, int32_t code) {
    if (fieldNo < 0 || fieldNo >= defs.GetCount())
        throw EQVXException::CreateFmt(code, kInvalidFieldNoMessage, fieldNo, defs.GetCount());
    return *defs.GetFieldDef(fieldNo);
}

[[noreturn]] void RaiseFieldDataError(int32_t code, int32_t fieldNo, const TQVXFieldDef& def) {
    throw EQVXException::CreateFmt(code, kFieldDataError, fieldNo, def.MemoryOffset,
                                   def.MemoryDataSize);
}

// A size of 0 passes, and the plain copy then moves no bytes.
bool HasValidPlace(const TQVXFieldDef& def) {
    return def.MemoryOffset >= 0 && def.MemoryDataSize >= 0;
}

}  // namespace

bool GetRecordFieldData(int32_t fieldNo, const TQVXFieldDefs& fieldDefs, void* dest,
                        const uint8_t* recordBuffer) {
    // The number is checked before the null bit is read: a number past the
    // definitions would read a bit outside the null bitmap.
    const TQVXFieldDef& def = CheckedField(fieldNo, fieldDefs, 10000);
    if (!recordBuffer) throw EQVXException(10003, "Nil pointer occured");
    if (IsFieldNull(recordBuffer, fieldNo)) return false;
    if (!dest) return true;
    if (IsBLOBAdvancedFieldType(def.AdvancedFieldType)) return true;
    if (!HasValidPlace(def)) RaiseFieldDataError(IsCharField(def) ? 10733 : 10002, fieldNo, def);
    const uint8_t* field = recordBuffer + def.MemoryOffset;
    if (IsWideCharField(def)) {
        // The pointer itself is copied, so dest needs room for an address, and the result is good
        // only while the record buffer lives and the field is unchanged.
        std::memcpy(dest, &field, sizeof field);
        return true;
    }
    if (IsCharField(def)) {
        // The search stops at the field's end, so a missing terminator cannot run into the next
        // field. With "abc" in an 11-byte field, length is 3 and 4 bytes are copied.
        const void* end = std::memchr(field, 0, static_cast<size_t>(def.MemoryDataSize));
        if (!end) RaiseFieldDataError(10733, fieldNo, def);
        const auto length = static_cast<const uint8_t*>(end) - field;
        std::memcpy(dest, field, static_cast<size_t>(length) + 1);
        return true;
    }
    std::memcpy(dest, field, static_cast<size_t>(def.MemoryDataSize));
    return true;
}

void SetRecordFieldData(int32_t fieldNo, const TQVXFieldDefs& fieldDefs, const void* source,
                        uint8_t* recordBuffer) {
    const TQVXFieldDef& def = CheckedField(fieldNo, fieldDefs, 10004);
    if (!recordBuffer) throw EQVXException(10003, "Nil pointer occured");
    if (!source) {
        SetFieldNull(recordBuffer, fieldNo, true);
        return;
    }
    SetFieldNull(recordBuffer, fieldNo, false);
    const bool wide = IsWideCharField(def);
    if (wide || IsCharField(def)) {
        const int32_t unit = wide ? 2 : 1;
        if (!HasValidPlace(def) || def.MemoryDataSize < unit)
            RaiseFieldDataError(10734, fieldNo, def);
        const uint8_t* text = static_cast<const uint8_t*>(source);
        // Source holds the text's address here. A null address leaves units at 0 and so makes the
        // field null.
        if (wide) std::memcpy(&text, source, sizeof text);
        // Only as much of the text is read as the field can hold.
        const int32_t maxUnits = (def.MemoryDataSize - unit) / unit;
        // A wide field of 22 bytes gives maxUnits (22 - 2) / 2 = 10, which leaves the last two
        // bytes for the terminator.
        int32_t units = 0;
        if (text) {
            while (units < maxUnits) {
                const uint8_t* u = text + static_cast<ptrdiff_t>(units) * unit;
                if (u[0] == 0 && (unit == 1 || u[1] == 0)) break;
                ++units;
            }
        }
        if (units == 0) {
            // An empty text is stored as null.
            SetFieldNull(recordBuffer, fieldNo, true);
            return;
        }
        uint8_t* field = recordBuffer + def.MemoryOffset;
        const size_t bytes = static_cast<size_t>(units) * static_cast<size_t>(unit);
        std::memcpy(field, text, bytes);
        // Bytes behind the terminator keep their old content, so compare such fields as text, not
        // over their full size.
        std::memset(field + bytes, 0, static_cast<size_t>(unit));
        return;
    }
    if (!HasValidPlace(def)) RaiseFieldDataError(10732, fieldNo, def);
    std::memcpy(recordBuffer + def.MemoryOffset, source, static_cast<size_t>(def.MemoryDataSize));
}

// Neither the null bit nor the field type is checked; the caller must pass a BLOB field.
uint32_t ReadBLOBSlotHandle(const uint8_t* recordBuffer, const TQVXFieldDef& fieldDef) {
    return le::GetU32(recordBuffer + fieldDef.MemoryOffset);
}

void WriteBLOBSlotHandle(uint8_t* recordBuffer, const TQVXFieldDef& fieldDef, uint32_t handle) {
    uint8_t* slot = recordBuffer + fieldDef.MemoryOffset;
    le::PutU32(slot, handle);
    slot[4] = 0;
    slot[5] = 0;
}

uint16_t ReadBLOBSlotMarker(const uint8_t* recordBuffer, const TQVXFieldDef& fieldDef) {
    return le::GetU16(recordBuffer + fieldDef.MemoryOffset + kBLOBSlotMarkerOffset);
}

void WriteBLOBSlotMarker(uint8_t* recordBuffer, const TQVXFieldDef& fieldDef, uint16_t marker) {
    le::PutU16(recordBuffer + fieldDef.MemoryOffset + kBLOBSlotMarkerOffset, marker);
}

uint32_t TQVXBLOBBlockHandles::Register(void* block) {
    if (!block) return 0;
    std::lock_guard guard(lock_);
    uint32_t handle;
    if (!freeSlots_.empty()) {
        // The handle released last is reused first: after Release(2), the next Register returns 2,
        // so a stale copy of a handle can name another block.
        handle = freeSlots_.back();
        freeSlots_.pop_back();
        blocks_[handle - 1] = block;
    } else {
        // The handle is the vector's size after the push, so that size must still fit 32 bits.
        if (blocks_.size() >= std::numeric_limits<uint32_t>::max())
            throw EQVXException(10112, "Nil pointer occured");
        blocks_.push_back(block);
        handle = static_cast<uint32_t>(blocks_.size());
    }
    ++count_;
    return handle;
}

void* TQVXBLOBBlockHandles::Resolve(uint32_t handle) const {
    if (handle == 0) return nullptr;
    std::lock_guard guard(lock_);
    // The lock covers the lookup only; the caller must keep the block from being freed while using
    // it.
    return handle <= blocks_.size() ? blocks_[handle - 1] : nullptr;
}

void* TQVXBLOBBlockHandles::Release(uint32_t handle) {
    if (handle == 0) return nullptr;
    std::lock_guard guard(lock_);
    // A second release stops here. Otherwise the handle would enter freeSlots_ twice and be given
    // to two blocks.
    if (handle > blocks_.size() || !blocks_[handle - 1]) return nullptr;
    void* block = blocks_[handle - 1];
    blocks_[handle - 1] = nullptr;
    freeSlots_.push_back(handle);
    --count_;
    return block;
}

int64_t TQVXBLOBBlockHandles::Count() const {
    std::lock_guard guard(lock_);
    return count_;
}

void TQVXBLOBBlockHandles::Reset() {
    std::lock_guard guard(lock_);
    // The blocks are not freed, and numbering restarts at 1, so handles still held in record
    // buffers must not be used afterwards.
    blocks_.clear();
    freeSlots_.clear();
    count_ = 0;
}

TQVXBLOBBlockHandles& BLOBBlockHandles() {
    // Constructed on the first call, which the language makes thread-safe.
    static TQVXBLOBBlockHandles handles;
    return handles;
}

}  // namespace qvx
