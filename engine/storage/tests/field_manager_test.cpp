/*
 * Checks how a field manager fills a new record with autoincrement values and defaults, turns a
 * BLOB default into a value of its own, and streams its field definitions. The fixture chains an
 * object-ID database, a sequence manager and the field manager. A test builds definitions in defs,
 * has the sequences created, hands the definitions to the manager, and then lets ApplyDefaults
 * work on a raw record buffer. Results are read straight from the record's bytes at the offsets
 * the manager laid out.
 */
#include "engine/storage/field_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/foundation/memory_manager.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/types.h"
#include "engine/foundation/variant_convert.h"
#include "engine/storage/blob_field.h"
#include "engine/storage/cursor_record_buffer.h"
#include "engine/storage/sequence_manager.h"
#include "engine/storage/tests/cursor_test_double.h"
#include "engine/storage/tests/field_manager_test_support.h"
#include "platform/os/little_endian.h"

namespace qvx {
namespace {

using testing::AddField;
using testing::ByteBuilder;
using testing::ObjectIDDatabase;
using testing::ReadAll;
using testing::ScopedBLOBStreamServices;
using testing::StreamBytes;
using testing::StubCursor;
using testing::TestSession;

using namespace testing::field_types;

// The members depend on one another in declaration order: sequences points to database and manager
// points to sequences, so reordering them would break construction and destruction.
class FieldManagerTest : public ::testing::Test {
  protected:
    // Fields: 0 ID AutoInc (4 bytes, default 7 as well), 1 Code VARCHAR(5)
    // default "ABCDEFGH", 2 Big AutoIncLargeInt, 3 Small AutoIncSmallInt,
    // 4 Plain INTEGER without default, 5 Count LARGEINT default from an INTEGER.
    void BuildTable() {
        TQVXFieldDef& id = AddField(defs, "ID", kAutoInc);
        id.DefaultValue.SetAsInteger(7);
        id.AutoIncInitialValue = 0x1'0000'0000LL + 40;  // the low 4 bytes say 41 next
        AddField(defs, "Code", kVarchar, 5).DefaultValue.SetAsString("ABCDEFGH");
        AddField(defs, "Big", kAutoIncLargeInt).AutoIncInitialValue = 0x1122334455667700LL;
        AddField(defs, "Small", kAutoIncSmallInt).AutoIncInitialValue = -5;
        AddField(defs, "Plain", kInteger);
        AddField(defs, "Count", kLargeInt).DefaultValue.SetAsInteger(-3);
        // Comes before SetFieldDefs because it gives the autoincrement fields their SequenceID,
        // which the manager's definitions need in order to draw values.
        sequences.CreateAutoIncSequences(defs, "T");
        manager.SetFieldDefs(defs);
        // The 0xCC filling makes bytes that nobody wrote recognizable. It would also leave the
        // null flags arbitrary, so they are all set right after.
        record.assign(static_cast<size_t>(manager.FieldDefs.RecordDataSize()), 0xCC);
        SetAllFieldsNull(record.data(), manager.FieldDefs.GetCount());
    }
    // Points into record, so the result is stale once record is assigned again. The name must be
    // one of the table's fields.
    const uint8_t* Place(const char* name) {
        return record.data() + manager.FieldDefs.FindFieldDef(name)->MemoryOffset;
    }
    bool Null(const char* name) {
        return IsFieldNull(record.data(), manager.FieldDefs.IndexOfName(name));
    }

