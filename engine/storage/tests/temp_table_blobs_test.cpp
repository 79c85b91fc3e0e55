// BLOB values of a temporary table: written through the table's BLOB stream,
// read back, written again, emptied, and damaged offsets refused.
#include <string>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/storage/tests/temp_table_test_support.h"

namespace qvx::testing {
namespace {

using TempBLOBTest = TempTableTest;

// MemoryOffset from this definition tells where the record buffer keeps the value's 64-bit
// position in the BLOB stream; the tests below read that position and overwrite it.
const TQVXFieldDef& Photo(TableCursor& cursor) {
    return *cursor.Table->GetFieldDefs()->GetFieldDef(kTempPhoto);
}

TEST_F(TempBLOBTest, ValuesOfEverySizeReadBackFromSpilledRecords) {
    for (const TCompressionAlgorithm compression : {caNone, caZLIB}) {
        SCOPED_TRACE(static_cast<int>(compression));
        // The table keeps at most two records in memory while five are inserted, so both record
        // storage and BLOB storage are crossed in one walk.
        TableCursor& cursor = CreateTable({.WithBLOB = true,
                                           .MaxInMemory = 2,
                                           .Compression = compression,
                                           .BlobBlockSize = 1000});
        // Empty, one byte, one block, several blocks, past the 1 MB memory limit.
        const std::vector<size_t> sizes = {0, 1, 1000, 3500, 1100000};
        std::vector<std::vector<uint8_t>> values;
        for (size_t i = 0; i < sizes.size(); ++i) {
            values.push_back(Pattern(sizes[i], static_cast<uint32_t>(i)));
            Insert(cursor, static_cast<int32_t>(i), "n", &values.back());
        }
        // Moves before the first record, so the first kGetNext below returns record 0 and the loop
        // index matches the insertion order.
        cursor.SetToBegin();
        for (size_t i = 0; i < sizes.size(); ++i) {
            ASSERT_EQ(cursor.Table->GetRecord(cursor, kGetNext), kNavigationOK);
            // An empty value is stored as null, so the null flag is expected for record 0 alone.
            EXPECT_EQ(IsFieldNull(cursor.CurrentRecordBuffer, kTempPhoto), sizes[i] == 0);
            EXPECT_EQ(ReadBLOB(cursor), values[i]) << "record " << i;
        }
        Close(cursor);
    }
}

TEST_F(TempBLOBTest, WritingAFieldAgainAppendsANewValueAndLeavesTheOldOne) {
    TableCursor& cursor = CreateTable({.WithBLOB = true, .Compression = caZLIB});
    TQVXTemporaryTableData& table = TableOf(cursor);
    const std::vector<uint8_t> first = Pattern(5000, 1), second = Pattern(300, 2);

    NewRecord(cursor, 1, "a");
    WriteBLOB(cursor, first);
    // WriteBLOB has already put the offset into the current buffer, before any Post. It must be
    // saved here because the second write replaces it.
    const int64_t firstOffset =
        le::Get<int64_t>(cursor.CurrentRecordBuffer + Photo(cursor).MemoryOffset);
    const int64_t sizeAfterFirst = table.BLOBStream->Size();
    // Read-write mode sees the value written so far.
    {
        auto stream = table.OpenBLOB(cursor, false, bomReadWrite, kTempPhoto);
        EXPECT_EQ(ReadAll(*stream), first);
        table.CloseBLOB(cursor, kTempPhoto, *stream);  // not modified: nothing stored
    }
    // Closing a stream that was only read must append nothing, otherwise each look at a value
    // would make the BLOB stream grow.
    EXPECT_EQ(table.BLOBStream->Size(), sizeAfterFirst);
    WriteBLOB(cursor, second, bomReadWrite);
    ASSERT_TRUE(Post(cursor));

    // The second value has 300 bytes and would fit into the 5000 of the first, yet it gets a
    // higher offset: a rewrite appends and does not reuse the old place.
    EXPECT_GT(le::Get<int64_t>(cursor.CurrentRecordBuffer + Photo(cursor).MemoryOffset),
              firstOffset);
    EXPECT_GT(table.BLOBStream->Size(), sizeAfterFirst);
    // Fetches the record again, so that the value is found through the posted record and not
    // through the buffer that was just edited.
    table.SetRecNo(cursor, 1);
    ASSERT_EQ(table.GetRecord(cursor, kGetCurrent), kNavigationOK);
    EXPECT_EQ(ReadBLOB(cursor), second);

    // Write mode starts empty, and an empty value makes the field null.
    {
        auto stream = table.OpenBLOB(cursor, false, bomWrite, kTempPhoto);
        EXPECT_EQ(stream->GetSize(), 0);
        // Without this flag CloseBLOB would take the stream as unchanged and keep the old value,
        // as the read-write block above shows.
        stream->Modified = true;
        table.CloseBLOB(cursor, kTempPhoto, *stream);
    }
    EXPECT_TRUE(IsFieldNull(cursor.CurrentRecordBuffer, kTempPhoto));
}

TEST_F(TempBLOBTest, AfterEmptyingTheTableBLOBsAreWrittenAgain) {
    // Five records against a limit of two give the table a record file, and the index gives it
    // pages, so emptying has something to release in each kind of storage.
    TableCursor& cursor =
        CreateTable({.WithBLOB = true, .MaxInMemory = 2, .IndexColumns = {"NAME"}});
    TQVXTemporaryTableData& table = TableOf(cursor);
    for (int32_t id = 0; id < 5; ++id) {
        const std::vector<uint8_t> value = Pattern(700, static_cast<uint32_t>(id));
        Insert(cursor, id, "old", &value);
    }
    table.EmptyTable(&cursor);
    EXPECT_EQ(table.GetTableRecordCount(), 0);
    EXPECT_EQ(table.BLOBStream->Size(), 0);
    EXPECT_EQ(table.PageManager->AllocatedPageCount(), 0) << "index pages kept";
    EXPECT_EQ(table.TemporaryRecords()->RecordFile, nullptr);

    const std::vector<uint8_t> fresh = Pattern(2000, 42);
    Insert(cursor, 7, "new", &fresh);
    Insert(cursor, 8, "another", &fresh);
    cursor.SetIndexName("BY_NAME");
    // The index sorts "another" before "new", so record 8 comes first although it was inserted
    // last. This shows that the index is filled again after its pages were released.
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{8, 7}));
    // Both records hold the same value, so the check below does not depend on which of them has
    // number 2.
    table.SetRecNo(cursor, 2);
    ASSERT_EQ(table.GetRecord(cursor, kGetCurrent), kNavigationOK);
    EXPECT_EQ(ReadBLOB(cursor), fresh);
}

