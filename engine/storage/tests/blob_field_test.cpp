/*
 * Checks how a BLOB value is tied to a record buffer: the record keeps a null flag, a marker and a
 * handle for the field, while the bytes sit in a separate block that the handle leads to. Tests
 * get a stream from OpenBLOB, write or read it, and hand it to CloseBLOB, which puts a written
 * value into the record. The marker decides who frees a block: an edit block goes when the field
 * is rewritten or the edit cancelled, a stored one is left to its owner. The fixture compares
 * handle counts around each test to find blocks left behind.
 */
#include "engine/storage/blob_field.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "engine/foundation/memory_manager.h"
#include "engine/foundation/memory_stream.h"
#include "engine/storage/cursor_record_buffer.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/tests/cursor_test_double.h"
#include "engine/storage/tests/field_manager_test_support.h"
#include "platform/os/little_endian.h"

namespace qvx {
namespace {

using testing::AddField;
using testing::ExpectEngineError;
using testing::ReadAll;
using testing::ScopedBLOBStreamServices;
using testing::StubCursor;
using testing::TestLocalBLOBStream;
using testing::WriteAll;

constexpr uint8_t kInteger = 7, kBLOB = 31, kMemo = 33;
// Field numbers follow the order of the AddField calls in SetUp.
constexpr int32_t kID = 0, kPhoto = 1, kNotes = 2;

// The generator starts from a fixed seed, so equal sizes give equal bytes and tests can call this
// again instead of keeping the value. A shorter sample is a prefix of a longer one. Bytes lie in 0
// to 15; the first is 3, from the state 0xD3 in the top byte.
std::vector<uint8_t> SampleBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = 12345;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Runs of repeated bytes, so that the codecs have something to do.
        bytes[i] = static_cast<uint8_t>((x >> 24) & 0x0F);
    }
    return bytes;
}

class BLOBFieldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        handlesBefore = BLOBBlockHandles().Count();
        TQVXFieldDefs defs;
        AddField(defs, "ID", kInteger);
        TQVXFieldDef& photo = AddField(defs, "Photo", kBLOB);
        photo.BlobBlockSize = 65536;
        AddField(defs, "Notes", kMemo);
        manager.SetFieldDefs(defs);
        // The 0xCC fill leaves recognizable garbage in the slots; the next line then marks the
        // fields null, so that garbage does not count as a value.
        record.assign(static_cast<size_t>(manager.FieldDefs.RecordDataSize() + 7), 0xCC);
        SetAllFieldsNull(record.data(), manager.FieldDefs.GetCount());
        cursor.CurrentRecordBuffer = record.data();
    }
    // Frees whatever the test left in the record, so a test has to end with each BLOB field either
    // null or holding a valid handle. Blocks that the record no longer refers to must be released
    // by the test itself.
    void TearDown() override {
        manager.FreeRecordBLOBs(record.data());
        EXPECT_EQ(BLOBBlockHandles().Count(), handlesBefore) << "a BLOB block was left behind";
    }

    const TQVXFieldDef& Field(int32_t no) { return *manager.FieldDefs.GetFieldDef(no); }
    uint16_t Marker(int32_t no) { return ReadBLOBSlotMarker(record.data(), Field(no)); }

    // Stores a value through the open, write and close cycle. A read-write stream starts with the
    // field's present value, so it is cut to size 0 first; otherwise a shorter new value would
    // keep the old tail.
    void WriteValue(int32_t fieldNo, const std::vector<uint8_t>& bytes, uint8_t mode = bomWrite) {
        auto stream = manager.OpenBLOB(cursor, false, mode, fieldNo);
        if (mode == bomReadWrite) stream->SetSize(0);
        WriteAll(*stream, bytes);
        manager.CloseBLOB(cursor, fieldNo, *stream);
    }
    std::vector<uint8_t> ReadValue(int32_t fieldNo) {
        auto stream = manager.OpenBLOB(cursor, false, bomRead, fieldNo);
        std::vector<uint8_t> bytes = ReadAll(*stream);
        manager.CloseBLOB(cursor, fieldNo, *stream);
        return bytes;
    }

    // Declared first, so it is set up before the manager and cursor and torn down after them.
    ScopedBLOBStreamServices services;
    int64_t handlesBefore = 0;
    TQVXBaseFieldManager manager{nullptr, nullptr};
    std::vector<uint8_t> record;
    StubCursor cursor;
};

TEST_F(BLOBFieldTest, BLOBFieldsAreCountedWithoutVariableLengthStrings) {
    EXPECT_TRUE(manager.HasBLOBFields());
    TQVXFieldDefs defs;
    AddField(defs, "Name", 2, 30);  // VARCHAR
    TQVXBaseFieldManager plain(nullptr, nullptr);
    plain.SetFieldDefs(defs);
    EXPECT_FALSE(plain.HasBLOBFields());
}

