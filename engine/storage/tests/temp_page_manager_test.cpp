/*
 * Tests a page manager that keeps pages numbered below a limit in memory and puts the rest in a
 * spill stream, which moves to a file when it grows. Helpers stamp a page, release it and commit
 * it, then read it back through a separate page object so that the cache cannot hide a missing
 * write. The first half covers numbering, commit, refusal and the spill file. The second half
 * saves stores to a stream, checks the bytes at fixed offsets, and loads whole, cut and damaged
 * copies.
 */
#include "engine/storage/temp_page_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/file_stream.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/temp_stream.h"
#include "engine/storage/tests/raised_error.h"
#include "platform/os/little_endian.h"

namespace qvx {
namespace {

using testing::ErrorCode;

constexpr int32_t S = 5;
constexpr int32_t kPage = 4096;

// A page's bytes: a readable label (so that plain pages can be found in a
// file) and a pattern that differs from page to page.
void Stamp(uint8_t* buffer, int32_t pageNo, uint8_t round) {
    // The pattern repeats every 256 page numbers, since 7 * 256 is a multiple of 256. Pages 0 and
    // 256 thus differ only in the label written over it at offset 64. The round tells a rewritten
    // page from its earlier contents.
    for (int i = 0; i < kPage; ++i) buffer[i] = static_cast<uint8_t>(pageNo * 7 + i * 13 + round);
    std::snprintf(reinterpret_cast<char*>(buffer) + 64, 32, "PLAIN-PAGE-%06d", pageNo);
}

// Rebuilds the expected page and compares all 4096 bytes, label included.
bool HasStamp(const uint8_t* buffer, int32_t pageNo, uint8_t round) {
    std::vector<uint8_t> want(kPage);
    Stamp(want.data(), pageNo, round);
    return std::memcmp(buffer, want.data(), kPage) == 0;
}

int32_t AddStamped(TQVXPageManager& store, uint8_t round = 0) {
    TQVXPage* p = store.AddPage(S);
    Stamp(p->Buffer, p->PageNo, round);
    // The number is read while the page is still held; after ReleasePage the object belongs to the
    // cache again.
    const int32_t n = p->PageNo;
    store.ReleasePage(p);
    // The stamp reaches the store at the commit. A new page needs no SetDirty for this, unlike a
    // page fetched with GetPage and then changed.
    store.CommitPages(S);
    return n;
}

void FreeCommitted(TQVXPageManager& store, int32_t pageNo) {
    store.FreePage(S, pageNo);
    store.CommitPages(S);
}

// Reads the page from the store itself, not from a cached object.
bool StoredHasStamp(TQVXPageManager& store, int32_t pageNo, uint8_t round = 0) {
    // A page object of its own passes the cache by, so a change that has not been committed does
    // not show here.
    TQVXPage page(&store);
    page.PageNo = pageNo;
    store.ReadPage(page);
    const bool same = HasStamp(page.Buffer, pageNo, round);
    // A page may own its buffer or borrow one; only an owned buffer is released.
    if (page.OwnsBuffer) page.FreeBuffer();
    return same;
}

std::vector<uint8_t> ReadAll(TStream& s) {
    std::vector<uint8_t> bytes(static_cast<size_t>(s.Size()));
    // The position is put back afterwards, so looking at a live stream does not disturb whoever
    // uses it.
    const int64_t at = s.Position();
    s.SetPosition(0);
    if (!bytes.empty()) s.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    s.SetPosition(at);
    return bytes;
}

TEST(TemporaryPageManager, TakesItsLimitFromTheEngine) {
    // The limit is a global of the engine. It is changed just long enough to construct one store,
    // and put back before any check can fail.
    const int32_t old = TemporaryPageLimit.load();
    TemporaryPageLimit = 3;
    TQVXTemporaryPageManager store;
    TemporaryPageLimit = old;
    // The global is back at its old value by now, so a result of 3 shows that the limit was taken
    // at construction.
    EXPECT_EQ(store.GetInMemoryPageLimit(), 3);
    EXPECT_EQ(store.PageSize, 4096);
    EXPECT_EQ(store.HeaderSize, 0);
    // A store built after the restore picks up the old limit again.
    EXPECT_EQ(TQVXTemporaryPageManager().GetInMemoryPageLimit(), old);
}

TEST(TemporaryPageManager, NumbersPastTheLimitSpillAndAreNeverReused) {
    TQVXTemporaryPageManager store(4);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(AddStamped(store), i);
    // Pages 0 to 3 fit below the limit of 4, so no spill stream has been created yet.
    EXPECT_EQ(store.GetSpillStream(), nullptr);
    EXPECT_EQ(store.GetMemoryPages().AllocatedPageCount(), 4);

    FreeCommitted(store, 1);
    // Once the numbers below the limit are used up, a freed one is not taken.
    EXPECT_EQ(AddStamped(store), 4);
    EXPECT_EQ(AddStamped(store), 5);
    FreeCommitted(store, 4);
    EXPECT_EQ(AddStamped(store), 6);
    // Seven numbers were given out, 0 to 6. With 1 and 4 freed, five remain: 0, 2 and 3 in memory,
    // 5 and 6 in the spill.
    EXPECT_EQ(store.AllocatedPageCount(), 5);
    EXPECT_EQ(store.FreePageCount(), 2);  // 1 and 4
    EXPECT_EQ(store.GetNextPageNo(), 7);
    EXPECT_EQ(store.GetMemoryPages().AllocatedPageCount(), 3);

    // Page 4 sat at offset 0 of the spill stream; 5 and 6 follow, and the
    // second spill page did not disturb the first.
    TQVXTemporaryStream* spill = store.GetSpillStream();
    ASSERT_NE(spill, nullptr);
    const std::vector<uint8_t> bytes = ReadAll(*spill);
    // A spill page lies at (number - limit) * 4096, so page 6 starts at 8192. Freed page 4 keeps
    // its slot and its old bytes, which is why the stream holds three pages for two allocated
    // ones.
    ASSERT_EQ(bytes.size(), static_cast<size_t>(3 * kPage));
    EXPECT_TRUE(HasStamp(&bytes[0], 4, 0));
    EXPECT_TRUE(HasStamp(&bytes[kPage], 5, 0));
    EXPECT_TRUE(HasStamp(&bytes[2 * kPage], 6, 0));
    for (int32_t n : {0, 2, 3, 5, 6}) EXPECT_TRUE(StoredHasStamp(store, n)) << n;
}

TEST(TemporaryPageManager, SpillPageIsWrittenOnlyAtCommit) {
    // With a limit of 1, page 0 stays in memory and page 1 is the first to spill.
    TQVXTemporaryPageManager store(1);
    AddStamped(store);
    TQVXPage* p = store.AddPage(S);
    EXPECT_EQ(p->PageNo, 1);
    EXPECT_TRUE(p->OwnsBuffer);
    Stamp(p->Buffer, 1, 9);
    store.ReleasePage(p);
    // The number is already allocated, so the read is accepted, but the stamped bytes are not in
    // the stream yet.
    EXPECT_FALSE(StoredHasStamp(store, 1, 9));
    store.CommitPages(S);
    EXPECT_TRUE(StoredHasStamp(store, 1, 9));

    // A later change goes through a cached object and reaches the stream at
    // its commit.
    store.ClearCache();
    p = store.GetPage(S, 1);
    EXPECT_TRUE(HasStamp(p->Buffer, 1, 9));
    Stamp(p->Buffer, 1, 10);
    // Marks the fetched page as changed, so that the commit writes it.
    p->SetDirty(true);
    store.ReleasePage(p);
    store.CommitPages(S);
    EXPECT_TRUE(StoredHasStamp(store, 1, 10));
}

TEST(TemporaryPageManager, NumberFreedAndReusedBeforeCommitIsWritable) {
    // With a limit of 2, the loop below covers both kinds of page: number 0 in memory and number 2
    // in the spill.
    TQVXTemporaryPageManager store(2);
    const int32_t low = AddStamped(store);
    AddStamped(store);
    const int32_t high = AddStamped(store);
    ASSERT_EQ(high, 2);
    for (int32_t n : {low, high}) {
        // The free is not committed before AddPage, so freeing and reusing the number fall into
        // the same commit.
        store.FreePage(S, n);
        TQVXPage* p = store.AddPage(S);  // the cache hands the freed number back
        ASSERT_EQ(p->PageNo, n);
        ASSERT_NE(p->Buffer, nullptr);
        // Round 3 differs from the round 0 of the first stamp, so leftover contents cannot pass
        // the check below.
        Stamp(p->Buffer, n, 3);
        store.ReleasePage(p);
        store.CommitPages(S);
        EXPECT_TRUE(store.IsPageAllocated(n));
        EXPECT_TRUE(StoredHasStamp(store, n, 3)) << n;
    }
    // Each freed number was taken again, so the count is still the original three.
    EXPECT_EQ(store.AllocatedPageCount(), 3);
}

TEST(TemporaryPageManager, NeverRolledBack) {
    TQVXTemporaryPageManager store(1);
    TQVXPage* low = store.AddPage(S);
    TQVXPage* high = store.AddPage(S);
    store.ReleasePage(low);
    store.ReleasePage(high);
    // Rollback is refused with an error for memory and spill pages alike, and both pages remain
    // allocated. They must still be committed and freed before the store can close.
    EXPECT_EQ(ErrorCode([&] { store.RollbackPages(S); }), kRollbackInPlaceError);
    EXPECT_EQ(store.AllocatedPageCount(), 2);
    store.CommitPages(S);
    FreeCommitted(store, 0);
    FreeCommitted(store, 1);
    EXPECT_NO_THROW(store.Close());
}

TEST(TemporaryPageManager, UnallocatedNumbersAndCloseAreRefused) {
    TQVXTemporaryPageManager store(2);
    AddStamped(store);
    AddStamped(store);
    AddStamped(store);
    FreeCommitted(store, 2);
    TQVXPage page(&store);
    // Covers a negative number, the freed page 2, the next number not yet given out, and one far
    // beyond it. Reading, writing and deallocating each report their own code.
    for (int32_t bad : {-1, 2, 3, 100}) {
        page.PageNo = bad;
        EXPECT_EQ(ErrorCode([&] { store.ReadPage(page); }), 10396) << bad;
        EXPECT_EQ(ErrorCode([&] { store.WritePage(page); }), 10397) << bad;
        EXPECT_EQ(ErrorCode([&] { store.DeallocatePage(bad); }), 20035) << bad;
    }
    // The refused calls changed nothing: pages 0 and 1 are still allocated, and for that reason
    // Close is refused until both are freed.
    EXPECT_EQ(store.AllocatedPageCount(), 2);
    EXPECT_EQ(ErrorCode([&] { store.Close(); }), 20036);
    FreeCommitted(store, 0);
    FreeCommitted(store, 1);
    EXPECT_NO_THROW(store.Close());
}

// Past the temporary stream's 1 MB the spilled pages move to its file, which
// is encrypted exactly when temporary data is protected.
class SpillToFile : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        saved_ = ProtectTemporaryData.load();
        // Set before the test body creates its store. The old value is restored in TearDown so
        // that other tests are not affected.
        ProtectTemporaryData = GetParam();
    }
    void TearDown() override { ProtectTemporaryData = saved_; }
    bool saved_ = false;
};