TEST_F(TempBLOBTest, EmptyingWhileAnotherCursorIsOpenChangesNothing) {
    TableCursor& cursor = CreateTable({.WithBLOB = true});
    TQVXTemporaryTableData& table = TableOf(cursor);
    const std::vector<uint8_t> value = Pattern(3000, 5);
    Insert(cursor, 1, "a", &value);
    TableCursor& other = OpenAnother(table);

    // The caller's own cursor does not count as another user. Here the second cursor blocks the
    // call, and after it closes the same call succeeds.
    ExpectEngineError(
        [&] { table.EmptyTable(&cursor); }, 10072,
        "Cannot delete table '" + table.TableName() + "'. Table is open by another dataset");
    ExpectEngineError([&] { table.EmptyTable(nullptr); }, 10072, "Cannot delete table");
    EXPECT_EQ(table.GetTableRecordCount(), 1);
    table.SetRecNo(other, 1);
    ASSERT_EQ(table.GetRecord(other, kGetCurrent), kNavigationOK);
    EXPECT_EQ(ReadBLOB(other), value) << "a refused call lost the BLOB values";

    Close(other);
    table.EmptyTable(&cursor);
    EXPECT_EQ(table.GetTableRecordCount(), 0);
}

TEST_F(TempBLOBTest, ATableWithoutBLOBFieldsHasNoBLOBStream) {
    TableCursor& cursor = CreateTable();
    TQVXTemporaryTableData& table = TableOf(cursor);
    EXPECT_EQ(table.BLOBStream, nullptr);
    ExpectEngineError([&] { table.OpenBLOB(cursor, false, bomRead, 0); }, 10140,
                      "Nil pointer occured");
    // OpenBLOB throws for this table and cannot supply a stream, so one is built by hand. It is
    // marked modified so that CloseBLOB has something to store and needs the BLOB stream.
    FakeBLOBStream stream({}, 0, bomWrite, cursor, false);
    stream.Modified = true;
    ExpectEngineError([&] { table.CloseBLOB(cursor, 0, stream); }, 10144, "Nil pointer occured");
}

TEST_F(TempBLOBTest, DamagedOffsetsAndHeadersAreRefused) {
    TableCursor& cursor = CreateTable({.WithBLOB = true});
    TQVXTemporaryTableData& table = TableOf(cursor);
    const std::vector<uint8_t> value = Pattern(100, 3);
    NewRecord(cursor, 1, "a");
    WriteBLOB(cursor, value);
    const int64_t size = table.BLOBStream->Size();
    // Points into the current record buffer, so each write through it changes the offset that the
    // next OpenBLOB follows.
    uint8_t* field = cursor.CurrentRecordBuffer + Photo(cursor).MemoryOffset;

    struct Case {
        int64_t offset;
        int32_t code;
    };
    // Past the end, negative, and a header cut short by the end.
    for (const Case c : {Case{size + 1, 10141}, Case{-1, 10141}, Case{size - 10, 10142}}) {
        le::Put<int64_t>(field, c.offset);
        ExpectEngineError([&] { table.OpenBLOB(cursor, false, bomRead, kTempPhoto); }, c.code,
                          "Cannot");
    }
    // A header claiming more stored bytes than the stream holds.
    le::Put<int64_t>(field, 0);
    // The offset is now 0, so this position lies inside the header of the first value. The eight
    // bytes written here claim 2^40 stored bytes for a value of 100.
    table.BLOBStream->SetPosition(12);
    uint8_t huge[8];
    le::Put<int64_t>(huge, int64_t{1} << 40);
    table.BLOBStream->WriteBuffer(huge, 8);
    ExpectEngineError([&] { table.OpenBLOB(cursor, false, bomRead, kTempPhoto); }, 10142,
                      "Cannot read from stream");
}

}  // namespace
}  // namespace qvx::testing
