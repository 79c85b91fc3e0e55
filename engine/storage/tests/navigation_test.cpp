// Record navigation in index and storage order, through restrictions and the
// record bitmap; record counts and numbers; batch delete and update.
#include <algorithm>

#include "engine/foundation/variant.h"
#include "engine/storage/tests/table_data_test_support.h"

namespace qvx::testing {
namespace {

// Turns a raised engine error into its native code so that a test can compare it; 0 means nothing
// was raised. Exceptions of other types pass through and fail the test.
int32_t CodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EQVXException& e) {
        return e.NativeError;
    }
    return 0;
}

// Records (ID, NAME, N): (1,"e",1) (2,"d",2) (3,"c",3) (4,"b",4) (5,"a",5)
// in storage order 1..5 and name order 5..1.
class NavigationTest : public TableDataTest {
  protected:
    void SetUp() override {
        TableDataTest::SetUp();
        TQVXIndexDefs indexes;
        AddIndex(indexes, "BYNAME", {"NAME"});
        AddIndex(indexes, "BYN", {"N"});
        CreateTable(indexes);
    }
    // Names run against the IDs: 'f' - 1 gives "e" for ID 1 and 'f' - 5 gives "a" for ID 5. Ids[i
    // - 1] holds the record ID of ID i; records a test inserts later are not added to it.
    void Fill(TQVXCursor& cursor) {
        for (int i = 1; i <= 5; ++i)
            Ids.push_back(Insert(cursor, i, std::string(1, static_cast<char>('f' - i)), i));
    }
    // Sees only records with an even N.
    static void EvenOnly(TQVXCursor& cursor) {
        // Sets the callback and nothing else, so the tests call it before the cursor's first count
        // or walk fills the bitmap.
        cursor.OnRecordFilter.Accept = [](TQVXCursor& c, const uint8_t* r) {
            return le::GetI32(r + c.TableFieldDefs.GetFieldDef(2)->MemoryOffset) % 2 == 0;
        };
    }
    // Keeps the record as it is before an edit in the cursor's old buffer.
    void BeginEdit(TQVXCursor& cursor) {
        // The buffer is allocated on the first edit and reused by later ones until EndEdits frees
        // it. Call this after the record is loaded and before SetRecord changes it.
        if (!cursor.OldRecordBuffer) cursor.OldRecordBuffer = cursor.AllocRecordBuffer();
        std::memcpy(cursor.OldRecordBuffer, cursor.CurrentRecordBuffer,
                    static_cast<size_t>(cursor.RecordDataSize));
    }
    void EndEdits(TQVXCursor& cursor) {
        if (cursor.OldRecordBuffer) cursor.FreeRecordBuffer(cursor.OldRecordBuffer);
    }
    // Looks the records up in the record manager by key instead of navigating, so the cursor keeps
    // its position and buffer. Each listed record must still be stored.
    std::vector<int32_t> BitmapIds(TQVXCursor& cursor) {
        std::vector<int32_t> ids;
        const TQVXRecordIDArray& array = cursor.RecordBitmap->GetRecordIDs();
        for (int32_t i = 0; i < array.Count(); ++i)
            ids.push_back(
                FieldInt(Table->Records().Records[MapRecordManager::Key(array[i])].data(), 0));
        return ids;
    }
    // Sets the position only; the record buffer keeps its former content until CurrentId loads the
    // record.
    static void PositionOn(TQVXCursor& cursor, const TQVXRecordID& id) {
        cursor.CurrentRecordID = id;
        cursor.BOF = cursor.EOF_ = false;
    }
    // Reloads the record at the cursor's position, so the buffer is also ready for a BeginEdit
    // that follows.
    int32_t CurrentId(TQVXCursor& cursor) {
        EXPECT_EQ(Table->GetRecord(cursor, kGetCurrent), kNavigationOK);
        return FieldInt(cursor.CurrentRecordBuffer, 0);
    }

