/*
 * Checks the record store of temporary tables, which numbers fixed-size records from 0 in
 * insertion order and keeps the first ones in memory and the rest in a temporary file. Insert
 * fills a store with images computed from the record number, and WalkForward reads them back
 * through GetRecord. Comparing that walk with Images therefore checks content, order and count
 * together, whichever side of the memory limit a record is on. Growth, navigation, encryption,
 * saving, loading and emptying are all tested this way or through direct reads.
 */
#include "engine/storage/temp_table_record_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/file_stream.h"
#include "engine/foundation/memory_stream.h"

namespace qvx {
namespace {

constexpr int32_t kTempRecordSize = 24;

// A record image that tells its number: every byte derived from it.
std::vector<uint8_t> Image(int64_t n) {
    std::vector<uint8_t> image(kTempRecordSize);
    // Record 1 starts with the bytes 8 and 21. Only the low byte is kept and 7 is odd, so images
    // repeat after 256 records but neighbours always differ.
    for (int i = 0; i < kTempRecordSize; ++i) image[i] = static_cast<uint8_t>(n * 7 + i * 13 + 1);
    return image;
}

// Expects a store without records, because the IDs are checked from 0 upwards. It returns void
// since the ASSERT macros need that, and a failure leaves only this helper, not the calling test.
void Insert(TQVXTemporaryRecordManager& store, int64_t count) {
    for (int64_t n = 0; n < count; ++n) {
        TQVXRecordID id;
        ASSERT_TRUE(store.InsertRecord(Image(n).data(), id, -1));
        ASSERT_EQ(RecordIDAsUInt48(id), static_cast<uint64_t>(n));
    }
}

// Walks the store forward from before the first record, as a cursor does.
std::vector<std::vector<uint8_t>> WalkForward(TQVXTemporaryRecordManager& store) {
    std::vector<std::vector<uint8_t>> seen;
    std::vector<uint8_t> buffer(kTempRecordSize);
    TQVXNavigationInfo info;
    // AtFirst stands for the position before the first record. The first hit clears it, and from
    // then on RecordID in the same structure carries the position from call to call.
    info.AtFirst = 1;
    info.RecordBuffer = buffer.data();
    for (;;) {
        info.GetMode = kGetNext;
        store.GetRecord(info);
        if (info.Result != kNavigationOK) break;
        // Stores a copy, as the next GetRecord overwrites the buffer.
        seen.push_back(buffer);
    }
    return seen;
}

std::vector<std::vector<uint8_t>> Images(int64_t count) {
    std::vector<std::vector<uint8_t>> images;
    for (int64_t n = 0; n < count; ++n) images.push_back(Image(n));
    return images;
}

TEST(TemporaryRecordStore, RefusesRecordSizeZero) {
    try {
        TQVXTemporaryRecordManager store(0, 1000, 10);
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 10124);
    }
}

TEST(TemporaryRecordStore, FirstRecordExistsWithRecordNumberOne) {
    TQVXTemporaryRecordManager store(kTempRecordSize, 1000, 10, 100);
    const TQVXRecordID first = RecordIDFromUInt48(0);
    EXPECT_FALSE(store.RecordExists(first, -1));
    Insert(store, 1);
    EXPECT_TRUE(store.RecordExists(first, -1));
    // Record numbers start at 1 while IDs start at 0, and a record that does not exist has the
    // number -1.
    EXPECT_EQ(store.GetRecNoOfRecord(first, -1), 1);
    EXPECT_FALSE(store.RecordExists(RecordIDFromUInt48(1), -1));
    EXPECT_EQ(store.GetRecNoOfRecord(RecordIDFromUInt48(1), -1), -1);
}

// The in-memory limit is a tenth of the memory in records, capped so that
// the count fits 32 bits whatever the memory and record size.
TEST(TemporaryRecordStore, InMemoryLimitIsCapped) {
    struct Case {
        int64_t memory;
        int32_t recordSize;
        int32_t limit;
    };
    // A tenth of 1000 bytes holds ten records of 10 bytes, while a tenth of 99 does not hold one.
    // In the last case a tenth of 2^40 divided by 2^31 - 1 gives about 51.2, rounded down to 51.
    const Case cases[] = {
        {1000, 10, 10},
        {99, 10, 0},
        {0, 10, 0},
        {int64_t{1} << 40, 1, std::numeric_limits<int32_t>::max()},
        {int64_t{1} << 62, 2, std::numeric_limits<int32_t>::max()},
        {int64_t{1} << 40, std::numeric_limits<int32_t>::max(), 51},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TQVXTemporaryRecordManager::InMemoryLimit(c.memory, c.recordSize), c.limit)
            << c.memory << " " << c.recordSize;
}

TEST(TemporaryRecordStore, RecordsBeyondTheLimitSpillToTheFileAndReadBack) {
    // With a limit of five, records 0 to 4 stay in memory and records 5 to 22 go to the file.
    TQVXTemporaryRecordManager store(kTempRecordSize, 2, 10, 5);
    Insert(store, 23);
    EXPECT_EQ(store.InMemoryCount, 5);
    EXPECT_EQ(store.InMemoryCapacity, 5);  // grown 2, 4, then capped at 5
    ASSERT_TRUE(store.RecordFile);
    EXPECT_EQ(store.RecordCount, 23);
    EXPECT_EQ(WalkForward(store), Images(23));
    // Random reads, the last one inserted included.
    std::vector<uint8_t> buffer(kTempRecordSize);
    // 4 and 5 are the two sides of the border between memory and file, and 22 is the last record
    // appended. The order jumps back and forth, so reads cannot rely on the previous file
    // position.
    for (const int64_t n : {22, 0, 5, 4, 17}) {
        store.ReadRecord(buffer.data(), n);
        EXPECT_EQ(buffer, Image(n)) << n;
    }
    // Valid numbers end at 22, so 23 is the first one that must be refused.
    EXPECT_THROW(store.ReadRecord(buffer.data(), 23), EQVXException);
}

// A few records take a small block; the block doubles up to the step and
// then grows by the step or half of itself, every record reading back.
TEST(TemporaryRecordStore, ASmallStoreStartsSmallAndGrowsToTheStep) {
    TQVXTemporaryRecordManager store(kTempRecordSize, 1000, 10, 1'000'000);
    Insert(store, 1);
    EXPECT_EQ(store.InMemoryCapacity, 16);
    struct Step {
        int64_t records;
        int32_t capacity;
    };
    // The 17th record doubles 16 to 32. For 600 records the block doubles to 512 and then stops at
    // the step of 1000 instead of 1024. Later it grows by the larger of the step and half its
    // size: 1000 and 2000 each grow by 1000, and 3000 grows by 1500 to 4500.
    for (const Step& step : {Step{16, 16}, Step{17, 32}, Step{600, 1000}, Step{1001, 2000},
                             Step{2001, 3000}, Step{3001, 4500}}) {
        // Frees the block, so every case grows from the beginning and the IDs start at 0 again, as
        // Insert requires.
        store.EmptyRecords(-1);
        Insert(store, step.records);
        EXPECT_EQ(store.InMemoryCapacity, step.capacity) << step.records;
        EXPECT_EQ(WalkForward(store), Images(step.records)) << step.records;
    }
}

TEST(TemporaryRecordStore, NavigationFromEachPosition) {
    TQVXTemporaryRecordManager empty(kTempRecordSize, 10, 10, 2);
    TQVXNavigationInfo info;
    info.AtFirst = 1;
    info.GetMode = kGetNext;
    empty.GetRecord(info);
    EXPECT_EQ(info.Result, kNavigationEOF);

    // The limit of two puts records 2 and 3 into the file, so the moves below cross from memory to
    // file and back.
    TQVXTemporaryRecordManager store(kTempRecordSize, 10, 10, 2);
    Insert(store, 4);
    // The starting ID in from matters only when both flags are 0, and found is compared only when
    // the result is kNavigationOK.
    struct Case {
        uint8_t atFirst, atLast, mode;
        uint64_t from;
        uint8_t result;
        uint64_t found;
    };
    const Case cases[] = {
        {1, 0, kGetNext, 0, kNavigationOK, 0},          {1, 0, kGetPrior, 0, kNavigationBOF, 0},
        {1, 0, kGetCurrent, 0, kNavigationNotFound, 0}, {0, 1, kGetPrior, 0, kNavigationOK, 3},
        {0, 1, kGetNext, 0, kNavigationEOF, 0},         {0, 0, kGetCurrent, 2, kNavigationOK, 2},
        {0, 0, kGetCurrent, 4, kNavigationNotFound, 0}, {0, 0, kGetNext, 2, kNavigationOK, 3},
        {0, 0, kGetNext, 3, kNavigationEOF, 0},         {0, 0, kGetPrior, 3, kNavigationOK, 2},
        {0, 0, kGetPrior, 0, kNavigationBOF, 0},
    };
    std::vector<uint8_t> buffer(kTempRecordSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << int(c.atFirst) << int(c.atLast) << int(c.mode) << " " << c.from);
        TQVXNavigationInfo nav;
        nav.AtFirst = c.atFirst;
        nav.AtLast = c.atLast;
        nav.GetMode = c.mode;
        nav.RecordID = RecordIDFromUInt48(c.from);
        nav.RecordBuffer = buffer.data();
        store.GetRecord(nav);
        EXPECT_EQ(nav.Result, c.result);
        if (c.result != kNavigationOK) continue;
        EXPECT_EQ(RecordIDAsUInt48(nav.RecordID), c.found);
        EXPECT_EQ(buffer, Image(static_cast<int64_t>(c.found)));
        // Both flags must be cleared after a hit, or the next call would start from the end of the
        // table again and not from the record just found.
        EXPECT_EQ(nav.AtFirst, 0);
        EXPECT_EQ(nav.AtLast, 0);
    }
}

