#include "engine/storage/memory_page_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/memory_stream.h"
#include "engine/storage/tests/raised_error.h"
#include "platform/os/little_endian.h"

namespace qvx {
namespace {

using testing::ErrorCode;

constexpr int32_t S = 0;  // every session of an in-memory table is 0
constexpr int32_t kPage = 4096;

// Adds a page through the cache, stamps it and commits it.
int32_t AddStamped(TQVXPageManager& store, uint8_t stamp, int offset = 100) {
    TQVXPage* p = store.AddPage(S);
    p->Buffer[offset] = stamp;
    const int32_t n = p->PageNo;
    store.ReleasePage(p);
    store.CommitPages(S);
    return n;
}

void FreeCommitted(TQVXPageManager& store, int32_t pageNo) {
    store.FreePage(S, pageNo);
    store.CommitPages(S);
}

uint8_t ByteOf(TQVXPageManager& store, int32_t pageNo, int offset = 100) {
    TQVXPage* p = store.GetPage(S, pageNo);
    const uint8_t b = p->Buffer[offset];
    store.ReleasePage(p);
    return b;
}

TEST(MemoryPageManager, StartsEmptyWithoutHeader) {
    TQVXMemoryPageManager store;
    EXPECT_EQ(store.PageSize, 4096);
    EXPECT_EQ(store.PageDataSize, 4096);
    EXPECT_EQ(store.HeaderSize, 0);
    EXPECT_EQ(store.GetPageCount(), 0);
    EXPECT_EQ(store.GetCapacity(), 0);
    EXPECT_EQ(store.GetGrowBy(), 50);
    EXPECT_NO_THROW(store.Close());
}

TEST(MemoryPageManager, FreedNumberComesBackWithItsBytes) {
    TQVXMemoryPageManager store;
    EXPECT_EQ(AddStamped(store, 7), 0);
    EXPECT_EQ(store.AllocatedPageCount(), 1);
    FreeCommitted(store, 0);
    EXPECT_EQ(store.AllocatedPageCount(), 0);
    EXPECT_EQ(store.FreePageCount(), 50);
    EXPECT_FALSE(store.IsPageAllocated(0));

    TQVXPage* again = store.AddPage(S);
    EXPECT_EQ(again->PageNo, 0);
    EXPECT_EQ(again->Buffer[100], 7);  // the block is reused unchanged
    EXPECT_FALSE(again->OwnsBuffer);
    EXPECT_EQ(again->Buffer, store.StorageBlock(0));
    store.ReleasePage(again);
    store.CommitPages(S);

    // The lowest free number is taken first.
    EXPECT_EQ(AddStamped(store, 1), 1);
    EXPECT_EQ(AddStamped(store, 2), 2);
    FreeCommitted(store, 1);
    EXPECT_EQ(AddStamped(store, 3), 1);
    EXPECT_EQ(AddStamped(store, 4), 3);
    EXPECT_EQ(store.AllocatedPageCount(), 4);
    EXPECT_EQ(store.GetHighestPageNo(), 3);
}

TEST(MemoryPageManager, GrowsByFiftyNumbersAtATime) {
    TQVXMemoryPageManager store;
    for (int i = 0; i < 50; ++i) AddStamped(store, static_cast<uint8_t>(i));
    EXPECT_EQ(store.GetCapacity(), 50);
    EXPECT_EQ(store.StorageBlockCount(), 50);
    EXPECT_EQ(store.FreePageCount(), 0);
    EXPECT_EQ(AddStamped(store, 50), 50);
    EXPECT_EQ(store.GetCapacity(), 100);
    EXPECT_EQ(store.StorageBlockCount(), 100);
    EXPECT_EQ(store.FreePageCount(), 49);
    for (int i = 0; i <= 50; ++i) EXPECT_EQ(ByteOf(store, i), i);
}

TEST(MemoryPageManager, PagesChangeInPlaceAndAreNeverRolledBack) {
    TQVXMemoryPageManager store;
    const int32_t n = AddStamped(store, 1);

    // A change is in the block at once: another session sees it uncommitted.
    TQVXPage* a = store.GetPage(1, n);
    a->Buffer[100] = 2;
    a->SetDirty(true);
    store.ReleasePage(a);
    EXPECT_EQ(ByteOf(store, n), 2);
    EXPECT_EQ(store.StorageBlock(n)[100], 2);

    // So a rollback could not undo it: refused, loudly, and nothing is lost.
    EXPECT_EQ(ErrorCode([&] { store.RollbackPages(1); }), kRollbackInPlaceError);
    store.CommitPages(1);

    // The same holds for a page allocated, and for one freed, in the unit of work.
    TQVXPage* fresh = store.AddPage(1);
    const int32_t added = fresh->PageNo;
    store.ReleasePage(fresh);
    EXPECT_EQ(ErrorCode([&] { store.RollbackPages(1); }), kRollbackInPlaceError);
    EXPECT_TRUE(store.IsPageAllocated(added));
    store.CommitPages(1);
    store.FreePage(1, added);
    EXPECT_EQ(ErrorCode([&] { store.RollbackPages(1); }), kRollbackInPlaceError);
    EXPECT_TRUE(store.IsPageAllocated(added));
    store.CommitPages(1);
    EXPECT_FALSE(store.IsPageAllocated(added));

    // A session with nothing to undo may still roll back.
    EXPECT_NO_THROW(store.RollbackPages(1));
    FreeCommitted(store, n);
    EXPECT_NO_THROW(store.Close());
}

TEST(MemoryPageManager, GrownPageIsCopiedBackIntoItsBlock) {
    TQVXMemoryPageManager store;
    TQVXPage* p = store.AddPage(S);
    p->ResizeBuffer(kPage + 300);  // a B-tree node before its split
    EXPECT_TRUE(p->OwnsBuffer);
    p->Buffer[kPage - 1] = 0x5A;
    p->Buffer[kPage + 10] = 0x77;  // past the page: not stored
    const int32_t n = p->PageNo;
    store.ReleasePage(p);
    EXPECT_EQ(store.StorageBlock(n)[kPage - 1], 0);
    store.CommitPages(S);
    EXPECT_EQ(store.StorageBlock(n)[kPage - 1], 0x5A);
    TQVXPage* back = store.GetPage(S, n);
    EXPECT_FALSE(back->OwnsBuffer);
    EXPECT_EQ(back->Buffer, store.StorageBlock(n));
    store.ReleasePage(back);
}

// Places kept between changes (a B-tree's right edge, a key path) stay valid
// while the epoch stands. A commit here moves it only where it changes what a
// page object shows.
TEST(MemoryPageManager, ACommitMovesTheEpochOnlyWhereItChangesBytes) {
    TQVXMemoryPageManager store;
    const int32_t n = AddStamped(store, 1);
    const int32_t m = AddStamped(store, 1);
    auto commitMoves = [&](int32_t session) {
        const uint64_t before = store.ContentEpoch();
        store.CommitPages(session);
        return store.ContentEpoch() != before;
    };

    // Changed in its block: the commit changes nothing anyone sees.
    TQVXPage* p = store.GetPage(S, n);
    p->Buffer[100] = 2;
    p->SetDirty(true);
    store.ReleasePage(p);
    EXPECT_FALSE(commitMoves(S));
    EXPECT_EQ(ByteOf(store, n), 2);

    // A grown buffer is copied into the block.
    p = store.GetPage(S, n);
    p->ResizeBuffer(kPage + 300);
    p->Buffer[100] = 3;
    p->SetDirty(true);
    store.ReleasePage(p);
    EXPECT_EQ(store.StorageBlock(n)[100], 2);
    EXPECT_TRUE(commitMoves(S));
    EXPECT_EQ(ByteOf(store, n), 3);

    // A freed number goes back to the store.
    store.FreePage(S, m);
    EXPECT_TRUE(commitMoves(S));

    // Another session's object of the number gives way to the committed one.
    TQVXPage* a = store.GetPage(1, n);
    TQVXPage* b = store.GetPage(2, n);
    ASSERT_NE(a, b);
    b->Buffer[100] = 4;
    b->SetDirty(true);
    store.ReleasePage(b);
    store.ReleasePage(a);
    EXPECT_TRUE(commitMoves(2));
    EXPECT_EQ(ByteOf(store, n), 4);
    EXPECT_FALSE(commitMoves(1));  // nothing to commit
    FreeCommitted(store, n);
    EXPECT_NO_THROW(store.Close());
}

TEST(MemoryPageManager, UnallocatedNumbersAreRefused) {
    TQVXMemoryPageManager store;
    const int32_t n = AddStamped(store, 1);
    TQVXPage page(&store);
    for (int32_t bad : {-1, 1, 49, 50, 1000}) {
        page.PageNo = bad;
        EXPECT_EQ(ErrorCode([&] { store.ReadPage(page); }), 10392) << bad;
        EXPECT_EQ(ErrorCode([&] { store.WritePage(page); }), 10393) << bad;
        EXPECT_EQ(ErrorCode([&] { store.DeallocatePage(bad); }), 20035) << bad;
    }
    EXPECT_EQ(ErrorCode([&] { store.GetPage(S, 3); }), 10392);
    EXPECT_EQ(store.GetPageCount(), 1);

    // Giving a number back twice is refused, so counts stay true.
    store.DeallocatePage(n);
    EXPECT_EQ(ErrorCode([&] { store.DeallocatePage(n); }), 20035);
    EXPECT_EQ(store.GetPageCount(), 0);
}

TEST(MemoryPageManager, CloseRefusesWhilePagesAreAllocated) {
    TQVXMemoryPageManager store;
    const int32_t n = AddStamped(store, 1);
    EXPECT_EQ(ErrorCode([&] { store.Close(); }), 20023);
    FreeCommitted(store, n);
    EXPECT_NO_THROW(store.Close());
}

// ---------------------------------------------------------------- stream form

// Pages 0-2 stamped at byte 100, page 1 freed again.
void BuildSmallStore(TQVXMemoryPageManager& store) {
    AddStamped(store, 0xA0);
    AddStamped(store, 0xA1);
    AddStamped(store, 0xA2);
    FreeCommitted(store, 1);
}

constexpr int kMapAt = 20;     // the allocation map follows six fields
constexpr int kBlocksAt = 35;  // 8 bytes of counts and 7 of bits for 50 numbers
constexpr int kSmallSize = kBlocksAt + 50 * kPage;

std::vector<uint8_t> Bytes(TQVXMemoryStream& ms) {
    return {ms.Memory(), ms.Memory() + ms.Size()};
}

void Fill(TQVXMemoryStream& ms, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) ms.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    ms.SetPosition(0);
}

TEST(MemoryPageManager, StreamFormFieldByField) {
    TQVXMemoryPageManager store;
    BuildSmallStore(store);
    TQVXMemoryStream ms;
    store.SaveToStream(ms);
    const std::vector<uint8_t> b = Bytes(ms);
    ASSERT_EQ(b.size(), static_cast<size_t>(kSmallSize));
    EXPECT_EQ(le::GetI32(&b[0]), 50);            // Capacity
    EXPECT_EQ(le::GetI32(&b[4]), 2);             // HighestPageNo
    EXPECT_EQ(le::GetI32(&b[8]), 50);            // GrowBy
    EXPECT_EQ(le::Get<uint16_t>(&b[12]), 4096);  // PageSize
    EXPECT_EQ(le::Get<uint16_t>(&b[14]), 0);     // HeaderSize
    EXPECT_EQ(le::GetI32(&b[16]), 2);            // PageCount
    EXPECT_EQ(le::GetI32(&b[kMapAt]), 50);       // map: bit count
    EXPECT_EQ(le::GetI32(&b[kMapAt + 4]), 2);    // one bits
    EXPECT_EQ(b[kMapAt + 8], 0b101);             // pages 0 and 2
    for (int i = 1; i < 7; ++i) EXPECT_EQ(b[kMapAt + 8 + i], 0);
    // Every block, the freed one included, carries its bytes.
    for (int page = 0; page < 3; ++page) EXPECT_EQ(b[kBlocksAt + page * kPage + 100], 0xA0 + page);
    EXPECT_EQ(b[kBlocksAt + 3 * kPage + 100], 0);
}

TEST(MemoryPageManager, SavedStoreLoadsBackPageForPage) {
    TQVXMemoryPageManager store;
    BuildSmallStore(store);
    for (int i = 0; i < 60; ++i) AddStamped(store, static_cast<uint8_t>(i));  // grows to 100
    TQVXMemoryStream ms;
    ms.WriteBuffer("head", 4);
    store.SaveToStream(ms);
    const uint32_t sentinel = 0xC0FFEE11;
    ms.WriteBuffer(&sentinel, 4);

    TQVXMemoryPageManager back;
    ms.SetPosition(4);
    back.LoadFromStream(ms);
    uint32_t after = 0;
    ms.ReadBuffer(&after, 4);
    EXPECT_EQ(after, sentinel);

    EXPECT_EQ(back.GetCapacity(), store.GetCapacity());
    EXPECT_EQ(back.GetHighestPageNo(), store.GetHighestPageNo());
    EXPECT_EQ(back.GetPageCount(), store.GetPageCount());
    EXPECT_EQ(back.FreePageCount(), store.FreePageCount());
    EXPECT_EQ(back.StorageBlockCount(), 100);
    for (int32_t n = 0; n < store.GetCapacity(); ++n) {
        EXPECT_EQ(back.IsPageAllocated(n), store.IsPageAllocated(n)) << n;
        EXPECT_EQ(std::memcmp(back.StorageBlock(n), store.StorageBlock(n), kPage), 0) << n;
    }
    // Allocation carries on where the saved store stood.
    EXPECT_EQ(AddStamped(back, 9), AddStamped(store, 9));
    EXPECT_EQ(AddStamped(back, 9), AddStamped(store, 9));
}

struct Damage {
    const char* what;
    std::vector<std::pair<int, int32_t>> patches;  // offset, int32 value
    int32_t code;
};

TEST(MemoryPageManager, DamagedStreamIsRefusedWithoutOverAllocating) {
    TQVXMemoryPageManager source;
    BuildSmallStore(source);
    TQVXMemoryStream saved;
    source.SaveToStream(saved);
    const std::vector<uint8_t> good = Bytes(saved);

    auto refuse = [&](const std::vector<uint8_t>& bytes, int32_t code, const std::string& what) {
        TQVXMemoryPageManager target;
        TQVXMemoryStream ms;
        Fill(ms, bytes);
        const int64_t used = MemoryManager().MemoryUsed();
        MemoryManager().ResetStatistics();
        EXPECT_EQ(ErrorCode([&] { target.LoadFromStream(ms); }), code) << what;
        // Never more than the stream itself could fill.
        EXPECT_LE(MemoryManager().MaxMemoryUsed() - used, static_cast<int64_t>(bytes.size()) + 4096)
            << what;
        EXPECT_EQ(MemoryManager().MemoryUsed(), used) << what;
        // The store is as it was: empty, and usable.
        EXPECT_EQ(target.GetCapacity(), 0) << what;
        EXPECT_EQ(target.GetPageCount(), 0) << what;
        EXPECT_EQ(AddStamped(target, 1), 0) << what;
        FreeCommitted(target, 0);
    };

    // Cut short anywhere: the code of the field the cut falls in.
    auto codeAtCut = [](int cut) {
        if (cut < 4) return 10369;
        if (cut < 8) return 10370;
        if (cut < 12) return 10371;
        if (cut < 14) return 10372;
        if (cut < 16) return 10373;
        if (cut < 20) return 10374;
        if (cut < 24) return 10401;
        if (cut < kBlocksAt) return 10402;
        return 10375;
    };
    for (int cut : {0, 3, 4, 9, 12, 13, 15, 19, 20, 23, 24, 30, 34, 35, 36, 35 + kPage,
                    kSmallSize - 4097, kSmallSize - 1}) {
        refuse({good.begin(), good.begin() + cut}, codeAtCut(cut), "cut " + std::to_string(cut));
    }

    const std::vector<Damage> damages = {
        {"negative capacity", {{0, -1}}, 10369},
        {"highest past capacity", {{4, 50}}, 10370},
        {"negative highest", {{4, -1}}, 10370},
        {"no growth", {{8, 0}}, 10371},
        {"huge growth", {{8, 1 << 30}}, 10371},
        {"page size", {{12, 8192}}, 10372},
        {"header size", {{12, 4096 | (40 << 16)}}, 10373},
        {"page count past capacity", {{16, 51}}, 10374},
        {"page count against the map", {{16, 3}}, 10374},
        {"negative map size", {{kMapAt, -5}}, 10401},
        {"map size the stream cannot hold", {{kMapAt, 0x7FFFFFFF}}, 10402},
        {"map size against capacity", {{kMapAt, 49}}, 10401},
        {"one bits against the bits", {{kMapAt + 4, 3}}, 10426},
        {"bit above the highest page",
         {{kMapAt + 4, 3}, {16, 3}, {kMapAt + 8, 0b101 | (1 << 24)}},  // sets bit 24
         10370},
        // Capacity, map and counts agree, but the blocks are not there.
        {"capacity the stream cannot hold", {{0, 100}, {kMapAt, 100}}, 10375},
        {"capacity near the limit", {{0, 0x7FFFFFF0}, {kMapAt, 0x7FFFFFF0}}, 10402},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bytes = good;
        for (const auto& [offset, value] : d.patches) le::PutI32(&bytes[offset], value);
        refuse(bytes, d.code, d.what);
    }
}

TEST(MemoryPageManager, LoadingRefusesAStoreThatHoldsPages) {
    TQVXMemoryPageManager source;
    BuildSmallStore(source);
    TQVXMemoryStream ms;
    source.SaveToStream(ms);
    TQVXMemoryPageManager target;
    AddStamped(target, 1);
    ms.SetPosition(0);
    EXPECT_EQ(ErrorCode([&] { target.LoadFromStream(ms); }), 20023);
    EXPECT_EQ(ByteOf(target, 0), 1);
}

}  // namespace
}  // namespace qvx
