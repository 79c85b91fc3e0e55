// Saving MEMORY tables to streams and loading them back: everything the table
// holds comes back equal, in the slots it had, with working indexes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/storage/cursor_record_buffer.h"
#include "engine/storage/database_data.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/tests/memory_table_stream_test_support.h"
#include "platform/os/little_endian.h"

namespace qvx {
namespace {

using testing::kStreamID;
using testing::kStreamN;
using testing::kStreamName;
using testing::kStreamPhoto;
using testing::MemoryStreamRow;
using testing::MemoryTableCursor;

// Offset of the byte after the header block of an image saved at 0.
int64_t BodyStart(const std::vector<uint8_t>& image) {
    // Byte 42, the last of the header, is the name's length, and the 8 bytes after the name are
    // the sequence value. For "Athletes" this gives 43 + 8 + 8 = 59.
    return kMemoryTableStreamHeaderSize + image[42] + 8;
}

// Runs once for each compression algorithm in the list at INSTANTIATE_TEST_SUITE_P below, and
// GetParam() gives the algorithm. Tests that choose their own algorithms use MemoryStreamTable
// instead.
class MemoryStreamRoundTrip : public testing::MemoryStreamTableTest,
                              public ::testing::WithParamInterface<TCompressionAlgorithm> {};

// The record found through the index on NAME, or -1.
int32_t FindByName(MemoryTableCursor& cursor, const std::string& name) {
    // The cursor stays on BY_NAME afterwards, so a caller that goes on to insert or scan sets the
    // index it needs.
    cursor.SetIndexName("BY_NAME");
    uint8_t* key = cursor.PrepareGotoKey(1);
    cursor.SetText(kStreamName, name, key);
    if (!cursor.GotoKey(1)) return -1;
    // PageNo is the slot number, compared with MemoryStreamRow's Slot. A hit whose name differs
    // also gives -1, so an index pointing at the wrong record cannot pass.
    return cursor.GetText(kStreamName) == name ? cursor.CurrentRecordID.PageNo : -1;
}

std::vector<std::string> NamesInIndexOrder(MemoryTableCursor& cursor) {
    cursor.SetIndexName("BY_NAME");
    cursor.SetToBegin();
    std::vector<std::string> names;
    while (cursor.GetRecord(kCursorGetNext) == kCursorRecordFound)
        names.push_back(cursor.GetText(kStreamName));
    return names;
}

TEST_P(MemoryStreamRoundTrip, EverythingTheTableHoldsComesBack) {
    MemoryTableCursor& cursor = CreateTable();
    Fill(cursor);
    const std::vector<MemoryStreamRow> before = Rows();
    ASSERT_EQ(before.size(), 5u);
    // Noted while the old table exists, to show that a load keeps the field's ID instead of giving
    // a new one.
    const int32_t fieldID = Table().GetFieldDefs()->GetFieldDef(kStreamName)->ObjectID;

    TQVXMemoryStream stream;
    Save(stream, GetParam(), 9, 77);
    const std::vector<uint8_t> image = Bytes(stream);
    EXPECT_EQ(stream.Position(), stream.Size()) << "the save leaves the stream after the image";
    EXPECT_EQ(image[40], GetParam());
    EXPECT_EQ(le::GetI64(&image[12]), 5);
    // The field at 36 has two uses. In a plain image it holds the header option, here 77, and the
    // plain size at 20 stays 0. In a compressed one it holds the number of body bytes, and the
    // plain size must be larger, so the test data has to shrink under each codec.
    if (GetParam() == caNone) {
        EXPECT_EQ(le::GetI32(&image[36]), 77) << "the header option stands in the size field";
        EXPECT_EQ(le::GetI64(&image[20]), 0);
    } else {
        EXPECT_EQ(le::GetI32(&image[36]), static_cast<int64_t>(image.size()) - BodyStart(image))
            << "the compressed size counts the bytes after the header block";
        EXPECT_GT(le::GetI64(&image[20]), le::GetI32(&image[36]));
    }

    Table().DeleteTable(&Session, false, false);
    stream.SetPosition(0);
    TQVXMemoryTableData& loaded = Load(stream);
    // A load must consume the image exactly, so that data behind it could be read next.
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(image.size()));
    EXPECT_EQ(loaded.TableName(), "Athletes");
    EXPECT_EQ(Rows(), before);
    EXPECT_EQ(loaded.GetFieldDefs()->GetFieldDef(kStreamName)->ObjectID, fieldID);
    EXPECT_EQ(loaded.IndexManager->IndexDefs.GetCount(), 2);
    ASSERT_NE(loaded.GetConstraintDefs(), nullptr);
    EXPECT_NE(loaded.GetConstraintDefs()->FindByName("NAME_REQUIRED"), nullptr);