TEST_P(SpillToFile, PagesRoundTripThroughTheFile) {
    constexpr int32_t kLimit = 3;
    // 300 * 4096 is 1228800 bytes, past the 1048576 that the temporary stream holds in memory.
    constexpr int32_t kPages = kLimit + 300;  // 300 spill pages: 1.2 MB
    TQVXTemporaryPageManager store(kLimit);
    for (int32_t i = 0; i < kPages; ++i) ASSERT_EQ(AddStamped(store), i);

    TQVXTemporaryStream* spill = store.GetSpillStream();
    ASSERT_NE(spill, nullptr);
    ASSERT_FALSE(spill->InMemory());
    TQVXTempFileStream* file = spill->FileStream();
    EXPECT_EQ(file->Encrypts(), GetParam());

    // What lies in the file: plain labels only when unprotected.
    file->FlushDirtyBuffer();
    // Reads the file beneath the encrypting stream, so these are the bytes as they lie on disk.
    const std::vector<uint8_t> raw = ReadAll(file->File());
    EXPECT_GE(raw.size(), static_cast<size_t>(300 * kPage));
    // Page 100 is above the limit of 3 and so belongs to the spill. Its label must be found when
    // protection is off and must be absent when it is on.
    const std::string label = "PLAIN-PAGE-000100";
    const bool plain = std::search(raw.begin(), raw.end(), label.begin(), label.end()) != raw.end();
    EXPECT_EQ(plain, !GetParam());

    store.ClearCache();
    for (int32_t n = 0; n < kPages; ++n) ASSERT_TRUE(StoredHasStamp(store, n)) << n;

    // Saved and loaded, the spill comes back into a file of its own.
    TQVXMemoryStream ms;
    store.SaveToStream(ms);
    // Eight known bytes follow the saved form. Reading them intact after the load shows that it
    // consumed exactly its own bytes.
    const uint64_t sentinel = 0x1122334455667788;
    ms.WriteBuffer(&sentinel, 8);
    ms.SetPosition(0);
    TQVXTemporaryPageManager back(kLimit);
    back.LoadFromStream(ms);
    uint64_t after = 0;
    ms.ReadBuffer(&after, 8);
    EXPECT_EQ(after, sentinel);
    ASSERT_NE(back.GetSpillStream(), nullptr);
    // The loaded spill is again larger than 1 MB, so it moves to a file too and follows the same
    // protection setting.
    EXPECT_FALSE(back.GetSpillStream()->InMemory());
    EXPECT_EQ(back.GetSpillStream()->FileStream()->Encrypts(), GetParam());
    for (int32_t n = 0; n < kPages; ++n) ASSERT_TRUE(StoredHasStamp(back, n)) << n;
}

