// The in-memory record store on its own: slots, the free-slot map, record
// numbers and slot-order navigation, checked against a plain model of which
// slots hold records.
#include "engine/storage/memory_record_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "platform/os/little_endian.h"
#include "platform/os/platform_errors.h"

namespace qvx {
namespace {

constexpr int32_t kMemoryRecordSize = 8;

class MemoryRecordStoreTest : public ::testing::Test {
  protected:
    explicit MemoryRecordStoreTest(int32_t allocBy = 1000)
        : Store(nullptr, kMemoryRecordSize, allocBy) {}

    // Stores a record holding value; returns its slot.
    int32_t Insert(int32_t value) {
        uint8_t record[kMemoryRecordSize] = {};
        le::PutI32(record, value);
        TQVXRecordID id;
        EXPECT_TRUE(Store.InsertRecord(record, id, -1));
        EXPECT_EQ(id.PageItemNo, 0);
        return id.PageNo;
    }
    bool Delete(int32_t slot) { return Store.DeleteRecord(TQVXRecordID{slot, 0}, -1); }

    // Values in slot order, walking forward from the start or back from the end.
    std::vector<int32_t> Walk(uint8_t mode) {
        std::vector<int32_t> values;
        uint8_t record[kMemoryRecordSize];
        TQVXNavigationInfo info;
        info.RecordBuffer = record;
        info.GetMode = mode;
        (mode == kGetNext ? info.AtFirst : info.AtLast) = 1;
        for (;;) {
            Store.GetRecord(info);
            if (info.Result != kNavigationOK) break;
            values.push_back(le::GetI32(record));
        }
        return values;
    }