// Each algorithm: the block holds the value's stored form exactly as the
// compressed stream wrote it, behind the block count and plain size, and
// reads back whole.
TEST_F(BLOBFieldTest, AWrittenValueBecomesAnEditBlockHoldingItsStoredForm) {
    const std::vector<uint8_t> value = SampleBytes(200000);  // four blocks of 65536
    for (uint8_t algorithm : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
        SCOPED_TRACE(static_cast<int>(algorithm));
        manager.FieldDefs.GetFieldDef(kPhoto)->BlobCompressionAlgorithm = algorithm;
        manager.FieldDefs.GetFieldDef(kPhoto)->BlobCompressionMode = 1;
        // From the second round on, this replaces the edit block of the round before, so the loop
        // does not pile up blocks.
        WriteValue(kPhoto, value);
        ASSERT_FALSE(IsFieldNull(record.data(), kPhoto));
        EXPECT_EQ(Marker(kPhoto), kBLOBMarkerEdit);
        EXPECT_TRUE(IsBLOBInMemory(record.data(), Field(kPhoto)));
        const uint8_t* block = ResolveBLOBBlock(record.data(), Field(kPhoto));
        ASSERT_NE(block, nullptr);
        // The block starts with a 4-byte block count and an 8-byte plain size, so stored data
        // begins at byte 12.
        const int64_t dataSize = MemoryManager().GetMemSize(block) - 12;
        EXPECT_EQ(le::Get<int64_t>(block + 4), 200000);
        const int32_t blockCount = le::Get<int32_t>(block);
        if (algorithm == 0) {
            // Uncompressed values have no block headers: the count is 0 and the 200000 bytes
            // follow as they are.
            EXPECT_EQ(blockCount, 0);
            ASSERT_EQ(dataSize, 200000);
            EXPECT_EQ(std::memcmp(block + 12, value.data(), value.size()), 0);
        } else {
            // Walk the 20-byte block headers; the CRC-32 of each block's plain
            // bytes is checked with zlib's own crc32.
            ASSERT_EQ(blockCount, 4);
            // One offset walks the stored block, starting behind its 12-byte head; the other walks
            // the plain value.
            int64_t at = 12, plain = 0;
            for (int32_t b = 0; b < blockCount; ++b) {
                ASSERT_LE(at + 20, dataSize + 12);
                const int32_t compSize = le::Get<int32_t>(block + at);
                const int32_t uncompSize = le::Get<int32_t>(block + at + 4);
                const uint32_t crc = le::Get<uint32_t>(block + at + 8);
                // This header field counts the 20 header bytes as well as the compressed data, so
                // it is the distance to the next header.
                EXPECT_EQ(le::Get<int64_t>(block + at + 12), compSize + 20);
                // Three full blocks take 196608 bytes, which leaves 3392 for the last.
                EXPECT_EQ(uncompSize, b < 3 ? 65536 : 200000 - 3 * 65536);
                // The engine's CRC-32 starts from 0 with no final inversion;
                // zlib's inverts on the way in and out.
                const uint32_t expected =
                    static_cast<uint32_t>(
                        crc32(0xFFFFFFFFu, value.data() + plain, static_cast<uInt>(uncompSize))) ^
                    0xFFFFFFFFu;
                EXPECT_EQ(crc, expected) << "block " << b;
                at += compSize + 20;
                plain += uncompSize;
            }
            // The walk has to end exactly at the end of the allocation, with no bytes over.
            EXPECT_EQ(at, dataSize + 12);
        }
        EXPECT_EQ(ReadValue(kPhoto), value);
    }
}

TEST_F(BLOBFieldTest, AStreamOpenedOnANullFieldIsEmptyAndLeavesItNullUnwritten) {
    for (uint8_t mode : {bomRead, bomReadWrite, bomWrite}) {
        auto stream = manager.OpenBLOB(cursor, false, mode, kPhoto);
        EXPECT_EQ(stream->GetSize(), 0);
        manager.CloseBLOB(cursor, kPhoto, *stream);
        EXPECT_TRUE(IsFieldNull(record.data(), kPhoto));
    }
    // Without a current record buffer every stream starts empty.
    WriteValue(kPhoto, SampleBytes(10));
    cursor.CurrentRecordBuffer = nullptr;
    // This stream and the write stream below are dropped without CloseBLOB, so neither changes the
    // record and the ten bytes can still be read at the end.
    EXPECT_EQ(manager.OpenBLOB(cursor, false, bomRead, kPhoto)->GetSize(), 0);
    cursor.CurrentRecordBuffer = record.data();
    // Mode write ignores the value there.
    EXPECT_EQ(manager.OpenBLOB(cursor, false, bomWrite, kPhoto)->GetSize(), 0);
    EXPECT_EQ(ReadValue(kPhoto), SampleBytes(10));
}