    std::vector<TQVXRecordID> Ids;
};

TEST_F(NavigationTest, AnEmptyTableAnswersEOFWithoutTouchingTheCursor) {
    TableCursor& cursor = OpenCursor(1, "BYNAME");
    for (const uint8_t mode : {kGetNext, kGetPrior, kGetCurrent}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // The position is preset to recognisable values before each mode, so any write to the
        // flags or the record ID would show.
        cursor.BOF = true;
        cursor.EOF_ = false;
        cursor.CurrentRecordID = {7, 3};
        EXPECT_EQ(Table->GetRecord(cursor, mode), kNavigationEOF);
        EXPECT_TRUE(cursor.BOF);
        EXPECT_FALSE(cursor.EOF_);
        EXPECT_EQ(cursor.CurrentRecordID, (TQVXRecordID{7, 3}));
    }
}

TEST_F(NavigationTest, StorageAndIndexOrderBothWays) {
    TableCursor& cursor = OpenCursor(1);
    Fill(cursor);
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(cursor.EOF_);
    EXPECT_EQ(WalkBack(cursor), (std::vector<int32_t>{5, 4, 3, 2, 1}));
    EXPECT_TRUE(cursor.BOF);
    // The same cursor changes order here, and because the names run against the IDs both expected
    // lists swap.
    cursor.SetIndexName("BYNAME");
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{5, 4, 3, 2, 1}));
    EXPECT_EQ(WalkBack(cursor), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST_F(NavigationTest, AMoveFromARecordDeletedElsewhereIsNotFound) {
    TableCursor& cursor = OpenCursor(1, "BYNAME");
    Fill(cursor);
    cursor.CurrentRecordID = Ids[2];
    cursor.BOF = cursor.EOF_ = false;
    // Deletes ID 3 through the record manager and not through the table, so the cursor still
    // points at a record that is gone. The move must report that, not end of file and not a
    // neighbour.
    Table->Records().DeleteRecord(Ids[2], 2);
    EXPECT_EQ(Table->GetRecord(cursor, kGetNext), kNavigationNotFound);
}

TEST_F(NavigationTest, FilteredCursorReadsThroughItsBitmapFilledOnce) {
    TableCursor& writer = OpenCursor(1);
    Fill(writer);
    for (const char* index : {"", "BYNAME"}) {
        TableCursor& cursor = OpenCursor(2, index);
        EvenOnly(cursor);
        // The search counter shows when the bitmap is filled: the first count costs one search,
        // and the second is answered without another.
        const int searches = Table->Searches;
        EXPECT_EQ(Table->GetRecordCount(cursor, false), 2);
        EXPECT_EQ(Table->Searches, searches + 1);
        EXPECT_EQ(Table->GetRecordCount(cursor, false), 2);
        EXPECT_EQ(Table->Searches, searches + 1);
        // True for the cursor without an index, which reads in storage order. The bitmap's
        // IsOrdered() is the reverse: false there and true under BYNAME.
        const bool ordered = std::string(index).empty();
        EXPECT_EQ(Walk(cursor),
                  ordered ? (std::vector<int32_t>{2, 4}) : (std::vector<int32_t>{4, 2}));
        EXPECT_EQ(WalkBack(cursor),
                  ordered ? (std::vector<int32_t>{4, 2}) : (std::vector<int32_t>{2, 4}));
        EXPECT_EQ(cursor.RecordBitmap->IsOrdered(), !ordered);
    }
}

TEST_F(NavigationTest, RangesOfTheCursorsIndexInclusiveAndExclusive) {
    TableCursor& cursor = OpenCursor(1, "BYN");
    Fill(cursor);
    // Builds a key in a full record buffer. Setting the three fields null has to come first, since
    // it would otherwise undo the cleared null flag of N. The caller frees the buffer.
    const auto keyWithN = [&](int32_t n) {
        uint8_t* key = cursor.AllocRecordBuffer();
        SetAllFieldsNull(key, 3);
        le::PutI32(key + Table->GetFieldDefs()->GetFieldDef(2)->MemoryOffset, n);
        SetFieldNull(key, 2, false);
        return key;
    };
    struct Case {
        bool startExclusive, endExclusive;
        std::vector<int32_t> ids;
    };
    // N equals the ID here, so the bounds 2 and 4 give 2, 3, 4 when inclusive, and an exclusive
    // bound drops just its own end. With both exclusive only 3 is left.
    for (const Case& c : {Case{false, false, {2, 3, 4}}, Case{true, false, {3, 4}},
                          Case{false, true, {2, 3}}, Case{true, true, {3}}}) {
        cursor.RangeStartKey = keyWithN(2);
        cursor.RangeEndKey = keyWithN(4);
        cursor.RangeStartFieldCount = cursor.RangeEndFieldCount = 1;
        cursor.RangeStartExclusive = c.startExclusive;
        cursor.RangeEndExclusive = c.endExclusive;
        // The cursor is reused across the cases, so the bitmap is marked invalid to keep the walk
        // from answering with the previous range.
        cursor.RecordBitmap->SetValid(false);
        EXPECT_EQ(Walk(cursor), c.ids) << c.startExclusive << c.endExclusive;
        cursor.FreeRecordBuffer(cursor.RangeStartKey);
        cursor.FreeRecordBuffer(cursor.RangeEndKey);
    }
}

TEST_F(NavigationTest, InsertThroughAFilteredIndexedCursorPlacesTheRecordInIndexOrder) {
    TableCursor& writer = OpenCursor(1);
    Fill(writer);  // even N: ID 2 "d", ID 4 "b"; name order 4, 2
    TableCursor& cursor = OpenCursor(2, "BYNAME");
    EvenOnly(cursor);
    // This walk fills the bitmap, so the inserts below have to update an existing one.
    ASSERT_EQ(Walk(cursor), (std::vector<int32_t>{4, 2}));

    Insert(cursor, 6, "c", 6);  // between "b" and "d"
    EXPECT_EQ(BitmapIds(cursor), (std::vector<int32_t>{4, 6, 2}));
    // The digit "0" sorts before the letters, and N = 8 passes the filter, so the record goes to
    // the front.
    Insert(cursor, 7, "0", 8);  // before every passing record
    EXPECT_EQ(BitmapIds(cursor), (std::vector<int32_t>{7, 4, 6, 2}));
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{7, 4, 6, 2}));

    // A record the filter refuses: the bitmap stays and the cursor goes back.
    PositionOn(cursor, Ids[3]);  // ID 4
    ASSERT_EQ(CurrentId(cursor), 4);
    // By name "bb" would fall between "b" and "c", but N = 7 is odd. The cursor must return to ID
    // 4 with that record loaded again, not stay on the refused one.
    Insert(cursor, 8, "bb", 7);
    EXPECT_EQ(BitmapIds(cursor), (std::vector<int32_t>{7, 4, 6, 2}));
    EXPECT_EQ(cursor.CurrentRecordID, Ids[3]);
    EXPECT_EQ(FieldInt(cursor.CurrentRecordBuffer, 0), 4);
}

