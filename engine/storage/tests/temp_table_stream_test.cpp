// Saving a whole temporary table to a stream and loading it into a new one,
// and refusing damaged streams.
#include <string>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_stream.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/tests/temp_table_test_support.h"
#include "platform/os/platform_errors.h"

namespace qvx::testing {
namespace {

class TempStreamTest : public TempTableTest {
  protected:
    // A table with spilled records, an index on NAME and BLOB values (one null).
    TableCursor& FilledTable() {
        TableCursor& cursor = CreateTable(
            {.WithBLOB = true, .MaxInMemory = 3, .Compression = caZLIB, .IndexColumns = {"NAME"}});
        for (int32_t id = 0; id < 8; ++id) {
            Values.push_back(id == 4 ? std::vector<uint8_t>() : Pattern(900 * id + 10, id));
            Insert(cursor, id, std::string(1, static_cast<char>('h' - id)), &Values.back());
        }
        return cursor;
    }

    // Loads the stream at its position into a new table object, as a local
    // cursor does: the cursor is marked as loading until it is opened.
    TQVXTemporaryTableData& Load(TableCursor& cursor, TStream& stream) {
        TQVXTemporaryTableData& table = NewTableObject(cursor);
        cursor.LoadingFromStream = true;
        table.LoadFromStream(cursor, stream);
        return table;
    }

    // The saved table and the places in it worth damaging: every byte of the
    // definitions, the store headers and the BLOB size, and a sample of the
    // page, record and BLOB bytes between them.
    std::vector<uint8_t> SavedImage(std::vector<size_t>& places) {
        TQVXTemporaryTableData& table = TableOf(FilledTable());
        TQVXMemoryStream stream, front;
        table.SaveToStream(stream, caNone, 0, 0, false);
        table.FieldManager->SaveToStream(front);
        table.IndexManager->SaveToStream(front);
        const size_t size = static_cast<size_t>(stream.Size());
        const size_t records = static_cast<size_t>(front.Size());
        const size_t blobSize = size - static_cast<size_t>(table.BLOBStream->Size()) - 8;
        for (size_t at = 0; at < size; ++at) {
            const bool header = at < 400 || (at >= records && at < records + 48) ||
                                (at >= blobSize && at < blobSize + 28);
            if (header || at % 499 == 0) places.push_back(at);
        }
        return StreamBytes(stream);
    }

    std::vector<std::vector<uint8_t>> Values;
};

TEST_F(TempStreamTest, ALoadedTableHasTheSameRecordsIndexAndBLOBsUnderANewName) {
    TableCursor& original = FilledTable();
    TQVXTemporaryTableData& saved = TableOf(original);
    TableCursor& other = OpenAnother(saved);  // saving does not refuse open cursors
    TQVXMemoryStream stream;
    const uint8_t lead[3] = {1, 2, 3};
    stream.WriteBuffer(lead, 3);
    saved.SaveToStream(stream, caNone, 0, 0, false);
    EXPECT_EQ(stream.Position(), stream.Size());
    WriteFieldToStream<int32_t>(stream, 0x5EED, 1);  // what follows the table

    stream.SetPosition(3);
    TableCursor& cursor = NewCursor();
    TQVXTemporaryTableData& table = Load(cursor, stream);
    EXPECT_EQ(ReadFieldFromStream<int32_t>(stream, 1), 0x5EED) << "position after the table";
    EXPECT_NE(table.TableName(), saved.TableName());
    EXPECT_NE(table.TableName(), cursor.TableName) << "loading draws a new name";
    EXPECT_EQ(table.TableName().rfind("TEMPORARY_TABLE_", 0), 0u);
    OpenOn(cursor, table);
    cursor.LoadingFromStream = false;

    EXPECT_EQ(table.TemporaryRecords()->MaxInMemory, 3);
    EXPECT_NE(table.TemporaryRecords()->RecordFile, nullptr);
    EXPECT_EQ(Walk(cursor), Walk(original));
    cursor.SetIndexName("BY_NAME");
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{7, 6, 5, 4, 3, 2, 1, 0}));
    cursor.SetIndexName("");
    cursor.SetToBegin();
    for (size_t i = 0; i < Values.size(); ++i) {
        ASSERT_EQ(table.GetRecord(cursor, kGetNext), kNavigationOK);
        EXPECT_EQ(ReadBLOB(cursor), Values[i]) << "record " << i;
    }

    // The loaded table goes on working: a new record joins the index.
    const std::vector<uint8_t> value = Pattern(50, 99);
    Insert(cursor, 8, "0", &value);
    cursor.SetIndexName("BY_NAME");
    table.SetRecNo(cursor, 1);
    ASSERT_EQ(table.GetRecord(cursor, kGetCurrent), kNavigationOK);
    EXPECT_EQ(CurrentID(cursor), 8);
    EXPECT_EQ(ReadBLOB(cursor), value);
    Close(other);
}

TEST_F(TempStreamTest, LoadingIsRefusedWhileCursorsAreOpen) {
    TableCursor& cursor = FilledTable();
    TQVXTemporaryTableData& table = TableOf(cursor);
    TQVXMemoryStream stream;
    table.SaveToStream(stream, caNone, 0, 0, false);
    stream.SetPosition(0);
    const std::string name = table.TableName();
    ExpectEngineError([&] { table.LoadFromStream(cursor, stream); }, 10152,
                      "Cannot load table '" + name + "'. Table is open by another dataset");
    EXPECT_EQ(table.TableName(), name);
    EXPECT_EQ(table.GetTableRecordCount(), 8);
}