    // The saved B-trees serve searches at once, pointing at the same slots.
    MemoryTableCursor reader(Session, "Athletes");
    reader.Open(nullptr, nullptr, nullptr);
    EXPECT_EQ(NamesInIndexOrder(reader),
              (std::vector<std::string>{"Bikila", "Coe", "Nurmi", "Owens", "Zatopek"}));
    for (const MemoryStreamRow& row : before) EXPECT_EQ(FindByName(reader, row.Name), row.Slot);
    EXPECT_EQ(FindByName(reader, "Nobody"), -1);

    // The AutoInc sequence goes on from where it stood; the constraint still holds.
    reader.SetIndexName("");
    testing::MemoryStreamTableTest::Insert(reader, "Keino", nullptr, nullptr);
    // A record posted without a NAME must fail the restored constraint and add nothing: six rows
    // are expected, the five loaded and "Keino".
    reader.BeginInsert();
    reader.PostRecord(true);
    EXPECT_EQ(reader.ErrorCode, kCursorConstraintCheckFailed) << "NAME is still NOT NULL";
    const std::vector<MemoryStreamRow> after = Rows();
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after.back().ID, before.back().ID + 1);
    EXPECT_EQ(after.back().Slot, 5);
}

INSTANTIATE_TEST_SUITE_P(Compression, MemoryStreamRoundTrip,
                         ::testing::Values(caNone, caZLIB, caBZIP, caPPM));

using MemoryStreamTable = testing::MemoryStreamTableTest;

TEST_F(MemoryStreamTable, DeletedSlotsStayWhereTheyWere) {
    // Slots 0-9 filled in a store that grows by 10, then all but 3, 8 and 9
    // deleted: the map's second byte holds the last two records.
    MemoryTableCursor& cursor = CreateTable("Athletes", 10);
    for (int i = 0; i < 10; ++i) {
        const int32_t n = i;
        // Photo lengths grow by 40 a record, and just the odd records pass theirs, so slots 3 and
        // 9 keep photos of 120 and 360 bytes and slot 8 has none.
        const std::string photo(static_cast<size_t>(i * 40), static_cast<char>('a' + i));
        Insert(cursor, "A" + std::to_string(i), &n, i % 2 ? &photo : nullptr);
    }
    // Each pass deletes the first record that is not to stay.
    for (bool deleted = true; deleted;) {
        // A delete ends the pass, and the next one starts again from the beginning instead of
        // scanning on from a deleted record. Seven passes delete a record; the eighth finds none
        // to delete and ends the loop.
        deleted = false;
        cursor.SetToBegin();
        while (cursor.GetRecord(kCursorGetNext) == kCursorRecordFound) {
            const int32_t slot = cursor.CurrentRecordID.PageNo;
            if (slot == 3 || slot == 8 || slot == 9) continue;
            cursor.DeleteRecord();
            ASSERT_EQ(cursor.ErrorCode, kCursorNoError);
            deleted = true;
            break;
        }
    }
    const std::vector<MemoryStreamRow> before = Rows();
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(Table().MemoryRecords()->Dense, 0);

    for (TCompressionAlgorithm algorithm : {caNone, caZLIB}) {
        SCOPED_TRACE(int(algorithm));
        TQVXMemoryStream stream;
        // Load puts the loaded table in place of the open one, so the second pass saves what the
        // first pass loaded, and the slots have to survive both trips.
        Save(stream, algorithm, 1);
        stream.SetPosition(0);
        TQVXMemoryTableData& loaded = Load(stream);
        const TQVXMemoryRecordManager& records = *loaded.MemoryRecords();
        EXPECT_EQ(records.Dense, 0);
        EXPECT_EQ(records.Capacity, 10);
        // Slots 3, 8 and 9 are in use, so slot 8 is the second record. FirstSlot and LastSlot mark
        // the ends of that range, and no record is moved down to fill the gaps.
        EXPECT_EQ(records.FirstSlot, 3);
        EXPECT_EQ(records.LastSlot, 9);
        EXPECT_EQ(records.RecordCount, 3);
        EXPECT_EQ(Rows(), before);
        EXPECT_EQ(loaded.MemoryRecords()->RecNoOfSlot(8), 2);
        MemoryTableCursor reader(Session, "Athletes");
        reader.Open(nullptr, nullptr, nullptr);
        EXPECT_EQ(FindByName(reader, "A9"), 9);
        EXPECT_EQ(FindByName(reader, "A3"), 3);
        EXPECT_EQ(FindByName(reader, "A4"), -1);
    }
}