TEST_F(BLOBFieldTest, AReadOnlyStreamRefusesWrites) {
    auto stream = manager.OpenBLOB(cursor, false, bomRead, kPhoto);
    ExpectEngineError([&] { stream->WriteBuffer("x", 1); }, 10115,
                      "Cannot write to read only stream");
}

TEST_F(BLOBFieldTest, AnEmptyValueMakesTheFieldNullAndFreesItsEditBlock) {
    WriteValue(kNotes, SampleBytes(300));
    EXPECT_EQ(BLOBBlockHandles().Count(), handlesBefore + 1);
    // An empty value gets no block of its own, so the handle count falls back to where it started.
    WriteValue(kNotes, {}, bomReadWrite);
    EXPECT_TRUE(IsFieldNull(record.data(), kNotes));
    EXPECT_EQ(BLOBBlockHandles().Count(), handlesBefore);
}

TEST_F(BLOBFieldTest, RewritingAFieldReplacesItsEditBlockAndKeepsOthers) {
    WriteValue(kPhoto, SampleBytes(1000));
    WriteValue(kNotes, SampleBytes(50));
    // Read, then append through a read-write stream.
    {
        auto stream = manager.OpenBLOB(cursor, false, bomReadWrite, kNotes);
        // Moves to the end so that the four bytes extend the value instead of overwriting its
        // start.
        stream->Seek(0, soEnd);
        stream->WriteBuffer("tail", 4);
        stream->Modified = true;
        manager.CloseBLOB(cursor, kNotes, *stream);
    }
    std::vector<uint8_t> expected = SampleBytes(50);
    expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
    EXPECT_EQ(ReadValue(kNotes), expected);
    EXPECT_EQ(ReadValue(kPhoto), SampleBytes(1000));
    // One block per field: the 50-byte Notes block was freed when the 54-byte value took its
    // place.
    EXPECT_EQ(BLOBBlockHandles().Count(), handlesBefore + 2);
}

// A value that belongs to the stored record (marker 0xF0F0) outlives a
// cancelled edit; only what the edit wrote is freed.
TEST_F(BLOBFieldTest, CancellingAnEditFreesOnlyTheBlocksItWrote) {
    WriteValue(kPhoto, SampleBytes(700));
    manager.ClearBLOBMarkers(false, cursor);  // as the memory engine does on insert
    EXPECT_EQ(Marker(kPhoto), kBLOBMarkerStored);
    WriteValue(kNotes, SampleBytes(20));
    // Photo now carries the stored marker and Notes the edit marker, so only the Notes block is
    // freed.
    manager.FreeEditBLOBs(cursor);
    EXPECT_TRUE(IsFieldNull(record.data(), kNotes));
    EXPECT_FALSE(IsFieldNull(record.data(), kPhoto));
    EXPECT_EQ(ReadValue(kPhoto), SampleBytes(700));

    // Writing over a stored value leaves the stored block alone for its owner.
    void* stored = ResolveBLOBBlock(record.data(), Field(kPhoto));
    // The handle has to be read before the write, which puts the new edit block's handle into the
    // same slot.
    const uint32_t storedHandle = ReadBLOBSlotHandle(record.data(), Field(kPhoto));
    WriteValue(kPhoto, SampleBytes(5));
    EXPECT_EQ(BLOBBlockHandles().Resolve(storedHandle), stored);
    // Frees the five-byte edit block and nulls the field. It does not bring the earlier stored
    // handle back into the record.
    manager.FreeEditBLOBs(cursor);
    EXPECT_TRUE(IsFieldNull(record.data(), kPhoto));
    // The stored record's owner frees its block.
    void* storedBlock = BLOBBlockHandles().Release(storedHandle);
    MemoryManager().FreeAndNillMem(storedBlock);
}

TEST_F(BLOBFieldTest, ClearingMarkersTouchesOnlyNonNullBLOBFields) {
    WriteValue(kNotes, SampleBytes(3));
    // An arbitrary marker on a null field shows whether the call skips it; the field stays null,
    // so TearDown has no block to free there.
    WriteBLOBSlotMarker(record.data(), Field(kPhoto), 0x1234);  // null field
    manager.ClearBLOBMarkers(false, cursor);
    EXPECT_EQ(Marker(kNotes), kBLOBMarkerStored);
    EXPECT_EQ(Marker(kPhoto), 0x1234);
    // The flag picks the marker: false turned the edit marker into the stored one, true turns it
    // back.
    manager.ClearBLOBMarkers(true, cursor);
    EXPECT_EQ(Marker(kNotes), kBLOBMarkerEdit);
}

