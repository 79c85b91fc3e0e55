/*
 * Holds one nullable value as a typed byte buffer and moves it between C++ types, other variants
 * and record buffers. The typed setters end in StoreRaw, which overwrites an owned buffer in place
 * or has ConvertRawValue build a new block that TakeBlock adopts; the number and date getters go
 * through ReadAs, which copies the bytes or converts them first. Data, DataSize, NullFlag and
 * NotOwned must change together, and NotOwned marks a borrowed buffer that is not freed or resized
 * here. Comparing and hashing read the same bytes, a text just up to its terminator.
 */
#include "engine/foundation/variant.h"

#include <cstring>
#include <vector>

#include "engine/cipher/checksums.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/variant_same_type_copy.h"
#include "platform/os/little_endian.h"
#include "platform/text/code_page.h"

namespace qvx {
namespace {

[[noreturn]] void RaiseNull() {
    throw EQVXException(30016, "Value is Null");
}

bool IsWideTextTarget(uint8_t t) {
    return t == 2 || t == 4 || t == 20;
}

// A converted block freed when the reader is done.
struct Block {
    void* p = nullptr;
    int32_t size = 0;
    ~Block() {
        if (p) MemoryManager().FreeAndNillMem(p);
    }
};

}  // namespace

TQVXVariant::TQVXVariant(uint8_t baseType) : BaseType(baseType) {}

TQVXVariant::~TQVXVariant() {
    // Destructors are noexcept by default, so an exception leaving Clear would end the program.
    try {
        Clear(0);
    } catch (...) {
        // A damaged block is reported by the memory manager; never from here.
    }
}

// Drops the buffer but leaves BaseType, DataSize and NullFlag alone; with Data null the value
// already reads as null through IsNull. A borrowed buffer is merely forgotten, neither wiped nor
// freed.
void TQVXVariant::FreeBuffer() {
    if (Data && !NotOwned) {
        if (ProtectTemporaryData.load()) {
            // A BLOB's block can be larger than DataSize, so its size is asked of the memory
            // manager to wipe the bytes behind the value as well.
            int64_t bytes =
                IsBLOBBaseFieldType(BaseType) ? MemoryManager().GetMemSize(Data) : DataSize;
            if (bytes > 0) std::memset(Data, 0, static_cast<size_t>(bytes));
        }
        MemoryManager().FreeAndNillMem(Data);
    }
    Data = nullptr;
}

// Returns to the empty state under the given type. FreeBuffer reads DataSize to know how much to
// wipe, so the size is reset after that call.
void TQVXVariant::Clear(uint8_t baseType) {
    FreeBuffer();
    BaseType = baseType;
    DataSize = 0;
    NotOwned = false;
    NullFlag = true;
}

// Raises the flag and nothing else: type, buffer and DataSize stay, so a later value of the same
// size can reuse the buffer. The argument is ignored.
void TQVXVariant::SetNull(uint8_t) {
    NullFlag = true;
}

void TQVXVariant::CheckNotNull() const {
    if (IsNull()) RaiseNull();
}

// Resizes the buffer, keeps the old content that fits and makes the value non-null; this method
// does not itself fill any added bytes. Size 0 means null and leaves the old buffer and DataSize
// in place.
void TQVXVariant::SetDataSize(int32_t size) {
    if (size == 0) {
        SetNull();
        return;
    }
    if (size < 0) throw ERangeError();
    if (NotOwned) {
        // Never resize a buffer that belongs to someone else: take a copy.
        void* own = MemoryManager().GetMem(size);
        if (Data) std::memcpy(own, Data, std::min(size, DataSize));
        Data = own;
        NotOwned = false;
    } else if (Data) {
        MemoryManager().ReallocMem(Data, false, size);
    } else {
        Data = MemoryManager().GetMem(size);
    }
    DataSize = size;
    NullFlag = false;
}

// Changes the type and keeps the value if it converts; one that cannot be converted becomes null
// of the new type instead of raising.
void TQVXVariant::SetDataType(uint8_t baseType) {
    if (IsNull()) {
        if (Data)
            Clear(baseType);
        else
            BaseType = baseType;
        return;
    }
    try {
        CastTo(baseType);
    } catch (...) {
        Clear(baseType);
    }
}

// Takes ownership of a block that FreeBuffer later returns to the memory manager, so it must come
// from there. The previous pointer is replaced without being freed, so no owned buffer may be held
// at this point. BaseType stays as it is; a null or empty buffer makes the value null.
void TQVXVariant::AttachBuffer(void* buffer, int32_t size) {
    if (!buffer || size <= 0) {
        Clear(BaseType);
        return;
    }
    Data = buffer;
    DataSize = size;
    NullFlag = false;
    NotOwned = false;
}

// Works in three modes: a private copy, an adopted block (takeOwnership), or a borrowed pointer
// that must stay valid while this value uses it. With copyData set, takeOwnership has no effect.
void TQVXVariant::SetData(void* buffer, int32_t size, uint8_t baseType, bool copyData,
                          bool takeOwnership) {
    if (copyData) {
        if (!(Data && !NotOwned && DataSize == size)) {
            Clear(0);
            Data = MemoryManager().GetMem(size);
        }
    } else {
        Clear(0);
        Data = buffer;
    }
    DataSize = size;
    BaseType = baseType;
    NullFlag = false;
    NotOwned = !takeOwnership && !copyData;
    // With the buffer reused, the source may overlap it, which memmove allows and memcpy does not.
    if (copyData && size > 0) std::memmove(Data, buffer, size);
}

// Copies the stored bytes unconverted and returns false for null, leaving `buffer` untouched. A
// maxSize of -1 means no limit; a 4-byte value with maxSize 2 yields its first 2 bytes.
bool TQVXVariant::GetData(void* buffer, int32_t maxSize) const {
    if (IsNull()) return false;
    int32_t n = (maxSize != -1 && maxSize < DataSize) ? maxSize : DataSize;
    if (n > 0) std::memcpy(buffer, Data, n);
    return true;
}

// Takes over source's type and value, by copy or by borrowing its buffer. A borrowed buffer still
// belongs to source, so this value is usable just as long as source keeps it.
void TQVXVariant::Assign(const TQVXVariant& source, bool copyData) {
    // Clear below would free the very buffer to be copied.
    if (&source == this) return;
    // In place: a value of the size this one owns (an aggregate's running
    // value, a column read row after row, a parameter run after run) takes no
    // new buffer. A BLOB's block has a size of its own and is copied anew.
    if (copyData && !source.IsNull() && Data && !NotOwned && DataSize == source.DataSize &&
        !IsBLOBBaseFieldType(BaseType) && !IsBLOBBaseFieldType(source.BaseType)) {
        std::memmove(Data, source.Data, static_cast<size_t>(DataSize));
        BaseType = source.BaseType;
        NullFlag = false;
        return;
    }
    Clear(0);
    BaseType = source.BaseType;
    DataSize = source.DataSize;
    NullFlag = source.NullFlag;
    NotOwned = !copyData;
    if (source.IsNull()) {
        NullFlag = true;
        NotOwned = false;
        return;
    }
    if (!copyData) {
        Data = source.Data;
        return;
    }
    // A BLOB value travels with its whole block, terminator included; a block
    // that belongs to a record buffer has no size of its own.
    int64_t bytes = DataSize;
    if (IsBLOBBaseFieldType(BaseType) && !source.NotOwned)
        bytes = MemoryManager().GetMemSize(source.Data);
    Data = MemoryManager().GetMem(bytes);
    // Copied in two pieces: the value's DataSize bytes, then whatever the block holds behind them.
    // For a 100-byte BLOB in a 101-byte block that is 100 bytes and then 1.
    std::memcpy(Data, source.Data, static_cast<size_t>(std::min<int64_t>(bytes, DataSize)));
    if (bytes > DataSize)
        std::memcpy(static_cast<uint8_t*>(Data) + DataSize,
                    static_cast<const uint8_t*>(source.Data) + DataSize,
                    static_cast<size_t>(bytes - DataSize));
}

// Adopts a block made by the conversion code; a null block, as an empty text gives, makes the
// value null. The old pointer is overwritten, so callers release their buffer first.
void TQVXVariant::TakeBlock(void* block, int32_t size) {
    Data = block;
    DataSize = block ? size : 0;
    NullFlag = Data == nullptr;
    NotOwned = false;
}

// A BLOB variant and an untyped one (0) take on the incoming type; any other keeps its type and
// has the value converted, so storing the text "12" in an int32 variant leaves 4 bytes holding 12.
// Outside the in-place case the old value is released before the conversion, so a failing one
// leaves the variant null.
void TQVXVariant::StoreRaw(const TRawValue& value) {
    const uint8_t valueType = value.Type;
    // In place: same fixed-size type in a buffer of our own.
    if (valueType == BaseType && Data && !IsTextBaseFieldType(BaseType) && !NotOwned &&
        DataSize == value.Size) {
        std::memmove(Data, value.Data, value.Size);
        NullFlag = false;
        return;
    }
    if (IsBLOBBaseFieldType(BaseType)) {
        if (Data)
            Clear(valueType);
        else
            BaseType = valueType;
    } else {
        Clear(BaseType);
        if (BaseType == 0) BaseType = valueType;
    }
    if (valueType == BaseType) {
        void* block = nullptr;
        int32_t size = 0;
        // A text is rebuilt even without a type change, because the conversion cuts it at its
        // first zero character.
        if (IsWideTextBaseFieldType(valueType) || IsTextBaseFieldType(valueType)) {
            block = ConvertRawValue(value, BaseType, size);
        } else if (value.Size > 0) {
            CopyValueToNewBuffer(valueType, value.Data, block, size);
            if (!block) {
                // Types without a fixed size (bytes) take the given bytes.
                block = MemoryManager().GetMem(value.Size);
                std::memcpy(block, value.Data, value.Size);
                size = value.Size;
            }
        }
        TakeBlock(block, size);
    } else {
        int32_t size = 0;
        void* block = ConvertRawValue(value, BaseType, size);
        TakeBlock(block, size);
    }
}

// Stored texts carry a terminator, and the size passed on counts it: 4 for "abc".
void TQVXVariant::StoreText(const std::string& text) {
    std::string withZero = text;
    withZero.push_back('\0');
    StoreRaw({withZero.data(), static_cast<int32_t>(withZero.size()), bftString});
}

void TQVXVariant::StoreWideText(const std::u16string& text) {
    std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
    for (size_t i = 0; i < text.size(); ++i) le::PutU16(&bytes[i * 2], text[i]);
    StoreRaw({bytes.data(), static_cast<int32_t>(bytes.size()), bftWideString});
}

// The size comes from the type alone, so valueType must be one with a fixed size.
void TQVXVariant::SetValue(const void* value, uint8_t valueType) {
    StoreRaw({value, GetValueByteSize(valueType, 0), valueType});
}

// Writes without a limit, so `destination` needs room for the whole result. A text of the same
// type arrives with its terminator, a converted one without it.
void TQVXVariant::GetValue(void* destination, uint8_t targetType) const {
    CheckNotNull();
    if (targetType == BaseType) {
        std::memcpy(destination, Data, DataSize);
        return;
    }
    GetConvertedValue(targetType, destination, -1);
}

int32_t TQVXVariant::GetConvertedValue(uint8_t targetType, void* destination,
                                       int32_t maxSize) const {
    CheckNotNull();
    // A value of the target's own type needs no converted copy in between.
    const int32_t copied = CopyRawValueOfSameType(Raw(), targetType, destination, maxSize);
    if (copied >= 0) return copied;
    Block b;
    b.p = ConvertRawValue(Raw(), targetType, b.size);
    int32_t n = b.size;
    // Text results drop their terminator: "abc" as UTF-16 takes 8 bytes, 6 remain, and a maxSize
    // of 4 then leaves 2 characters.
    if (targetType >= 1 && targetType <= 4 && n > 0)
        n -= (targetType == 2 || targetType == 4) ? 2 : 1;
    if (maxSize >= 0 && n > maxSize) n = maxSize;
    if (n > 0) std::memcpy(destination, b.p, n);
    return n;
}

// Converts into the current BaseType, for a BLOB variant too, where StoreRaw would change the
// type. The old buffer goes first, so `value` must not point into it, and a failed conversion
// leaves the variant null.
void TQVXVariant::SetConvertedValue(const void* value, int32_t size, uint8_t valueType) {
    FreeBuffer();
    NotOwned = false;
    int32_t outSize = 0;
    void* block = ConvertRawValue({value, size, valueType}, BaseType, outSize);
    TakeBlock(block, outSize);
}

// Converts into a new block before clearing, so if the cast raises, the old value and type are
// intact.
void TQVXVariant::CastTo(uint8_t targetType) {
    if (targetType == BaseType) return;
    if (IsNull()) {
        Clear(targetType);
        return;
    }
    // Types 1 and 3 share one stored form, as do 2 and 4, so changing the type code is enough.
    const bool narrowPair =
        (BaseType == 1 || BaseType == 3) && (targetType == 1 || targetType == 3);
    const bool widePair = (BaseType == 2 || BaseType == 4) && (targetType == 2 || targetType == 4);
    if (narrowPair || widePair) {
        BaseType = targetType;
        return;
    }
    int32_t size = 0;
    void* block = ConvertRawValue(Raw(), targetType, size);
    Clear(targetType);
    TakeBlock(block, size);
}

// Reads a fixed-size value as T, converting when the type differs: the text "42" read as int32
// passes through ConvertRawValue and comes back as 42. The stored size of targetType must match T,
// except for the 10-byte extended.
template <class T>
T TQVXVariant::ReadAs(uint8_t targetType) const {
    CheckNotNull();
    const int32_t bytes = GetValueByteSize(targetType, 0);
    uint8_t buf[10] = {};
    if (targetType == BaseType) {
        if (DataSize < bytes) throw ERangeError();
        std::memcpy(buf, Data, bytes);
    } else {
        Block b;
        b.p = ConvertRawValue(Raw(), targetType, b.size);
        // A conversion without a result counts as null, not as zero.
        if (!b.p || b.size < bytes) RaiseNull();
        std::memcpy(buf, b.p, bytes);
    }
    if constexpr (std::is_same_v<T, long double>) {
        return le::GetF80(buf);
    } else {
        return le::Get<T>(buf);
    }
}

// Each setter encodes the value little-endian and hands it to StoreRaw, so the variant's own type
// wins: SetAsInteger(5) on a double variant stores 5.0. Each getter converts through ReadAs and
// raises on null. Currency travels as a double, dates and times as raw int32 numbers.
#define QVX_TYPED_ACCESS(Name, CType, Code)                         \
    void TQVXVariant::SetAs##Name(CType v) {                        \
        uint8_t buf[sizeof(CType)];                                 \
        le::Put<CType>(buf, v);                                     \
        StoreRaw({buf, static_cast<int32_t>(sizeof(CType)), Code}); \
    }                                                               \
    CType TQVXVariant::GetAs##Name() const {                        \
        return ReadAs<CType>(Code);                                 \
    }