TEST_F(MemoryStreamTable, EmptyTableHasNoRecordStoreAndLoadsWithoutCapacity) {
    MemoryTableCursor& cursor = CreateTable();
    Insert(cursor, "Gone", nullptr, nullptr);
    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetRecord(kCursorGetNext), kCursorRecordFound);
    cursor.DeleteRecord();
    TQVXMemoryStream emptied;
    Save(emptied);
    // The image ends with the index pages: no record store form follows.
    TQVXMemoryTableData& table = Table();
    // Writes again what a save puts after the header block: sequences, fields, constraints and
    // indexes. If the sizes agree, nothing was added for the missing records.
    TQVXMemoryStream parts;
    table.SaveSequences(parts);
    table.FieldManager->SaveToStream(parts);
    table.ConstraintManager->SaveToStream(parts);
    table.IndexManager->SaveToStream(parts);
    EXPECT_EQ(emptied.Size(), BodyStart(Bytes(emptied)) + parts.Size());
    EXPECT_EQ(le::GetI64(emptied.Memory() + 12), 0);

    emptied.SetPosition(0);
    TQVXMemoryTableData& loaded = Load(emptied);
    EXPECT_EQ(loaded.GetTableRecordCount(), 0);
    // With capacity 0 the first insert has to grow the store, which the insert below tries.
    EXPECT_EQ(loaded.MemoryRecords()->Capacity, 0);
    EXPECT_TRUE(Rows().empty());
    MemoryTableCursor writer(Session, "Athletes");
    writer.Open(nullptr, nullptr, nullptr);
    Insert(writer, "Again", nullptr, nullptr);
    EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(MemoryStreamTable, ObjectIDSequenceIsRaisedNeverLowered) {
    CreateTable();
    TQVXMemoryStream stream;
    Save(stream);
    const int64_t saved = le::GetI64(stream.Memory() + kMemoryTableStreamHeaderSize + 8);
    EXPECT_EQ(saved, Engine.Database->ObjectIDSequence->LastValue);
    ASSERT_GT(saved, 3);

    // 2 is below the saved value, so the load must raise the sequence; otherwise later objects
    // could be given IDs that loaded ones already have.
    Engine.Database->ObjectIDSequence->LastValue = 2;
    stream.SetPosition(0);
    Load(stream);
    EXPECT_EQ(Engine.Database->ObjectIDSequence->LastValue, saved);

    Engine.Database->ObjectIDSequence->LastValue = saved + 1000;
    stream.SetPosition(0);
    Load(stream);
    EXPECT_EQ(Engine.Database->ObjectIDSequence->LastValue, saved + 1000);
}