TEST_F(NavigationTest, InsertThroughAFilteredUnindexedCursorAppends) {
    TableCursor& cursor = OpenCursor(1);
    Fill(cursor);
    EvenOnly(cursor);
    // Counting fills the bitmap with 2 and 4 before the insert, which then has to extend it.
    ASSERT_EQ(Table->GetRecordCount(cursor, false), 2);
    Insert(cursor, 6, "z", 0);
    EXPECT_EQ(BitmapIds(cursor), (std::vector<int32_t>{2, 4, 6}));
}

TEST_F(NavigationTest, UpdateThatLeavesTheFilterMovesOnAndDropsTheRecord) {
    TableCursor& writer = OpenCursor(1);
    Fill(writer);
    // Gives ID 4 a passing neighbour on both sides: the filtered name order becomes 6, 4, 2.
    Insert(writer, 6, "0", 6);
    TableCursor& cursor = OpenCursor(2, "BYNAME");
    EvenOnly(cursor);
    ASSERT_EQ(Walk(cursor), (std::vector<int32_t>{6, 4, 2}));

    PositionOn(cursor, Ids[3]);  // ID 4, in the middle
    ASSERT_EQ(CurrentId(cursor), 4);
    BeginEdit(cursor);
    // Only N changes, from 4 to 41, so the record leaves the filter while its name key stays the
    // same.
    SetRecord(cursor, 4, "b", 41);
    ASSERT_TRUE(Table->UpdateRecord(cursor));
    EXPECT_EQ(BitmapIds(cursor), (std::vector<int32_t>{6, 2}));
    EXPECT_EQ(CurrentId(cursor), 2);  // the next one

    // The CurrentId call above has loaded ID 2, so this saves the right old image.
    BeginEdit(cursor);
    SetRecord(cursor, 2, "d", 21);  // the last one: moves to the prior
    ASSERT_TRUE(Table->UpdateRecord(cursor));
    EXPECT_EQ(BitmapIds(cursor), (std::vector<int32_t>{6}));
    EXPECT_EQ(CurrentId(cursor), 6);
    EndEdits(cursor);
}