QVX_TYPED_ACCESS(ShortInt, int8_t, bftInt8)
QVX_TYPED_ACCESS(SmallInt, int16_t, bftInt16)
QVX_TYPED_ACCESS(Integer, int32_t, bftInt32)
QVX_TYPED_ACCESS(LargeInt, int64_t, bftInt64)
QVX_TYPED_ACCESS(Byte, uint8_t, bftUInt8)
QVX_TYPED_ACCESS(Word, uint16_t, bftUInt16)
QVX_TYPED_ACCESS(Cardinal, uint32_t, bftUInt32)
QVX_TYPED_ACCESS(Single, float, bftSingle)
QVX_TYPED_ACCESS(Double, double, bftDouble)
QVX_TYPED_ACCESS(RawDate, int32_t, bftDate)
QVX_TYPED_ACCESS(RawTime, int32_t, bftTime)
QVX_TYPED_ACCESS(Currency, double, bftCurrency)
#undef QVX_TYPED_ACCESS

void TQVXVariant::SetAsExtended(long double v) {
    uint8_t buf[10];
    le::PutF80(buf, v);
    StoreRaw({buf, 10, bftExtended});
}
long double TQVXVariant::GetAsExtended() const {
    return ReadAs<long double>(bftExtended);
}

void TQVXVariant::SetAsDate(TDateTime v) {
    SetAsRawDate(DateTimeToStoredDate(v));
}
TDateTime TQVXVariant::GetAsDate() const {
    return StoredDateToDateTime(GetAsRawDate());
}
void TQVXVariant::SetAsTime(TDateTime v) {
    SetAsRawTime(DateTimeToStoredTime(v));
}
TDateTime TQVXVariant::GetAsTime() const {
    return StoredTimeToDateTime(GetAsRawTime());
}

