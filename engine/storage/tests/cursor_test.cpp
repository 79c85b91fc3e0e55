/*
 * Checks what the cursor base class does itself: buffer sizes, field access, BLOB reading, field
 * renaming, index choice, restrictions and saved positions. StubCursor fills in the virtual
 * operations, so no table is opened. Field calls take either a table field number or a visible
 * one, and visible definitions lead to table fields through TableFieldNo. The fixture keeps one
 * record as the cursor's current buffer, which calls given no buffer fall back on. Layout has to
 * be set before any buffer is allocated.
 */
#include "engine/storage/cursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "engine/foundation/memory_manager.h"
#include "engine/storage/tests/cursor_test_double.h"
#include "platform/os/platform_errors.h"

namespace qvx {
namespace {

using testing::StubCursor;

// Returns {0, ""} when nothing is thrown, so a missing error shows up as a code mismatch.
std::pair<int32_t, std::string> Error(const std::function<void()>& f) {
    try {
        f();
    } catch (const EQVXException& e) {
        return {e.NativeError, e.Message()};
    }
    return {0, ""};
}

// Table fields: ID Integer, NAME Varchar(5), NOTE Memo, WNOTE WideMemo,
// AMOUNT Double. Visible fields show them in the same order unless a test
// projects them otherwise.
class CursorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Add("ID", 7, 0);
        Add("NAME", 2, 5);
        Add("NOTE", 33, 0);
        Add("WNOTE", 35, 0);
        Add("AMOUNT", 21, 0);
        // Offsets and the data size exist only after this call, and SetRecordLayout below needs
        // that size. Allocation comes after both, since it uses the sizes the cursor derived from
        // them.
        cursor.TableFieldDefs.CalcRecordLayout();
        Project({0, 1, 2, 3, 4});
        cursor.TableName = "Results";
        cursor.SetRecordLayout(cursor.TableFieldDefs.RecordDataSize(),
                               NullBitmapSize(cursor.TableFieldDefs.GetCount()));
        record = cursor.AllocRecordBuffer();
        cursor.InitRecord(record, false);
        // Makes the fixture's record the target of calls that pass nullptr as their buffer. The
        // fixture still owns it and frees it in TearDown, before the cursor member is destroyed.
        cursor.CurrentRecordBuffer = record;
    }
    void TearDown() override { cursor.FreeRecordBuffer(record); }

    void Add(const char* name, uint8_t type, int32_t size) {
        TQVXFieldDef* def = cursor.TableFieldDefs.AddFieldDef();
        def->Name = name;
        def->SetDataType(type, size);
    }
    // Visible field i shows table field tableFields[i].
    void Project(std::initializer_list<int32_t> tableFields) {
        // Clearing first lets a test replace the projection set up by the fixture. The table
        // definitions and the record stay as they are; only the visible numbering changes.
        cursor.VisibleFieldDefs.Clear();
        for (int32_t t : tableFields) {
            TQVXFieldDef* def = cursor.VisibleFieldDefs.AddFieldDef();
            def->Assign(*cursor.TableFieldDefs.GetFieldDef(t));
            // This link is what maps a visible number to the stored field. With Project({4, 0}),
            // visible 0 leads to table field 4 and visible 1 to table field 0.
            def->TableFieldNo = t;
        }
    }
    const TQVXFieldDef& Def(int32_t i) { return *cursor.TableFieldDefs.GetFieldDef(i); }

    StubCursor cursor;
    uint8_t* record = nullptr;
};