TEST_F(NavigationTest, UpdateThatChangesTheKeyMovesTheRecordInTheBitmap) {
    TableCursor& writer = OpenCursor(1);
    Fill(writer);
    Insert(writer, 6, "0", 6);
    TableCursor& cursor = OpenCursor(2, "BYNAME");
    EvenOnly(cursor);
    ASSERT_EQ(Walk(cursor), (std::vector<int32_t>{6, 4, 2}));
    PositionOn(cursor, Ids[1]);  // ID 2 "d"
    ASSERT_EQ(CurrentId(cursor), 2);
    BeginEdit(cursor);
    SetRecord(cursor, 2, "a", 2);  // now before "b" (ID 4), after "0" (ID 6)
    ASSERT_TRUE(Table->UpdateRecord(cursor));
    // ID 5 is also named "a", but its odd N keeps it out of the bitmap, so the equal key does not
    // make this order ambiguous.
    EXPECT_EQ(BitmapIds(cursor), (std::vector<int32_t>{6, 2, 4}));
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{6, 2, 4}));
    EndEdits(cursor);
}

TEST_F(NavigationTest, RecordNumbersInEveryOrder) {
    TableCursor& writer = OpenCursor(1);
    Fill(writer);
    struct Case {
        const char* index;
        bool filtered;
        int32_t idAtTwo;
        int64_t count;
    };
    // The second record differs with the order: 1, 2 in storage, 5, 4 by name, 2, 4 filtered in
    // storage and 4, 2 filtered by name.
    for (const Case& c : {Case{"", false, 2, 5}, Case{"BYNAME", false, 4, 5}, Case{"", true, 4, 2},
                          Case{"BYNAME", true, 2, 2}}) {
        TableCursor& cursor = OpenCursor(2, c.index);
        if (c.filtered) EvenOnly(cursor);
        SCOPED_TRACE(std::string(c.index) + (c.filtered ? " filtered" : ""));
        cursor.SetToBegin();
        // Before the first record, as after the last one below, the cursor stands on no record and
        // its number is -1.
        EXPECT_EQ(Table->GetRecNo(cursor), -1);
        Table->SetRecNo(cursor, 2);
        EXPECT_FALSE(cursor.BOF || cursor.EOF_);
        EXPECT_EQ(CurrentId(cursor), c.idAtTwo);
        EXPECT_EQ(Table->GetRecNo(cursor), 2);
        Table->SetRecNo(cursor, 99);  // past the end: the last record
        EXPECT_EQ(Table->GetRecNo(cursor), c.count);
        cursor.SetToEnd();
        EXPECT_EQ(Table->GetRecNo(cursor), -1);
    }
}