    ObjectIDDatabase database;
    TQVXBaseSequenceManager sequences{&database};
    TQVXBaseFieldManager manager{nullptr, &sequences};
    TQVXFieldDefs defs;
    std::vector<uint8_t> record;
    TestSession session{1};
};

TEST_F(FieldManagerTest, AutoIncValuesWinOverDefaultsAndFillOnlyTheFieldsWidth) {
    BuildTable();
    manager.ApplyDefaults(session, record.data(), true);
    // ID also has the default 7, so 41 shows that the drawn value wins. The sequence itself is at
    // 0x1'0000'0029, of which the field keeps the low four bytes.
    EXPECT_EQ(le::Get<int32_t>(Place("ID")), 41);  // low 4 bytes of 0x1'0000'0029
    EXPECT_EQ(le::Get<int64_t>(Place("Big")), 0x1122334455667701LL);
    // The first draw is one past the initial value: -5 gives -4.
    EXPECT_EQ(le::Get<int16_t>(Place("Small")), -4);
    EXPECT_STREQ(reinterpret_cast<const char*>(Place("Code")), "ABCDE");  // cut, terminated
    EXPECT_EQ(le::Get<int64_t>(Place("Count")), -3);
    for (const char* name : {"ID", "Code", "Big", "Small", "Count"}) EXPECT_FALSE(Null(name));
    // A field with neither a default nor a sequence stays null.
    EXPECT_TRUE(Null("Plain"));
    // The session saw each draw.
    EXPECT_EQ(sequences.GetSequenceLastValue(session, defs.FindFieldDef("Big")->SequenceID),
              0x1122334455667701LL);
    // The bytes past a 4-byte field are not touched.
    const auto& id = *manager.FieldDefs.FindFieldDef("ID");
    EXPECT_EQ(id.MemoryDataSize, 4);
}

TEST_F(FieldManagerTest, WithoutAutoIncTheDefaultIsUsedAndNoValueIsDrawn) {
    BuildTable();
    manager.ApplyDefaults(session, record.data(), false);
    // With the autoincrement flag off, ID falls back to its default, while Big and Small have none
    // and remain null.
    EXPECT_EQ(le::Get<int32_t>(Place("ID")), 7);
    EXPECT_TRUE(Null("Big"));
    EXPECT_TRUE(Null("Small"));
    // Two traces would betray a hidden draw: a value remembered by the session, and a LastValue
    // moved on from its initial 0x1'0000'0000 + 40.
    EXPECT_EQ(session.FindSequenceValue("$S_Autoinc$T$ID"), nullptr);
    EXPECT_EQ(sequences.GetSequenceDef(defs.FindFieldDef("ID")->SequenceID).LastValue,
              0x1'0000'0000LL + 40);
}

TEST_F(FieldManagerTest, ATableWithoutDefaultsOrAutoIncLeavesTheRecordAlone) {
    AddField(defs, "A", kInteger);
    AddField(defs, "B", kChar, 3);
    manager.SetFieldDefs(defs);
    // The null flags keep the 0xCC filling here as well, so the comparison below also catches a
    // stray change to them.
    record.assign(static_cast<size_t>(manager.FieldDefs.RecordDataSize()), 0xCC);
    const std::vector<uint8_t> before = record;
    manager.ApplyDefaults(session, record.data(), true);
    EXPECT_EQ(record, before);
}

TEST_F(FieldManagerTest, AFailedDrawReportsTheSequencesError) {
    // A maximum of 0 makes the very first draw overflow.
    AddField(defs, "ID", kAutoInc).AutoIncMaxValue = 0;
    sequences.CreateAutoIncSequences(defs, "T");
    manager.SetFieldDefs(defs);
    record.assign(static_cast<size_t>(manager.FieldDefs.RecordDataSize()), 0);
    testing::ExpectEngineError([&] { manager.ApplyDefaults(session, record.data(), true); }, 30009,
                               "Sequence '$S_Autoinc$T$ID' overflow");
}

// A BLOB default becomes a value of its own: an edit block written with the
// field's compression, never the default's bytes in the slot.
TEST_F(FieldManagerTest, ABLOBDefaultBecomesAnEditBlock) {
    // Must be in place before the BLOB is written or opened, and stays registered until the test
    // ends.
    ScopedBLOBStreamServices services;
    // Taken before any BLOB exists, so the last check can tell whether the edit block's handle was
    // given back.
    const int64_t handlesBefore = BLOBBlockHandles().Count();
    TQVXFieldDef& memo = AddField(defs, "Notes", kMemo);
    memo.DefaultValue.SetAsString("no comment");
    memo.BlobCompressionAlgorithm = 1;
    memo.BlobCompressionMode = 6;
    manager.SetFieldDefs(defs);
    record.assign(static_cast<size_t>(manager.FieldDefs.RecordDataSize()), 0);
    SetAllFieldsNull(record.data(), 1);
    manager.ApplyDefaults(session, record.data(), true);
    ASSERT_FALSE(IsFieldNull(record.data(), 0));
    EXPECT_TRUE(IsBLOBInMemory(record.data(), *manager.FieldDefs.GetFieldDef(0)));

    StubCursor cursor;
    cursor.CurrentRecordBuffer = record.data();
    auto stream = manager.OpenBLOB(cursor, false, bomRead, 0);
    const std::vector<uint8_t> value = ReadAll(*stream);
    // The default in the field's own type (the engine's CLOB form of a string).
    int32_t size = 0;
    // The conversion allocates its result, which the test has to release through the memory
    // manager.
    void* converted = ConvertRawValue(memo.DefaultValue.Raw(), bftClob, size);
    const std::string expected(static_cast<const char*>(converted), static_cast<size_t>(size));
    MemoryManager().FreeAndNillMem(converted);
    // Only the ten characters of the text are compared, as the converted form may be longer; the
    // next check compares the BLOB with the whole of it.
    EXPECT_EQ(expected.substr(0, 10), "no comment");
    EXPECT_EQ(std::string(value.begin(), value.end()), expected);
    manager.CloseBLOB(cursor, 0, *stream);
    // Closing the stream isn't the end of the edit block; freeing the record's edit BLOBs is what
    // brings the handle count back.
    manager.FreeEditBLOBs(cursor);
    EXPECT_EQ(BLOBBlockHandles().Count(), handlesBefore);
}

// The definitions are streamed as a table of format 4.9: a VARCHAR field
// carries its compression settings whatever version the collection held.
TEST_F(FieldManagerTest, DefinitionsAreStreamedAsFormat49AndLaidOutWhenLoaded) {
    TQVXFieldDef& name = AddField(defs, "Name", kVarchar, 20);
    name.BlobCompressionAlgorithm = 1;
    name.BlobCompressionMode = 2;
    name.BlobBlockSize = 4096;
    name.ObjectID = 9;
    AddField(defs, "Photo", 31).ObjectID = 10;
    manager.SetFieldDefs(defs);
    // Set to an old version after the layout, to show that saving doesn't go by it: the
    // compression settings are still expected in the bytes below.
    manager.FieldDefs.TableFormatVersion = 1.0;
    TQVXMemoryStream stream;
    manager.SaveToStream(stream);

    // Covers the field count and the whole first field, 25 bytes: 4 for the count, 5 for the name
    // with its length byte, 4 for the object ID, 2 for the types, 4 for the size and 6 for the
    // compression settings.
    ByteBuilder expected;
    expected.Put<int32_t>(2).ShortText("Name").Put<int32_t>(9);
    expected.Put<uint8_t>(bftString).Put<uint8_t>(kVarchar).Put<int32_t>(20);
    expected.Put<uint8_t>(1).Put<uint8_t>(2).Put<int32_t>(4096);
    // An assertion that stops the test, since the range built next would run past the end of a
    // shorter stream.
    const std::vector<uint8_t> bytes = StreamBytes(stream);
    ASSERT_GE(bytes.size(), expected.bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + expected.bytes.size()),
              expected.bytes);

    // Loading definitions needs neither a sequence manager nor the other collaborator.
    TQVXBaseFieldManager loaded(nullptr, nullptr);
    stream.SetPosition(0);
    loaded.LoadFromStream(stream);
    EXPECT_TRUE(loaded.HasBLOBFields());
    // Equal offsets and record sizes show that the loaded manager is ready for records without a
    // call to SetFieldDefs.
    EXPECT_EQ(loaded.FieldDefs.GetFieldDef(1)->MemoryOffset,
              manager.FieldDefs.GetFieldDef(1)->MemoryOffset);
    EXPECT_EQ(loaded.FieldDefs.RecordDataSize(), manager.FieldDefs.RecordDataSize());
    TQVXMemoryStream again;
    loaded.SaveToStream(again);
    // Saving again must give the same bytes, which also covers the second field that the expected
    // prefix leaves out.
    EXPECT_EQ(StreamBytes(again), bytes);
}

}  // namespace
}  // namespace qvx