TEST_F(MemoryStreamTable, PlainImageHoldsAbsoluteBLOBPositions) {
    MemoryTableCursor& cursor = CreateTable();
    const std::string photo(100, 'p');
    Insert(cursor, "Only", nullptr, &photo);
    const int32_t recordSize = Table().MemoryRecords()->RecordSize;
    const int32_t photoOffset = Table().GetFieldDefs()->GetFieldDef(kStreamPhoto)->MemoryOffset;
    const std::vector<MemoryStreamRow> before = Rows();

    const TQVXFieldDef& photoField = *Table().GetFieldDefs()->GetFieldDef(kStreamPhoto);
    const uint8_t* block = ResolveBLOBBlock(Table().MemoryRecords()->SlotData(0), photoField);
    ASSERT_NE(block, nullptr);
    const int64_t dataSize = MemoryManager().GetMemSize(block) - kBLOBBlockHeadSize;

    // Saved behind 100 bytes of other data: the BLOB entry follows the one
    // record image at the end of the image, and the record names its absolute place.
    TQVXMemoryStream stream;
    const std::vector<uint8_t> prefix(100, 0xEE);
    stream.WriteBuffer(prefix.data(), 100);
    Save(stream);
    const std::vector<uint8_t> image = Bytes(stream);
    // The image ends with record, 20-byte descriptor and data. The descriptor is the block's
    // 12-byte head plus an 8-byte size. In a stream of 1000 bytes with 100 bytes of data, the
    // entry starts at 880, counted from the start of the stream and not of the image.
    const int64_t entry = static_cast<int64_t>(image.size()) - 20 - dataSize;
    const int64_t record = entry - recordSize;
    EXPECT_EQ(le::GetI64(&image[record + photoOffset]), entry);
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + entry, image.begin() + entry + 12),
              std::vector<uint8_t>(block, block + 12))
        << "the descriptor starts with the block's head";
    EXPECT_EQ(le::GetI64(&image[entry + 12]), dataSize);
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + entry + 20, image.end()),
              std::vector<uint8_t>(block + 12, block + 12 + dataSize));

    // Loaded where it was saved it works; moved, it is refused whole.
    stream.SetPosition(100);
    // This load replaces the open table, so block and photoField, which belong to the old one,
    // must not be used after it.
    Load(stream);
    EXPECT_EQ(Rows(), before);
    TQVXMemoryStream moved;
    // Without the 100 leading bytes the entry sits 100 lower than the position the record names,
    // which the load reports as 10202.
    Assign(moved, std::vector<uint8_t>(image.begin() + 100, image.end()));
    try {
        Load(moved);
        ADD_FAILURE() << "a moved plain image loaded";
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 10202);
    }
    EXPECT_EQ(Rows(), before) << "the open table is untouched";

    // A compressed image counts from its plain body and moves freely.
    TQVXMemoryStream compressed;
    compressed.WriteBuffer(prefix.data(), 100);
    Save(compressed, caZLIB, 6);
    Assign(moved, std::vector<uint8_t>(compressed.Memory() + 100,
                                       compressed.Memory() + compressed.Size()));
    Load(moved);
    EXPECT_EQ(Rows(), before);
}

TEST_F(MemoryStreamTable, BytesWithoutValueAreWrittenAsZeros) {
    // Three records in a store of ten slots: N is null in the first.
    MemoryTableCursor& cursor = CreateTable("Athletes", 10, false);
    const int32_t n = 5;
    Insert(cursor, "A", nullptr, nullptr);
    Insert(cursor, "B", &n, nullptr);
    Insert(cursor, "C", &n, nullptr);
    const TQVXMemoryRecordManager& store = *Table().MemoryRecords();
    const int32_t recordSize = store.RecordSize;
    // Bits 3 to 7 are the free slots of the first byte, since three records fill slots 0 to 2. In
    // memory they are set, but the image holds 0 there, so a load has to set them again or slots 3
    // to 9 would look used.
    ASSERT_EQ(store.SlotMap[0] & 0xF8, 0xF8) << "slots past the last record are free in memory";
    const int32_t nOffset = Table().GetFieldDefs()->GetFieldDef(kStreamN)->MemoryOffset;

    TQVXMemoryStream stream;
    Save(stream);
    const std::vector<uint8_t> image = Bytes(stream);
    const int64_t records = static_cast<int64_t>(image.size()) - 3 * recordSize;
    EXPECT_EQ(image[records - 2], 0x00) << "slot map bits past the last record";
    EXPECT_EQ(image[records - 1], 0x00);
    EXPECT_EQ(le::GetI32(&image[records + nOffset]), 0) << "the null field of record 1";
    EXPECT_EQ(le::GetI32(&image[records + recordSize + nOffset]), 5);
    EXPECT_EQ(le::GetI64(&image[20]), 0);
    EXPECT_EQ(le::GetI64(&image[28]), 0);
    EXPECT_EQ(image[41], 1) << "mode 0 is written as 1";

    // Loaded, the store keeps the slots past the last record free again.
    stream.SetPosition(0);
    const TQVXMemoryRecordManager& loaded = *Load(stream).MemoryRecords();
    EXPECT_EQ(loaded.SlotMap[0], 0xF8);
    EXPECT_EQ(loaded.SlotMap[1], 0xFF);
}