TEST_F(NavigationTest, RecordNumberBelowOneOnARestrictedCursorIs11326) {
    TableCursor& cursor = OpenCursor(1);
    Fill(cursor);
    EvenOnly(cursor);
    // Unlike a number past the end, which settles on the last record, a number below 1 raises an
    // error here.
    EXPECT_EQ(CodeOf([&] { Table->SetRecNo(cursor, 0); }), 11326);
}

TEST_F(NavigationTest, RecordNumbersOfAnEmptyTable) {
    TableCursor& cursor = OpenCursor(1);
    cursor.CurrentRecordID = {4, 4};
    Table->SetRecNo(cursor, 3);
    EXPECT_EQ(cursor.CurrentRecordID, (TQVXRecordID{4, 4}));
    // Both flags are cleared so that the -1 comes from the empty table and not from a begin or end
    // position.
    cursor.BOF = cursor.EOF_ = false;
    EXPECT_EQ(Table->GetRecNo(cursor), -1);
}

TEST_F(NavigationTest, DeleteRecordsRemovesWhatTheCursorSeesWithTheirKeys) {
    TableCursor& cursor = OpenCursor(1, "BYNAME");
    Fill(cursor);
    EvenOnly(cursor);
    ASSERT_EQ(Table->GetRecordCount(cursor, false), 2);
    Table->DeleteRecords(cursor);
    Table->Store.CommitPages(1);
    TableCursor& all = OpenCursor(2, "BYN");
    // Read through BYN although the delete ran under BYNAME, so the keys of the other index must
    // be gone too.
    EXPECT_EQ(Walk(all), (std::vector<int32_t>{1, 3, 5}));
    Table->DeleteRecords(all);  // no restriction: the whole table
    Table->Store.CommitPages(2);
    EXPECT_EQ(Table->GetTableRecordCount(), 0);
    // The second delete ran under BYN, so this walk checks that it also cleared BYNAME.
    all.SetIndexName("BYNAME");
    Table->Records().Records.clear();
    Insert(all, 9, "q", 9);
    EXPECT_EQ(Walk(all), (std::vector<int32_t>{9}));  // no stale key left behind
}

TEST_F(NavigationTest, UpdateRecordsSetsFieldsAndKeysOfWhatTheCursorSees) {
    TableCursor& cursor = OpenCursor(1, "BYN");
    Fill(cursor);
    EvenOnly(cursor);  // the bitmap is not filled yet: the update fills it
    TQVXVariant value;
    value.SetAsInteger(100);
    TQVXVariant* values[] = {&value};
    // The field is named in lower case and still finds N. Values pair with the field names by
    // position.
    Table->UpdateRecords(cursor, {"n"}, values, false);
    Table->Store.CommitPages(1);
    TableCursor& all = OpenCursor(2, "BYN");
    std::vector<int32_t> order = Walk(all);
    ASSERT_EQ(order.size(), 5u);
    // IDs 2 and 4 now share N = 100, so only the last two places are sorted before comparing; 1,
    // 3, 5 must already be in order.
    std::sort(order.begin() + 3, order.end());  // equal keys: either order
    EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 5, 2, 4}));
    all.SetToEnd();
    ASSERT_EQ(Table->GetRecord(all, kGetPrior), kNavigationOK);
    EXPECT_EQ(FieldInt(all.CurrentRecordBuffer, 2), 100);
    // The batch must not leave an old-record buffer behind on the cursor.
    EXPECT_EQ(cursor.OldRecordBuffer, nullptr);
}

