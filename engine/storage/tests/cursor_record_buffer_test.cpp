/*
 * Checks the free functions that store and fetch field data in a raw record buffer, and the table
 * that turns BLOB block addresses into numeric handles. The fixture lays out five fields and
 * starts each test from a record whose fields are null. Most tests then write through
 * SetRecordFieldData, read back through GetRecordFieldData and compare the bytes at the field's
 * MemoryOffset, so both the calls and the stored layout are pinned. The handle table needs no
 * record and is tested alone.
 */
#include "engine/storage/cursor_record_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/exception.h"

namespace qvx {
namespace {

// Turns a thrown EQVXException into a code and message to compare. A call that does not throw
// gives {0, ""}, so an expected non-zero code fails then; other exception types pass through and
// fail the test.
std::pair<int32_t, std::string> Error(const std::function<void()>& f) {
    try {
        f();
    } catch (const EQVXException& e) {
        return {e.NativeError, e.Message()};
    }
    return {0, ""};
}

// ID Integer, NAME Varchar(5), WNAME WideVarchar(3), PIC BLOB, CODE Char(2).
class RecordBufferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Add("ID", 7, 0);
        Add("NAME", 2, 5);
        Add("WNAME", 4, 3);
        Add("PIC", 31, 0);
        Add("CODE", 1, 2);
        defs.CalcRecordLayout();
        // Filling with 0xAA instead of zeros exposes code that relies on fresh memory being zero.
        // The layout must be calculated first, because the buffer size comes from it.
        buffer.assign(static_cast<size_t>(defs.RecordDataSize() + kRecordBufferTrailerSize), 0xAA);
        SetAllFieldsNull(buffer.data(), defs.GetCount());
    }
    void Add(const char* name, uint8_t type, int32_t size) {
        TQVXFieldDef* def = defs.AddFieldDef();
        def->Name = name;
        def->SetDataType(type, size);
    }
    const TQVXFieldDef& Def(int32_t i) const { return *defs.GetFieldDef(i); }

    TQVXFieldDefs defs;
    std::vector<uint8_t> buffer;
};

TEST_F(RecordBufferTest, FieldNumberIsCheckedBeforeTheNullBitIsRead) {
    // A number past the null bitmap would read a bit outside the buffer.
    for (int32_t fieldNo : {5, 100000, -1}) {
        SCOPED_TRACE(fieldNo);
        const auto get = Error([&] { GetRecordFieldData(fieldNo, defs, nullptr, buffer.data()); });
        EXPECT_EQ(get.first, 10000);
        EXPECT_EQ(get.second, "Invalid field number - FieldNo = " + std::to_string(fieldNo) +
                                  ", FieldCount = 5 - Native error: 10000");
        uint8_t data[8] = {};
        EXPECT_EQ(Error([&] { SetRecordFieldData(fieldNo, defs, data, buffer.data()); }).first,
                  10004);
    }
    // The field number is valid here, so the missing record buffer is what raises 10003. For the
    // setter this holds even with a nil source, which would otherwise mean "make the field null".
    EXPECT_EQ(Error([&] { GetRecordFieldData(0, defs, nullptr, nullptr); }).first, 10003);
    EXPECT_EQ(Error([&] { SetRecordFieldData(0, defs, nullptr, nullptr); }).first, 10003);
}

TEST_F(RecordBufferTest, NullTestAndFixedSizeFields) {
    // Without a destination the getter is a plain null test: it returns whether the field has a
    // value and copies nothing.
    EXPECT_FALSE(GetRecordFieldData(0, defs, nullptr, buffer.data()));
    const int32_t value = -123456;
    SetRecordFieldData(0, defs, &value, buffer.data());
    EXPECT_TRUE(GetRecordFieldData(0, defs, nullptr, buffer.data()));
    int32_t read = 0;
    EXPECT_TRUE(GetRecordFieldData(0, defs, &read, buffer.data()));
    EXPECT_EQ(read, value);
    EXPECT_EQ(std::memcmp(buffer.data() + Def(0).MemoryOffset, &value, 4), 0);
    // A nil source makes the field null again.
    SetRecordFieldData(0, defs, nullptr, buffer.data());
    EXPECT_FALSE(GetRecordFieldData(0, defs, &read, buffer.data()));
}

