/*
 * Checks TQVXInternalLockedDBFile, where a position in the file is both a data byte and a lock
 * slot on the matching byte of a chain page. Two stores work on one fake disk, so that a lock or a
 * write made through one can be observed through the other. Tests create a file, open it by its
 * first page number, then lock positions or transfer buffers and look at the disk's lock table and
 * page images. Opening has to get past a guard lock at byte 0 of the first page. The whole set
 * runs once plain and once encrypted.
 */
#include <gtest/gtest.h>

#include "engine/disk/internal_file_head.h"
#include "engine/disk/internal_locked_file.h"
#include "engine/storage/page_header.h"
#include "engine/storage/tests/raised_error.h"
#include "fake_internal_file_store.h"
#include "platform/os/clock.h"

namespace qvx {
namespace {

using testing::FakeDiskFile;
using testing::FakeInternalFileStore;
using testing::Raise;

constexpr uint16_t kType = ptTableLocksFile;

class LockedFile : public ::testing::TestWithParam<bool> {
  protected:
    LockedFile() : disk(256, GetParam()), store(disk, 1), other(disk, 2) {
        disk.Used.insert(3);  // the system directory
    }

    int32_t PD() const { return disk.PageSize - kPageHeaderSize; }
    // A file of `size` bytes, created and opened.
    TQVXInternalLockedDBFile Open(int64_t size, TQVXInternalFileStore& through) {
        // Creation goes through `store` whatever `through` is; the first page number is all that
        // links creating to opening. Each call makes a new file, so to share slots a second object
        // must open the same first page.
        const int32_t first = TQVXInternalLockedDBFile(store, kType).CreateFile(size, 33);
        TQVXInternalLockedDBFile file(through, kType);
        // An EXPECT and not an ASSERT, because ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(file.OpenFile(first));
        return file;
    }
    // `offset` counts from the start of the page, header included. An entry left without holders
    // counts as free.
    bool Held(int32_t pageNo, int offset) {
        const auto it = disk.Locks.find({pageNo, offset});
        return it != disk.Locks.end() && !it->second.empty();
    }

