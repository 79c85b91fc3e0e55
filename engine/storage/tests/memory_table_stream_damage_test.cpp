// Damaged and lying images: every load either gives a table or raises, leaks
// nothing, and leaves the open table of the same name as it was.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/storage/cursor_record_buffer.h"
#include "engine/storage/database_data.h"
#include "engine/storage/tests/memory_table_stream_test_support.h"
#include "platform/os/little_endian.h"
#include "platform/os/platform_errors.h"

namespace qvx {
namespace {

using testing::MemoryStreamRow;
using testing::MemoryTableCursor;

// What a failed load must raise.
constexpr int32_t kReadErrorExpected = -1;

// Fixture for loads of damaged images. SmallImage has to run first: it builds the open table and
// sets Original and RecordSize, which the checks below rely on. TryLoad tests a table object on
// its own, while ExpectRefused goes through the fixture's Load and also checks the open table.
class MemoryStreamDamage : public testing::MemoryStreamTableTest {
  protected:
    // "Athletes" without indexes, so that the image stays small: four records
    // inserted, the second deleted (slots 0, 2, 3 hold records).
    std::vector<uint8_t> SmallImage(bool withBLOB, TCompressionAlgorithm algorithm = caNone) {
        MemoryTableCursor& cursor = CreateTable("Athletes", 10, withBLOB, false);
        // The 150-byte photo goes with record 1, which is deleted below, and the empty string is
        // passed as a null pointer. An image with BLOBs therefore carries just "first photo" and
        // "last".
        const std::string photos[] = {"first photo", std::string(150, 'x'), "", "last"};
        for (int i = 0; i < 4; ++i) {
            const int32_t n = i * 11;
            Insert(cursor, "R" + std::to_string(i), i == 2 ? nullptr : &n,
                   withBLOB && !photos[i].empty() ? &photos[i] : nullptr);
        }
        // Two reads from the beginning put the cursor on the second record. The gap its delete
        // leaves means the store cannot be saved as dense and needs a slot map.
        cursor.SetToBegin();
        cursor.GetRecord(kCursorGetNext);
        cursor.GetRecord(kCursorGetNext);
        cursor.DeleteRecord();
        EXPECT_EQ(cursor.ErrorCode, kCursorNoError);
        Original = Rows();
        TQVXMemoryStream stream;
        Save(stream, algorithm, 6);
        RecordSize = Table().MemoryRecords()->RecordSize;
        return Bytes(stream);
    }

    // Loads into a table object of its own that never joins the database and
    // is freed at once; true when it loaded. Nothing may stay allocated.
    bool TryLoad(const std::vector<uint8_t>& image) {
        TQVXMemoryStream stream;
        Assign(stream, image);
        const int64_t memoryBefore = MemoryManager().MemoryUsed();
        const int64_t handlesBefore = BLOBBlockHandles().Count();
        const int64_t objectIDs = Engine.Database->ObjectIDSequence->LastValue;
        bool loaded = false;
        {
            // Both objects live in this inner block so that their destructors have run before the
            // memory and handle counts are compared.
            MemoryTableCursor loader(Session, "Athletes");
            TQVXMemoryTableData table(Engine.Database, 10);
            // Engine and platform errors count as a refusal. Another exception type passes both
            // handlers and fails the test.
            try {
                table.LoadFromStream(loader, stream);
                loaded = true;
                // What loaded can be walked.
                if (TQVXMemoryRecordManager* records = table.MemoryRecords()) {
                    std::vector<uint8_t> buffer(static_cast<size_t>(records->RecordSize));
                    TQVXNavigationInfo info;
                    // The walk starts ahead of the first record and steps until GetRecord reports
                    // something other than kNavigationOK. The number of steps must match
                    // RecordCount, so an image whose slot map and header disagree cannot pass as
                    // loaded.
                    info.GetMode = kGetNext;
                    info.AtFirst = 1;
                    info.RecordBuffer = buffer.data();
                    int64_t seen = 0;
                    for (records->GetRecord(info); info.Result == kNavigationOK;
                         records->GetRecord(info))
                        ++seen;
                    EXPECT_EQ(seen, records->RecordCount);
                }
            } catch (const EQVXException&) {
            } catch (const EPlatformError&) {
            }
            if (!loaded) {
                EXPECT_EQ(table.TableName(), "");
                EXPECT_FALSE(table.FieldManager);
                EXPECT_FALSE(table.RecordManager);
            }
        }
        EXPECT_EQ(MemoryManager().MemoryUsed(), memoryBefore);
        EXPECT_EQ(BLOBBlockHandles().Count(), handlesBefore);
        if (!loaded) {
            EXPECT_EQ(Engine.Database->ObjectIDSequence->LastValue, objectIDs);
        }
        // A successful load may raise the database's sequence, and a flipped bit can make the
        // saved value huge. Putting the old value back lets each trial start from the same state.
        Engine.Database->ObjectIDSequence->LastValue = objectIDs;
        return loaded;
    }