// A storage stream that delivers fewer bytes than it claims.
class ShortStorage : public TQVXStream {
  public:
    explicit ShortStorage(TStream& inner) : inner_(inner) {}
    int64_t GetSize() override { return inner_.Size(); }
    void SetSize(int64_t) override {}
    // Reads the full count from the inner stream but reports ten bytes fewer, or 0 when ten or
    // fewer were read.
    int32_t Read(void* buffer, int32_t count) override {
        const int32_t got = inner_.Read(buffer, count);
        return got > 10 ? got - 10 : 0;
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        return inner_.Seek(offset, origin);
    }

  private:
    TStream& inner_;
};

TEST_F(BLOBFieldTest, AShortReadOfTheStorageKeepsAStoredValueAndNullsAnEditedOne) {
    const int64_t size = 4000;
    auto failingClose = [&](int32_t fieldNo) {
        auto stream = manager.OpenBLOB(cursor, false, bomWrite, fieldNo);
        WriteAll(*stream, SampleBytes(static_cast<size_t>(size)));
        auto& local = static_cast<TestLocalBLOBStream&>(*stream);
        ShortStorage shortStorage(local.StorageStream());
        // CloseBLOB now reads the value through the short stream: it asks for 4000 bytes, is told
        // 3990, and has to raise 10117.
        local.storageView = &shortStorage;
        ExpectEngineError([&] { manager.CloseBLOB(cursor, fieldNo, *stream); }, 10117,
                          "Cannot read from stream. Position = 0, Stream size = 4000, Block size "
                          "= 4000, Bytes Read = 3990");
    };
    // An edit block is freed before the write: the field ends null.
    WriteValue(kPhoto, SampleBytes(9));
    failingClose(kPhoto);
    EXPECT_TRUE(IsFieldNull(record.data(), kPhoto));
    // A stored value stays as it was.
    WriteValue(kNotes, SampleBytes(9));
    // Turns the edit block into a stored one, the only difference from the Photo case above.
    manager.ClearBLOBMarkers(false, cursor);
    failingClose(kNotes);
    EXPECT_FALSE(IsFieldNull(record.data(), kNotes));
    EXPECT_EQ(Marker(kNotes), kBLOBMarkerStored);
    EXPECT_EQ(ReadValue(kNotes), SampleBytes(9));
}

TEST_F(BLOBFieldTest, MissingBlocksAndZeroBlockSizesAreRefused) {
    // A field that is not null but has handle 0 claims a value without a block; opening and
    // freeing report this under different codes.
    SetFieldNull(record.data(), kPhoto, false);
    WriteBLOBSlotHandle(record.data(), Field(kPhoto), 0);
    ExpectEngineError([&] { manager.OpenBLOB(cursor, false, bomRead, kPhoto); }, 10112,
                      "Nil pointer occured");
    ExpectEngineError([&] { manager.FreeBLOB(record.data(), kPhoto); }, 10118,
                      "Nil pointer occured");
    // Null again, so that TearDown does not look for a block behind handle 0.
    SetFieldNull(record.data(), kPhoto, true);

    // Changed directly in the manager's own definitions, past the check in SetFieldDefs that the
    // end of this test covers, so that OpenBLOB meets the zero itself.
    manager.FieldDefs.GetFieldDef(kNotes)->BlobBlockSize = 0;
    ExpectEngineError([&] { manager.OpenBLOB(cursor, false, bomWrite, kNotes); }, 10420,
                      "Stream block size = 0 is not allowed");

    TQVXFieldDefs defs;
    AddField(defs, "Picture", kBLOB).BlobBlockSize = 0;
    TQVXBaseFieldManager other(nullptr, nullptr);
    ExpectEngineError([&] { other.SetFieldDefs(defs); }, 10421,
                      "BLOB block size should be > 0 for field Picture");
}

TEST_F(BLOBFieldTest, FreeingARecordFreesEveryBlockAndNullsTheFields) {
    WriteValue(kPhoto, SampleBytes(100));
    WriteValue(kNotes, SampleBytes(100));
    manager.ClearBLOBMarkers(false, cursor);
    // Unlike FreeEditBLOBs, this frees blocks with the stored marker too. It also nulls the
    // fields, so the second call in TearDown finds nothing to free twice.
    manager.FreeRecordBLOBs(record.data());
    EXPECT_TRUE(IsFieldNull(record.data(), kPhoto));
    EXPECT_TRUE(IsFieldNull(record.data(), kNotes));
    EXPECT_EQ(BLOBBlockHandles().Count(), handlesBefore);
}

}  // namespace
}  // namespace qvx
