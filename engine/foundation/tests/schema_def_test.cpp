/*
 * Checks single index, constraint, sequence and field definitions against stored forms written out
 * byte by byte. A typical test fills a definition, compares the output of Store with the expected
 * bytes, reads them back through LoadFrom and then passes a map of field widths and error codes to
 * the truncation check. The widths in a map add up to the length of its image, so a change to a
 * stored form means changing image and map together. Further tests cover Assign, the stepping of
 * sequences, sizes by type, and the refusal of names, counts and types that do not fit.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/schema_constraint_def.h"
#include "engine/foundation/schema_field_def.h"
#include "engine/foundation/schema_index_def.h"
#include "engine/foundation/schema_sequence_def.h"
#include "engine/foundation/tests/schema_test_support.h"
#include "platform/os/platform_errors.h"

namespace qvx {
namespace {

using namespace schema_test;

// Takes a definition of any class that has SaveToStream and returns just its own bytes, with no
// count or type byte in front.
template <class T>
Bytes Store(const T& def) {
    return Saved([&](TStream& s) { def.SaveToStream(s); });
}

// Checking the position matters because definitions follow one another in a collection: a loader
// that stopped early would make the next one start in the wrong place.
template <class T>
void LoadFrom(T& def, const Bytes& image) {
    TQVXMemoryStream s;
    Fill(s, image);
    def.LoadFromStream(s);
    EXPECT_EQ(s.Position(), s.Size()) << "the whole stored form is read";
}

// The index "PK" of the worked example.
void MakePrimaryKeyIndex(TQVXIndexDef& d) {
    d.Name = "PK";
    d.ObjectID = 7;
    d.Unique = true;
    d.Primary = true;
    d.SetColumnCount(1);
    d.GetColumn(0).FieldName = "Code";
}

// A length byte and "PK", the ID 7 in four bytes with the lowest first, three one-byte settings,
// the column count 1, and the root page -1 as four 0xFF bytes. The column follows with a length
// byte, "Code" and its two flags.
const Bytes kPrimaryKeyImage = {0x02, 0x50, 0x4B, 0x07, 0x00, 0x00, 0x00, 0x00, 0x01,
                                0x01, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                                0x04, 0x43, 0x6F, 0x64, 0x65, 0x00, 0x00};

TEST(SchemaIndexDef, WorkedExampleIsStoredAsItsTwentyFiveBytesAndReadBack) {
    TQVXIndexDef d;
    MakePrimaryKeyIndex(d);
    EXPECT_EQ(Store(d), kPrimaryKeyImage);

    TQVXIndexDef back;
    // The target starts out temporary and with three columns, so the load has to clear what was
    // there. The temporary flag is not part of the image and must still end up false.
    back.Temporary = true;
    back.SetColumnCount(3);
    LoadFrom(back, kPrimaryKeyImage);
    EXPECT_EQ(back.Name, "PK");
    EXPECT_EQ(back.ObjectID, 7);
    EXPECT_TRUE(back.Unique && back.Primary);
    EXPECT_FALSE(back.Temporary);
    EXPECT_EQ(back.RootPageNo, -1);
    ASSERT_EQ(back.GetColumnCount(), 1);
    EXPECT_EQ(back.GetColumn(0).FieldName, "Code");
    EXPECT_FALSE(back.GetColumn(0).Descending || back.GetColumn(0).CaseInsensitive);
}

TEST(SchemaIndexDef, TruncationRaisesTheCodeOfTheFieldItCuts) {
    // Each entry is the width of one stored field and the code raised when the data ends inside
    // it. For example, an image cut to 5 bytes ends within the four-byte ID at offsets 3 to 6,
    // which gives 10169.
    const std::vector<TStoredField> map = {{1, 10166}, {2, 10167}, {4, 10169}, {1, 10349},
                                           {1, 10350}, {1, 10351}, {4, 10352}, {4, 10353},
                                           {1, 10358}, {4, 10359}, {1, 10360}, {1, 10361}};
    ExpectTruncationCodes(kPrimaryKeyImage, map,
                          [](TStream& s) { TQVXIndexDef().LoadFromStream(s); });
}

TEST(SchemaIndexDef, ColumnsResizeAndRangeCheck) {
    TQVXIndexDef d;
    d.SetColumnCount(2);
    d.GetColumn(1) = {"B", true, true};
    // Shrinking discards the second column and growing makes a new one, so old values must not
    // show through.
    d.SetColumnCount(1);
    d.SetColumnCount(2);
    EXPECT_EQ(d.GetColumn(1).FieldName, "") << "a regrown column starts empty";
    EXPECT_FALSE(d.GetColumn(1).Descending);
    EXPECT_THROW(d.GetColumn(2), ERangeError);
    EXPECT_THROW(d.GetColumn(-1), ERangeError);
    EXPECT_THROW(d.SetColumnCount(-1), ERangeError);
}

TEST(SchemaIndexDef, AssignCopiesEveryStoredFieldAndTheTemporaryFlag) {
    TQVXIndexDef a;
    MakePrimaryKeyIndex(a);
    a.IndexKind = 3;
    a.RootPageNo = 99;
    a.Temporary = true;
    a.SetColumnCount(2);
    a.GetColumn(1) = {"Name", true, true};
    TQVXIndexDef b;
    // The target has more columns than the source, so Assign must also remove the surplus.
    b.SetColumnCount(5);
    b.Assign(a);
    EXPECT_EQ(Store(b), Store(a));
    // The flag is not in the stored bytes, so the comparison above cannot see it.
    EXPECT_TRUE(b.Temporary);
    EXPECT_EQ(b.GetColumnCount(), 2);
    // The copy's columns are its own.
    b.GetColumn(1).FieldName = "Other";
    EXPECT_EQ(a.GetColumn(1).FieldName, "Name");
    // Assigning to itself must not clear the columns before they have been copied.
    b.Assign(b);
    EXPECT_EQ(b.GetColumn(1).FieldName, "Other");
    EXPECT_THROW(b.Assign(TQVXFieldDef()), EInvalidCast);
}

// Three four-byte IDs, the last being 12, then three names. A name is a one-byte count followed by
// a length byte and the characters, and the count includes the length byte: an empty name is 1, 0
// and "Cnt" is 4, 3 and three letters.
const Bytes kNotNullTail = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00,
                            0x00, 0x01, 0x00, 0x01, 0x00, 0x04, 0x03, 0x43, 0x6E, 0x74};

TEST(SchemaConstraintDef, NotNullWorkedExampleAfterItsHead) {
    TQVXConstraintDefNotNull d;
    // A new constraint of this kind starts with ID 0, whereas a primary key starts with -1.
    EXPECT_EQ(d.ObjectID, 0);
    EXPECT_EQ(d.ConstraintType, 3);
    d.Name = "$C_NotNull$T$Cnt";
    d.ObjectID = 40;
    d.TargetName = "Cnt";
    d.TargetID = 12;
    // The head is the length of the name, here 16 characters, then the name and a four-byte ID.
    Bytes expected = {16};
    expected.insert(expected.end(), d.Name.begin(), d.Name.end());
    expected.insert(expected.end(), {40, 0, 0, 0});
    expected.insert(expected.end(), kNotNullTail.begin(), kNotNullTail.end());
    EXPECT_EQ(Store(d), expected);

    TQVXConstraintDefNotNull back;
    LoadFrom(back, expected);
    EXPECT_EQ(Store(back), expected);
    EXPECT_EQ(back.TargetName, "Cnt");
    EXPECT_EQ(back.TargetID, 12);

    // The last name takes 4 bytes under one code because its length byte and its three characters
    // belong to the same field; the two empty names take 1.
    std::vector<TStoredField> map = {{1, 10166}, {16, 10167}, {4, 10169}, {4, 10249},
                                     {4, 10250}, {4, 10251},  {1, 10252}, {1, 10253},
                                     {1, 10254}, {1, 10255},  {1, 10256}, {4, 10257}};
    ExpectTruncationCodes(expected, map,
                          [](TStream& s) { TQVXConstraintDefNotNull().LoadFromStream(s); });
}

TEST(SchemaConstraintDef, CheckStoresItsReferencesThenBothBounds) {
    TQVXConstraintDefCheck d;
    d.Name = "C";
    d.TargetName = "Mark";
    d.TargetID = 3;
    // The minimum stays null, so the image shows both forms of a bound: two bytes for a null, and
    // ten for the integer, which adds a four-byte size and the value.
    d.MaxValue.SetAsInteger(100);
    const Bytes image = Store(d);
    const Bytes expected = {1, 'C',  0, 0, 0, 0,                            // head, object ID 0
                            0, 0,    0, 0, 0, 0, 0,   0,   3,   0,   0, 0,  // the three IDs
                            1, 0,    1, 0, 5, 4, 'M', 'a', 'r', 'k',        // the three names
                            0, 0xFF,                                        // null minimum
                            7, 0,    4, 0, 0, 0, 100, 0,   0,   0};         // int32 maximum
    EXPECT_EQ(image, expected);
    TQVXConstraintDefCheck back;
    LoadFrom(back, image);
    EXPECT_TRUE(back.MinValue.IsNull());
    EXPECT_EQ(back.MaxValue.GetAsInteger(), 100);
    // Codes 10183 and 10184 appear twice because both bounds are read in the same way. A null ends
    // after those two fields, while the maximum goes on with 10185 for its size and 10186 for its
    // data.
    const std::vector<TStoredField> map = {
        {1, 10166}, {1, 10167}, {4, 10169}, {4, 10230}, {4, 10231}, {4, 10232},
        {1, 10233}, {1, 10234}, {1, 10235}, {1, 10236}, {1, 10237}, {5, 10238},
        {1, 10183}, {1, 10184}, {1, 10183}, {1, 10184}, {4, 10185}, {4, 10186}};
    ExpectTruncationCodes(image, map,
                          [](TStream& s) { TQVXConstraintDefCheck().LoadFromStream(s); });

    TQVXConstraintDefCheck copy;
    copy.Assign(d);
    EXPECT_EQ(Store(copy), image);
    EXPECT_NE(copy.MaxValue.Data, d.MaxValue.Data) << "bounds are copied with their data";
}

TEST(SchemaConstraintDef, UniqueAndPrimaryUseWideCountsAndTheirOwnCodes) {
    TQVXConstraintDefPrimary d;
    EXPECT_EQ(d.ConstraintType, 0);
    EXPECT_EQ(d.ObjectID, -1);
    d.Name = "P";
    d.ObjectID = 2;
    d.TargetName = "PK";
    d.TargetID = 7;
    d.Columns = {{"Code", 5}};
    const Bytes image = Store(d);
    // The counts before the names take four bytes here instead of one, but still include the
    // length byte: "PK" is 3, 0, 0, 0, then 2 and the letters. Of the two fives near the end, one
    // is the ID of the column and the other the count for "Code", 4 + 1.
    const Bytes expected = {1, 'P', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,   7,   0,   0,   0,
                            1, 0,   0, 0, 0, 1, 0, 0, 0, 0, 3, 0, 0,   0,   2,   'P', 'K', 1,
                            0, 0,   0, 5, 0, 0, 0, 5, 0, 0, 0, 4, 'C', 'o', 'd', 'e'};
    EXPECT_EQ(image, expected);
    TQVXConstraintDefPrimary back;
    LoadFrom(back, image);
    EXPECT_EQ(Store(back), image);
    const std::vector<TStoredField> map = {{1, 10166}, {1, 10167}, {4, 10169}, {4, 30303},
                                           {4, 30304}, {4, 30317}, {4, 30305}, {1, 30306},
                                           {4, 30307}, {1, 30308}, {4, 30396}, {3, 30398},
                                           {4, 30309}, {4, 30310}, {4, 30311}, {5, 30312}};
    ExpectTruncationCodes(image, map,
                          [](TStream& s) { TQVXConstraintDefPrimary().LoadFromStream(s); });
}

TEST(SchemaConstraintDef, ForeignKeyStoresLengthsWithoutLengthBytes) {
    TQVXConstraintDefForeignKey d;
    EXPECT_EQ(d.ConstraintType, 1);
    d.Name = "F";
    d.ObjectID = 9;
    d.TableName = "Ctry";
    d.ConstraintName = "F_Action";
    d.ConstraintID = 10;
    d.DeleteAction = raCascade;
    d.UpdateAction = raNoAction;
    d.MatchType = mtPartial;
    d.Columns = {{"CC", 4}};
    const Bytes image = Store(d);
    // Here a name is a four-byte length and the bare characters, so "Ctry" is stored with 4 and
    // not 5, and an empty name would take just its length.
    Bytes expected = {1, 'F', 9, 0, 0, 0, 4, 0, 0, 0, 'C', 't', 'r', 'y', 0, 0, 0, 0, 8, 0, 0, 0};
    for (char c : std::string("F_Action")) expected.push_back(static_cast<uint8_t>(c));
    // The constraint ID 10, one byte each for the two actions and the match type, the column count
    // 1, then the column with its ID 4, the length 2 and its name.
    expected.insert(expected.end(),
                    {10, 0, 0, 0, 1, 4, 2, 1, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 'C', 'C'});
    EXPECT_EQ(image, expected);
    TQVXConstraintDefForeignKey back;
    LoadFrom(back, image);
    EXPECT_EQ(Store(back), image);
    EXPECT_EQ(back.MatchType, mtPartial);
    const std::vector<TStoredField> map = {{1, 10166}, {1, 10167}, {4, 10169}, {4, 11398},
                                           {4, 11399}, {4, 11400}, {4, 11439}, {8, 11440},
                                           {4, 11441}, {1, 11402}, {1, 11403}, {1, 11401},
                                           {4, 11404}, {4, 11405}, {4, 11406}, {2, 11407}};
    ExpectTruncationCodes(image, map,
                          [](TStream& s) { TQVXConstraintDefForeignKey().LoadFromStream(s); });

    TQVXConstraintDefForeignKey copy;
    copy.Assign(d);
    EXPECT_EQ(Store(copy), image);
    // Both classes have a table, columns and actions, but Assign goes by class and not by shape.
    TQVXConstraintDefForeignKeyAction action;
    EXPECT_THROW(action.Assign(d), EInvalidCast) << "a foreign key is not an action";
}

TEST(SchemaSequenceDef, StoredFormDefaultsAndCopy) {
    TQVXSequenceDef d;
    d.Name = "S";
    d.LastValue = 41;
    const Bytes image = Store(d);
    // Unset values show the defaults: ID -1, minimum 0, maximum 4294967295 in an eight-byte field,
    // increment 1, and cycling switched on.
    const Bytes expected = {1,    'S',  0xFF, 0xFF, 0xFF, 0xFF, 11,     //
                            0,    0,    0,    0,    0,    0,    0,  0,  // min
                            0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,  0,  // max
                            41,   0,    0,    0,    0,    0,    0,  0,  // last
                            1,    0,    0,    0,    0,    0,    0,  0,  // increment
                            1};                                         // cycled
    EXPECT_EQ(image, expected);
    const std::vector<TStoredField> map = {{1, 10166}, {1, 10167}, {4, 10169},
                                           {1, 10212}, {8, 10213}, {8, 10214},
                                           {8, 10215}, {8, 10216}, {1, 10217}};
    ExpectTruncationCodes(image, map, [](TStream& s) { TQVXSequenceDef().LoadFromStream(s); });
    TQVXSequenceDef copy;
    copy.Assign(d);
    EXPECT_EQ(Store(copy), image);
}

TEST(SchemaSequenceDef, NextValueCyclesFailsOrOverflows) {
    TQVXSequenceDef s;
    s.Name = "Seq";
    // The next value would be 10 + 5 = 15, above the maximum of 12. A cycling sequence then
    // returns the minimum 3 and does not carry over the excess.
    s.LastValue = 10;
    s.Increment = 5;
    s.MaxValue = 12;
    s.MinValue = 3;
    EXPECT_EQ(s.GetNextValue(), 3) << "cycled: restarts at the minimum";

    // Without cycling the same step raises an error, but LastValue has already moved to 15. That
    // is why it is set back to 10 before the second attempt below.
    s.Cycled = false;
    s.LastValue = 10;
    EXPECT_EQ(NativeErrorOf([&] { s.GetNextValue(); }), 30009);
    EXPECT_EQ(s.LastValue, 15) << "the advanced value stays";
    // That the call raises was checked above; this block looks at the text, which must name the
    // sequence.
    try {
        s.LastValue = 10;
        s.GetNextValue();
    } catch (const EQVXException& e) {
        EXPECT_NE(e.Message().find("Sequence 'Seq' overflow"), std::string::npos);
    }

    TQVXSequenceDef down;
    // The result lies below the default minimum of 0 and is accepted: the minimum serves as the
    // restart point after the maximum, not as a limit for a falling sequence.
    down.Increment = -1;
    EXPECT_EQ(down.GetNextValue(), -1) << "no lower bound";

    TQVXSequenceDef big;
    // Here the addition itself does not fit in 64 bits. It is refused before LastValue changes,
    // unlike a step past the maximum.
    big.LastValue = INT64_MAX;
    big.MaxValue = INT64_MAX;
    EXPECT_THROW(big.GetNextValue(), EIntOverflow);
    EXPECT_EQ(big.LastValue, INT64_MAX);
}

TEST(SchemaFieldDef, SizesByType) {
    struct Case {
        uint8_t advanced;
        int32_t size;
        int32_t memory;
        int32_t disk;
    };
    // A kVarchar field needs one byte more than its size in memory, but 6 on disk. Type 3 doubles
    // both the size and the extra place, so 5 gives (5 + 1) * 2 = 12, and type 29 takes exactly
    // its size.
    for (const Case& c :
         {Case{kVarchar, 20, 21, 6}, Case{kInteger, 0, 4, 4}, Case{kBlob, 0, 8, 6},
          Case{1, 5, 6, 6}, Case{3, 5, 12, 12}, Case{22, 0, 10, 10}, Case{29, 16, 16, 16}}) {
        TQVXFieldDef f;
        f.SetDataType(c.advanced, c.size);
        // The cast makes the message show a number; a uint8_t would be printed as a character.
        EXPECT_EQ(f.MemoryDataSize, c.memory) << int(c.advanced);
        EXPECT_EQ(f.DiskDataSize, c.disk) << int(c.advanced);
    }
    TQVXFieldDef bad;
    // An unknown type and a size out of range fail differently: the first has an engine code, the
    // second is a range error.
    EXPECT_EQ(NativeErrorOf([&] { bad.SetDataType(0, 0); }), 30007);
    EXPECT_THROW(bad.SetDataType(kVarchar, -1), ERangeError);
    EXPECT_THROW(bad.SetDataType(3, kMaxFieldSize + 1), ERangeError);
}

TEST(SchemaFieldDef, VariableStringsStoreCompressionFromVersionTwoPointOneBlobsAlways) {
    TQVXFieldDef v;
    v.Name = "N";
    v.SetDataType(kVarchar, 10);
    // These settings differ from the defaults, so the image written for version 2.0 shows that
    // they are left out, not that they happen to be zero.
    v.BlobCompressionAlgorithm = 1;
    v.BlobCompressionMode = 6;
    v.BlobBlockSize = 4096;
    v.TableFormatVersion = 2.0;
    const Bytes old = Store(v);
    EXPECT_EQ(old, (Bytes{1, 'N', 0xFF, 0xFF, 0xFF, 0xFF, 3, 2, 10, 0, 0, 0, 0, 0xFF}));
    TQVXFieldDef back;
    // The reader has to be told the same version as the writer, or it would take the bytes after
    // the size for compression settings.
    back.TableFormatVersion = 2.0;
    LoadFrom(back, old);
    // Settings missing from the image come back as defaults, 0, 0 and 102400. The memory and disk
    // sizes are not stored either; they follow from the type and the size 10.
    EXPECT_EQ(back.BlobCompressionAlgorithm, 0);
    EXPECT_EQ(back.BlobCompressionMode, 0);
    EXPECT_EQ(back.BlobBlockSize, 102400);
    EXPECT_EQ(back.MemoryDataSize, 11);
    EXPECT_EQ(back.DiskDataSize, 6);

    v.TableFormatVersion = 4.9;
    // The six extra bytes are algorithm 1, mode 6 and the block size 4096, which is 0x1000 and so
    // stored as 0, 0x10, 0, 0.
    EXPECT_EQ(Store(v), (Bytes{1, 'N', 0xFF, 0xFF, 0xFF, 0xFF, 3, 2, 10, 0,
                               0, 0,   1,    6,    0,    0x10, 0, 0, 0,  0xFF}));

    TQVXFieldDef b;
    b.SetDataType(kBlob, 0);
    // A blob writes its settings even at this low version. The block size 102400 is 0x19000,
    // stored as 0, 0x90, 1, 0.
    b.TableFormatVersion = 1.0;
    const Bytes blob = Store(b);
    EXPECT_EQ(blob,
              (Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF, 18, 31, 0, 0, 0, 0, 0, 0, 0, 0x90, 1, 0, 0, 0xFF}));
    const std::vector<TStoredField> map = {{1, 10166}, {4, 10169}, {1, 10187}, {1, 10188},
                                           {4, 10189}, {1, 10192}, {1, 10193}, {4, 10194},
                                           {1, 10183}, {1, 10184}};
    // The temporary definition is given no version, which works because the compression settings
    // of a blob do not depend on it.
    ExpectTruncationCodes(blob, map, [](TStream& s) { TQVXFieldDef().LoadFromStream(s); });
}

TEST(SchemaFieldDef, AutoIncrementStoresItsSequenceSettingsAndNoDefault) {
    TQVXFieldDef f;
    f.Name = "Id";
    f.SetDataType(kAutoIncInteger, 0);
    f.SequenceID = 21;
    f.AutoIncIncrement = 2;
    f.AutoIncInitialValue = 100;
    f.AutoIncMinValue = 1;
    f.AutoIncMaxValue = 1000;
    f.AutoIncCycled = true;
    f.DefaultValue.SetAsInteger(5);  // not stored for an auto-increment field
    const Bytes image = Store(f);
    // 7 bytes for name and ID, 6 for the two types and the size, 4 for the sequence ID, four
    // numbers of 8 and one flag, 50 in all. No bytes are left for a default value.
    ASSERT_EQ(image.size(), 7u + 6 + 4 + 8 * 4 + 1);

    TQVXFieldDef back;
    // The target holds an old default, so the load must set it to null although the image says
    // nothing about one.
    back.DefaultValue.SetAsInteger(9);
    LoadFrom(back, image);
    EXPECT_TRUE(back.DefaultValue.IsNull());
    EXPECT_EQ(back.SequenceID, 21);
    EXPECT_EQ(back.AutoIncInitialValue, 100);
    EXPECT_EQ(back.AutoIncMaxValue, 1000);
    EXPECT_TRUE(back.AutoIncCycled);
    const std::vector<TStoredField> map = {{1, 10166}, {2, 10167}, {4, 10169}, {1, 10187},
                                           {1, 10188}, {4, 10189}, {4, 10195}, {8, 10690},
                                           {8, 10691}, {8, 10692}, {8, 10693}, {1, 10694}};
    ExpectTruncationCodes(image, map, [](TStream& s) { TQVXFieldDef().LoadFromStream(s); });
}

TEST(SchemaFieldDef, DefaultValueTravelsWithItsDataAndAssignKeepsCursorFields) {
    TQVXFieldDef f;
    f.Name = "Mark";
    f.SetDataType(kInteger, 0);
    f.DefaultValue.SetAsInteger(-3);
    f.TableFieldNo = 4;
    f.TableFormatVersion = 4.9;
    f.MemoryOffset = 9;
    // The reader keeps its initial version although the writer had 4.9. An integer stores no
    // compression settings, so both expect the same bytes.
    TQVXFieldDef back;
    LoadFrom(back, Store(f));
    EXPECT_EQ(back.DefaultValue.GetAsInteger(), -3);

    TQVXFieldDef copy;
    copy.Assign(f);
    EXPECT_EQ(copy.DefaultValue.GetAsInteger(), -3);
    // The copy needs its own data block; with a shared one, a change to either default would reach
    // the other.
    EXPECT_NE(copy.DefaultValue.Data, f.DefaultValue.Data);
    // The memory offset is copied, but the table field number and the table version keep the
    // values the target had.
    EXPECT_EQ(copy.MemoryOffset, 9);
    EXPECT_EQ(copy.TableFieldNo, 0);
    EXPECT_EQ(copy.TableFormatVersion, 0.0);
    EXPECT_THROW(copy.Assign(TQVXIndexDef()), EInvalidCast);
}

// A name that does not fit its stored form is refused before the first byte of
// the definition is written, never after part of it.
TEST(SchemaDefStoredNames, TooLongOrEmptyNamesAreRefusedBeforeAnythingIsWritten) {
    // Lengths just below, at and just above the 255 that a length byte can hold.
    const std::string n254(254, 'x'), n255(255, 'x'), n256(256, 'x');
    struct Case {
        const char* what;
        std::function<void(TStream&)> save;
        bool fits;
    };
    auto notNull = [](std::string head, std::string target) {
        // The values are captured by copy because the returned function runs long after the
        // parameters are gone.
        return [=](TStream& s) {
            TQVXConstraintDefNotNull d;
            d.Name = head;
            d.TargetName = target;
            d.SaveToStream(s);
        };
    };
    auto check = [](std::string table) {
        return [=](TStream& s) {
            TQVXConstraintDefCheck d;
            d.TableName = table;
            d.SaveToStream(s);
        };
    };
    auto index = [](std::string column) {
        return [=](TStream& s) {
            TQVXIndexDef d;
            d.Name = "I";
            d.SetColumnCount(2);
            // The first column is valid and the second is the one under test, so the check has to
            // go through the whole list before the first byte is written.
            d.GetColumn(0).FieldName = "A";
            d.GetColumn(1).FieldName = column;
            d.SaveToStream(s);
        };
    };
    auto unique = [](std::string column) {
        return [=](TStream& s) {
            TQVXConstraintDefUnique d;
            // 255 characters are allowed here, since the count before this name has four bytes and
            // can hold 256.
            d.TargetName = std::string(255, 'i');
            d.Columns = {{"A", 1}, {column, 2}};
            d.SaveToStream(s);
        };
    };
    auto foreignKey = [](std::string table, std::string column) {
        return [=](TStream& s) {
            TQVXConstraintDefForeignKey d;
            d.TableName = table;
            d.Columns = {{column, 1}};
            d.SaveToStream(s);
        };
    };
    auto field = [](std::string name) {
        return [=](TStream& s) {
            TQVXFieldDef d;
            d.Name = name;
            d.SetDataType(kInteger, 0);
            d.SaveToStream(s);
        };
    };
    // The limit depends on the stored form. A one-byte count that includes the length byte allows
    // 254 characters, while a length byte without such a count allows 255. Foreign key names are
    // refused at 256 as well, although their length field has four bytes. An index column must
    // also have a name.
    const Case cases[] = {
        {"not null head 255", notNull(n255, "F"), true},
        {"not null head 256", notNull(n256, "F"), false},
        {"not null target 254", notNull("N", n254), true},
        {"not null target 255", notNull("N", n255), false},
        {"check table 254", check(n254), true},
        {"check table 255", check(n255), false},
        {"index column 255", index(n255), true},
        {"index column 256", index(n256), false},
        {"index column empty", index(""), false},
        {"unique column 255", unique(n255), true},
        {"unique column 256", unique(n256), false},
        {"foreign key table 256", foreignKey(n256, "C"), false},
        {"foreign key column 255", foreignKey("T", n255), true},
        {"foreign key column 256", foreignKey("T", n256), false},
        {"field name 256", field(n256), false},
    };
    for (const Case& c : cases) {
        TQVXMemoryStream s;
        // The accepted cases show that the limits are not too strict; a writer that refused
        // everything would pass the other branch.
        if (c.fits) {
            EXPECT_NO_THROW(c.save(s)) << c.what;
            EXPECT_GT(s.Size(), 0) << c.what;
        } else {
            EXPECT_THROW(c.save(s), ERangeError) << c.what;
            EXPECT_EQ(s.Size(), 0) << c.what << ": nothing may be written";
        }
    }
}

TEST(SchemaDefStoredNames, CountsNoWriterProducesAreRefusedWithTheFieldsReadCode) {
    struct Case {
        const char* what;
        Bytes image;
        std::function<void(TStream&)> load;
        int32_t code;
    };
    // Each load starts from a new object, so nothing carries over from one case to the next.
    auto notNull = [](TStream& s) { TQVXConstraintDefNotNull().LoadFromStream(s); };
    auto unique = [](TStream& s) { TQVXConstraintDefUnique().LoadFromStream(s); };
    auto foreignKey = [](TStream& s) { TQVXConstraintDefForeignKey().LoadFromStream(s); };
    auto index = [](TStream& s) { TQVXIndexDef().LoadFromStream(s); };
    const Bytes head = {0, 0, 0, 0, 0};  // empty name, ID 0
    // Stands for the three four-byte IDs that come before the names in the not null and unique
    // forms.
    const Bytes ids(12, 0);
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // A count includes the length byte, so 0 cannot occur, and 257 would need a name of 256
    // characters. In {2, 5, 'a'} the count leaves room for one character while the length byte
    // claims five. The bytes 0xFE, 0xFF, 0xFF, 0xFF are a column count of -2.
    const Case cases[] = {
        {"not null count 0", join({head, ids, {0}}), notNull, 10252},
        {"not null length byte past count", join({head, ids, {2, 5, 'a'}}), notNull, 10253},
        {"unique count 0", join({head, ids, {0, 0, 0, 0}}), unique, 30305},
        {"unique count 257", join({head, ids, {1, 1, 0, 0}}), unique, 30305},
        {"unique negative column count",
         join({head, ids, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}}),
         unique, 30309},
        {"foreign key table length 256", join({head, {0, 1, 0, 0}}), foreignKey, 11398},
        {"foreign key negative table length", join({head, {0xFF, 0xFF, 0xFF, 0xFF}}), foreignKey,
         11398},
        {"index negative column count",
         join({head, {0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}), index, 10352},
    };
    for (const Case& c : cases) {
        TQVXMemoryStream s;
        Fill(s, c.image);
        // The code is the one that a cut within the same field would raise, so a caller learns
        // where the image is wrong but not whether it was short or damaged.
        EXPECT_EQ(NativeErrorOf([&] { c.load(s); }), c.code) << c.what;
    }
}

TEST(SchemaFieldDef, DamagedTypesAndSizesAreRefusedWithTheirReadCodes) {
    auto image = [](uint8_t base, uint8_t advanced, int32_t size) {
        // An empty name and ID 0, then the two type bytes under test. The size follows with its
        // lowest byte first, so -1 becomes four 0xFF bytes.
        Bytes b = {0, 0, 0, 0, 0, base, advanced};
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(size >> (8 * i)));
        // Ends with a complete null default, so a failure cannot come from running out of data.
        b.insert(b.end(), {0, 0xFF});
        return b;
    };
    struct Case {
        Bytes image;
        int32_t code;
    };
    // Base types 0 and 25 and advanced types 0 and 36 are refused, as are a negative and a huge
    // size. The loader answers with the code of the field it was reading, not with the errors that
    // SetDataType raises for the same values.
    for (const Case& c : {Case{image(0, 7, 0), 10187}, Case{image(25, 7, 0), 10187},
                          Case{image(7, 0, 0), 10188}, Case{image(7, 36, 0), 10188},
                          Case{image(3, 2, -1), 10189}, Case{image(4, 4, 0x7FFFFFFF), 10189}}) {
        TQVXMemoryStream s;
        Fill(s, c.image);
        EXPECT_EQ(NativeErrorOf([&] { TQVXFieldDef().LoadFromStream(s); }), c.code);
    }
}

}  // namespace
}  // namespace qvx