    // A load of the image through the database fails with the code (an
    // engine error), or with the platform's read error, and changes nothing.
    void ExpectRefused(const std::vector<uint8_t>& image, int32_t code) {
        TQVXMemoryStream stream;
        Assign(stream, image);
        const int64_t memoryBefore = MemoryManager().MemoryUsed();
        const int64_t handlesBefore = BLOBBlockHandles().Count();
        // The two handlers keep the kinds of failure apart: an engine error must carry the
        // expected code, and a platform read error is accepted just for cases that pass
        // kReadErrorExpected.
        try {
            Load(stream);
            ADD_FAILURE() << "loaded";
        } catch (const EQVXException& e) {
            EXPECT_EQ(e.NativeError, code) << e.what();
        } catch (const EReadError&) {
            EXPECT_EQ(code, kReadErrorExpected);
        }
        EXPECT_EQ(MemoryManager().MemoryUsed(), memoryBefore);
        EXPECT_EQ(BLOBBlockHandles().Count(), handlesBefore);
        EXPECT_EQ(Rows(), Original) << "the open table is as it was";
    }

    std::vector<MemoryStreamRow> Original;
    int32_t RecordSize = 0;
};

TEST_F(MemoryStreamDamage, EveryTruncationIsRefusedCleanly) {
    for (bool withBLOB : {false, true}) {
        SCOPED_TRACE(withBLOB);
        const std::vector<uint8_t> image = SmallImage(withBLOB);
        ASSERT_TRUE(TryLoad(image));
        for (size_t length = 0; length < image.size(); ++length) {
            SCOPED_TRACE(length);
            EXPECT_FALSE(TryLoad(std::vector<uint8_t>(image.begin(), image.begin() + length)));
        }
        EXPECT_EQ(Rows(), Original);
        Table().DeleteTable(&Session, false, false);
    }
}

TEST_F(MemoryStreamDamage, RandomBitFlipsNeverCrashOrLeak) {
    for (TCompressionAlgorithm algorithm : {caNone, caZLIB}) {
        SCOPED_TRACE(int(algorithm));
        const std::vector<uint8_t> image = SmallImage(true, algorithm);
        // A fixed seed for each algorithm makes a failing trial come up again on the next run.
        std::mt19937 random(20261214u + algorithm);
        std::uniform_int_distribution<size_t> byteOf(0, image.size() - 1);
        int loaded = 0;
        const int trials = algorithm == caNone ? 3000 : 600;
        for (int trial = 0; trial < trials; ++trial) {
            // Trials 0, 1 and 2 flip one, two and three bits, then the pattern repeats. Two flips
            // can hit the same bit and cancel, so a trial may load an undamaged image.
            std::vector<uint8_t> damaged = image;
            for (int flips = 1 + trial % 3; flips > 0; --flips)
                damaged[byteOf(random)] ^= static_cast<uint8_t>(1u << (random() % 8));
            SCOPED_TRACE(trial);
            loaded += TryLoad(damaged);
        }
        // Flips in record data and unused bytes load; the rest is refused.
        EXPECT_GT(loaded, 0);
        EXPECT_LT(loaded, trials);
        EXPECT_EQ(Rows(), Original);
        Table().DeleteTable(&Session, false, false);
    }
}

// Offsets in the plain image without BLOB fields: the record store form lies
// right before the three record images.
struct MemoryStreamStoreForm {
    // Works backwards from the end of the image: three records, two map bytes for ten slots, then
    // 13 bytes for capacity (4), dense flag (1), first slot (4) and last slot (4). With 500 bytes
    // and records of 40, Records is 380, Map 378, Capacity 365, Dense 369, FirstSlot 370 and
    // LastSlot 374.
    explicit MemoryStreamStoreForm(size_t imageSize, int32_t recordSize)
        : Records(imageSize - 3 * static_cast<size_t>(recordSize)),
          Map(Records - 2),
          Capacity(Map - 13),
          Dense(Capacity + 4),
          FirstSlot(Capacity + 5),
          LastSlot(Capacity + 9) {}
    // Members are initialized in the order declared here, and those after Records are computed
    // from an earlier one, so this order must stay.
    size_t Records, Map, Capacity, Dense, FirstSlot, LastSlot;
};

TEST_F(MemoryStreamDamage, LyingRecordStoreIsRefusedBeforeAnythingIsAllocated) {
    const std::vector<uint8_t> image = SmallImage(false);
    const MemoryStreamStoreForm at(image.size(), RecordSize);
    ASSERT_EQ(le::GetI32(&image[at.Capacity]), 10);
    ASSERT_EQ(image[at.Dense], 0);
    ASSERT_EQ(le::GetI32(&image[at.LastSlot]), 3);
    ASSERT_EQ(image[at.Map], 0x02) << "slot 1 free; the bits past the last record written as 0";

    // A set map bit means a free slot, so the true map 0x02 leaves slots 0, 2 and 3 in use. 0x00
    // makes four used slots, 0x03 two, and 0x0A frees slot 3, which LastSlot still names. The
    // codes tell which check refused: 10449 capacity, 10450 dense flag, 10451 first slot, 10452
    // last slot, 10453 map or count, 10201 record data.
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> lie;
        int32_t code;
    } cases[] = {
        {"no capacity for the records", [&](auto& i) { le::PutI32(&i[at.Capacity], 0); }, 10449},
        {"capacity below the count", [&](auto& i) { le::PutI32(&i[at.Capacity], 2); }, 10449},
        {"negative capacity", [&](auto& i) { le::PutI32(&i[at.Capacity], -8); }, 10449},
        {"a map the stream cannot hold", [&](auto& i) { le::PutI32(&i[at.Capacity], 0x7FFFFFF0); },
         10453},
        {"negative first slot", [&](auto& i) { le::PutI32(&i[at.FirstSlot], -1); }, 10451},
        {"first slot past capacity", [&](auto& i) { le::PutI32(&i[at.FirstSlot], 10); }, 10451},
        {"last slot past capacity", [&](auto& i) { le::PutI32(&i[at.LastSlot], 10); }, 10452},
        {"last slot before first",
         [&](auto& i) {
             le::PutI32(&i[at.FirstSlot], 3);
             le::PutI32(&i[at.LastSlot], 2);
         },
         10452},
        {"dense with a gap", [&](auto& i) { i[at.Dense] = 1; }, 10450},
        {"more used slots than records", [&](auto& i) { i[at.Map] = 0x00; }, 10453},
        {"fewer used slots than records", [&](auto& i) { i[at.Map] = 0x03; }, 10453},
        {"last slot marked free", [&](auto& i) { i[at.Map] = 0x0A; }, 10453},
        {"a used slot before the first",
         [&](auto& i) {
             // From slot 1 to slot 3 the map now shows three used slots, which matches the
             // header's count. Slot 0 is also marked used but lies before the first slot, so
             // counting within the range would not notice it.
             le::PutI32(&i[at.FirstSlot], 1);
             i[at.Map] = 0x00;
         },
         10453},
        {"more records in the header", [&](auto& i) { le::PutI64(&i[12], 4); }, 10453},
        {"records cut short", [&](auto& i) { i.pop_back(); }, 10201},
        // A store of a million slots, its map present, but without the records:
        // the slots would take tens of megabytes if they were allocated first.
        {"records of a large store cut short",
         [&](auto& i) {
             // 1 << 20 slots need 1 << 17 map bytes. Two are there already, so the rest goes in
             // just before the records, as zeros. Dropping the last byte then leaves the final
             // record one byte short.
             le::PutI32(&i[at.Capacity], 1 << 20);
             i.insert(i.begin() + static_cast<std::ptrdiff_t>(at.Records), (1 << 17) - 2, 0);
             i.pop_back();
         },
         10201},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> lying = image;
        c.lie(lying);
        MemoryManager().ResetStatistics();
        const int64_t memoryBefore = MemoryManager().MemoryUsed();
        ExpectRefused(lying, c.code);
        // The large store's map takes 128 KiB, so it fits under this limit, while its slots would
        // not.
        EXPECT_LT(MemoryManager().MaxMemoryUsed() - memoryBefore, 256 * 1024)
            << "engine memory taken before the refusal";
    }
}

TEST_F(MemoryStreamDamage, LyingBLOBEntryIsRefused) {
    const std::vector<uint8_t> image = SmallImage(true);
    // The last record's one BLOB entry ends the image: "last" went through
    // the BLOB stream, so its stored size is read from the descriptor.
    const size_t size = image.size();
    size_t entry = 0;
    // Walks back from the end for a 20-byte descriptor whose data size, at offset 12, equals the
    // number of bytes that follow it. With 64 stored bytes the match is at size - 84, since size -
    // at - 20 is then 64.
    for (size_t at = size - 20; at > 0; --at)
        if (le::GetI64(&image[at + 12]) == static_cast<int64_t>(size - at - 20)) {
            entry = at;
            break;
        }
    ASSERT_GT(entry, 0u);
    const int32_t photoOffset = Table().GetFieldDefs()->GetFieldDef(3)->MemoryOffset;
    const size_t record = entry - static_cast<size_t>(RecordSize);
    // The record image stands right before its BLOB entry, and its photo field holds the entry's
    // position. Checking that rules out a chance match in the search above.
    ASSERT_EQ(le::GetI64(&image[record + photoOffset]), static_cast<int64_t>(entry));

    // Code 10202 stands for a position that does not match the entry, 10203 for a negative or
    // incomplete descriptor, 10204 for data the stream does not hold. Cutting at entry + 10 leaves
    // half the descriptor.
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> lie;
        int32_t code;
    } cases[] = {
        {"position elsewhere", [&](auto& i) { le::PutI64(&i[record + photoOffset], entry + 1); },
         10202},
        {"position far away",
         [&](auto& i) { le::PutI64(&i[record + photoOffset], int64_t{1} << 40); }, 10202},
        {"negative data size", [&](auto& i) { le::PutI64(&i[entry + 12], -1); }, 10203},
        {"negative block count", [&](auto& i) { le::PutI32(&i[entry], -5); }, 10203},
        {"data size beyond the stream",
         [&](auto& i) { le::PutI64(&i[entry + 12], int64_t{1} << 40); }, 10204},
        {"data cut short", [&](auto& i) { i.pop_back(); }, 10204},
        {"descriptor cut short", [&](auto& i) { i.resize(entry + 10); }, 10203},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> lying = image;
        c.lie(lying);
        ExpectRefused(lying, c.code);
    }
}