    TQVXMemoryRecordManager Store;
};

TEST_F(MemoryRecordStoreTest, GrowsByTheAllocationStepWithOneBitPerSlot) {
    EXPECT_EQ(Store.Capacity, 0);
    EXPECT_EQ(Store.ChunkCount(), 0);
    Insert(0);
    EXPECT_EQ(Store.Capacity, 1000);
    EXPECT_EQ(Store.SlotMapSize(), 125);
    for (int32_t i = 1; i < 1000; ++i) Insert(i);
    EXPECT_EQ(Store.Capacity, 1000);
    EXPECT_EQ(Insert(1000), 1000);
    EXPECT_EQ(Store.Capacity, 2000);
    EXPECT_EQ(Store.SlotMapSize(), 250);
    // Growing kept every record and its slot.
    const std::vector<int32_t> values = Walk(kGetNext);
    ASSERT_EQ(values.size(), 1001u);
    for (int32_t i = 0; i <= 1000; ++i) EXPECT_EQ(values[i], i);
    // The slots past the last record are free, however they are asked about.
    EXPECT_TRUE(Store.IsSlotFree(1001));
    EXPECT_TRUE(Store.IsSlotFree(1999));
    EXPECT_EQ(Store.LastUsedSlot(), 1000);
}

TEST_F(MemoryRecordStoreTest, RecordNumbersAfterADeleteCountUsedSlots) {
    for (int32_t i = 0; i < 10; ++i) Insert(i);
    EXPECT_EQ(Store.RecNoOfSlot(5), 6);  // dense: slot n is record n + 1
    ASSERT_TRUE(Delete(3));
    EXPECT_EQ(Store.Dense, 0);
    EXPECT_EQ(Store.RecordCount, 9);
    EXPECT_EQ(Store.RecNoOfSlot(5), 5);
    EXPECT_EQ(Store.SlotOfRecNo(3), 4);
    EXPECT_EQ(Store.SlotOfRecNo(2), 2);
    EXPECT_EQ(Store.SlotOfRecNo(8), 9);
    EXPECT_EQ(Store.SlotOfRecNo(9), -1);
    EXPECT_EQ(Store.SlotOfRecNo(-1), -1);
    EXPECT_EQ(Store.RecNoOfSlot(Store.Capacity), -1);
    // Freed slots are not reused: the next record goes after the last one.
    EXPECT_EQ(Insert(10), 10);
    EXPECT_EQ(Walk(kGetNext), (std::vector<int32_t>{0, 1, 2, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_FALSE(Delete(3)) << "a free slot cannot be deleted again";
}

TEST_F(MemoryRecordStoreTest, FirstAndLastSlotFollowDeletesAndAnEmptyStoreStartsAgainAtZero) {
    for (int32_t i = 0; i < 5; ++i) Insert(i);
    ASSERT_TRUE(Delete(4));
    EXPECT_EQ(Store.LastSlot, 3);
    ASSERT_TRUE(Delete(0));
    EXPECT_EQ(Store.FirstSlot, 1);
    EXPECT_FALSE(Store.RecordExists(TQVXRecordID{4, 0}, -1));
    EXPECT_FALSE(Store.RecordExists(TQVXRecordID{0, 0}, -1));
    EXPECT_TRUE(Store.RecordExists(TQVXRecordID{2, 0}, -1));
    EXPECT_FALSE(Store.RecordExists(TQVXRecordID{500, 0}, -1));
    EXPECT_EQ(Walk(kGetPrior), (std::vector<int32_t>{3, 2, 1}));
    ASSERT_TRUE(Delete(1));
    ASSERT_TRUE(Delete(3));
    ASSERT_TRUE(Delete(2));
    EXPECT_EQ(Store.RecordCount, 0);
    EXPECT_EQ(Store.Capacity, 0);
    EXPECT_EQ(Store.ChunkCount(), 0);
    EXPECT_TRUE(Walk(kGetNext).empty());
    EXPECT_EQ(Insert(42), 0);
    EXPECT_EQ(Store.FirstSlot, 0);
    EXPECT_EQ(Store.LastSlot, 0);
}

TEST_F(MemoryRecordStoreTest, RelativeMovesStopAtTheEnds) {
    for (int32_t i = 0; i < 20; ++i) Insert(i);
    for (int32_t s : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 19}) ASSERT_TRUE(Delete(s));
    // Records in 11 .. 18; slots 0 .. 7 form one wholly free map byte.
    struct Case {
        uint8_t mode;
        int32_t from;
        uint8_t result;
        int32_t to;
    };
    const Case cases[] = {
        {kGetNext, 0, kNavigationOK, 11},           {kGetNext, 12, kNavigationOK, 13},
        {kGetNext, 18, kNavigationEOF, 18},         {kGetNext, 999, kNavigationEOF, 999},
        {kGetPrior, 18, kNavigationOK, 17},         {kGetPrior, 11, kNavigationBOF, 11},
        {kGetPrior, 0, kNavigationBOF, 0},          {kGetPrior, 500, kNavigationOK, 18},
        {kGetCurrent, 11, kNavigationOK, 11},       {kGetCurrent, 5, kNavigationNotFound, 5},
        {kGetCurrent, 19, kNavigationNotFound, 19}, {7, 12, kNavigationNotFound, 12},
    };
    for (const Case& c : cases) {
        int32_t slot = c.from;
        EXPECT_EQ(Store.RelativeSlot(c.mode, slot), c.result) << int(c.mode) << " from " << c.from;
        if (c.result == kNavigationOK) {
            EXPECT_EQ(slot, c.to) << int(c.mode) << " from " << c.from;
        }
    }
}

TEST_F(MemoryRecordStoreTest, GetRecordFlagsSayWhereThePositionStands) {
    for (int32_t i = 0; i < 3; ++i) Insert(i);
    uint8_t record[kMemoryRecordSize];
    TQVXNavigationInfo info;
    info.RecordBuffer = record;
    info.AtFirst = 1;
    info.GetMode = kGetPrior;
    Store.GetRecord(info);
    EXPECT_EQ(info.Result, kNavigationBOF);
    EXPECT_EQ(info.AtFirst, 1);
    info.GetMode = kGetCurrent;
    Store.GetRecord(info);
    EXPECT_EQ(info.Result, kNavigationNotFound);
    info.GetMode = kGetNext;
    Store.GetRecord(info);
    EXPECT_EQ(info.Result, kNavigationOK);
    EXPECT_EQ(info.RecordID.PageNo, 0);
    EXPECT_EQ(info.AtFirst, 0);
    // Moving back off the first record leaves the position before it, so the
    // next move forward reads that record again.
    info.GetMode = kGetPrior;
    Store.GetRecord(info);
    EXPECT_EQ(info.Result, kNavigationBOF);
    EXPECT_EQ(info.AtFirst, 1);
    info.GetMode = kGetNext;
    Store.GetRecord(info);
    EXPECT_EQ(info.RecordID.PageNo, 0);
    info.RecordID.PageNo = 2;
    Store.GetRecord(info);
    EXPECT_EQ(info.Result, kNavigationEOF);
    EXPECT_EQ(info.AtLast, 1);
    info.GetMode = kGetPrior;
    Store.GetRecord(info);
    EXPECT_EQ(info.RecordID.PageNo, 2);
}

TEST_F(MemoryRecordStoreTest, RecordNumberEstimateLiesBetweenTheEnds) {
    EXPECT_EQ(Store.GetRecNoOfRecord(TQVXRecordID{0, 0}, -1), -1);
    Insert(0);
    EXPECT_EQ(Store.GetRecNoOfRecord(TQVXRecordID{0, 0}, -1), 1);
    for (int32_t i = 1; i < 10; ++i) Insert(i);
    ASSERT_TRUE(Delete(4));
    // round((slot - First) / Count * (Last - First)) + 1, ties to even.
    EXPECT_EQ(Store.GetRecNoOfRecord(TQVXRecordID{9, 0}, -1), 10);  // 9/9*9 = 9
    EXPECT_EQ(Store.GetRecNoOfRecord(TQVXRecordID{5, 0}, -1), 6);   // 5/9*9 = 5
    EXPECT_EQ(Store.GetRecNoOfRecord(TQVXRecordID{10, 0}, -1), -1);
}

TEST_F(MemoryRecordStoreTest, UpdateRewritesOnlyUsedSlots) {
    Insert(1);
    Insert(2);
    uint8_t record[kMemoryRecordSize] = {};
    le::PutI32(record, 20);
    EXPECT_TRUE(Store.UpdateRecord(record, TQVXRecordID{1, 0}, -1));
    EXPECT_FALSE(Store.UpdateRecord(record, TQVXRecordID{2, 0}, -1));
    ASSERT_TRUE(Delete(0));
    EXPECT_FALSE(Store.UpdateRecord(record, TQVXRecordID{0, 0}, -1));
    EXPECT_EQ(Walk(kGetNext), (std::vector<int32_t>{20}));
}

TEST(MemoryRecordStore, RefusesAnEmptyRecordSizeAndAnOverflowingCapacity) {
    try {
        TQVXMemoryRecordManager store(nullptr, 0, 1000);
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 10011);
        EXPECT_NE(e.Message().find("Invalid record size = 0"), std::string::npos);
    }
    // 2^31 - 1 slots of 64 KiB (2^47 bytes) cannot be had: growing fails
    // before the store changes, and an insert reports the failure.
    TQVXMemoryRecordManager store(nullptr, 65536, INT32_MAX);
    EXPECT_THROW(store.SetCapacity(INT32_MAX), EQVXException);
    EXPECT_EQ(store.Capacity, 0);
    EXPECT_EQ(store.ChunkCount(), 0);
    EXPECT_THROW(store.SetCapacity(-1), ERangeError);
    uint8_t record[65536] = {};
    TQVXRecordID id;
    EXPECT_FALSE(store.InsertRecord(record, id, -1));
    EXPECT_EQ(store.Capacity, 0);
    EXPECT_EQ(store.RecordCount, 0);
}

// Records of 1000 bytes: 64 slots per 64 KiB chunk with a step of 100 slots,
// so capacities fall inside chunks and growth crosses chunk boundaries.
TEST(MemoryRecordStore, ChunksKeepRecordsInPlaceAcrossBoundaries) {
    constexpr int32_t kWide = 1000;
    TQVXMemoryRecordManager store(nullptr, kWide, 100);
    ASSERT_EQ(store.SlotsPerChunk(), 64);
    std::vector<uint8_t> record(kWide);
    std::vector<const uint8_t*> addresses;
    for (int32_t i = 0; i < 300; ++i) {
        std::fill(record.begin(), record.end(), static_cast<uint8_t>(i));
        le::PutI32(record.data(), i);
        TQVXRecordID id;
        ASSERT_TRUE(store.InsertRecord(record.data(), id, -1));
        ASSERT_EQ(id.PageNo, i);
        addresses.push_back(store.SlotData(i));
    }
    EXPECT_EQ(store.Capacity, 300);
    EXPECT_EQ(store.ChunkCount(), 5);  // ceil(300 / 64)
    // Growing never moved a stored record, and each slot holds its own bytes.
    for (int32_t i = 0; i < 300; ++i) {
        ASSERT_EQ(store.SlotData(i), addresses[static_cast<size_t>(i)]) << i;
        ASSERT_EQ(le::GetI32(store.SlotData(i)), i);
        ASSERT_EQ(store.SlotData(i)[kWide - 1], static_cast<uint8_t>(i)) << i;
    }
    // Shrinking inside a chunk frees the chunks past it and zeroes the slots
    // it keeps past the capacity; growing again hands them out zeroed and free.
    store.SetCapacity(130);
    EXPECT_EQ(store.ChunkCount(), 3);
    store.SetCapacity(300);
    EXPECT_EQ(store.ChunkCount(), 5);
    for (int32_t i = 0; i < 130; ++i) ASSERT_EQ(store.SlotData(i), addresses[static_cast<size_t>(i)]);
    for (int32_t slot : {130, 191, 192, 299}) {
        EXPECT_TRUE(store.IsSlotFree(slot)) << slot;
        const uint8_t* data = store.SlotData(slot);
        EXPECT_TRUE(std::all_of(data, data + kWide, [](uint8_t b) { return b == 0; })) << slot;
    }
}

TEST(MemoryRecordStore, AChunkThatCannotBeHadLeavesTheStoreAsItWas) {
    TQVXMemoryRecordManager store(nullptr, 1000, 100);
    store.SetCapacity(100);
    uint8_t* first = store.SlotData(0);
    const int64_t used = MemoryManager().MemoryUsed();
    // Room for the map and two more chunks, not for the four 400 slots need.
    MemoryManager().SetMemoryLimit(used + 3 * 64 * 1000);
    EXPECT_THROW(store.SetCapacity(400), EQVXException);
    MemoryManager().SetMemoryLimit(0);
    EXPECT_EQ(store.Capacity, 100);
    EXPECT_EQ(store.ChunkCount(), 2);
    EXPECT_EQ(store.SlotData(0), first);
    EXPECT_EQ(MemoryManager().MemoryUsed(), used);
    // A store larger than one memory block is refused before anything is taken.
    EXPECT_THROW(store.SetCapacity(INT32_MAX / 2), EQVXException);
    EXPECT_EQ(MemoryManager().MemoryUsed(), used);
    store.SetCapacity(400);
    EXPECT_EQ(store.ChunkCount(), 7);
}

// A store whose step is no multiple of 8 ends in a partial map byte; numbers
// and moves agree with a model through inserts and random deletes.
TEST(MemoryRecordStore, AgreesWithAModelThroughRandomDeletes) {
    std::mt19937 random(7);
    for (int32_t allocBy : {10, 8, 1, 1000}) {
        TQVXMemoryRecordManager store(nullptr, kMemoryRecordSize, allocBy);
        std::vector<int32_t> used;  // slots in order
        int32_t next = 0;
        for (int round = 0; round < 300; ++round) {
            const bool insert = used.empty() || random() % 3 != 0;
            if (insert) {
                uint8_t record[kMemoryRecordSize] = {};
                le::PutI32(record, next);
                TQVXRecordID id;
                ASSERT_TRUE(store.InsertRecord(record, id, -1));
                const int32_t expected = used.empty() ? 0 : used.back() + 1;
                ASSERT_EQ(id.PageNo, expected);
                used.push_back(id.PageNo);
                ++next;
            } else {
                const size_t at = random() % used.size();
                ASSERT_TRUE(store.DeleteRecord(TQVXRecordID{used[at], 0}, -1));
                used.erase(used.begin() + static_cast<std::ptrdiff_t>(at));
            }
            ASSERT_EQ(store.RecordCount, static_cast<int64_t>(used.size()));
            if (used.empty()) continue;
            ASSERT_EQ(store.FirstSlot, used.front());
            ASSERT_EQ(store.LastSlot, used.back());
            ASSERT_EQ(store.Capacity % allocBy, 0);
            for (size_t n = 0; n < used.size(); ++n) {
                ASSERT_EQ(store.SlotOfRecNo(static_cast<int64_t>(n)), used[n]);
                ASSERT_EQ(store.RecNoOfSlot(used[n]), static_cast<int64_t>(n) + 1);
            }
        }
    }
}

}  // namespace
}  // namespace qvx