void TQVXVariant::SetAsTimeStamp(TStoredDateTime v) {
    uint8_t buf[8];
    le::PutI32(buf, v.Date);
    le::PutI32(buf + 4, v.Time);
    StoreRaw({buf, 8, bftTimeStamp});
}

TStoredDateTime TQVXVariant::GetAsTimeStamp() const {
    // Both int32 halves are fetched as one 8-byte value and split again through buf, so date and
    // time come from a single conversion.
    int64_t packed = ReadAs<int64_t>(bftTimeStamp);
    uint8_t buf[8];
    le::PutI64(buf, packed);
    return {le::GetI32(buf), le::GetI32(buf + 4)};
}

void TQVXVariant::SetAsDateTime(TDateTime v) {
    SetAsTimeStamp(DateTimeToStoredDateTime(v));
}
TDateTime TQVXVariant::GetAsDateTime() const {
    return StoredDateTimeToDateTime(GetAsTimeStamp());
}

void TQVXVariant::SetAsBoolean(bool v) {
    uint8_t buf[2];
    // True is written with all 16 bits set, but any non-zero pattern reads back as true.
    le::PutU16(buf, v ? 0xFFFF : 0);
    StoreRaw({buf, 2, bftLogical});
}
bool TQVXVariant::GetAsBoolean() const {
    return ReadAs<uint16_t>(bftLogical) != 0;
}