// The spill file is a temporary stream like any other: encrypted while the
// protect switch is on, so record bytes never reach the disk in clear.
TEST(TemporaryRecordStore, SpilledRecordsAreEncryptedWhenProtected) {
    for (const bool protect : {false, true}) {
        SCOPED_TRACE(protect);
        // The switch is global to the process, so its old value is kept and put back once the
        // store in the inner block is gone.
        const bool saved = ProtectTemporaryData.exchange(protect);
        {
            TQVXTemporaryRecordManager store(kTempRecordSize, 10, 10, 1);
            // Enough records to push a full block of the file stream to disk.
            const int64_t count = 1 + 2 * TQVXTempFileStream::kBlockBytes / kTempRecordSize;
            Insert(store, count);
            ASSERT_TRUE(store.RecordFile);
            EXPECT_EQ(store.RecordFile->Encrypts(), protect);
            std::vector<uint8_t> raw(static_cast<size_t>(kTempRecordSize));
            // Reads through the file handle, past the stream's buffer and decryption, so it sees
            // what is really on disk. Unlike an ordinary read, pread does not move the file
            // position the stream works with.
            ASSERT_EQ(::pread(store.RecordFile->File().Handle(), raw.data(), raw.size(), 0),
                      kTempRecordSize);
            EXPECT_EQ(raw == Image(1), !protect);
            EXPECT_EQ(WalkForward(store), Images(count));
        }
        ProtectTemporaryData = saved;
    }
}

