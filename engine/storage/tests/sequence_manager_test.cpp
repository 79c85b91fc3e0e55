/*
 * Exercises the life of auto-increment sequences: their creation from field definitions, the
 * drawing of values by sessions, and their storage in a stream. Creation writes each new
 * sequence's object ID into its field, and the tests read it back from there to address the
 * sequence in later calls. The definition holds the value shared by all sessions, while each
 * session remembers what it drew itself, so a session has to draw before it can ask for its last
 * value. The error tests check that a failed call leaves definitions, session and stream as they
 * were.
 */
#include "engine/storage/sequence_manager.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/foundation/types.h"
#include "engine/storage/tests/field_manager_test_support.h"
#include "platform/os/platform_errors.h"

namespace qvx {
namespace {

using testing::AddField;
using testing::ByteBuilder;
using testing::ExpectEngineError;
using testing::ObjectIDDatabase;
using testing::StreamBytes;
using testing::TestSession;

using namespace testing::field_types;

class SequenceManagerTest : public ::testing::Test {
  protected:
    // ID (AutoIncInteger, from 100), Name, Cnt (AutoInc, step 5, cycled below 20).
    void CreateTwoAutoIncFields() {
        TQVXFieldDef& id = AddField(fields, "ID", kAutoIncInteger);
        // The initial value is stored as the sequence's LastValue, so it is never handed out
        // itself: the first draw gives 100 + 1 = 101.
        id.AutoIncInitialValue = 100;
        AddField(fields, "Name", kVarchar, 20);
        TQVXFieldDef& cnt = AddField(fields, "Cnt", kAutoInc);
        cnt.AutoIncIncrement = 5;
        // The minimum differs from the starting value 0, so that a wrap (to 3) can be told from a
        // plain restart (at 0 or 5).
        cnt.AutoIncMinValue = 3;
        cnt.AutoIncMaxValue = 20;
        cnt.AutoIncCycled = true;
        manager.CreateAutoIncSequences(fields, "Results");
    }
    // The field must exist, as the lookup result is dereferenced at once. A field without a
    // sequence gives -1.
    int32_t SequenceOf(const char* field) { return fields.FindFieldDef(field)->SequenceID; }