// A record buffer is 7 bytes longer than the field data and a key buffer 6 bytes longer. The first
// field starts at offset 1 because five null bits fit in one byte.
TEST_F(CursorTest, BufferSizesFollowTheRecordDataSize) {
    const int32_t data = cursor.TableFieldDefs.RecordDataSize();
    EXPECT_EQ(cursor.RecordDataSize, data);
    EXPECT_EQ(cursor.RecordIDOffset, data);
    EXPECT_EQ(cursor.RecordBufferSize, data + 7);
    EXPECT_EQ(cursor.KeyBufferSize, data + 6);
    EXPECT_EQ(cursor.FirstFieldOffset, 1);
    EXPECT_EQ(cursor.DataSetOffset1, data + 7);
    EXPECT_EQ(cursor.DataSetOffset3, data + 7);
    EXPECT_EQ(MemoryManager().GetMemSize(record), data + 7);
    ASSERT_NE(cursor.WorkRecordBuffer, nullptr);
    uint8_t* work = cursor.WorkRecordBuffer;
    // A second allocation must reuse the work buffer, while FreeRecordBuffer sets the caller's
    // pointer to nil.
    uint8_t* second = cursor.AllocRecordBuffer();
    EXPECT_EQ(cursor.WorkRecordBuffer, work);  // allocated once
    cursor.FreeRecordBuffer(second);
    EXPECT_EQ(second, nullptr);

    uint8_t* key = cursor.AllocKeyBuffer();
    EXPECT_EQ(MemoryManager().GetMemSize(key), data + 6);
    // Dirty bytes make sure that InitKeyBuffer clears the whole buffer itself. Afterwards byte 0
    // carries the null bits, and the loop from 1 expects zeros up to the end.
    std::memset(key, 0xEE, static_cast<size_t>(cursor.KeyBufferSize));
    cursor.InitKeyBuffer(key);
    EXPECT_EQ(key[0] & 0x1F, 0x1F);  // five null bits
    for (int32_t i = 1; i < cursor.KeyBufferSize; ++i) ASSERT_EQ(key[i], 0) << i;
    cursor.FreeRecordBuffer(key);

    EXPECT_THROW(cursor.SetRecordLayout(-1, 0), ERangeError);
    // The maximum less 6 is 2147483641; adding the 7 extra bytes of a record buffer gives
    // 2147483648, one more than int32_t holds. The size must be refused before it wraps.
    EXPECT_THROW(cursor.SetRecordLayout(std::numeric_limits<int32_t>::max() - 6, 1), ERangeError);
    EXPECT_EQ(cursor.RecordDataSize, data);  // a refused layout changes nothing
}

TEST_F(CursorTest, FieldNumbersAreCheckedInTheirOwnNumbering) {
    // The two numberings now differ in length, so 2 is out of range as a visible number yet valid
    // as a table number.
    Project({4, 0});  // two visible fields
    const std::string fieldCount2 = ", FieldCount = 2 - Native error: ";
    const std::string fieldCount5 = ", FieldCount = 5 - Native error: ";
    TQVXVariant value;
    TQVXVariant one;
    one.SetAsInteger(1);
    uint8_t data[8] = {};
    // Each call has its own error code, and the tail also names the field count that was used for
    // the check: 5 for table numbers, 2 for visible ones.
    struct Case {
        std::function<void()> call;
        int32_t code;
        std::string tail;
    } cases[] = {
        {[&] { cursor.GetFieldData(2, data, record); }, 10005, "2" + fieldCount2 + "10005"},
        {[&] { cursor.SetFieldData(-1, data, record); }, 10006, "-1" + fieldCount2 + "10006"},
        {[&] { cursor.GetFieldValue(value, 5, false, true); }, 10317, "5" + fieldCount5 + "10317"},
        {[&] { cursor.GetFieldValue(value, 2, false, false); }, 10737, "2" + fieldCount2 + "10737"},
        {[&] { cursor.SetFieldValue(one, 5, nullptr, true); }, 10318, "5" + fieldCount5 + "10318"},
        {[&] { cursor.SetFieldValue(one, 2, nullptr, false); }, 10738, "2" + fieldCount2 + "10738"},
    };
    for (const Case& c : cases) {
        const auto e = Error(c.call);
        EXPECT_EQ(e.first, c.code);
        EXPECT_EQ(e.second, "Invalid field number - FieldNo = " + c.tail);
    }
    // Visible field 0 shows table field 4 (AMOUNT).
    const double amount = 12.5;
    // Written by visible number and read back below by table number, which shows that the mapping
    // was applied.
    cursor.SetFieldData(0, &amount, record);
    double read = 0;
    EXPECT_TRUE(GetRecordFieldData(4, cursor.TableFieldDefs, &read, record));
    EXPECT_EQ(read, 12.5);
    EXPECT_TRUE(cursor.GetFieldData(0, nullptr, record));
    EXPECT_FALSE(cursor.GetFieldData(1, nullptr, record));  // ID still null
}

