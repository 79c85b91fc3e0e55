// Raw values: a value in its stored form (see variant.h) with its byte count and
// base type. These routines choose the type in which two values meet (the
// common type matrix), convert a raw value between base types (the cast
// matrix) and compare two raw values. Every read is bounded by the given byte
// count; a text ends at its first terminator or at that bound.
#pragma once

#include <cstdint>
#include <string>

#include "engine/foundation/types.h"

namespace qvx {

struct TRawValue {
    const void* Data = nullptr;
    int32_t Size = 0;
    uint8_t Type = 0;
};

// Comparison result codes.
enum : uint8_t {
    kCompareEqual = 0,
    kCompareLess = 1,
    kCompareGreater = 2,
    kCompareFirstNull = 3,
    kCompareSecondNull = 4,
    kCompareBothNull = 5,
};

// The base type in which the two are combined or compared; 0 when they cannot
// be. Not symmetric: the first operand is the row.
uint8_t GetCommonBaseType(uint8_t typeA, uint8_t typeB);
TFieldType GetCommonAdvancedType(TFieldType fieldTypeA, TFieldType fieldTypeB);
bool IsSameTextWidth(uint8_t typeA, uint8_t typeB);

// Converts into a new engine block in the target's stored form (the caller
// frees it); an empty text gives nil and size 0. Raises 30052 for a pair the
// matrix does not support and 30051 when a supported conversion fails.
void* ConvertRawValue(const TRawValue& source, uint8_t targetType, int32_t& size);
void* ConvertRawValueTo(const TRawValue& source, uint8_t targetType);

// Result codes 0-5. `count` >= 0 compares only the first `count` characters of
// texts. Numbers of different types are compared by their exact values; NaN
// sorts before every other number and equals itself.
uint8_t CompareRawValuesEx(const TRawValue& a, const TRawValue& b, bool nullA, bool nullB,
                           int32_t count, bool caseInsensitive);
// -1, 0 or 1; null sorts first, two nulls are equal.
int CompareRawValues(const TRawValue& a, const TRawValue& b, bool nullA, bool nullB, int32_t count,
                     bool caseInsensitive);

// Text of a raw value of a text or BLOB type, up to its terminator or bound.
std::string RawAnsiText(const void* data, int32_t size);
std::u16string RawWideText(const void* data, int32_t size);

// Number text forms shared with the operators: shortest text that reads back.
std::string FloatToText(long double v, uint8_t floatType);
// "." is the decimal separator under any locale; surrounding spaces allowed.
long double TextToFloat(const std::string& text, uint8_t floatType);
// Decimal (or "$"/"0x" hexadecimal) integer text within [min, max].
int64_t TextToInteger(const std::string& text, int64_t min, int64_t max);

}  // namespace qvx