// Runs the cases on one record in sequence, so the last one also shows that empty text clears a
// value stored before it.
TEST_F(RecordBufferTest, CharacterTextIsCutToTheFieldAndEmptyTextIsNull) {
    struct Case {
        const char* text;
        bool null;
        std::string stored;
    } cases[] = {{"AB", false, "AB"},
                 {"HELLO", false, "HELLO"},
                 {"HELLOWORLD", false, "HELLO"},
                 {"", true, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetRecordFieldData(1, defs, c.text, buffer.data());
        char out[16];
        // The 'x' fill reveals how far the getter writes. For "AB" the text takes out[0] and
        // out[1], the terminator out[2], and out[3] must still be 'x'.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(GetRecordFieldData(1, defs, out, buffer.data()), !c.null);
        if (!c.null) {
            EXPECT_EQ(std::string(out), c.stored);
            EXPECT_EQ(out[c.stored.size() + 1], 'x');  // text and terminator only
        }
    }
    // A fixed char field of 2 takes 2 characters.
    SetRecordFieldData(4, defs, "XYZ", buffer.data());
    char code[4] = {};
    ASSERT_TRUE(GetRecordFieldData(4, defs, code, buffer.data()));
    EXPECT_STREQ(code, "XY");
}

// For a wide field the setter takes the address of a pointer to the text, and the getter hands
// back a pointer into the record rather than a copy. Such a pointer is good only as long as the
// record buffer lives.
TEST_F(RecordBufferTest, WideTextTravelsByAddress) {
    const std::u16string text = u"\u00C4BCDE";
    const char16_t* address = text.c_str();
    SetRecordFieldData(2, defs, &address, buffer.data());
    const uint8_t* field = nullptr;
    ASSERT_TRUE(GetRecordFieldData(2, defs, &field, buffer.data()));
    EXPECT_EQ(field, buffer.data() + Def(2).MemoryOffset);
    // Cut to 3 units and a 2-byte terminator.
    const uint8_t expected[] = {0xC4, 0, 'B', 0, 'C', 0, 0, 0};
    EXPECT_EQ(std::memcmp(field, expected, sizeof expected), 0);
    const std::u16string empty;
    const char16_t* emptyAddress = empty.c_str();
    SetRecordFieldData(2, defs, &emptyAddress, buffer.data());
    EXPECT_FALSE(GetRecordFieldData(2, defs, nullptr, buffer.data()));
}

TEST_F(RecordBufferTest, BLOBFieldAnswersWithoutCopyingAndTextNeedsItsTerminator) {
    // The null bit is cleared by hand because the field must count as filled before the getter can
    // answer true. The untouched 0x55 then proves that nothing was copied.
    SetFieldNull(buffer.data(), 3, false);
    uint8_t dest[8];
    std::memset(dest, 0x55, sizeof dest);
    EXPECT_TRUE(GetRecordFieldData(3, defs, dest, buffer.data()));
    EXPECT_EQ(dest[0], 0x55);

    // A character field whose bytes hold no terminator cannot be read as text.
    SetFieldNull(buffer.data(), 1, false);
    // Overwrites the full 6 bytes, five characters and the terminator's place, so a search for the
    // end of the text finds none inside the field.
    std::memset(buffer.data() + Def(1).MemoryOffset, 'A',
                static_cast<size_t>(Def(1).MemoryDataSize));
    char out[16];
    const auto e = Error([&] { GetRecordFieldData(1, defs, out, buffer.data()); });
    EXPECT_EQ(e.first, 10733);
    EXPECT_EQ(e.second, "Error getting field data - FieldNo = 1, MemoryOffset = " +
                            std::to_string(Def(1).MemoryOffset) +
                            ", MemoryDataSize = 6 - Native error: 10733");
}

TEST_F(RecordBufferTest, BLOBSlotKeepsAHandleAndTheMarkerAtByteSix) {
    const TQVXFieldDef& pic = Def(3);
    EXPECT_EQ(pic.MemoryDataSize, kBLOBSlotSize);
    WriteBLOBSlotMarker(buffer.data(), pic, kBLOBMarkerEdit);
    // The handle is written after the marker and must leave it intact; further down the marker
    // changes and the handle must survive. Bytes 4 and 5 are expected to be 0 although SetUp
    // filled the buffer with 0xAA.
    WriteBLOBSlotHandle(buffer.data(), pic, 0x01020304u);
    const uint8_t* slot = buffer.data() + pic.MemoryOffset;
    const uint8_t expected[] = {0x04, 0x03, 0x02, 0x01, 0, 0, 0x0F, 0x0F};
    EXPECT_EQ(std::memcmp(slot, expected, 8), 0);
    EXPECT_EQ(ReadBLOBSlotHandle(buffer.data(), pic), 0x01020304u);
    WriteBLOBSlotMarker(buffer.data(), pic, kBLOBMarkerStored);
    EXPECT_EQ(ReadBLOBSlotMarker(buffer.data(), pic), kBLOBMarkerStored);
    EXPECT_EQ(ReadBLOBSlotHandle(buffer.data(), pic), 0x01020304u);
    // The slot ends where the next field starts.
    EXPECT_EQ(pic.MemoryOffset + kBLOBSlotSize, Def(4).MemoryOffset);
}

// Handle 0 stands for "no block": registering nil returns it and resolving it gives nil. Unknown
// and released handles also resolve to nil instead of raising an error.
TEST(BLOBBlockHandles, RegisterResolveReleaseAndReset) {
    TQVXBLOBBlockHandles handles;
    int a = 0, b = 0, c = 0;
    EXPECT_EQ(handles.Register(nullptr), 0u);
    EXPECT_EQ(handles.Resolve(0), nullptr);
    const uint32_t ha = handles.Register(&a);
    const uint32_t hb = handles.Register(&b);
    EXPECT_NE(ha, 0u);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(handles.Resolve(ha), &a);
    EXPECT_EQ(handles.Resolve(hb), &b);
    EXPECT_EQ(handles.Resolve(12345), nullptr);
    EXPECT_EQ(handles.Count(), 2);
    EXPECT_EQ(handles.Release(ha), &a);
    EXPECT_EQ(handles.Release(ha), nullptr);  // released twice: nothing
    EXPECT_EQ(handles.Resolve(ha), nullptr);
    // Registering after a release must not disturb handles still in use, so hb is resolved again.
    // The count goes from 2 to 1 with the release and back to 2 here.
    const uint32_t hc = handles.Register(&c);
    EXPECT_EQ(handles.Resolve(hc), &c);
    EXPECT_EQ(handles.Resolve(hb), &b);
    EXPECT_EQ(handles.Count(), 2);
    handles.Reset();
    EXPECT_EQ(handles.Count(), 0);
    EXPECT_EQ(handles.Resolve(hb), nullptr);
}

}  // namespace
}  // namespace qvx
