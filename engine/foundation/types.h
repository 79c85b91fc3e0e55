// The engine's type vocabulary: advanced field types (what a column is declared
// as, 1-35), base field types (how its value is held, 1-24), the SQL type-name
// table that ties them to the dataset framework's field types, the type-class
// predicates, value sizes and the small routines every layer uses on them.
// `TFieldType` itself is the dataset framework's (platform/data/field_type.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/data/field_type.h"
#include "platform/os/datetime.h"

namespace qvx {

// Base (storage) field types.
enum : uint8_t {
    bftFixedChar = 1,
    bftFixedWideChar = 2,
    bftString = 3,
    bftWideString = 4,
    bftInt8 = 5,
    bftInt16 = 6,
    bftInt32 = 7,
    bftInt64 = 8,
    bftUInt8 = 9,
    bftUInt16 = 10,
    bftUInt32 = 11,
    bftSingle = 12,
    bftDouble = 13,
    bftExtended = 14,
    bftDate = 15,
    bftTime = 16,
    bftTimeStamp = 17,
    bftBlob = 18,
    bftClob = 19,
    bftWideClob = 20,
    bftLogical = 21,
    bftCurrency = 22,
    bftBytes = 23,
    bftVarBytes = 24,
};
constexpr uint8_t kMaxBaseFieldType = 24;
constexpr uint8_t kMaxAdvancedFieldType = 35;

struct TSQLFieldType {
    std::string_view Name;
    uint8_t AdvancedFieldType;
    uint8_t BaseFieldType;
    TFieldType FieldType;
};
constexpr int kSQLFieldTypeCount = 58;
extern const std::array<TSQLFieldType, kSQLFieldTypeCount> SQLFieldTypes;

struct TQVXFieldTypeDesc {
    std::string_view Name;
    uint8_t AdvancedFieldType;
};
extern const std::array<TQVXFieldTypeDesc, kMaxAdvancedFieldType> FieldTypeDescs;

// Look-ups: the first matching row of the type-name table.
uint8_t AdvancedToBaseFieldType(uint8_t advanced);  // 0 when none
uint8_t BaseToAdvancedFieldType(uint8_t base);      // 0 when none
// Raises 30289 with the field type's ordinal when none.
uint8_t FieldTypeToAdvancedFieldType(TFieldType fieldType);
TFieldType AdvancedFieldTypeToFieldType(uint8_t advanced);  // ftUnknown when none
std::string GetAdvancedFieldTypeName(uint8_t advanced);     // "Unknown" when none
std::string GetBaseFieldTypeName(uint8_t base);             // "Unknown" when none

inline bool IsBLOBBaseFieldType(uint8_t t) {
    return t >= 18 && t <= 20;
}
inline bool IsBLOBAdvancedFieldType(uint8_t t) {
    return t >= 31 && t <= 35;
}
inline bool IsVarStringBaseFieldType(uint8_t t) {
    return t == 3 || t == 4;
}
inline bool IsWideStringBaseFieldType(uint8_t t) {
    return t == 2 || t == 4;
}
inline bool IsTextBaseFieldType(uint8_t t) {
    return (t >= 1 && t <= 4) || t == 19 || t == 20;
}
inline bool IsStringAdvancedFieldType(uint8_t t) {
    return t >= 1 && t <= 4;
}
inline bool IsWideTextBaseFieldType(uint8_t t) {
    return t == 2 || t == 4 || t == 20;
}
inline bool IsWideAdvancedFieldType(uint8_t t) {
    return t == 3 || t == 4 || t == 35;
}
inline bool IsBytesAdvancedFieldType(uint8_t t) {
    return t == 29 || t == 30;
}
inline bool IsAutoIncAdvancedFieldType(uint8_t t) {
    return t >= 12 && t <= 19;
}
inline bool IsNumericBaseFieldType(uint8_t t) {
    return (t >= 5 && t <= 14) || t == 22;
}
inline bool IsIntegerBaseFieldType(uint8_t t) {
    return t >= 5 && t <= 11;
}
inline bool IsDateTimeBaseFieldType(uint8_t t) {
    return t >= 15 && t <= 17;
}
inline bool IsScalarAdvancedFieldType(uint8_t t) {
    return t >= 1 && t <= 28;
}

// Bytes of one value of the base type; `length` counts characters or bytes.
// Raises 30050 for an unknown base type.
int32_t GetValueByteSize(uint8_t base, int32_t length);

// Copies one value into a new engine block (Buffer stays nil on a failure
// before the block exists). Text types take the given text; other types take
// GetValueByteSize(base, 0) bytes from `source`.
void CopyValueToNewBuffer(uint8_t base, const void* source, void*& buffer, int32_t& size);
void CopyTextToNewBuffer(std::string_view text, void*& buffer, int32_t& size);
void CopyWideTextToNewBuffer(std::u16string_view text, void*& buffer, int32_t& size);

// Bytes of a text before its terminator, never past `maxBytes`: for the wide
// advanced types (3, 4, 35) counted in whole 2-byte units.
int32_t GetTextDataLength(const void* text, int32_t maxBytes, uint8_t advancedType);

// CRC-32 from 0 over the upper-cased name; 0 for an empty name.
uint32_t GetNameHash(std::string_view name);

std::u16string UpperCaseWide(std::u16string_view s);
std::u16string LowerCaseWide(std::u16string_view s);

// Base64 text of the bytes, through the cipher library's MIME64 format.
std::string EncodeMIME64(const void* bytes, int32_t count);
// Decode HEX or MIME64 text into a new engine block (not zeroed) of exactly the
// decoded length; an empty result gives nullptr and size 0. Invalid text raises
// the cipher library's EStringFormat unchanged.
void* DecodeHEXToBuffer(std::string_view text, int32_t& size);
void* DecodeMIME64ToBuffer(std::string_view text, int32_t& size);

}  // namespace qvx
