/*
 * Pins the field type tables, the conversions between field types, base types and advanced types,
 * and the helpers that size, copy, measure and hash values. Base and advanced types are separate
 * numberings, so the same number can mean different types in each. Most expectations are literal
 * numbers, which makes a moved or inserted table row fail here.
 */
#include "engine/foundation/types.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <set>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"

namespace qvx {
namespace {

TEST(TypeTables, RowOrderDecidesEveryLookUp) {
    EXPECT_EQ(SQLFieldTypes.size(), 58u);
    EXPECT_EQ(SQLFieldTypes[0].Name, "CHAR");
    EXPECT_EQ(SQLFieldTypes[18].Name, "SIGNEDINT8");
    EXPECT_EQ(SQLFieldTypes[57].Name, "WIDECLOB");
    EXPECT_EQ(FieldTypeToAdvancedFieldType(ftInteger), 7);
    EXPECT_EQ(FieldTypeToAdvancedFieldType(ftMemo), 33);
    EXPECT_EQ(FieldTypeToAdvancedFieldType(ftLargeint), 8);
    EXPECT_EQ(FieldTypeToAdvancedFieldType(ftWord), 10);
    EXPECT_EQ(FieldTypeToAdvancedFieldType(ftAutoInc), 12);
    EXPECT_EQ(FieldTypeToAdvancedFieldType(ftFloat), 21);
    EXPECT_EQ(FieldTypeToAdvancedFieldType(ftWideString), 3);
    EXPECT_EQ(FieldTypeToAdvancedFieldType(ftParadoxOle), 31);
    try {
        // A field type without a table row raises, with its ordinal in the message. The look-ups
        // by number further down answer "Unknown", ftUnknown or 0 instead.
        FieldTypeToAdvancedFieldType(ftBCD);
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 30289);
        EXPECT_NE(e.Message().find("Unknown DataType: '8'"), std::string::npos);
    }
    EXPECT_EQ(GetBaseFieldTypeName(13), "FLOAT");
    EXPECT_EQ(GetAdvancedFieldTypeName(21), "FLOAT");
    EXPECT_EQ(GetAdvancedFieldTypeName(40), "Unknown");
    EXPECT_EQ(GetBaseFieldTypeName(0), "Unknown");
    EXPECT_EQ(AdvancedFieldTypeToFieldType(36), ftUnknown);
    EXPECT_EQ(AdvancedToBaseFieldType(36), 0);
}

TEST(TypeTables, BaseTypeNamesAndFirstAdvancedTypes) {
    const char* names[] = {
        "CHAR",    "WIDECHAR",    "STRING",       "WIDESTRING",    "SIGNEDINT8",    "SIGNEDINT16",
        "INTEGER", "SIGNEDINT64", "UNSIGNEDINT8", "UNSIGNEDINT16", "UNSIGNEDINT32", "SINGLE",
        "FLOAT",   "EXTENDED",    "DATE",         "TIME",          "DATETIME",      "BLOB",
        "MEMO",    "WIDEMEMO",    "LOGICAL",      "CURRENCY",      "BYTES",         "VARBYTES"};
    // Entry b - 1 is the advanced type chosen for base type b. Several advanced types can share a
    // base type, so the way back is not one to one: 12 maps to base 7, but base 7 maps to 7.
    const uint8_t firstAdvanced[] = {1,  3,  2,  4,  5,  6,  7,  8,  9,  10, 11, 20,
                                     21, 22, 25, 26, 27, 31, 33, 35, 23, 24, 29, 30};
    for (uint8_t b = 1; b <= 24; ++b) {
        EXPECT_EQ(GetBaseFieldTypeName(b), names[b - 1]) << int(b);
        EXPECT_EQ(BaseToAdvancedFieldType(b), firstAdvanced[b - 1]) << int(b);
    }
    // Every advanced type 1-35 has a base type and a display name.
    std::set<int> described;
    // The set drops repeated types, so the size counts distinct advanced types and not table rows.
    for (auto& d : FieldTypeDescs) described.insert(d.AdvancedFieldType);
    EXPECT_EQ(described.size(), 35u);
    EXPECT_EQ(FieldTypeDescs[28].Name, "Memo");
    for (uint8_t a = 1; a <= 35; ++a) EXPECT_NE(AdvancedToBaseFieldType(a), 0);
    EXPECT_EQ(AdvancedToBaseFieldType(12), 7);
    EXPECT_EQ(AdvancedToBaseFieldType(35), 20);
}

TEST(TypeTables, PredicatesCoverTheirRanges) {
    std::set<int> numeric, text, wide;
    // The loop starts at 0 and runs past 24, the last base type, so numbers that name no type must
    // be rejected by all three predicates.
    for (int t = 0; t < 30; ++t) {
        if (IsNumericBaseFieldType(t)) numeric.insert(t);
        if (IsTextBaseFieldType(t)) text.insert(t);
        if (IsWideTextBaseFieldType(t)) wide.insert(t);
    }
    EXPECT_EQ(numeric, (std::set<int>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 22}));
    EXPECT_EQ(text, (std::set<int>{1, 2, 3, 4, 19, 20}));
    EXPECT_EQ(wide, (std::set<int>{2, 4, 20}));
    EXPECT_TRUE(IsAutoIncAdvancedFieldType(19));
    EXPECT_FALSE(IsAutoIncAdvancedFieldType(20));
}