void TQVXVariant::SetAsString(const std::string& v) {
    StoreText(v);
}

std::string TQVXVariant::GetAsString() const {
    if (IsNull()) return std::string();
    if (BaseType == 1 || BaseType == 3 || BaseType == 19) {
        // A type 19 value is returned at its full DataSize, zero bytes included, whereas types 1
        // and 3 end at the first zero.
        if (IsBLOBBaseFieldType(BaseType))
            return std::string(static_cast<const char*>(Data), DataSize);
        return RawAnsiText(Data, DataSize);
    }
    Block b;
    b.p = ConvertRawValue(Raw(), bftString, b.size);
    return RawAnsiText(b.p, b.size);
}

void TQVXVariant::SetAsWideString(const std::u16string& v) {
    StoreWideText(v);
}

std::u16string TQVXVariant::GetAsWideString() const {
    if (IsNull()) return std::u16string();
    if (IsWideTextTarget(BaseType)) {
        if (IsBLOBBaseFieldType(BaseType)) {
            std::u16string out(DataSize / 2, u'\0');
            for (size_t i = 0; i < out.size(); ++i)
                out[i] = le::GetU16(static_cast<const uint8_t*>(Data) + i * 2);
            return out;
        }
        return RawWideText(Data, DataSize);
    }
    Block b;
    b.p = ConvertRawValue(Raw(), bftWideString, b.size);
    return RawWideText(b.p, b.size);
}