TEST(TemporaryRecordStore, SaveAndLoadKeepEveryRecordAlsoTheLastOneBuffered) {
    // The counts are an empty store, a partly filled memory part, one exactly at the limit of 5,
    // the first record in the file, and many records in the file.
    for (const int64_t count : {0, 3, 5, 6, 40}) {
        SCOPED_TRACE(count);
        TQVXTemporaryRecordManager store(kTempRecordSize, 2, 10, 5);
        Insert(store, count);
        TQVXMemoryStream stream;
        // The leading bytes make the saved data start at position 3, so saving and loading must
        // work from the current position and not from 0.
        const uint8_t lead[3] = {9, 9, 9};
        stream.WriteBuffer(lead, 3);
        store.SaveToStream(stream);
        const int64_t end = stream.Position();
        EXPECT_EQ(end, stream.Size());
        stream.WriteBuffer(lead, 3);  // what follows must stay unread

        // Built with another record size and other limits on purpose: loading must take the record
        // size of 24 from the stream.
        TQVXTemporaryRecordManager loaded(8, 1000, 1, 1000);
        stream.SetPosition(3);
        loaded.LoadFromStream(stream);
        EXPECT_EQ(stream.Position(), end);
        EXPECT_EQ(loaded.RecordSize, kTempRecordSize);
        EXPECT_EQ(loaded.RecordCount, count);
        EXPECT_EQ(WalkForward(loaded), Images(count));
        // The loaded store goes on appending where it stopped.
        TQVXRecordID id;
        // After a load the next ID must be the loaded count, so the added record appears last in
        // the walk.
        ASSERT_TRUE(loaded.InsertRecord(Image(count).data(), id, -1));
        EXPECT_EQ(WalkForward(loaded), Images(count + 1));
    }
}

TEST(TemporaryRecordStore, DamagedStreamIsRefusedAndLeavesTheStoreAsItWas) {
    TQVXTemporaryRecordManager source(kTempRecordSize, 2, 10, 5);
    Insert(source, 9);
    TQVXMemoryStream stream;
    source.SaveToStream(stream);
    const int64_t size = stream.Size();

    TQVXTemporaryRecordManager target(kTempRecordSize, 2, 10, 5);
    // These two records must survive each refused load below, so a load may not replace the
    // store's contents until the stream has proved good.
    Insert(target, 2);
    for (const int64_t cut : {int64_t{2}, int64_t{30}, size - 1}) {
        stream.SetSize(cut);
        stream.SetPosition(0);
        EXPECT_THROW(target.LoadFromStream(stream), EQVXException) << cut;
        EXPECT_EQ(WalkForward(target), Images(2));
    }
    // A count that disagrees with the in-memory part.
    source.SaveToStream(stream);
    // Empties the stream so that the next save starts at 0 and the record count lies at byte 4,
    // where it is overwritten.
    stream.SetSize(0);
    source.SaveToStream(stream);
    stream.SetPosition(4);
    // Claims 2^40 records where the stream holds nine.
    const int64_t huge = int64_t{1} << 40;
    stream.WriteBuffer(&huge, 8);  // little-endian host in the tests
    stream.SetPosition(0);
    EXPECT_THROW(target.LoadFromStream(stream), EQVXException);
    EXPECT_EQ(WalkForward(target), Images(2));
}

TEST(TemporaryRecordStore, EmptyingForgetsRecordsAndFile) {
    TQVXTemporaryRecordManager store(kTempRecordSize, 2, 10, 3);
    Insert(store, 8);
    store.EmptyRecords(-2);
    EXPECT_EQ(store.RecordCount, 0);
    EXPECT_FALSE(store.RecordFile);
    EXPECT_EQ(store.InMemoryRecords, nullptr);
    // Six records against a limit of three need both a new memory block and a new file, and Insert
    // checks that the IDs begin at 0 again.
    Insert(store, 6);
    EXPECT_EQ(WalkForward(store), Images(6));
}

}  // namespace
}  // namespace qvx
