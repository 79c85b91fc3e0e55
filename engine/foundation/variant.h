// TQVXVariant: the engine's one typed, nullable value. It holds the value in
// the byte form the storage engines use (its stored form), so that values move
// into and out of record buffers without translation, and converts between the
// 24 base types through the cast matrix (variant_convert.h).
//
// Stored forms (little-endian): 1/3 8-bit characters + zero byte; 2/4 UTF-16
// units + 2-byte zero; 5-11 integers of 1, 2, 4, 8, 1, 2, 4 bytes; 12 single;
// 13 double; 14 the 10 bytes of an extended; 15 int32 day number (0001-01-01 =
// 1, INT32_MIN null); 16 int32 milliseconds (-1 null); 17 date then time;
// 18-20 and 23-24 raw bytes; 21 16-bit logical (true written as 0xFFFF); 22 the
// currency amount as a double. An empty text is no buffer at all (null).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/stream.h"
#include "engine/foundation/types.h"
#include "engine/foundation/variant_convert.h"
#include "platform/data/variant.h"

namespace qvx {

// The platform variant the engine exchanges values with the dataset layer in.
using TPlatformVariant = Variant;

class TQVXVariant {
  public:
    explicit TQVXVariant(uint8_t baseType = 0);
    TQVXVariant(const TQVXVariant&) = delete;
    TQVXVariant& operator=(const TQVXVariant&) = delete;
    virtual ~TQVXVariant();

    uint8_t BaseType = 0;
    int32_t DataSize = 0;
    void* Data = nullptr;
    bool NotOwned = false;
    bool NullFlag = true;

    // Life and buffer.
    void Clear(uint8_t baseType);
    void SetNull(uint8_t baseType = 0);
    bool IsNull() const { return NullFlag || Data == nullptr; }
    void CheckNotNull() const;
    void SetDataSize(int32_t size);
    void SetDataType(uint8_t baseType);
    void AttachBuffer(void* buffer, int32_t size);
    void SetData(void* buffer, int32_t size, uint8_t baseType, bool copyData, bool takeOwnership);
    bool GetData(void* buffer, int32_t maxSize) const;
    virtual void Assign(const TQVXVariant& source, bool copyData);

    // Generic access in the stored form of `valueType` (not for the text types).
    void SetValue(const void* value, uint8_t valueType);
    void GetValue(void* destination, uint8_t targetType) const;
    // Converts through the cast matrix; `destination` receives the target's
    // stored form (texts without their terminator), at most `maxSize` bytes.
    int32_t GetConvertedValue(uint8_t targetType, void* destination, int32_t maxSize) const;
    void SetConvertedValue(const void* value, int32_t size, uint8_t valueType);
    void CastTo(uint8_t targetType);

    // Typed access; getters raise 30016 on null except the two text getters.
    void SetAsShortInt(int8_t v);
    int8_t GetAsShortInt() const;
    void SetAsSmallInt(int16_t v);
    int16_t GetAsSmallInt() const;
    void SetAsInteger(int32_t v);
    int32_t GetAsInteger() const;
    void SetAsLargeInt(int64_t v);
    int64_t GetAsLargeInt() const;
    void SetAsByte(uint8_t v);
    uint8_t GetAsByte() const;
    void SetAsWord(uint16_t v);
    uint16_t GetAsWord() const;
    void SetAsCardinal(uint32_t v);
    uint32_t GetAsCardinal() const;
    void SetAsString(const std::string& v);
    std::string GetAsString() const;
    void SetAsWideString(const std::u16string& v);
    std::u16string GetAsWideString() const;
    void SetAsSingle(float v);
    float GetAsSingle() const;
    void SetAsDouble(double v);
    double GetAsDouble() const;
    void SetAsExtended(long double v);
    long double GetAsExtended() const;
    void SetAsRawDate(int32_t v);
    int32_t GetAsRawDate() const;
    void SetAsDate(TDateTime v);
    TDateTime GetAsDate() const;
    void SetAsRawTime(int32_t v);
    int32_t GetAsRawTime() const;
    void SetAsTime(TDateTime v);
    TDateTime GetAsTime() const;
    void SetAsTimeStamp(TStoredDateTime v);
    TStoredDateTime GetAsTimeStamp() const;
    void SetAsDateTime(TDateTime v);
    TDateTime GetAsDateTime() const;
    void SetAsBoolean(bool v);
    bool GetAsBoolean() const;
    void SetAsCurrency(double amount);
    double GetAsCurrency() const;

    void SetAsVariant(const TPlatformVariant& v);
    TPlatformVariant GetAsVariant() const;

    bool IsNumeric() const { return IsNumericBaseFieldType(BaseType); }
    bool IsInteger() const { return IsIntegerBaseFieldType(BaseType); }
    bool IsString() const { return IsTextBaseFieldType(BaseType); }
    bool IsWideString() const { return IsWideTextBaseFieldType(BaseType); }
    bool IsBLOB() const { return IsBLOBBaseFieldType(BaseType); }
    bool IsDateTime() const { return IsDateTimeBaseFieldType(BaseType); }

    int32_t GetLength() const;
    uint8_t Compare(const TQVXVariant& other, bool rawNullCodes, bool caseInsensitive,
                    bool partial) const;
    uint32_t GetHash() const;
    // The bytes GetHash covers: a text up to its terminator, any other value
    // whole; empty for null. Valid while the value is unchanged.
    std::string_view HashedBytes() const;
    // Whether the two values are the same in the sense GetHash hashes them:
    // both null, or the same base type and the same hashed bytes. Values with
    // equal hashes may still differ; this decides.
    bool SameHashedValue(const TQVXVariant& other) const;

    // Stream form: type byte, null byte (0x00 value follows, 0xFF null), then
    // int32 DataSize and the stored bytes when not null.
    virtual void SaveToStream(TStream& stream) const;
    virtual void LoadFromStream(TStream& stream);

    // Operators (variant_operators.cpp): work in place, Self is the left operand.
    void Negate();
    void Add(const TQVXVariant& other);
    void Multiply(const TQVXVariant& other);
    void Divide(const TQVXVariant& other);
    void Abs();
    void Ceil();
    void Floor();
    void Modulo(TQVXVariant& other);
    void Power(TQVXVariant& other);
    void Random();
    void Random(TQVXVariant& argument);
    void Round();
    void Round(const TQVXVariant& digits);
    void Sign();
    void Trunc();
    void Trunc(const TQVXVariant& digits);
    void BitAnd(const TQVXVariant& other);
    void BitOr(const TQVXVariant& other);
    void BitNot();
    void ShiftLeft(const TQVXVariant& other);
    void ShiftRight(const TQVXVariant& other);
    void BitXor(const TQVXVariant& other);
    void ConvertToHex(uint8_t prefixKind);

    TRawValue Raw() const { return {Data, DataSize, BaseType}; }

  private:
    void FreeBuffer();
    void StoreRaw(const TRawValue& value);
    void StoreText(const std::string& text);
    void StoreWideText(const std::u16string& text);
    template <class T>
    T ReadAs(uint8_t targetType) const;
    uint8_t CompareBLOBWithText(const TQVXVariant& blob, const TQVXVariant& text, bool blobLeft,
                                bool caseInsensitive, bool partial) const;
    void TakeBlock(void* block, int32_t size);
    void BinaryBitOperator(const TQVXVariant& other, int op, int32_t code);
    void Shift(const TQVXVariant& other, bool left);
};

}  // namespace qvx