// Goes through the typed setters, so a typed variant that is no BLOB keeps its type and converts
// the input. A byte array instead turns the variant into bftBytes.
void TQVXVariant::SetAsVariant(const TPlatformVariant& v) {
    switch (v.VType) {
        case varNull:
            SetNull();
            return;
        case varSmallint:
            SetAsSmallInt(static_cast<int16_t>(v.Integer));
            return;
        case varInteger:
            SetAsInteger(static_cast<int32_t>(v.Integer));
            return;
        case varSingle:
            SetAsSingle(static_cast<float>(v.Float));
            return;
        case varDouble:
            SetAsDouble(v.Float);
            return;
        case varCurrency:
            SetAsCurrency(v.Currency.ToDouble());
            return;
        case varDate:
            SetAsDateTime(v.Float);
            return;
        case varOleStr:
            SetAsWideString(v.Wide);
            return;
        case varBoolean:
            SetAsBoolean(v.Boolean);
            return;
        case varShortInt:
            SetAsShortInt(static_cast<int8_t>(v.Integer));
            return;
        case varByte:
            SetAsByte(static_cast<uint8_t>(v.Integer));
            return;
        case varWord:
            SetAsWord(static_cast<uint16_t>(v.Integer));
            return;
        case varLongWord:
            SetAsCardinal(static_cast<uint32_t>(v.Integer));
            return;
        case varInt64:
            SetAsLargeInt(v.Integer);
            return;
        case varByteArray: {
            // An empty array ends as null, since SetDataSize(0) merely sets the flag; the copy
            // below is then skipped because Data may be null.
            SetDataSize(static_cast<int32_t>(v.Bytes.size()));
            BaseType = bftBytes;
            if (!v.Bytes.empty()) std::memcpy(Data, v.Bytes.data(), v.Bytes.size());
            return;
        }
        default:
            if (v.VType >= 0x100 && v.VType <= 0x11F) {
                SetAsString(v.Ansi);
                return;
            }
            throw EQVXException::CreateFmt(30113, "Unsupported Variant Type %s",
                                           std::to_string(v.VType));
    }
}