// Runs the test with protection off and on, and names the two cases accordingly.
INSTANTIATE_TEST_SUITE_P(Protect, SpillToFile, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

// ---------------------------------------------------------------- stream form

// Limit 3: pages 0-2 in memory (1 freed), spill pages 3-5 (4 freed).
void BuildSmallStore(TQVXTemporaryPageManager& store) {
    // The store must be empty and have a limit of 3. Both frees come after all six pages are
    // added, leaving 0, 2, 3 and 5 allocated and 6 as the next number.
    for (int i = 0; i < 6; ++i) AddStamped(store);
    FreeCommitted(store, 1);
    FreeCommitted(store, 4);
}

// The inner form has 35 bytes of counts and map, then room for its full capacity of 50 pages, used
// or not: 35 + 204800 = 204835 bytes.
constexpr int kInnerSize = 35 + 50 * kPage;  // the inner memory store's form
constexpr int kMapAt = kInnerSize;
constexpr int kFieldsAt = kMapAt + 9;  // 6 bits: counts and one byte
// The 24 bytes of fields are two 4-byte numbers, two 2-byte sizes, a 4-byte count and an 8-byte
// spill size. The spill thus starts at 204868.
constexpr int kSpillAt = kFieldsAt + 24;
// Three spill slots, for pages 3 to 5, bring the whole form to 217156 bytes; freed page 4 is saved
// along with the others.
constexpr int kSmallSize = kSpillAt + 3 * kPage;

std::vector<uint8_t> SavedBytes(TQVXTemporaryPageManager& store) {
    TQVXMemoryStream ms;
    store.SaveToStream(ms);
    return ReadAll(ms);
}

TEST(TemporaryPageManager, StreamFormFieldByField) {
    TQVXTemporaryPageManager store(3);
    BuildSmallStore(store);
    const std::vector<uint8_t> b = SavedBytes(store);
    ASSERT_EQ(b.size(), static_cast<size_t>(kSmallSize));
    EXPECT_EQ(le::GetI32(&b[0]), 50);  // inner Capacity
    // Of the pages below the limit, 0 and 2 are still allocated.
    EXPECT_EQ(le::GetI32(&b[16]), 2);  // inner PageCount
    EXPECT_EQ(le::GetI32(&b[kMapAt]), 6);
    EXPECT_EQ(le::GetI32(&b[kMapAt + 4]), 4);
    // The lowest bit stands for page 0, so the set bits are pages 0, 2, 3 and 5. The two numbers
    // before it are the bit count, 6, and the count of set bits, 4.
    EXPECT_EQ(b[kMapAt + 8], 0b101101);
    EXPECT_EQ(le::GetI32(&b[kFieldsAt]), 6);         // NextPageNo
    EXPECT_EQ(le::GetI32(&b[kFieldsAt + 4]), 3);     // InMemoryPageLimit
    EXPECT_EQ(le::GetU16(&b[kFieldsAt + 8]), 4096);  // PageSize
    EXPECT_EQ(le::GetU16(&b[kFieldsAt + 10]), 0);    // HeaderSize
    EXPECT_EQ(le::GetI32(&b[kFieldsAt + 12]), 4);    // PageCount
    // Counts slots rather than allocated pages: 12288 bytes for pages 3, 4 and 5.
    EXPECT_EQ(le::GetI64(&b[kFieldsAt + 16]), 3 * kPage);
    EXPECT_TRUE(HasStamp(&b[35 + 2 * kPage], 2, 0));
    EXPECT_TRUE(HasStamp(&b[kSpillAt], 3, 0));
    // Page 5 is in slot 5 - 3 = 2 of the spill.
    EXPECT_TRUE(HasStamp(&b[kSpillAt + 2 * kPage], 5, 0));
}

TEST(TemporaryPageManager, SavedStoreLoadsBackPageForPage) {
    TQVXTemporaryPageManager store(3);
    BuildSmallStore(store);
    TQVXMemoryStream ms;
    // Two bytes in front make the form start at offset 2, so a load that assumed position 0 would
    // fail.
    ms.WriteBuffer("xy", 2);
    store.SaveToStream(ms);
    ms.WriteBuffer("SENTINEL", 8);
    ms.SetPosition(2);

    // A limit of 1000 kept after loading would place pages 3 to 5 in memory, where they are not.
    TQVXTemporaryPageManager back(1000);  // the stored limit places the pages
    back.LoadFromStream(ms);
    char after[8];
    ms.ReadBuffer(after, 8);
    EXPECT_EQ(std::string(after, 8), "SENTINEL");
    EXPECT_EQ(back.GetInMemoryPageLimit(), 3);
    EXPECT_EQ(back.GetNextPageNo(), 6);
    EXPECT_EQ(back.AllocatedPageCount(), 4);
    for (int32_t n = 0; n < 6; ++n) {
        EXPECT_EQ(back.IsPageAllocated(n), store.IsPageAllocated(n)) << n;
        if (store.IsPageAllocated(n)) {
            EXPECT_TRUE(StoredHasStamp(back, n)) << n;
        }
    }
    // Numbering goes on from the saved next number: freed 1 and 4 are not taken, and page 6 goes
    // to the spill.
    EXPECT_EQ(AddStamped(back, 1), 6);
    EXPECT_TRUE(StoredHasStamp(back, 6, 1));
    EXPECT_TRUE(StoredHasStamp(back, 5));
    // Saved again, the form is what the first save would now give.
    EXPECT_EQ(AddStamped(store, 1), 6);
    EXPECT_EQ(SavedBytes(back), SavedBytes(store));
}

TEST(TemporaryPageManager, EmptyStoreRoundTrips) {
    TQVXTemporaryPageManager store(3);
    const std::vector<uint8_t> b = SavedBytes(store);
    // Without pages there are no map bits and no page bytes: 20 + 8 for the inner store, 8 for the
    // outer map's two counts and 24 for the fields, 60 in all.
    EXPECT_EQ(b.size(), static_cast<size_t>(20 + 8 + 8 + 24));
    TQVXMemoryStream ms;
    ms.WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
    ms.SetPosition(0);
    TQVXTemporaryPageManager back(7);
    back.LoadFromStream(ms);
    EXPECT_EQ(ms.Position(), ms.Size());
    // A spill size of 0 creates no spill stream on loading.
    EXPECT_EQ(back.GetSpillStream(), nullptr);
    EXPECT_EQ(AddStamped(back), 0);
}

TEST(TemporaryPageManager, DamagedStreamIsRefusedWithoutOverAllocating) {
    TQVXTemporaryPageManager source(3);
    BuildSmallStore(source);
    const std::vector<uint8_t> good = SavedBytes(source);

    // Loads the bytes into a new store and expects the given code. A refused load must also return
    // all its memory and leave the store empty and usable.
    auto refuse = [&](const std::vector<uint8_t>& bytes, int32_t code, const std::string& what) {
        TQVXTemporaryPageManager target(3);
        TQVXMemoryStream ms;
        if (!bytes.empty()) ms.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        ms.SetPosition(0);
        const int64_t used = MemoryManager().MemoryUsed();
        // Restarts the peak measurement after the input stream has been filled, so that the peak
        // belongs to the load alone.
        MemoryManager().ResetStatistics();
        EXPECT_EQ(ErrorCode([&] { target.LoadFromStream(ms); }), code) << what;
        // The load may use little more than the input itself. A form that claims a huge size must
        // be refused before that size is allocated.
        EXPECT_LE(MemoryManager().MaxMemoryUsed() - used, static_cast<int64_t>(bytes.size()) + 4096)
            << what;
        EXPECT_EQ(MemoryManager().MemoryUsed(), used) << what;
        EXPECT_EQ(target.GetPageCount(), 0) << what;
        EXPECT_EQ(target.GetNextPageNo(), 0) << what;
        // The failed load left no numbers behind, so the first page is 0 again.
        EXPECT_EQ(AddStamped(target), 0) << what;
        FreeCommitted(target, 0);
    };

    // Gives the error for a form of which only the first cut bytes remain: the code belongs to the
    // first part that cannot be read whole.
    auto codeAtCut = [](int cut) {
        if (cut < 4) return 10369;           // the inner store's form comes first
        if (cut < kInnerSize) return 10375;  // (cuts past its map only)
        if (cut < kMapAt + 4) return 10401;
        if (cut < kFieldsAt) return 10402;
        // One entry for each byte of the fields, so a cut inside a field gives that field's code.
        // A cut at kFieldsAt + 9 leaves half of the page size and gives 11204.
        const int32_t fieldCodes[] = {11202, 11202, 11202, 11202, 11203, 11203, 11203, 11203,
                                      11204, 11204, 11205, 11205, 11206, 11206, 11206, 11206,
                                      11207, 11207, 11207, 11207, 11207, 11207, 11207, 11207};
        if (cut < kSpillAt) return fieldCodes[cut - kFieldsAt];
        return 11207;
    };
    // The cuts fall in the inner form, in the outer map, inside each of the six fields, and within
    // the spill pages.
    for (int cut : {0, 40, kInnerSize - 1, kInnerSize, kMapAt + 5, kFieldsAt, kFieldsAt + 5,
                    kFieldsAt + 9, kFieldsAt + 11, kFieldsAt + 13, kFieldsAt + 23, kSpillAt,
                    kSpillAt + kPage, kSmallSize - 1}) {
        refuse({good.begin(), good.begin() + cut}, codeAtCut(cut), "cut " + std::to_string(cut));
    }

    // One altered number: wide marks a 64-bit value, and the rest are 32-bit except the page size,
    // which the loop recognises by its offset.
    struct Damage {
        const char* what;
        int offset;
        int64_t value;
        bool wide;
        int32_t code;
    };
    // Each entry breaks one agreement between parts of the form. With the limit at 2, the outer
    // map has just page 0 for memory while the inner store holds two pages; with it at 5, pages 0,
    // 2 and 3 would be expected there. A spill of four pages is too large because the numbers 3 to
    // 5 allow three.
    const std::vector<Damage> damages = {
        {"next page number against the map", kFieldsAt, 7, false, 11202},
        {"negative limit", kFieldsAt + 4, -1, false, 11203},
        {"limit moves inner pages into the spill", kFieldsAt + 4, 2, false, 11206},
        {"limit claims spill pages for memory", kFieldsAt + 4, 5, false, 11206},
        {"page size", kFieldsAt + 8, 8192, false, 11204},
        {"page count", kFieldsAt + 12, 5, false, 11206},
        {"negative spill size", kFieldsAt + 16, -1, true, 11207},
        {"spill larger than its pages", kFieldsAt + 16, 4 * kPage, true, 11207},
        {"huge spill size", kFieldsAt + 16, int64_t{1} << 40, true, 11207},
        {"inner page missing", 16, 1, false, 10374},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bytes = good;
        if (d.wide) {
            le::PutI64(&bytes[d.offset], d.value);
        } else if (d.offset == kFieldsAt + 8) {
            le::PutU16(&bytes[d.offset], static_cast<uint16_t>(d.value));
        } else {
            le::PutI32(&bytes[d.offset], static_cast<int32_t>(d.value));
        }
        refuse(bytes, d.code, d.what);
    }
    // The outer map says page 1 is allocated where the inner store says not.
    std::vector<uint8_t> bytes = good;
    // Both outer counts are raised to 5 along with the bit, so the outer part agrees with itself.
    // What gives the damage away is the comparison with the inner store, which holds two pages
    // where the map now has three below the limit.
    bytes[kMapAt + 8] |= 0b10;
    le::PutI32(&bytes[kMapAt + 4], 5);
    le::PutI32(&bytes[kFieldsAt + 12], 5);
    refuse(bytes, 11206, "maps disagree");
}

// Random damage to the counts and maps of both forms: every load either fails
// with an engine error or gives a store whose pages can all be read and given back.
TEST(TemporaryPageManager, RandomlyDamagedCountsNeverBreakTheStore) {
    TQVXTemporaryPageManager source(3);
    BuildSmallStore(source);
    const std::vector<uint8_t> good = SavedBytes(source);
    // A fixed seed makes a failing round repeatable; the round number is printed with each
    // failure.
    std::mt19937 random(20261214);
    std::vector<int> offsets;
    // Picks the counts and maps of both forms and leaves out the page contents, where a flipped
    // bit would change data without breaking the structure.
    for (int i = 0; i < 35; ++i) offsets.push_back(i);
    for (int i = kMapAt; i < kSpillAt; ++i) offsets.push_back(i);
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = good;
        const int flips = 1 + static_cast<int>(random() % 3);
        for (int f = 0; f < flips; ++f) {
            // Flips a single bit. Two flips can hit the same bit and cancel out, so a round may
            // also load an undamaged form.
            bytes[static_cast<size_t>(offsets[random() % offsets.size()])] ^=
                static_cast<uint8_t>(1u << (random() % 8));
        }
        TQVXMemoryStream ms;
        ms.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        ms.SetPosition(0);
        TQVXTemporaryPageManager target(3);
        try {
            target.LoadFromStream(ms);
        } catch (const EQVXException&) {
            // An engine error is an accepted outcome. An exception of another type is not caught
            // here and fails the test.
            continue;
        }
        ++loaded;
        const int32_t freeBefore = target.FreePageCount();
        int32_t allocated = 0;
        // Reads and then deallocates each allocated page directly on the store, since nothing has
        // been cached yet. The next number does not fall as pages are freed, so the loop still
        // reaches them all.
        for (int32_t n = 0; n < target.GetNextPageNo(); ++n) {
            if (!target.IsPageAllocated(n)) continue;
            ++allocated;
            TQVXPage page(&target);
            page.PageNo = n;
            ASSERT_NO_THROW(target.ReadPage(page)) << round;
            ASSERT_NO_THROW(target.DeallocatePage(n)) << round;
        }
        EXPECT_EQ(target.GetPageCount(), 0) << round;
        // Each number below the next one must have been either allocated or free, or the map and
        // the counts disagree.
        EXPECT_EQ(allocated + freeBefore, target.GetNextPageNo()) << round;
        // The emptied store must still take, keep and free a new page, and then close.
        const int32_t n = AddStamped(target);
        ASSERT_TRUE(StoredHasStamp(target, n)) << round;
        FreeCommitted(target, n);
        ASSERT_NO_THROW(target.Close()) << round;
    }
    // If all rounds were refused, the checks on loaded stores would never have run.
    EXPECT_GT(loaded, 0);  // some damage lands in bytes no check can see
}

TEST(TemporaryPageManager, ShortSpillIsExtendedOnLoad) {
    // A store whose last spill pages were allocated but never written may
    // carry fewer spill bytes than pages; they read back blank.
    TQVXTemporaryPageManager source(3);
    BuildSmallStore(source);
    std::vector<uint8_t> bytes = SavedBytes(source);
    // Keeps page 3 alone in the spill, and the size field is lowered to match, so the form is
    // short but consistent.
    bytes.resize(kSpillAt + kPage);
    le::PutI64(&bytes[kFieldsAt + 16], kPage);
    TQVXMemoryStream ms;
    ms.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    ms.SetPosition(0);
    TQVXTemporaryPageManager back(3);
    back.LoadFromStream(ms);
    EXPECT_TRUE(StoredHasStamp(back, 3));
    // Loading fills the stream up to the three slots that the numbers 3 to 5 need, 12288 bytes.
    EXPECT_EQ(back.GetSpillStream()->Size(), 3 * kPage);
    TQVXPage page(&back);
    // Page 5 is allocated, but its slot lies beyond the bytes that were saved.
    page.PageNo = 5;
    EXPECT_NO_THROW(back.ReadPage(page));
}

}  // namespace
}  // namespace qvx