TEST_F(CursorTest, FieldValuesPointIntoTheRecordOrCopyIt) {
    TQVXVariant value;
    // The third argument asks for a copy and the fourth selects table numbering. A null field
    // still gives the value its base type.
    cursor.GetFieldValue(value, 0, false, true);
    EXPECT_TRUE(value.IsNull());
    EXPECT_EQ(value.BaseType, bftInt32);

    TQVXVariant text;
    text.SetAsString("ABCDEFGH");
    cursor.SetFieldValue(text, 1, nullptr, true);
    cursor.GetFieldValue(value, 1, false, true);
    EXPECT_EQ(value.GetAsString(), "ABCDE");  // cut to the field
    // Without a copy the value refers to the record's own bytes and does not own them, so it must
    // not be used once that buffer is freed.
    EXPECT_EQ(value.Data, record + Def(1).MemoryOffset);
    EXPECT_TRUE(value.NotOwned);
    cursor.GetFieldValue(value, 1, true, true);
    EXPECT_NE(value.Data, record + Def(1).MemoryOffset);
    EXPECT_EQ(value.GetAsString(), "ABCDE");

    // Values are converted to the field's type.
    TQVXVariant number;
    number.SetAsString("42");
    cursor.SetFieldValue(number, 0, nullptr, true);
    cursor.GetFieldValue(value, 0, false, true);
    EXPECT_EQ(value.GetAsInteger(), 42);
    number.SetAsInteger(7);
    // NAME is 1 in both numberings under the fixture's projection. The integer 7 is stored as the
    // text "7".
    cursor.SetFieldValue(number, 1, nullptr, false);  // visible numbering
    cursor.GetFieldValue(value, 1, false, false);
    EXPECT_EQ(value.GetAsString(), "7");

    // An explicit record buffer is written instead of the current one.
    uint8_t* other = cursor.AllocRecordBuffer();
    cursor.InitRecord(other, false);
    number.SetAsDouble(2.25);
    cursor.SetFieldValue(number, 4, other, true);
    double read = 0;
    EXPECT_TRUE(GetRecordFieldData(4, cursor.TableFieldDefs, &read, other));
    EXPECT_EQ(read, 2.25);
    // The current record's AMOUNT is still null, so the write went to the other buffer alone.
    EXPECT_FALSE(GetRecordFieldData(4, cursor.TableFieldDefs, nullptr, record));
    cursor.FreeRecordBuffer(other);

    TQVXVariant null;
    cursor.SetFieldValue(null, 0, nullptr, true);
    EXPECT_FALSE(GetRecordFieldData(0, cursor.TableFieldDefs, nullptr, record));
}

// Setting a BLOB by value is refused in both numberings, with 11589 for a table number and 11591
// for a visible one, and the field has to stay null.
TEST_F(CursorTest, BLOBFieldsAreNotSetByValue) {
    TQVXVariant text;
    text.SetAsString("x");
    for (const bool byTable : {true, false}) {
        const auto e = Error([&] { cursor.SetFieldValue(text, 2, nullptr, byTable); });
        EXPECT_EQ(e.first, byTable ? 11589 : 11591);
        EXPECT_EQ(e.second,
                  "Setting blob field value is not allowed in this method, FieldNo = 2, "
                  "TableName = Results - Native error: " +
                      std::to_string(e.first));
        EXPECT_FALSE(GetRecordFieldData(2, cursor.TableFieldDefs, nullptr, record));
    }
}