TEST_F(MemoryStreamTable, OpenCursorsStopSaveUnlessToldAndAlwaysStopLoad) {
    MemoryTableCursor& cursor = CreateTable();
    Fill(cursor);
    TQVXMemoryStream stream;
    try {
        // The last argument tells the save to go ahead although cursors are open. Without it the
        // save must fail before writing a byte.
        Table().SaveToStream(stream, caNone, 0, 0, false);
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 10153);
        EXPECT_EQ(e.Message(),
                  "Cannot save table 'Athletes'. Table is open by another dataset - Native "
                  "error: 10153");
    }
    EXPECT_EQ(stream.Size(), 0);
    Table().SaveToStream(stream, caNone, 0, 0, true);
    EXPECT_GT(stream.Size(), 0);

    stream.SetPosition(0);
    MemoryTableCursor loader(Session, "Athletes");
    try {
        // This call has no such switch: with the cursor from CreateTable still open, the load is
        // refused before reading, so the stream stays at 0.
        Table().LoadFromStream(loader, stream);
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 10152);
    }
    EXPECT_EQ(stream.Position(), 0);
}

TEST_F(MemoryStreamTable, OpenTableIsReplacedOnlyOnceTheImageHasLoaded) {
    MemoryTableCursor& cursor = CreateTable();
    Fill(cursor);
    TQVXMemoryStream image;
    Table().SaveToStream(image, caZLIB, 6, 0, true);
    const std::vector<MemoryStreamRow> saved = Rows();
    // Makes the open table differ from the image, so the two sets of rows tell which table is in
    // place.
    Insert(cursor, "Later", nullptr, nullptr);
    const std::vector<MemoryStreamRow> current = Rows();
    TQVXMemoryTableData* const open = &Table();

    // While the open table cannot be deleted, the loaded one is dropped.
    const int64_t memory = MemoryManager().MemoryUsed();
    image.SetPosition(0);
    try {
        // The cursor is still open, so the old table cannot be deleted and the load fails with
        // 20017. The same table object must stay in the database, and the memory of the loaded one
        // must be released.
        Load(image);
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 20017);
    }
    EXPECT_EQ(&Table(), open);
    EXPECT_EQ(Rows(), current);
    EXPECT_EQ(MemoryManager().MemoryUsed(), memory);

    CloseCursors();
    image.SetPosition(0);
    // The loader's own name does not matter: it takes the table name from the image.
    MemoryTableCursor loader(Session, "Other name");
    TQVXMemoryTableData& loaded = LoadMemoryTableFromStream(*Engine.Database, loader, image);
    EXPECT_EQ(&Table(), &loaded);
    EXPECT_EQ(loader.TableName, "Athletes");
    EXPECT_EQ(Rows(), saved);
}