// Null is handled per type: texts and type 18 give an empty string, numbers, dates and logicals
// raise 30016 in their getters, type 23 gives Empty, and the default branch gives Null.
TPlatformVariant TQVXVariant::GetAsVariant() const {
    switch (BaseType) {
        case 1:
        case 3:
        case 18:
            return TPlatformVariant::OfString(GetAsString());
        case 2:
        case 4:
            return TPlatformVariant::OfWide(GetAsWideString());
        case 5:
            return TPlatformVariant::OfInteger(varShortInt, GetAsShortInt());
        case 6:
            return TPlatformVariant::OfInteger(varSmallint, GetAsSmallInt());
        case 7:
            return TPlatformVariant::OfInteger(varInteger, GetAsInteger());
        case 8:
            return TPlatformVariant::OfInteger(varInt64, GetAsLargeInt());
        case 9:
            return TPlatformVariant::OfInteger(varByte, GetAsByte());
        case 10:
            return TPlatformVariant::OfInteger(varWord, GetAsWord());
        case 11:
            return TPlatformVariant::OfInteger(varLongWord, GetAsCardinal());
        case 12:
        case 13:
        case 14:
        case 22:
            return TPlatformVariant::OfFloat(varDouble, static_cast<double>(GetAsExtended()));
        // Dates and times travel as the platform's date so that they come back
        // through SetAsVariant on the same day and time.
        case 15:
            return TPlatformVariant::OfDate(GetAsDate());
        case 16:
            return TPlatformVariant::OfDate(GetAsTime());
        case 17:
            return TPlatformVariant::OfDate(GetAsDateTime());
        case 21:
            return TPlatformVariant::OfBoolean(GetAsBoolean());
        case 23: {
            if (IsNull()) return TPlatformVariant::Empty();
            const uint8_t* p = static_cast<const uint8_t*>(Data);
            return TPlatformVariant::OfBytes(std::vector<uint8_t>(p, p + DataSize));
        }
        default:
            if (IsNull()) return TPlatformVariant::Null();
            throw EQVXException::CreateFmt(30114, "Unsupported Variant Type %s",
                                           GetBaseFieldTypeName(BaseType));
    }
}