TEST_F(CursorTest, BLOBValuesAreReadWholeWithATerminatorBehindTheirBytes) {
    TQVXVariant value;
    // An empty BLOB gives a value of the field's type with no data.
    cursor.ReadBLOBValue(value, 2);
    EXPECT_TRUE(value.IsNull());
    EXPECT_EQ(value.BaseType, bftClob);
    EXPECT_EQ(cursor.blobCloses, 1);

    // The stub looks BLOBs up by visible number, which equals the table number under the fixture's
    // projection.
    cursor.blobs[2] = {'h', 'e', 'l', 'l', 'o'};
    cursor.blobs[3] = {'h', 0, 'i', 0};
    // Filling the stub's map does not touch the record, so the null bits are cleared by hand to
    // mark both fields as having a value.
    SetFieldNull(record, 2, false);
    SetFieldNull(record, 3, false);
    // The value is the BLOB's bytes; the terminator lies behind them in the
    // block and is no character of the text.
    cursor.GetFieldValue(value, 2, false, true);
    ASSERT_EQ(value.DataSize, 5);
    // Compares 6 bytes although DataSize is 5: the sixth is the terminator. The stream has already
    // been closed here, so the value cannot be pointing into it.
    EXPECT_EQ(std::memcmp(value.Data, "hello", 6), 0);
    EXPECT_EQ(value.GetAsString(), "hello");
    EXPECT_EQ(value.GetLength(), 5);
    cursor.GetFieldValue(value, 3, false, true);
    EXPECT_EQ(value.BaseType, bftWideClob);
    ASSERT_EQ(value.DataSize, 4);
    // Four bytes of text and a 2-byte terminator, which DataSize again leaves out.
    const uint8_t wide[] = {'h', 0, 'i', 0, 0, 0};
    EXPECT_EQ(std::memcmp(value.Data, wide, 6), 0);
    EXPECT_EQ(value.GetAsWideString(), u"hi");
    EXPECT_EQ(cursor.blobOpens, cursor.blobCloses);
    EXPECT_TRUE(cursor.BLOBStreams.empty());

    // The BLOB is closed also when reading it fails.
    cursor.failBlobRead = true;
    EXPECT_EQ(Error([&] { cursor.ReadBLOBValue(value, 2); }).first, 99999);
    EXPECT_EQ(cursor.blobOpens, cursor.blobCloses);
    EXPECT_TRUE(cursor.BLOBStreams.empty());
}