    FakeDiskFile disk;
    FakeInternalFileStore store, other;
};

TEST_P(LockedFile, CreationWritesEveryPageOfTheChain) {
    // The head takes room on the first page, so two pages are just too small for this size.
    const int64_t size = 2 * PD();  // three pages
    const int32_t first = TQVXInternalLockedDBFile(store, kType).CreateFile(size, 33);
    TQVXInternalLockedDBFile file(store, kType);
    ASSERT_TRUE(file.OpenFile(first));
    EXPECT_EQ(file.GetSize(), size);
    ASSERT_EQ(file.GetPageList().size(), 3u);
    EXPECT_EQ(file.GetPageList()[0], first);
    for (size_t i = 0; i < 3; ++i) {
        uint8_t header[kPageHeaderSize];
        // Buffer offsets count from the end of the page header, so minus kPageHeaderSize reaches
        // the header itself and 0 is the first data byte.
        store.ReadPageBuffer(header, file.GetPageList()[i], kPageHeaderSize, -kPageHeaderSize);
        EXPECT_TRUE(HasPageSignature(header));
        EXPECT_EQ(GetPageType(header), kType);
        EXPECT_EQ(GetPageOwner(header), 33);  // on every page of a locked file
        EXPECT_EQ(GetNextPageNo(header), i < 2 ? file.GetPageList()[i + 1] : -1);
    }
    // Checked only without encryption, since the test looks at the raw image, where encrypted
    // zeros need not be zero.
    if (!GetParam()) {
        // Unused bytes are zero: nothing of the process's memory reaches the file.
        for (int32_t pageNo : file.GetPageList()) {
            const std::vector<uint8_t>& image = disk.Page(pageNo);
            // The first page also carries the head, which is not zero and has to be skipped.
            const int from = pageNo == first ? kPageHeaderSize + kInternalFileHeadSize : kPageHeaderSize;
            EXPECT_TRUE(std::all_of(image.begin() + from, image.end(), [](uint8_t b) { return b == 0; }))
                << "page " << pageNo;
        }
    }
    EXPECT_EQ(file.GetPageList().size(), static_cast<size_t>(InternalFilePageCount(size, PD())));
}

TEST_P(LockedFile, SlotsMapToBytesOfTheChainPages) {
    TQVXInternalLockedDBFile file = Open(300, store);
    const auto& list = file.GetPageList();
    ASSERT_EQ(list.size(), 2u);
    // The first page holds slots 0 to PD() - kInternalFileHeadSize - 1. The last of them falls on
    // the last byte of the page, and the next slot is the first data byte of the second page, with
    // no head to skip.
    const int64_t lastOfFirst = PD() - kInternalFileHeadSize - 1;
    EXPECT_TRUE(file.LockByte(0));
    EXPECT_TRUE(Held(list[0], kPageHeaderSize + kInternalFileHeadSize));
    EXPECT_TRUE(file.LockByte(lastOfFirst));
    EXPECT_TRUE(Held(list[0], kPageHeaderSize + PD() - 1));
    EXPECT_TRUE(file.LockByte(lastOfFirst + 1));
    EXPECT_TRUE(Held(list[1], kPageHeaderSize));
    EXPECT_FALSE(file.LockByte(0));  // exclusive: not even its holder gets it twice

    TQVXInternalLockedDBFile seen = Open(300, other);
    EXPECT_FALSE(seen.IsByteLocked(1));  // another file of the same type
    TQVXInternalLockedDBFile same(other, kType);
    // Opens the very file that `file` has locked slots in, but through the other store, so the
    // locks must show here.
    ASSERT_TRUE(same.OpenFile(list[0]));
    EXPECT_TRUE(same.IsByteLocked(lastOfFirst + 1));
    EXPECT_FALSE(same.LockByte(lastOfFirst + 1));
    // The second argument is a count: from slot 1, a count of lastOfFirst ends exactly on the
    // locked slot, and one less stops just before it.
    EXPECT_TRUE(same.IsRegionLocked(1, lastOfFirst));
    EXPECT_FALSE(same.IsRegionLocked(1, lastOfFirst - 1));
    EXPECT_TRUE(same.IsRegionLocked(lastOfFirst + 1, 5));
    EXPECT_TRUE(file.UnlockByte(lastOfFirst + 1));
    // Covers the rest of the file, slots lastOfFirst + 1 to 299, to show that the unlock left
    // nothing held there.
    EXPECT_FALSE(same.IsRegionLocked(lastOfFirst + 1, 300 - lastOfFirst - 1));
    EXPECT_FALSE(file.UnlockByte(lastOfFirst + 1));
}

TEST_P(LockedFile, PositionsOutsideTheFileAreRefused) {
    // Valid positions are 0 to 366. The limit is the size of the file, not the room left on its
    // last page.
    TQVXInternalLockedDBFile file = Open(367, store);
    EXPECT_EQ(Raise([&] { file.LockByte(367); }).Code, 10655);
    const auto e = Raise([&] { file.LockByte(-1); });
    EXPECT_EQ(e.Code, 10655);
    EXPECT_NE(e.Message.find("Cannot access byte in the file. Position = -1, Count = 1, PageCount = 2, FSize = 367"),
              std::string::npos);
    EXPECT_EQ(Raise([&] { file.UnlockByte(367); }).Code, 10656);
    EXPECT_EQ(Raise([&] { file.IsByteLocked(400); }).Code, 10657);
    // An empty region is an error of its own, not a region that counts as unlocked.
    EXPECT_EQ(Raise([&] { file.IsRegionLocked(0, 0); }).Code, 10729);
    // Starts inside the file but covers 360 to 367, one position too many.
    EXPECT_EQ(Raise([&] { file.IsRegionLocked(360, 8); }).Code, 10660);
    uint8_t buffer[16];
    EXPECT_EQ(Raise([&] { file.DirectReadBuffer(buffer, 8, 360); }).Code, 10649);
    EXPECT_EQ(Raise([&] { file.DirectWriteBuffer(buffer, 8, 363); }).Code, 10653);
    // A negative start has a different code from a read that runs past the end.
    EXPECT_EQ(Raise([&] { file.DirectReadBuffer(buffer, 8, -1); }).Code, 10647);

    // Never opened, so the call must fail before any lock is tried, and the message names the
    // operation.
    TQVXInternalLockedDBFile closed(store, kType);
    const auto c = Raise([&] { closed.LockFile(true); });
    EXPECT_EQ(c.Code, 10642);
    EXPECT_NE(c.Message.find("(LockFile)"), std::string::npos);
    EXPECT_EQ(Raise([&] { closed.OpenFile(3); }).Code, 10697);
}

// A file that fills its pages exactly: its last bytes are read and written
// without asking for a page after the last one.
TEST_P(LockedFile, TheLastBytesOfAnExactlyFullFileAreReachable) {
    // Two pages less the head, so the last byte of the file is also the last byte of the second
    // page.
    const int64_t size = 2 * PD() - kInternalFileHeadSize;
    TQVXInternalLockedDBFile file = Open(size, store);
    ASSERT_EQ(file.GetPageList().size(), 2u);
    const uint8_t id[6] = {1, 2, 3, 4, 5, 6};
    file.DirectWriteBuffer(id, 6, size - 6);
    uint8_t back[6] = {};
    file.DirectReadBuffer(back, 6, size - 6);
    EXPECT_EQ(std::memcmp(id, back, 6), 0);
    EXPECT_FALSE(file.IsRegionLocked(size - 6, 6));
}

TEST_P(LockedFile, DirectBuffersCrossPagesAndRoundTrip) {
    TQVXInternalLockedDBFile file = Open(600, store);
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    // Covers positions 150 to 449, so the copy must be split at each page border, and only the
    // first page has a head to step over.
    file.DirectWriteBuffer(data.data(), 300, 150);  // spans all three pages
    std::vector<uint8_t> back(300);
    TQVXInternalLockedDBFile seen(other, kType);
    ASSERT_TRUE(seen.OpenFile(file.GetFirstPage()));
    // Reading through the other store shows that the write reached the shared disk and not just
    // the writer's memory.
    seen.DirectReadBuffer(back.data(), 300, 150);
    EXPECT_EQ(back, data);
    // The bytes in the file are the plain ones only without encryption.
    const uint8_t stored = disk.Page(file.GetPageList()[0])[kPageHeaderSize + kInternalFileHeadSize + 150];
    EXPECT_EQ(stored == data[0], !GetParam());
}

TEST_P(LockedFile, DamagedChainsAreRefused) {
    // 500 bytes do not fit on two 256-byte pages once headers and head are taken off, so the chain
    // is longer than one page and has a link to break.
    const int32_t first = TQVXInternalLockedDBFile(store, kType).CreateFile(500, 33);
    TQVXInternalLockedDBFile file(store, kType);
    uint8_t header[kPageHeaderSize];
    uint8_t head[kInternalFileHeadSize];
    store.ReadPageBuffer(header, first, kPageHeaderSize, -kPageHeaderSize);
    const int32_t second = GetNextPageNo(header);

    // The chain itself is intact here; only the type the object was built for differs from the one
    // on the page.
    TQVXInternalLockedDBFile wrongType(store, ptTableList);
    const auto t = Raise([&] { wrongType.OpenFile(first); });
    EXPECT_EQ(t.Code, 10643);
    EXPECT_NE(t.Message.find("invalid page type = 9 instead of 7, pageNo = " + std::to_string(first)),
              std::string::npos);
    EXPECT_FALSE(wrongType.IsOpen());

    SetNextPageNo(header, -1);  // the chain ends before Size is covered
    store.WritePageBuffer(header, first, kPageHeaderSize, -kPageHeaderSize);
    EXPECT_EQ(Raise([&] { file.OpenFile(first); }).Code, 10645);
    SetNextPageNo(header, first);  // and runs into itself
    store.WritePageBuffer(header, first, kPageHeaderSize, -kPageHeaderSize);
    EXPECT_EQ(Raise([&] { file.OpenFile(first); }).Code, 10645);
    // The good link goes back first, so that the size of 0 written next is the only damage left.
    SetNextPageNo(header, second);
    store.WritePageBuffer(header, first, kPageHeaderSize, -kPageHeaderSize);

    WriteInternalFileHead(head, 0);
    store.WritePageBuffer(head, first, kInternalFileHeadSize, 0);
    EXPECT_EQ(Raise([&] { file.OpenFile(first); }).Code, 10645);
    // Overwrites just the four signature bytes. The size is still 0, yet the signature error is
    // the one raised, so the signature is checked before the size.
    std::memcpy(head, "QVKX", 4);
    store.WritePageBuffer(head, first, kInternalFileHeadSize, 0);
    const auto s = Raise([&] { file.OpenFile(first); });
    EXPECT_EQ(s.Code, 10644);
    EXPECT_NE(s.Message.find("Invalid signature = QVKX. Should be QVKF"), std::string::npos);
    // Every failed open let go of the guard.
    EXPECT_FALSE(Held(first, 0));
}

TEST_P(LockedFile, OpeningWaitsForTheGuardAndGivesUp) {
    TQVXInternalLockedDBFile holder = Open(50, other);
    ASSERT_TRUE(holder.LockFile(true));
    TQVXInternalLockedDBFile file(store, kType);
    // The unsigned difference taken below stays right even if the tick count wraps during the
    // wait.
    const uint32_t start = GetTickCount();
    // A guard that stays taken is reported by returning false after the 40 ms, not by raising an
    // error.
    EXPECT_FALSE(file.OpenFile(holder.GetFirstPage(), 40));
    EXPECT_GE(GetTickCount() - start, 40u);
    EXPECT_FALSE(file.IsOpen());
    ASSERT_TRUE(holder.UnlockFile(true));
    EXPECT_TRUE(file.OpenFile(holder.GetFirstPage(), 40));
    EXPECT_FALSE(Held(holder.GetFirstPage(), 0));  // the shared guard was let go
}

TEST_P(LockedFile, DeleteFileGivesThePagesBackThroughTheSystemSession) {
    TQVXInternalLockedDBFile file = Open(500, store);
    // A copy, because the object is closed by the time the list is compared.
    const std::vector<int32_t> list = file.GetPageList();
    file.DeleteFile();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Raise([&] { file.DeleteFile(); }).Code, 10642);
    // DeleteFile takes no session; the pages are freed under session -2, so that session has to be
    // committed before they show up as deallocated.
    store.Pages.CommitPages(-2);
    EXPECT_EQ(store.Pages.Deallocated, list);
}

// The flag reaches the fake disk through GetParam in the fixture's constructor, and the lambda
// turns it into a readable test name.
INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, LockedFile, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Encrypted" : "Plain"; });

}  // namespace
}  // namespace qvx
