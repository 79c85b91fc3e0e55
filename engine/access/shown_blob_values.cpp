/*
 * Remembers a digest of each BLOB value read for a shown record and later checks whether the same
 * reference still leads to the same content. Note records the record, field, reference and digest;
 * StillStored recomputes the digest through the same StoredDigest helper, so both sides are
 * measured alike. Forget drops a record's notes.
 */
#include "engine/access/shown_blob_values.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <string_view>

#include "engine/access/local_cursor.h"
#include "engine/foundation/variant.h"

namespace qvx {

namespace {

using TBytes = std::array<uint8_t, kRecordIDSize>;

TBytes BytesAt(const uint8_t* at) {
    TBytes bytes;
    std::memcpy(bytes.data(), at, bytes.size());
    return bytes;
}

// The slot's reference as the stored-values test compares it.
TBytes RefOf(const TQVXLocalCursor& cursor, const uint8_t* buffer, int32_t fieldNo) {
    return BytesAt(buffer + cursor.TableFieldDefs.GetFieldDef(fieldNo)->MemoryOffset);
}

// A digest of the field's value stored now for the record in buffer.
size_t StoredDigest(TQVXLocalCursor& cursor, uint8_t* buffer, const uint8_t* recordID,
                    int32_t fieldNo) {
    // ReadBLOBValue takes its record from the cursor's current state, so buffer and ID must be set
    // first. They are not put back afterwards.
    cursor.CurrentRecordBuffer = buffer;
    cursor.CurrentRecordID = ReadRecordID(recordID);
    TQVXVariant value;
    cursor.ReadBLOBValue(value, fieldNo);
    const TRawValue raw = value.Raw();
    const auto* data = static_cast<const char*>(raw.Data);
    // Null data is hashed as an empty view, so it gives the same digest as a value of length zero.
    return std::hash<std::string_view>{}(
        data == nullptr ? std::string_view() : std::string_view(data, static_cast<size_t>(raw.Size)));
}

}  // namespace

void TQVXShownBLOBValues::Note(TQVXLocalCursor& cursor, uint8_t* buffer, const uint8_t* recordID,
                               int32_t fieldNo) {
    TValue value;
    value.FieldNo = fieldNo;
    value.RecordID = BytesAt(recordID);
    // The older note goes before the read is tried; if the read then fails, no outdated digest
    // remains to be compared.
    std::erase_if(values_, [&](const TValue& v) {
        return v.FieldNo == fieldNo && v.RecordID == value.RecordID;
    });
    try {
        value.Ref = RefOf(cursor, buffer, fieldNo);
        value.Digest = StoredDigest(cursor, buffer, recordID, fieldNo);
    } catch (const std::exception&) {
        // Not read, so not shown: the read stream reports the failure.
        return;
    }
    // Notes are appended in reading order, so the front is the oldest. The 65th distinct value
    // pushes out the first.
    if (values_.size() == kKept) values_.erase(values_.begin());
    values_.push_back(value);
}

bool TQVXShownBLOBValues::StillStored(TQVXLocalCursor& cursor, uint8_t* buffer,
                                      const uint8_t* recordID) {
    const TBytes record = BytesAt(recordID);
    for (const TValue& v : values_) {
        // A changed reference is skipped, not reported as a difference: the digest says nothing
        // about a value stored under another reference.
        if (v.RecordID != record || v.Ref != RefOf(cursor, buffer, v.FieldNo)) continue;
        if (StoredDigest(cursor, buffer, recordID, v.FieldNo) != v.Digest) return false;
    }
    return true;
}

void TQVXShownBLOBValues::Forget(const uint8_t* recordID) {
    const TBytes record = BytesAt(recordID);
    std::erase_if(values_, [&](const TValue& v) { return v.RecordID == record; });
}

}  // namespace qvx
