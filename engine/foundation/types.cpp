/*
 * Ties column type names, advanced types, base types and the dataset framework's field types
 * together in one table, and translates between them by scanning it for the first matching row. It
 * also gives the byte size of a value and copies values and text into fresh engine blocks through
 * one shared helper. Those copies report a failed allocation with a null buffer and a failed fill
 * with an error, so callers have to handle both.
 */
#include "engine/foundation/types.h"

#include <cstring>

#include "engine/cipher/checksums.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "platform/text/collation.h"

namespace qvx {

// Row order decides the look-ups, since several rows share a number and the first one wins. Base 7
// gives advanced 7 because INTEGER stands before AUTOINC, and advanced 21 is named FLOAT because
// that row precedes DOUBLE. The repeated BLOB rows let four dataset types map to 31, while 31 maps
// back to ftBlob. A new alias belongs after the row that should stay the default.
const std::array<TSQLFieldType, kSQLFieldTypeCount> SQLFieldTypes = {{
    {"CHAR", 1, 1, ftFixedChar},
    {"FIXEDCHAR", 1, 1, ftFixedChar},
    {"STRING", 2, 3, ftString},
    {"VARCHAR", 2, 3, ftString},
    {"VARCHAR2", 2, 3, ftString},
    {"WIDECHAR", 3, 2, ftWideString},
    {"FIXEDWIDECHAR", 3, 2, ftWideString},
    {"WIDESTRING", 4, 4, ftWideString},
    {"WIDEVARCHAR", 4, 4, ftWideString},
    {"SIGNEDINT16", 6, 6, ftSmallint},
    {"SMALLINT", 6, 6, ftSmallint},
    {"INTEGER", 7, 7, ftInteger},
    {"SIGNEDINT32", 7, 7, ftInteger},
    {"SIGNEDINT64", 8, 8, ftLargeint},
    {"LARGEINT", 8, 8, ftLargeint},
    {"INT64", 8, 8, ftLargeint},
    {"UNSIGNEDINT16", 10, 10, ftWord},
    {"WORD", 10, 10, ftWord},
    {"SIGNEDINT8", 5, 5, ftInteger},
    {"SHORTINT", 5, 5, ftInteger},
    {"UNSIGNEDINT8", 9, 9, ftWord},
    {"BYTE", 9, 9, ftWord},
    {"UNSIGNEDINT32", 11, 11, ftLargeint},
    {"CARDINAL", 11, 11, ftLargeint},
    {"AUTOINC", 12, 7, ftAutoInc},
    {"AUTOINCSHORTINT", 13, 5, ftAutoInc},
    {"AUTOINCSMALLINT", 14, 6, ftAutoInc},
    {"AUTOINCINTEGER", 15, 7, ftAutoInc},
    {"AUTOINCLARGEINT", 16, 8, ftLargeint},
    {"AUTOINCBYTE", 17, 9, ftAutoInc},
    {"AUTOINCWORD", 18, 10, ftAutoInc},
    {"AUTOINCCARDINAL", 19, 11, ftAutoInc},
    {"FLOAT", 21, 13, ftFloat},
    {"SINGLE", 20, 12, ftFloat},
    {"DOUBLE", 21, 13, ftFloat},
    {"EXTENDED", 22, 14, ftFloat},
    {"LOGICAL", 23, 21, ftBoolean},
    {"BOOLEAN", 23, 21, ftBoolean},
    {"BOOL", 23, 21, ftBoolean},
    {"BIT", 23, 21, ftBoolean},
    {"CURRENCY", 24, 22, ftCurrency},
    {"MONEY", 24, 22, ftCurrency},
    {"DATE", 25, 15, ftDate},
    {"TIME", 26, 16, ftTime},
    {"DATETIME", 27, 17, ftDateTime},
    {"TIMESTAMP", 28, 17, ftTimeStamp},
    {"BYTES", 29, 23, ftBytes},
    {"VARBYTES", 30, 24, ftVarBytes},
    {"BLOB", 31, 18, ftBlob},
    {"BLOB", 31, 18, ftParadoxOle},
    {"BLOB", 31, 18, ftTypedBinary},
    {"BLOB", 31, 18, ftDBaseOle},
    {"GRAPHIC", 32, 18, ftGraphic},
    {"MEMO", 33, 19, ftMemo},
    {"CLOB", 33, 19, ftMemo},
    {"FORMATTEDMEMO", 34, 19, ftFmtMemo},
    {"WIDEMEMO", 35, 20, ftMemo},
    {"WIDECLOB", 35, 20, ftMemo},
}};

// Holds one display name for each advanced type. The position is not the type minus one
// throughout: Memo, type 33, follows TimeStamp, type 28, so search by the number instead of
// indexing.
const std::array<TQVXFieldTypeDesc, kMaxAdvancedFieldType> FieldTypeDescs = {{
    {"Char", 1},
    {"Varchar", 2},
    {"WideChar", 3},
    {"WideVarchar", 4},
    {"ShortInt", 5},
    {"SmallInt", 6},
    {"Integer", 7},
    {"LargeInt", 8},
    {"Byte", 9},
    {"Word", 10},
    {"Cardinal", 11},
    {"AutoInc", 12},
    {"AutoIncShortInt", 13},
    {"AutoIncSmallInt", 14},
    {"AutoIncInteger", 15},
    {"AutoIncLargeInt", 16},
    {"AutoIncByte", 17},
    {"AutoIncWord", 18},
    {"AutoIncCardinal", 19},
    {"Single", 20},
    {"Double", 21},
    {"Extended", 22},
    {"Boolean", 23},
    {"Currency", 24},
    {"Date", 25},
    {"Time", 26},
    {"DateTime", 27},
    {"TimeStamp", 28},
    {"Memo", 33},
    {"WideMemo", 35},
    {"FormattedMemo", 34},
    {"BLOB", 31},
    {"Graphic", 32},
    {"Bytes", 29},
    {"VarBytes", 30},
}};

namespace {

// The pointer refers to the constant table itself, so callers neither free it nor need to copy the
// row. It is null when no row matches.
template <class Pred>
const TSQLFieldType* FindRow(Pred pred) {
    for (const TSQLFieldType& row : SQLFieldTypes)
        if (pred(row)) return &row;
    return nullptr;
}

}  // namespace

uint8_t AdvancedToBaseFieldType(uint8_t advanced) {
    auto row = FindRow([&](const TSQLFieldType& r) { return r.AdvancedFieldType == advanced; });
    return row ? row->BaseFieldType : 0;
}

// Does not undo AdvancedToBaseFieldType: 12 (AUTOINC) becomes base 7, which comes back as plain 7.
uint8_t BaseToAdvancedFieldType(uint8_t base) {
    auto row = FindRow([&](const TSQLFieldType& r) { return r.BaseFieldType == base; });
    return row ? row->AdvancedFieldType : 0;
}

// Types that share a dataset type collapse to the first row: ftMemo gives 33, never the wide memo
// 35, and ftFloat gives 21.
uint8_t FieldTypeToAdvancedFieldType(TFieldType fieldType) {
    auto row = FindRow([&](const TSQLFieldType& r) { return r.FieldType == fieldType; });
    if (!row)
        throw EQVXException::CreateFmt(30289, "Unknown DataType: '%s'",
                                       std::to_string(static_cast<int>(fieldType)));
    return row->AdvancedFieldType;
}

TFieldType AdvancedFieldTypeToFieldType(uint8_t advanced) {
    auto row = FindRow([&](const TSQLFieldType& r) { return r.AdvancedFieldType == advanced; });
    return row ? row->FieldType : ftUnknown;
}

std::string GetAdvancedFieldTypeName(uint8_t advanced) {
    auto row = FindRow([&](const TSQLFieldType& r) { return r.AdvancedFieldType == advanced; });
    return row ? std::string(row->Name) : "Unknown";
}

std::string GetBaseFieldTypeName(uint8_t base) {
    auto row = FindRow([&](const TSQLFieldType& r) { return r.BaseFieldType == base; });
    return row ? std::string(row->Name) : "Unknown";
}

// Only text (1 to 4) and bytes (23, 24) use the length; the rest have a fixed size. Three
// characters take 4 bytes narrow and 8 wide, terminator included, while bytes have no terminator.
// Blob types give 8 whatever the length.
int32_t GetValueByteSize(uint8_t base, int32_t length) {
    switch (base) {
        case 1:
        case 3:
            return length + 1;
        case 2:
        case 4:
            return (length + 1) * 2;
        case 5:
        case 9:
            return 1;
        case 6:
        case 10:
        case 21:
            return 2;
        case 7:
        case 11:
        case 12:
        case 15:
        case 16:
            return 4;
        case 8:
        case 13:
        case 17:
        case 18:
        case 19:
        case 20:
        case 22:
            return 8;
        case 14:
            return 10;
        case 23:
        case 24:
            return length;
        default:
            throw EQVXException::CreateFmt(30050, "Unknown DataType: '%s'",
                                           GetBaseFieldTypeName(base));
    }
}

namespace {

// Runs the copy: a failure before the block exists leaves no block; one after
// it is reported as 30054 (the block is released first).
template <class Fill>
void CopyIntoNewBlock(int64_t blockSize, bool zeroed, void*& buffer, Fill fill) {
    buffer = nullptr;
    try {
        buffer = zeroed ? MemoryManager().AllocMem(blockSize) : MemoryManager().GetMem(blockSize);
    } catch (...) {
        // An allocation failure is swallowed here, so callers must look at the buffer to learn of
        // it.
        buffer = nullptr;
        return;
    }
    try {
        fill(static_cast<uint8_t*>(buffer));
    } catch (...) {
        // The block is released before the error leaves, because the caller gets no other chance
        // to free it.
        MemoryManager().FreeAndNillMem(buffer);
        throw EQVXException(30054, "Cannot copy data into new memory");
    }
}

}  // namespace

void CopyTextToNewBuffer(std::string_view text, void*& buffer, int32_t& size) {
    buffer = nullptr;
    size = 0;
    if (text.empty()) return;
    // The size with its terminator must fit an int32_t. Text that is too long gives the same
    // result as empty text: no block and size 0.
    if (text.size() >= static_cast<size_t>(INT32_MAX)) return;
    size = static_cast<int32_t>(text.size() + 1);
    // The block is zeroed and only the text is copied, so the last byte is already the terminator.
    // "abc" gives size 4.
    CopyIntoNewBlock(size, true, buffer,
                     [&](uint8_t* p) { std::memcpy(p, text.data(), text.size()); });
    // The size was set before the allocation, so it is cleared here to keep a null buffer paired
    // with size 0.
    if (!buffer) size = 0;
}

void CopyWideTextToNewBuffer(std::u16string_view text, void*& buffer, int32_t& size) {
    buffer = nullptr;
    size = 0;
    if (text.empty()) return;
    // The bound is halved because each unit takes two bytes. The longest accepted text, 1073741822
    // units, needs 2147483646 bytes with its terminator, which still fits.
    if (text.size() >= static_cast<size_t>(INT32_MAX / 2)) return;
    size = static_cast<int32_t>((text.size() + 1) * 2);
    CopyIntoNewBlock(size, true, buffer,
                     [&](uint8_t* p) { std::memcpy(p, text.data(), text.size() * 2); });
    if (!buffer) size = 0;
}

void CopyValueToNewBuffer(uint8_t base, const void* source, void*& buffer, int32_t& size) {
    buffer = nullptr;
    int32_t bytes;
    try {
        // Length 0 suits fixed-size types only: strings would get room for just a terminator, and
        // bytes types give 0 and so no block. Text goes through the two text copies instead. The
        // source must have this many readable bytes.
        bytes = GetValueByteSize(base, 0);
    } catch (const EQVXException&) {
        return;  // unknown type: no block, size unset
    }
    size = bytes;
    if (bytes <= 0) {
        size = 0;
        return;
    }
    CopyIntoNewBlock(bytes, false, buffer, [&](uint8_t* p) { std::memcpy(p, source, bytes); });
}

int32_t GetTextDataLength(const void* text, int32_t maxBytes, uint8_t advancedType) {
    const uint8_t* p = static_cast<const uint8_t*>(text);
    if (!p || maxBytes <= 0) return 0;
    int32_t n = 0;
    // Takes an advanced type, not a base type: 3 is wide here but narrow as a base type. Wide text
    // ends at a pair of zero bytes, since one zero byte is half of an ordinary letter. An odd last
    // byte is left out, so a limit of 5 gives at most 4.
    if (IsWideAdvancedFieldType(advancedType)) {
        while (n + 1 < maxBytes && (p[n] != 0 || p[n + 1] != 0)) n += 2;
        return n;
    }
    while (n < maxBytes && p[n] != 0) ++n;
    return n;
}

uint32_t GetNameHash(std::string_view name) {
    if (name.empty()) return 0;
    // Upper-casing first makes names that differ only in case hash alike.
    std::string upper = AnsiUpperCase(name);
    return UpdateCRC32(0, upper.data(), static_cast<int32_t>(upper.size()));
}

std::u16string UpperCaseWide(std::u16string_view s) {
    return WideUpperCase(s);
}
std::u16string LowerCaseWide(std::u16string_view s) {
    return WideLowerCase(s);
}

}  // namespace qvx