TEST(ValueSizes, SizesAndUnknownTypes) {
    // Wide text counts a terminator and two bytes per unit: (5 + 1) * 2 = 12.
    EXPECT_EQ(GetValueByteSize(2, 5), 12);
    EXPECT_EQ(GetValueByteSize(14, 0), 10);
    EXPECT_EQ(GetValueByteSize(23, 7), 7);
    EXPECT_EQ(GetValueByteSize(21, 0), 2);
    EXPECT_EQ(GetValueByteSize(17, 0), 8);
    for (uint8_t bad : {0, 25}) {
        try {
            GetValueByteSize(bad, 0);
            ADD_FAILURE();
        } catch (const EQVXException& e) {
            EXPECT_EQ(e.NativeError, 30050);
            EXPECT_NE(e.Message().find("'Unknown'"), std::string::npos);
        }
    }
}

TEST(ValueSizes, CopyValueToNewBuffer) {
    void* buf = nullptr;
    int32_t size = -5;
    CopyTextToNewBuffer("abc", buf, size);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(std::string(static_cast<char*>(buf), 4), std::string("abc\0", 4));
    MemoryManager().FreeAndNillMem(buf);
    CopyWideTextToNewBuffer(u"x", buf, size);
    EXPECT_EQ(size, 4);
    MemoryManager().FreeAndNillMem(buf);
    CopyTextToNewBuffer("", buf, size);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(size, 0);
    long double ext = 1.5L;
    CopyValueToNewBuffer(14, &ext, buf, size);
    // Ten bytes is the stored size of this type, whatever sizeof(long double) is on the platform.
    EXPECT_EQ(size, 10);
    EXPECT_EQ(std::memcmp(buf, &ext, 10), 0);
    MemoryManager().FreeAndNillMem(buf);
    // Type 23 takes its size from a length, and none is given here, so there is nothing to
    // allocate.
    CopyValueToNewBuffer(23, &ext, buf, size);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(size, 0);
    // The marker value shows that an unknown type clears the buffer pointer but leaves the size
    // untouched, where GetValueByteSize would raise.
    size = 77;
    CopyValueToNewBuffer(30, &ext, buf, size);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(size, 77);
}

TEST(ValueSizes, TextDataLengthStopsAtTheTerminatorOrTheBound) {
    const char narrow[] = {'a', 'b', 0, 'c'};
    EXPECT_EQ(GetTextDataLength(narrow, 4, 2), 2);
    EXPECT_EQ(GetTextDataLength(narrow, 1, 2), 1);
    const char wide[] = {'a', 0, 0, 'b', 0, 0};  // a 0x6200 unit has a zero low byte
    // The last argument is an advanced type, and 3 and 35 are wide. Text is scanned in two-byte
    // units, so the zero bytes at 1 and 2 do not end it; the zero unit at 4 does. With a bound of
    // 3 only one whole unit fits, giving 2.
    EXPECT_EQ(GetTextDataLength(wide, 6, 3), 4);
    EXPECT_EQ(GetTextDataLength(wide, 3, 35), 2);
}

TEST(NameHash, IsCrc32OfTheUpperCasedName) {
    EXPECT_EQ(GetNameHash(""), 0u);
    EXPECT_EQ(GetNameHash("Athletes"), GetNameHash("ATHLETES"));
    // Case folding also covers single-byte letters above 127: 0xE9 becomes 0xC9 before hashing.
    EXPECT_EQ(GetNameHash("\xE9t\xE9"), GetNameHash("\xC9T\xC9"));
    // zlib's crc32 inverts on entry and exit: from all ones it yields ~register(0).
    const char* upper = "ATHLETES";
    uint32_t oracle =
        ~static_cast<uint32_t>(crc32(0xFFFFFFFFul, reinterpret_cast<const Bytef*>(upper), 8));
    EXPECT_EQ(GetNameHash("athletes"), oracle);
}

TEST(WideCase, UpperAndLower) {
    // U+0125 lies beyond the single-byte range, so a mapping limited to ASCII or Latin-1 would
    // fail here.
    EXPECT_EQ(UpperCaseWide(u"abc\u0125"), u"ABC\u0124");
    EXPECT_EQ(LowerCaseWide(u"ABC\u0124"), u"abc\u0125");
}

}  // namespace
}  // namespace qvx