TEST_F(MemoryStreamDamage, BodyTheCodecCannotRestoreIsRefused) {
    const std::vector<uint8_t> image = SmallImage(true, caZLIB);
    // The body starts after the header, the name (its length is in byte 42) and the 8-byte
    // sequence value: 43 + 8 + 8 = 59 for "Athletes".
    const size_t body = kMemoryTableStreamHeaderSize + image[42] + 8;
    const int32_t compressed = le::GetI32(&image[36]);
    const int64_t plain = le::GetI64(&image[20]);
    ASSERT_EQ(static_cast<size_t>(compressed), image.size() - body);

    // Bytes 20, 36 and 40 hold the plain size, the compressed size and the algorithm. These lies
    // surface as the platform's read error, so the cases carry no code. int64_t{1} << 31 is the
    // first size too big for a signed 32-bit count.
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> lie;
    } cases[] = {
        {"compressed size past the stream", [&](auto& i) { le::PutI32(&i[36], compressed + 1); }},
        {"no compressed bytes", [&](auto& i) { le::PutI32(&i[36], 0); }},
        {"negative compressed size", [&](auto& i) { le::PutI32(&i[36], -1); }},
        {"plain size one more", [&](auto& i) { le::PutI64(&i[20], plain + 1); }},
        {"plain size one less", [&](auto& i) { le::PutI64(&i[20], plain - 1); }},
        {"plain size past 32 bits", [&](auto& i) { le::PutI64(&i[20], int64_t{1} << 31); }},
        {"no plain size", [&](auto& i) { le::PutI64(&i[20], 0); }},
        {"unknown algorithm", [&](auto& i) { i[40] = 7; }},
        {"another codec", [&](auto& i) { i[40] = caBZIP; }},
        {"damaged compressed data", [&](auto& i) { i[body + compressed / 2] ^= 0xFF; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> lying = image;
        c.lie(lying);
        ExpectRefused(lying, kReadErrorExpected);
    }
}

TEST(MemoryStreamRecordStore, PlacingLoadedRecordsStopsAtTheMapAndTheCapacity) {
    struct Case {
        int32_t capacity;
        uint8_t dense;
        std::vector<uint8_t> map;
        int placed;  // records that find a slot
        int32_t code;
    };
    // In the fourth case slots 0 to 3 are used, and the fifth record finds no used bit before the
    // map ends: 10454. In the fifth case the slot after 9 is 10, still inside the two-byte map but
    // past the capacity: 10847. With capacity 16 both ends meet, and the map's code is the one
    // expected.
    const Case cases[] = {
        {3, 255, {0x00}, 3, 10847},        // dense: the fourth is past the capacity
        {10, 0, {0x00, 0x00}, 10, 10847},  // every slot used, then past the capacity
        {16, 0, {0x00, 0x00}, 16, 10454},  // every slot used, then past the map
        {16, 0, {0xF0, 0xFF}, 4, 10454},   // skipping free slots runs off the map
        {10, 0, {0x55, 0x01}, 5, 10847},   // slots 1, 3, 5, 7 and 9
        {0, 255, {}, 0, 10847},            // no capacity: not even the first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        TQVXMemoryRecordManager store(nullptr, 4, 10);
        TQVXMemoryStream form;
        WriteFieldToStream<int32_t>(form, c.capacity, 1);
        WriteFieldToStream<uint8_t>(form, c.dense, 1);
        WriteFieldToStream<int32_t>(form, 0, 1);
        WriteFieldToStream<int32_t>(form, c.capacity > 0 ? c.capacity - 1 : 0, 1);
        if (!c.map.empty()) form.WriteBuffer(c.map.data(), static_cast<int32_t>(c.map.size()));
        form.SetPosition(0);
        store.LoadFromStream(form);
        int64_t slot = -1;
        std::vector<int64_t> slots;
        const uint8_t record[4] = {1, 2, 3, 4};
        try {
            // The loop tries one record more than should fit, so the last call has to raise. slot
            // carries the position from one call to the next, starting at -1, before the first
            // slot.
            for (int i = 0; i <= c.placed; ++i) {
                store.AppendRecordData(record, slot);
                slots.push_back(slot);
            }
            ADD_FAILURE() << "every record was placed";
        } catch (const EQVXException& e) {
            EXPECT_EQ(e.NativeError, c.code);
        }
        EXPECT_EQ(static_cast<int>(slots.size()), c.placed);
        EXPECT_EQ(store.RecordCount, c.placed);
        for (int64_t s : slots) EXPECT_FALSE(store.IsSlotFree(static_cast<int32_t>(s))) << s;
    }
}

}  // namespace
}  // namespace qvx