    ObjectIDDatabase database;
    // Keeps a pointer to database, which is therefore declared first: members are built in this
    // order and destroyed in reverse.
    TQVXBaseSequenceManager manager{&database};
    TQVXFieldDefs fields;
};

TEST_F(SequenceManagerTest, AutoIncFieldsGetNamedSequencesFromTheirSettings) {
    database.GetNextObjectID();  // IDs come from the database's sequence: 2 and 3 next
    CreateTwoAutoIncFields();
    // Fatal on failure, because the lines below dereference definitions 0 and 1.
    ASSERT_EQ(manager.SequenceDefs.GetCount(), 2);
    const TQVXSequenceDef& id = *manager.SequenceDefs.GetSequenceDef(0);
    EXPECT_EQ(id.Name, "$S_Autoinc$Results$ID");
    EXPECT_EQ(id.ObjectID, 2);
    EXPECT_EQ(id.BaseFieldType, bftInt32);
    EXPECT_EQ(id.LastValue, 100);
    EXPECT_EQ(id.Increment, 1);
    EXPECT_EQ(id.MinValue, 0);
    // With no limits set on the field, the range runs from 0 to the int64 maximum; it is not
    // narrowed to the 32-bit base type.
    EXPECT_EQ(id.MaxValue, std::numeric_limits<int64_t>::max());
    EXPECT_FALSE(id.Cycled);
    const TQVXSequenceDef& cnt = *manager.SequenceDefs.GetSequenceDef(1);
    EXPECT_EQ(cnt.Name, "$S_Autoinc$Results$Cnt");
    EXPECT_EQ(cnt.ObjectID, 3);
    EXPECT_EQ(cnt.Increment, 5);
    EXPECT_EQ(cnt.MinValue, 3);
    EXPECT_EQ(cnt.MaxValue, 20);
    EXPECT_TRUE(cnt.Cycled);
    EXPECT_EQ(SequenceOf("ID"), 2);
    EXPECT_EQ(SequenceOf("Cnt"), 3);
    EXPECT_EQ(fields.FindFieldDef("Name")->SequenceID, -1);
}

// The taken name is not registered again between the rounds, so each round meets the same single
// collision and must add a suffix. Twenty rounds are made because the suffix is random and one
// draw alone would say little about its range.
TEST_F(SequenceManagerTest, ATakenNameGetsARandomNumberBelow65535) {
    const std::string base = "$S_Autoinc$Results$ID";
    manager.SequenceDefs.AddSequenceDef()->Name = "$s_autoinc$RESULTS$id";  // case-insensitive
    std::string name;
    for (int i = 0; i < 20; ++i) {
        manager.MakeSequenceName(true, "ID", "Results", name);
        // Stops the test before the next substr, which throws when the name is shorter than the
        // base.
        ASSERT_EQ(name.substr(0, base.size()), base);
        const std::string suffix = name.substr(base.size());
        ASSERT_FALSE(suffix.empty());
        // Only digits may reach std::stol, which throws when it finds no number.
        ASSERT_EQ(suffix.find_first_not_of("0123456789"), std::string::npos) << name;
        EXPECT_LT(std::stol(suffix), 65535);
    }
    // The whole name has to collide: the same field in another table gets its plain name without a
    // number.
    manager.MakeSequenceName(true, "ID", "Other", name);
    EXPECT_EQ(name, "$S_Autoinc$Other$ID");
}

// Uncut, the name would have 11 + 200 + 1 + 200 = 412 characters: prefix, table, separator and
// field.
TEST_F(SequenceManagerTest, LongNamesAreCutTo255Characters) {
    AddField(fields, std::string(200, 'F'), kAutoIncInteger);
    manager.CreateAutoIncSequences(fields, std::string(200, 'T'));
    EXPECT_EQ(manager.SequenceDefs.GetSequenceDef(0)->Name.size(), 255u);
}

TEST_F(SequenceManagerTest, EachSessionKeepsTheLastValueItDrew) {
    CreateTwoAutoIncFields();
    TestSession s1(1), s2(2);
    // Before the first draw there is nothing to report, even though the definition already holds
    // 100. The message gives the sequence's name, not the ID passed in.
    ExpectEngineError([&] { manager.GetSequenceLastValue(s1, SequenceOf("ID")); }, 30012,
                      "No SequenceLastValue in session for sequence '$S_Autoinc$Results$ID'. "
                      "Call GetNextVal first");
    EXPECT_EQ(manager.GetNextVal(s1, SequenceOf("ID")), 101);
    EXPECT_EQ(manager.GetNextVal(s2, SequenceOf("ID")), 102);
    EXPECT_EQ(manager.GetNextVal(s2, SequenceOf("ID")), 103);
    // Session 1 still sees its own 101, although the shared sequence has moved on to 103.
    EXPECT_EQ(manager.GetSequenceLastValue(s1, SequenceOf("ID")), 101);
    EXPECT_EQ(manager.GetSequenceLastValue(s2, SequenceOf("ID")), 103);
    // Cnt: 0 + 5 ... 20, then past 20 back to the minimum.
    int64_t last = 0;
    // The maximum is inclusive: the fourth draw gives 20, and only the fifth, which would be 25,
    // wraps to 3.
    for (int i = 0; i < 5; ++i) last = manager.GetNextVal(s1, SequenceOf("Cnt"));
    EXPECT_EQ(last, 3);
    EXPECT_EQ(manager.GetSequenceLastValue(s1, SequenceOf("Cnt")), 3);
    // Session 2 has drawn from ID but not from Cnt, so a last value is kept per sequence as well
    // as per session.
    ExpectEngineError([&] { manager.GetSequenceLastValue(s2, SequenceOf("Cnt")); }, 30012,
                      "No SequenceLastValue");
}

// The three calls share one message text, so the code alone tells which of them failed.
TEST_F(SequenceManagerTest, UnknownSequencesReportTheirOwnCodes) {
    TestSession s(1);
    ExpectEngineError([&] { manager.GetNextVal(s, 77); }, 30010, "Sequence #77 not found");
    ExpectEngineError([&] { manager.GetSequenceLastValue(s, 77); }, 30011,
                      "Sequence #77 not found");
    ExpectEngineError([&] { manager.GetSequenceDef(77); }, 30013, "Sequence #77 not found");
}

TEST_F(SequenceManagerTest, ARefusedDrawChangesNeitherSequenceNorSession) {
    TestSession s(1);
    auto& full = *manager.SequenceDefs.AddSequenceDef();
    full.Name = "Full";
    full.ObjectID = 1;
    full.LastValue = 9;
    full.MaxValue = 10;
    full.Cycled = false;
    EXPECT_EQ(manager.GetNextVal(s, 1), 10);
    // The next value would be 11, above the maximum of 10, and the sequence is not cycled.
    ExpectEngineError([&] { manager.GetNextVal(s, 1); }, 30009, "Sequence 'Full' overflow");
    // Neither the definition nor the session may take over the refused value, so both stay at the
    // last good draw, 10.
    EXPECT_EQ(full.LastValue, 10);
    EXPECT_EQ(manager.GetSequenceLastValue(s, 1), 10);

    auto& wrapping = *manager.SequenceDefs.AddSequenceDef();
    wrapping.Name = "Wrapping";
    wrapping.ObjectID = 2;
    // Here the addition itself leaves the int64 range, so the failure is EIntOverflow and not the
    // range error 30009.
    wrapping.LastValue = std::numeric_limits<int64_t>::max();
    wrapping.MaxValue = std::numeric_limits<int64_t>::max();
    EXPECT_THROW(manager.GetNextVal(s, 2), EIntOverflow);
    EXPECT_EQ(wrapping.LastValue, std::numeric_limits<int64_t>::max());
    // The session keeps its values under the sequence's name; nullptr shows that the failed first
    // draw made no entry.
    EXPECT_EQ(s.FindSequenceValue("Wrapping"), nullptr);
}

TEST_F(SequenceManagerTest, ADamagedCycledRangeNeverHandsOutValuesAboveTheMaximum) {
    TestSession s(1);
    auto& damaged = *manager.SequenceDefs.AddSequenceDef();
    damaged.Name = "Damaged";
    damaged.ObjectID = 5;
    // The first draw gives 7 + 1 = 8, which is just allowed. The second would be 9, so it restarts
    // at 50, finds that above 8 as well and is refused.
    damaged.LastValue = 7;
    damaged.MinValue = 50;  // a restart would land above MaxValue every time
    damaged.MaxValue = 8;
    damaged.Cycled = true;
    EXPECT_EQ(manager.GetNextVal(s, 5), 8);
    ExpectEngineError([&] { manager.GetNextVal(s, 5); }, 30009, "Sequence 'Damaged' overflow");
    EXPECT_EQ(damaged.LastValue, 8);
    EXPECT_EQ(manager.GetSequenceLastValue(s, 5), 8);
}

// The stored form of one sequence: name, object ID, base type, four int64
// values and the cycled byte.
void PutSequence(ByteBuilder& b, const TQVXSequenceDef& d) {
    // Order and widths are the format and have to match what SaveSequences writes. After the name
    // come 4 + 1 + 4 * 8 + 1 = 38 bytes.
    b.ShortText(d.Name)
        .Put<int32_t>(d.ObjectID)
        .Put<uint8_t>(d.BaseFieldType)
        .Put<int64_t>(d.MinValue)
        .Put<int64_t>(d.MaxValue)
        .Put<int64_t>(d.LastValue)
        .Put<int64_t>(d.Increment)
        .Put<uint8_t>(d.Cycled ? 1 : 0);
}

TEST_F(SequenceManagerTest, SequencesAreStoredInFieldOrderAndReadBackByteForByte) {
    CreateTwoAutoIncFields();
    // Definitions in the reverse of field order: the stored form follows the fields.
    manager.SequenceDefs.Move(1, 0);
    TestSession s(1);
    manager.GetNextVal(s, SequenceOf("ID"));  // the advanced value is what is stored
    TQVXMemoryStream stream;
    manager.SaveSequences(stream, fields);

    ByteBuilder expected;
    // The stream opens with the number of definitions as an int32.
    expected.Put<int32_t>(2);
    // Looked up by object ID, because the list positions were swapped above.
    PutSequence(expected, manager.GetSequenceDef(SequenceOf("ID")));
    PutSequence(expected, manager.GetSequenceDef(SequenceOf("Cnt")));
    EXPECT_EQ(StreamBytes(stream), expected.bytes);
    // The expected bytes come from the live definitions, so they would also match if the draw had
    // not advanced anything. This pins the stored value to 100 + 1.
    EXPECT_EQ(manager.GetSequenceDef(SequenceOf("ID")).LastValue, 101);

    // Works without a database, since the object IDs are read from the stream and not drawn anew.
    TQVXBaseSequenceManager loaded(nullptr);
    stream.SetPosition(0);
    loaded.LoadSequences(stream);
    ASSERT_EQ(loaded.SequenceDefs.GetCount(), 2);
    EXPECT_EQ(loaded.SequenceDefs.GetSequenceDef(0)->Name, "$S_Autoinc$Results$ID");
    TQVXMemoryStream again;
    // The same fields can be used for saving because the loaded definitions kept the object IDs
    // the fields refer to.
    loaded.SaveSequences(again, fields);
    EXPECT_EQ(StreamBytes(again), expected.bytes);
}

TEST_F(SequenceManagerTest, SavingWritesNothingWhenAFieldHasNoSequence) {
    CreateTwoAutoIncFields();
    // The ID field comes first and is still valid, so a save that wrote while it checked would
    // leave a count and one definition behind.
    fields.FindFieldDef("Cnt")->SequenceID = 999;
    TQVXMemoryStream stream;
    ExpectEngineError([&] { manager.SaveSequences(stream, fields); }, 30013,
                      "Sequence #999 not found");
    EXPECT_EQ(stream.Size(), 0);
}

TEST_F(SequenceManagerTest, TwoFieldsSharingASequenceStoreItOnceUnderAMatchingCount) {
    CreateTwoAutoIncFields();
    // Both fields now point to the ID sequence. Cnt's own definition is still in the manager, but
    // no field refers to it, so it is not stored.
    fields.FindFieldDef("Cnt")->SequenceID = SequenceOf("ID");
    TQVXMemoryStream stream;
    manager.SaveSequences(stream, fields);
    stream.SetPosition(0);
    TQVXBaseSequenceManager loaded(nullptr);
    loaded.LoadSequences(stream);
    EXPECT_EQ(loaded.SequenceDefs.GetCount(), 1);
    // The count must agree with the content: a second definition stored under a count of 1 would
    // leave bytes unread here.
    EXPECT_EQ(stream.Position(), stream.Size());
}

TEST_F(SequenceManagerTest, DamagedStoredSequencesAreRefusedAndKeepWhatWasLoaded) {
    CreateTwoAutoIncFields();
    TQVXMemoryStream good;
    manager.SaveSequences(good, fields);
    const std::vector<uint8_t> bytes = StreamBytes(good);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t code;
    };
    // Three of the four bytes of the count.
    std::vector<uint8_t> shortCount(bytes.begin(), bytes.begin() + 3);
    std::vector<uint8_t> negative = ByteBuilder().Put<int32_t>(-1).bytes;
    // A count far beyond what the stream holds must fail on the first missing
    // definition, not allocate for the count.
    std::vector<uint8_t> huge = bytes;
    // Sets the count to 0x7FFFFFFF, low byte first. The two real definitions behind it still read
    // correctly, and the third is missing.
    huge[0] = 0xFF, huge[1] = 0xFF, huge[2] = 0xFF, huge[3] = 0x7F;
    // Takes away the cycled byte and four of the eight bytes of Increment.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 5);  // inside the last Increment
    for (const Case& c :
         {Case{"short count", shortCount, 10218}, Case{"negative count", negative, 10218},
          Case{"huge count", huge, 10166}, Case{"cut", cut, 10216}}) {
        SCOPED_TRACE(c.what);
        TQVXBaseSequenceManager target(nullptr);
        // An entry from before the load. The huge and cut cases read at least one whole definition
        // before they fail, so this entry survives alone only if the list is replaced after
        // everything has been read.
        target.SequenceDefs.AddSequenceDef()->Name = "Kept";
        TQVXMemoryStream stream;
        stream.WriteBuffer(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        stream.SetPosition(0);
        try {
            target.LoadSequences(stream);
            ADD_FAILURE() << "loaded";
        } catch (const EQVXException& e) {
            EXPECT_EQ(e.NativeError, c.code) << e.Message();
        }
        ASSERT_EQ(target.SequenceDefs.GetCount(), 1);
        EXPECT_EQ(target.SequenceDefs.GetSequenceDef(0)->Name, "Kept");
    }
}

}  // namespace
}  // namespace qvx