TEST_F(MemoryStreamTable, LoadIntoATableThatHoldsDataReleasesWhatItHeld) {
    // Taken before either table exists; the inner block frees the streams, cursors and rows before
    // the counts are compared.
    const int64_t memory = MemoryManager().MemoryUsed();
    const int64_t handles = BLOBBlockHandles().Count();
    {
        MemoryTableCursor& source = CreateTable("Source");
        Insert(source, "Saved", nullptr, nullptr);
        TQVXMemoryStream image;
        Save(image, caNone, 0, 0, "Source");
        const std::vector<MemoryStreamRow> saved = Rows("Source");

        MemoryTableCursor& target = CreateTable("Target");
        Fill(target);
        CloseCursors();
        image.SetPosition(0);
        MemoryTableCursor loader(Session, "Target");
        TQVXMemoryTableData& table = Table("Target");
        table.LoadFromStream(loader, image);
        EXPECT_EQ(table.TableName(), "Source");
        // The load gave the target the name "Source", which another table already has. Renaming it
        // lets the lookups by name below reach the right one.
        table.SetTableName("Copy");
        EXPECT_EQ(Rows("Copy"), saved);
        table.DeleteTable(&Session, false, false);
        Table("Source").DeleteTable(&Session, false, false);
    }
    EXPECT_EQ(MemoryManager().MemoryUsed(), memory);
    EXPECT_EQ(BLOBBlockHandles().Count(), handles);
}

// A stream that cannot seek back before where it stands.
class MemoryStreamForwardOnly : public TQVXMemoryStream {
  public:
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        const int64_t here = TQVXMemoryStream::Seek(0, soCurrent);
        // A backward seek from the beginning leaves the position alone and returns it, so the
        // caller can see that it did not get where it asked. Relative seeks and seeks from the end
        // pass through.
        if (origin == soBeginning && offset < here) return here;
        return TQVXMemoryStream::Seek(offset, origin);
    }
};

TEST_F(MemoryStreamTable, SaveThatCannotReturnToItsHeaderFails) {
    CreateTable();
    MemoryStreamForwardOnly stream;
    try {
        // The save writes past its header and then has to return to position 0, which this stream
        // refuses, so it must fail with 10155.
        Save(stream);
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 10155);
        EXPECT_NE(e.Message().find("Cannot set stream position to 0. Position = "),
                  std::string::npos);
    }
}

// A stream that takes only so many bytes, then refuses writes.
class MemoryStreamShortStream : public TQVXMemoryStream {
  public:
    explicit MemoryStreamShortStream(int64_t limit) : limit_(limit) {}
    int32_t Write(const void* buffer, int32_t count) override {
        // With a limit of 60, a position of 50 and 20 bytes to write, room is 10: ten bytes are
        // written and 10 is returned. A short count, not an exception, is what the save has to
        // notice.
        const int64_t room = std::max<int64_t>(limit_ - Position(), 0);
        return TQVXMemoryStream::Write(buffer,
                                       static_cast<int32_t>(std::min<int64_t>(count, room)));
    }

  private:
    int64_t limit_;
};

TEST_F(MemoryStreamTable, FailedSaveReportsAndLeavesTheTableUsable) {
    MemoryTableCursor& cursor = CreateTable();
    Fill(cursor);
    const std::vector<MemoryStreamRow> before = Rows();
    TQVXMemoryStream whole;
    Save(whole);
    const int64_t size = whole.Size();
    // Short writes at a few places: in the header block, the definitions,
    // the record images and the BLOB data.
    for (int64_t limit : {int64_t{10}, int64_t{60}, size / 2, size - 50, size - 1}) {
        SCOPED_TRACE(limit);
        MemoryStreamShortStream shortStream(limit);
        // Passing true lets the save go ahead despite open cursors, so the failure comes from the
        // short write and not from 10153.
        EXPECT_THROW(Table().SaveToStream(shortStream, caNone, 0, 0, true), EQVXException);
    }
    EXPECT_EQ(Rows(), before);
    TQVXMemoryStream again;
    // A later save can match the first byte for byte only if the failed ones left no lock and no
    // changed data behind.
    Save(again);
    EXPECT_EQ(Bytes(again), Bytes(whole)) << "the table and its lock are as before";
}

}  // namespace
}  // namespace qvx