TEST_F(NavigationTest, UpdateRecordsRefusesBadArgumentsBeforeTouchingARecord) {
    TableCursor& cursor = OpenCursor(1);
    Fill(cursor);
    TQVXVariant value;
    value.SetAsInteger(1);
    TQVXVariant* one[] = {&value};
    // Two fields with a single value are refused, and so is an empty field list below. The update
    // counter proves that no record was written first.
    EXPECT_EQ(CodeOf([&] { Table->UpdateRecords(cursor, {"ID", "N"}, one, false); }), 11448);
    EXPECT_EQ(CodeOf([&] { Table->UpdateRecords(cursor, {}, {}, false); }), 11448);
    EXPECT_EQ(Table->Records().Updates, 0);
    try {
        // Caught by hand rather than through CodeOf, because the message is checked as well as the
        // code.
        Table->UpdateRecords(cursor, {"NOPE"}, one, false);
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 11447);
        EXPECT_NE(e.Message().find("Cannot find field NOPE in table T"), std::string::npos);
    }
    EXPECT_EQ(Table->Records().Updates, 0);
}

TEST_F(NavigationTest, UpdateRecordsChecksEveryRecordsConstraintsThroughTheIndexes) {
    TableCursor& cursor = OpenCursor(1);
    Fill(cursor);
    TQVXIndexDef primary;
    primary.Name = "PK";
    primary.Primary = true;
    primary.SetColumnCount(1);
    primary.GetColumn(0).FieldName = "ID";
    // The index is added after the records, whose IDs 1 to 5 are distinct, so it can be built as a
    // primary key.
    Table->AddIndex(primary, cursor);
    Table->Store.CommitPages(1);
    TQVXVariant value;
    value.SetAsInteger(7);
    TQVXVariant* seven[] = {&value};
    // The first record takes the key; the second would duplicate it.
    EXPECT_EQ(CodeOf([&] { Table->UpdateRecords(cursor, {"ID"}, seven, false); }), 30319);
    // The first record went from ID 1 to 7 before the second was refused. That change is kept, so
    // the walk in key order ends with 7 and no longer has 1.
    EXPECT_EQ(Table->Records().Updates, 1);
    Table->Store.CommitPages(1);
    cursor.IndexID = primary.ObjectID;
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{2, 3, 4, 5, 7}));
}

TEST_F(NavigationTest, BatchOperationsReportARecordTheyCannotLoad) {
    TableCursor& cursor = OpenCursor(1);
    Fill(cursor);
    EvenOnly(cursor);
    // Fills the bitmap with IDs 2 and 4, so it still lists ID 2 after the record is removed below.
    // Each batch operation reports the failed load with its own code.
    ASSERT_EQ(Table->GetRecordCount(cursor, false), 2);
    Table->Records().DeleteRecord(Ids[1], 2);  // ID 2 vanishes behind the bitmap
    TQVXVariant value;
    value.SetAsInteger(1);
    TQVXVariant* one[] = {&value};
    EXPECT_EQ(CodeOf([&] { Table->UpdateRecords(cursor, {"N"}, one, false); }), 11449);
    EXPECT_EQ(CodeOf([&] { Table->DeleteRecords(cursor); }), 11466);
}

TEST_F(NavigationTest, FetchNeedsManagersAndABuffer) {
    TQVXNavigationInfo info;
    // The info has no buffer in any of the three calls, yet the later two report the missing
    // manager, so the managers are checked before the buffer.
    EXPECT_EQ(CodeOf([&] { Table->FetchRecordByNav(1, info); }), 10016);
    auto records = std::move(Table->RecordManager);
    EXPECT_EQ(CodeOf([&] { Table->FetchRecordByNav(1, info); }), 10015);
    // Put back before the index manager is taken out, so that the next call lacks only that one
    // manager.
    Table->RecordManager = std::move(records);
    auto indexes = std::move(Table->IndexManager);
    EXPECT_EQ(CodeOf([&] { Table->FetchRecordByNav(1, info); }), 10380);
    Table->IndexManager = std::move(indexes);
}

}  // namespace
}  // namespace qvx::testing