TEST_F(CursorTest, BLOBValueUnderAProjectionOpensTheVisibleFieldThatShowsIt) {
    Project({3, 0, 2});  // NOTE (table 2) is visible field 2, WNOTE (3) visible 0
    cursor.blobs[2] = {'n'};
    cursor.blobs[0] = {'w', 0};
    TQVXVariant value;
    // ReadBLOBValue takes a table number and has to find the visible field for it: table 3 opens
    // visible 0 and table 2 opens visible 2. The record's null bits are still set, so this call
    // reads the BLOB regardless of them.
    cursor.ReadBLOBValue(value, 3);
    cursor.ReadBLOBValue(value, 2);
    EXPECT_EQ(cursor.openedFieldNos, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(value.GetAsString(), "n");
    // A table field no visible field shows cannot be opened.
    Project({0});
    EXPECT_EQ(Error([&] { cursor.ReadBLOBValue(value, 2); }).first, 10737);
}

TEST_F(CursorTest, RenameFieldInTableFieldDefs) {
    auto e = Error([&] { cursor.RenameField("MISSING", "X"); });
    EXPECT_EQ(e.first, 30345);
    EXPECT_EQ(e.second, "Field 'MISSING' not found - Native error: 30345");
    // Names are compared without regard to case, so "id" finds ID and "name" collides with NAME.
    // The message repeats the names as the caller spelled them.
    e = Error([&] { cursor.RenameField("id", "name"); });
    EXPECT_EQ(e.first, 30346);
    EXPECT_EQ(e.second,
              "Cannot rename field 'id'. Field 'name' already exists - Native error: 30346");
    cursor.RenameField("id", "Number");
    EXPECT_EQ(Def(0).Name, "Number");
    // The check for an existing name must skip the field being renamed, or this call would fail
    // with 30346.
    cursor.RenameField("NUMBER", "NUMBER");  // another spelling of its own name
    EXPECT_EQ(Def(0).Name, "NUMBER");
    // A name that is too long is cut to 255 characters instead of being refused.
    cursor.RenameField("NUMBER", std::string(300, 'L'));
    EXPECT_EQ(Def(0).Name.size(), 255u);
}

// Counts the notifications and keeps the addresses it was given, without using the objects behind
// them.
class CountingDataSets : public IQVXDataSetServices {
  public:
    void UpdateIndexDefsFromCursor(TQVXDataSet& dataSet, TQVXCursor& cursor) override {
        ++calls;
        lastDataSet = &dataSet;
        lastCursor = &cursor;
    }
    void CursorPutBack(TQVXDataSet&) override {}
    int calls = 0;
    TQVXDataSet* lastDataSet = nullptr;
    TQVXCursor* lastCursor = nullptr;
};

TEST_F(CursorTest, IndexSelectionRestrictionsAndIndexNotification) {
    TQVXMetaObjectDef* index = cursor.IndexDefs.InternalAddCreated();
    index->Name = "ByName";
    index->ObjectID = 7;
    cursor.SetIndexName("BYNAME");
    EXPECT_EQ(cursor.IndexID, 7);
    EXPECT_TRUE(cursor.HasIndex());
    // An unknown index name raises no error: it leaves the cursor without an index, shown by
    // IndexID -1.
    cursor.SetIndexName("none");
    EXPECT_EQ(cursor.IndexID, -1);
    EXPECT_FALSE(cursor.HasIndex());

    EXPECT_FALSE(cursor.HasRestrictions());
    cursor.SearchKeyFieldCount = 1;
    EXPECT_TRUE(cursor.HasSearchKey());
    EXPECT_TRUE(cursor.HasRestrictions());
    // Takes the search key away again, so that HasRestrictions below can be true only because of
    // the range. An end key without a start key is enough for one.
    cursor.SearchKeyFieldCount = 0;
    cursor.RangeEndKey = cursor.AllocKeyBuffer();  // freed by the cursor
    EXPECT_TRUE(cursor.HasRange());
    EXPECT_TRUE(cursor.HasRestrictions());
    EXPECT_FALSE(cursor.HasFilter());
    cursor.OnRecordFilter.Accept = [](TQVXCursor&, const uint8_t*) { return true; };
    EXPECT_TRUE(cursor.HasFilter());

    cursor.SetToEnd();
    cursor.CurrentRecordID = {5, 2};
    // The saved position covers the BOF and EOF_ flags and the record ID. Each of them is changed
    // before the restore, so one left out would show.
    const TQVXCursorPosition saved = cursor.SavePosition();
    cursor.SetToBegin();
    cursor.CurrentRecordID = {};
    EXPECT_TRUE(cursor.BOF);
    EXPECT_FALSE(cursor.EOF_);
    cursor.RestorePosition(saved);
    EXPECT_TRUE(cursor.EOF_);
    EXPECT_FALSE(cursor.BOF);
    EXPECT_EQ(cursor.CurrentRecordID, (TQVXRecordID{5, 2}));

    CountingDataSets dataSets;
    RegisterTableAccessServices({.DataSets = &dataSets});
    cursor.NotifyIndexDefsChanged();  // the callback is bound to no dataset
    EXPECT_EQ(dataSets.calls, 0);
    // The cast is harmless only while nobody reads through the pointer; CountingDataSets just
    // stores and compares it.
    auto* owner = reinterpret_cast<TQVXDataSet*>(&dataSets);  // only its address is passed on
    cursor.OnRecordFilter.Owner = owner;
    cursor.NotifyIndexDefsChanged();
    EXPECT_EQ(dataSets.calls, 1);
    EXPECT_EQ(dataSets.lastDataSet, owner);
    EXPECT_EQ(dataSets.lastCursor, &cursor);
    // The registered services point to a local object, so they are withdrawn before it goes out of
    // scope.
    RegisterTableAccessServices({});
}

}  // namespace
}  // namespace qvx