TEST_F(TempStreamTest, EveryTruncatedStreamIsRefusedAndLeavesAnEmptyTable) {
    std::vector<size_t> places;
    const std::vector<uint8_t> bytes = SavedImage(places);
    TableCursor& cursor = NewCursor();
    TQVXTemporaryTableData& table = NewTableObject(cursor);
    const std::string name = table.TableName();
    for (const size_t length : places) {
        TQVXMemoryStream cut;
        if (length > 0) cut.WriteBuffer(bytes.data(), static_cast<int32_t>(length));
        cut.SetPosition(0);
        EXPECT_THROW(table.LoadFromStream(cursor, cut), std::exception) << "length " << length;
        EXPECT_EQ(table.FieldManager, nullptr);
        EXPECT_EQ(table.RecordManager, nullptr);
        EXPECT_EQ(table.BLOBStream, nullptr);
        EXPECT_EQ(table.TableName(), name);
    }
}

// Every damaged image either loads into a table whose records and BLOB values
// can all be visited, or is refused with an engine or platform error that
// leaves the table object empty under its own name; either way the table is
// gone afterwards. Damage in record and BLOB bytes loads; damage in the
// definitions and store headers is refused.
TEST_F(TempStreamTest, DamagedBytesNeverCrashTheLoad) {
    std::vector<size_t> places;
    const std::vector<uint8_t> bytes = SavedImage(places);
    size_t loaded = 0, refused = 0;
    for (const size_t at : places) {
        SCOPED_TRACE(::testing::Message() << "byte " << at);
        std::vector<uint8_t> damaged = bytes;
        damaged[at] ^= 0xA5;
        TQVXMemoryStream source;
        source.WriteBuffer(damaged.data(), static_cast<int32_t>(damaged.size()));
        source.SetPosition(0);
        TableCursor& cursor = NewCursor();
        TQVXTemporaryTableData& table = NewTableObject(cursor);
        const std::string name = table.TableName();
        bool didLoad = false;
        try {
            table.LoadFromStream(cursor, source);
            didLoad = true;
        } catch (const EQVXException&) {
        } catch (const EPlatformError&) {
        }
        if (!didLoad) {
            ++refused;
            EXPECT_EQ(table.FieldManager, nullptr);
            EXPECT_EQ(table.RecordManager, nullptr);
            EXPECT_EQ(table.BLOBStream, nullptr);
            EXPECT_EQ(table.TableName(), name);
        } else {
            ++loaded;
            // What did load is read back: every record and BLOB value; a
            // damaged value may be refused on the way, with an engine error.
            OpenOn(cursor, table);
            try {
                cursor.SetToBegin();
                int64_t seen = 0;
                while (table.GetRecord(cursor, kGetNext) == kNavigationOK) {
                    ++seen;
                    if (!IsFieldNull(cursor.CurrentRecordBuffer, kTempPhoto)) ReadBLOB(cursor);
                }
                EXPECT_EQ(seen, table.GetTableRecordCount());
            } catch (const EQVXException&) {
            }
        }
        // The table is gone afterwards, even when freeing reports a problem.
        try {
            if (didLoad)
                Close(cursor);
            else
                table.DeleteTable(Session.get(), true, false);
        } catch (const EQVXException&) {
        }
    }
    EXPECT_GT(loaded, 0u);
    EXPECT_GT(refused, 0u);
}

TEST_F(TempStreamTest, AStoreWhoseRecordSizeDiffersFromTheFieldsIsRefused) {
    TableCursor& cursor = CreateTable();
    TQVXTemporaryTableData& table = TableOf(cursor);
    TQVXMemoryStream stream, front;
    table.SaveToStream(stream, caNone, 0, 0, false);
    table.FieldManager->SaveToStream(front);
    table.IndexManager->SaveToStream(front);

    // An empty store that is consistent in itself, for records 4 bytes larger.
    const int64_t store = front.Size();
    const int32_t recordSize = table.GetRecordBufferSize() + 4;
    uint8_t* image = stream.Memory();
    le::Put<int32_t>(image + store, recordSize);
    le::Put<int32_t>(image + store + 16, le::Get<int32_t>(image + store + 12) * recordSize);
    stream.SetPosition(0);

    TableCursor& loader = NewCursor();
    ExpectEngineError([&] { Load(loader, stream); }, 11217, "");
}

TEST_F(TempStreamTest, ABLOBFieldWithoutBlockSizeIsRefused) {
    TableCursor& cursor = CreateTable({.WithBLOB = true});
    TQVXTemporaryTableData& table = TableOf(cursor);
    table.FieldManager->FieldDefs.GetFieldDef(kTempPhoto)->BlobBlockSize = 0;
    TQVXMemoryStream stream;
    table.SaveToStream(stream, caNone, 0, 0, false);
    stream.SetPosition(0);
    TableCursor& loader = NewCursor();
    ExpectEngineError([&] { Load(loader, stream); }, 11333,
                      "BLOB block size should be > 0 for field PHOTO");
}

}  // namespace
}  // namespace qvx::testing