// Counts bytes for a BLOB, even a null one, characters up to the terminator for a text and UTF-16
// units for a wide text. Where there is no length it returns -1, the same count Compare uses when
// `partial` is off.
int32_t TQVXVariant::GetLength() const {
    if (IsBLOBBaseFieldType(BaseType)) return DataSize;
    if (IsNull() || !IsTextBaseFieldType(BaseType)) return -1;
    if (IsWideTextBaseFieldType(BaseType))
        return static_cast<int32_t>(RawWideText(Data, DataSize).size());
    const void* zero = std::memchr(Data, 0, DataSize);
    return zero ? static_cast<int32_t>(static_cast<const uint8_t*>(zero) -
                                       static_cast<const uint8_t*>(Data))
                : DataSize;
}

// The operands keep their left and right places, so the result needs no reversal. With `partial`,
// the count is the text's length whichever side the text is on.
uint8_t TQVXVariant::CompareBLOBWithText(const TQVXVariant& blob, const TQVXVariant& text,
                                         bool blobLeft, bool caseInsensitive, bool partial) const {
    // The BLOB's bytes read as the text operand's type, ending at the first
    // terminator or at its size.
    const bool wide = IsWideStringBaseFieldType(text.BaseType);
    std::vector<uint8_t> copy(static_cast<size_t>(blob.DataSize) + (wide ? 2 : 1), 0);
    if (blob.DataSize > 0) std::memcpy(copy.data(), blob.Data, blob.DataSize);
    TRawValue b{copy.data(), static_cast<int32_t>(copy.size()), text.BaseType};
    const int32_t count = partial ? text.GetLength() : -1;
    return blobLeft ? CompareRawValuesEx(b, text.Raw(), blob.IsNull(), text.IsNull(), count,
                                         caseInsensitive)
                    : CompareRawValuesEx(text.Raw(), b, text.IsNull(), blob.IsNull(), count,
                                         caseInsensitive);
}

// A BLOB against a text takes its own route, because the common-type table has 0 for type 18 with
// a text and the general comparison would raise. Unless rawNullCodes is set, null sorts before any
// value and two nulls are equal.
uint8_t TQVXVariant::Compare(const TQVXVariant& other, bool rawNullCodes, bool caseInsensitive,
                             bool partial) const {
    const int32_t count = partial ? other.GetLength() : -1;
    uint8_t r;
    const bool bothValues = !IsNull() && !other.IsNull();
    if (bothValues && other.IsBLOB() && BaseType >= 1 && BaseType <= 4)
        r = CompareBLOBWithText(other, *this, false, caseInsensitive, partial);
    else if (bothValues && IsBLOB() && other.BaseType >= 1 && other.BaseType <= 4)
        r = CompareBLOBWithText(*this, other, true, caseInsensitive, partial);
    else
        r = CompareRawValuesEx(Raw(), other.Raw(), IsNull(), other.IsNull(), count,
                               caseInsensitive);
    if (!rawNullCodes) {
        if (r == kCompareFirstNull) return kCompareLess;
        if (r == kCompareSecondNull) return kCompareGreater;
        if (r == kCompareBothNull) return kCompareEqual;
    }
    return r;
}

// Stopping at the terminator keeps leftover bytes behind it from making equal texts differ. A wide
// "ab" covers 2 * 2 = 4 bytes.
std::string_view TQVXVariant::HashedBytes() const {
    if (IsNull()) return {};
    int32_t bytes = DataSize;
    if (IsTextBaseFieldType(BaseType) && !IsBLOBBaseFieldType(BaseType)) {
        bytes = IsWideTextBaseFieldType(BaseType)
                    ? static_cast<int32_t>(RawWideText(Data, DataSize).size()) * 2
                    : GetLength();
    }
    return {static_cast<const char*>(Data), static_cast<size_t>(bytes)};
}

// The type does not enter the hash, so an int32 5 and a raw date 5 get the same one;
// SameHashedValue tells them apart by BaseType.
uint32_t TQVXVariant::GetHash() const {
    if (IsNull()) return kNullValueHash;
    const std::string_view bytes = HashedBytes();
    return UpdateCRC32(kValueHashStart, bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool TQVXVariant::SameHashedValue(const TQVXVariant& other) const {
    if (IsNull() || other.IsNull()) return IsNull() == other.IsNull();
    return BaseType == other.BaseType && HashedBytes() == other.HashedBytes();
}

}  // namespace qvx
