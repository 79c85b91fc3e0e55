#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "engine/foundation/exception.h"
#include "engine/storage/page_header.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/tests/raised_error.h"
#include "fake_page_store.h"

namespace qvx {
namespace {

using testing::ErrorCode;
using testing::FakePageStore;

constexpr int kData = 40;  // first data byte of a page with the 40-byte header
constexpr int32_t A = 1;
constexpr int32_t B = 2;

class PageCache : public ::testing::Test {
  protected:
    // Changes a byte of a committed page through the cache, for the session.
    void ChangeAndRelease(int32_t session, int32_t pageNo, uint8_t value) {
        TQVXPage* p = store.GetPage(session, pageNo);
        p->Buffer[kData] = value;
        p->SetDirty(true);
        store.ReleasePage(p);
    }
    int32_t DirtyCount(int32_t session) {
        const TQVXPageSessionEntry* e = store.GetSession(session);
        return e ? e->DirtyPages.Count() : 0;
    }

    FakePageStore store;
};

TEST_F(PageCache, DirtyPagesStayPrivateUntilCommit) {
    store.StoreByte(3, kData, 10);
    ChangeAndRelease(A, 3, 11);
    EXPECT_EQ(DirtyCount(A), 1);
    EXPECT_EQ(store.SharedPageCount(), 0);

    TQVXPage* b = store.GetPage(B, 3);  // the committed image, read again
    EXPECT_EQ(b->Buffer[kData], 10);
    store.ReleasePage(b);
    EXPECT_EQ(store.Reads, 2);

    store.CommitPages(A);
    EXPECT_EQ(store.StoredByte(3, kData), 11);
    EXPECT_EQ(DirtyCount(A), 0);
    ASSERT_EQ(store.SharedPageCount(), 1);  // B's older copy gave way to A's
    b = store.GetPage(B, 3);
    EXPECT_EQ(b->Buffer[kData], 11);
    EXPECT_EQ(b->ChangeCounter, 1);
    store.ReleasePage(b);
    EXPECT_EQ(store.Reads, 2);
    EXPECT_EQ(store.AccessDepth, 0);
}

TEST_F(PageCache, CommitWritesInDirtyOrderAndRaisesTheCounterOnce) {
    store.CommitPages(A);  // no entry yet: nothing at all
    EXPECT_EQ(store.Increments, 0);
    store.ReleasePage(store.GetPage(A, 9));
    store.CommitPages(A);  // an entry without dirty pages still raises it
    EXPECT_EQ(store.Increments, 1);

    TQVXPage* n1 = store.AddPage(A);
    TQVXPage* n2 = store.AddPage(A);
    EXPECT_TRUE(n1->IsDirty());
    EXPECT_EQ(n1->GetUseCount(), 1);
    store.ReleasePage(n2);
    store.ReleasePage(n1);
    ChangeAndRelease(A, 9, 1);
    store.CommitPages(A);
    EXPECT_EQ(store.Increments, 2);
    EXPECT_EQ(store.WriteLog, (std::vector<int32_t>{0, 1, 9}));
    for (int i = 0; i < store.SharedPageCount(); ++i) {
        EXPECT_FALSE(store.GetSharedPages()[i]->IsDirty());
        EXPECT_EQ(store.GetSharedPages()[i]->ChangeCounter, 2);
    }
}

TEST_F(PageCache, FreedNumberIsReusedLastFirstAndNeverDeallocatedTwice) {
    for (int i = 0; i < 3; ++i) store.ReleasePage(store.AddPage(A));
    store.CommitPages(A);
    store.FreePage(A, 0);
    store.FreePage(A, 2);
    TQVXPage* p = store.AddPage(A);
    EXPECT_EQ(p->PageNo, 2);
    ASSERT_NE(p->Buffer, nullptr);
    store.ReleasePage(p);
    EXPECT_EQ(store.GetSession(A)->AllocatedPages.Count(), 0);
    store.CommitPages(A);
    EXPECT_EQ(store.DeallocationLog, (std::vector<int32_t>{0}));
    EXPECT_EQ(store.GetSharedPages().Find(0), nullptr);

    store.FreePage(A, 1);
    store.ReleasePage(store.AddPage(A));  // takes 1 again
    store.RollbackPages(A);
    EXPECT_EQ(store.DeallocationLog, (std::vector<int32_t>{0}));
}

TEST_F(PageCache, RollbackReturnsAllocatedPagesAndKeepsFreedOnes) {
    ChangeAndRelease(A, 7, 1);
    store.CommitPages(A);
    store.Allocated = {7};
    for (int i = 0; i < 3; ++i) store.ReleasePage(store.AddPage(A));  // 0, 1, 2
    ChangeAndRelease(A, 7, 2);
    store.FreePage(A, 7);
    const auto writes = store.WriteLog.size();
    store.RollbackPages(A);
    EXPECT_EQ(store.DeallocationLog, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(store.Allocated, (std::set<int32_t>{7}));
    EXPECT_EQ(store.WriteLog.size(), writes);  // nothing written
    EXPECT_EQ(DirtyCount(A), 0);
    EXPECT_EQ(store.GetSession(A)->FreedPages.Count(), 0);
    TQVXPage* p = store.GetPage(A, 7);
    EXPECT_EQ(p->Buffer[kData], 1);
    store.ReleasePage(p);
}

TEST_F(PageCache, EvictsInInsertionOrderAndNeverAPinnedPage) {
    std::vector<TQVXPage*> pinned;
    for (int i = 0; i < 200; ++i) store.ReleasePage(store.GetPage(A, i));
    store.ReleasePage(store.GetPage(A, 0));  // a hit does not move page 0
    store.ReleasePage(store.GetPage(A, 200));
    EXPECT_EQ(store.SharedPageCount(), 200);
    EXPECT_EQ(store.GetSharedPages().Find(0), nullptr);
    EXPECT_NE(store.GetSharedPages().Find(1), nullptr);

    store.ClearCache();
    for (int i = 0; i < 205; ++i) pinned.push_back(store.GetPage(A, i));
    EXPECT_EQ(store.SharedPageCount(), 205);
    store.ReleasePage(pinned[100]);
    EXPECT_EQ(store.SharedPageCount(), 204);  // only page 100 was free to go
    for (int i = 0; i < 205; ++i) {
        if (i != 100) store.ReleasePage(pinned[i]);
    }
    EXPECT_EQ(store.SharedPageCount(), 200);
    EXPECT_EQ(store.GetSharedPages()[0]->PageNo, 4);  // 0-3 went as each was released
}

TEST_F(PageCache, ReleaseErrors) {
    TQVXPage* p = store.GetPage(A, 4);
    store.ReleasePage(p);
    EXPECT_EQ(ErrorCode([&] { store.ReleasePage(p); }), 10665);
    EXPECT_EQ(p->GetUseCount(), 0);
    try {
        store.ReleasePage(p);
    } catch (const EQVXException& e) {
        EXPECT_NE(e.Message().find("invalid use count = -1, pageNo = 4"), std::string::npos);
    }
    TQVXPage loose(&store);
    EXPECT_EQ(ErrorCode([&] { store.ReleasePage(&loose); }), 20065);
    loose.PageNo = 4;
    EXPECT_EQ(ErrorCode([&] { store.ReleasePage(&loose); }), 20040);
    EXPECT_EQ(store.AccessDepth, 0);
}

TEST_F(PageCache, AllocationAndCommitErrors) {
    store.GiveInvalidNumber = true;
    EXPECT_EQ(ErrorCode([&] { store.AddPage(A); }), 20064);
    EXPECT_EQ(DirtyCount(A), 0);
    EXPECT_EQ(store.GetSession(A)->AllocatedPages.Count(), 0);
    store.GiveInvalidNumber = false;

    TQVXPage* p = store.AddPage(A);
    EXPECT_EQ(ErrorCode([&] { store.CommitPages(A); }), 10823);
    EXPECT_EQ(ErrorCode([&] { store.RollbackPages(A); }), 10821);
    p->SetDirty(false);
    store.ReleasePage(p);
    EXPECT_EQ(ErrorCode([&] { store.CommitPages(A); }), 10822);
    EXPECT_EQ(ErrorCode([&] { store.RollbackPages(A); }), 10820);
    p->SetDirty(true);
    store.RollbackPages(A);
    EXPECT_EQ(store.AccessDepth, 0);
}

TEST_F(PageCache, CloseRefusesUncommittedPages) {
    store.ReleasePage(store.AddPage(B));
    try {
        store.Close();
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 20097);
        EXPECT_EQ(e.Message(),
                  "Cannot free not commited pages, page manager classname = TFakePageStore - "
                  "Native error: 20097");
    }
    store.CommitPages(B);
    store.Close();
    EXPECT_EQ(store.SessionCount(), 0);
}

TEST_F(PageCache, OtherSessionsDirtyPinnedPageIsRefused) {
    TQVXPage* a = store.GetPage(A, 5);
    a->Buffer[kData] = 3;
    a->SetDirty(true);
    EXPECT_EQ(ErrorCode([&] { store.GetPage(B, 5); }), 20090);
    EXPECT_EQ(a->Buffer[kData], 3);
    store.ReleasePage(a);
    EXPECT_EQ(DirtyCount(A), 1);
}

// ---------------------------------------------------------------- change counter

TEST_F(PageCache, CachedPageIsReadAgainWhenItsCounterPartMoved) {
    store.PerPartCounter = true;
    store.CheckOwnerCounters = true;
    for (int32_t owner : {-5, -4, -1, 12}) {
        const int32_t no = 20 + owner;
        store.StoreByte(no, 0, 0);
        auto& image = store.Stored[no];
        InitPageHeader(image.data());
        SetPageOwner(image.data(), owner);
    }
    store.StoreByte(30, 0, 'X');  // no header: watches data pages
    struct Case {
        int32_t pageNo;
        uint8_t part;
    };
    const Case cases[] = {{15, 0}, {16, 1}, {19, 2}, {32, 2}, {30, 2}};
    for (const Case& c : cases) {
        TQVXPage* p = store.GetPage(A, c.pageNo);
        EXPECT_EQ(p->CounterPart, c.part) << c.pageNo;
        store.ReleasePage(p);
    }
    for (uint8_t moved = 0; moved < 3; ++moved) {
        store.Counter = RaiseChangeCounterPart(store.Counter, moved);  // another process commits
        for (const Case& c : cases) {
            const int before = store.Reads;
            store.ReleasePage(store.GetPage(A, c.pageNo));
            EXPECT_EQ(store.Reads - before, c.part == moved ? 1 : 0)
                << "page " << c.pageNo << " part moved " << int(moved);
        }
    }
}

// A commit raises the data part once from the value it found: the shared
// data pages dated with that value were current then and are dated with the
// commit's counter; a page dated before another process's commit is not.
TEST_F(PageCache, ACommitDatesThePagesItFoundCurrent) {
    store.PerPartCounter = true;
    store.CheckOwnerCounters = true;
    EXPECT_FALSE(store.CommitPages(A).has_value());  // nothing to commit
    for (int32_t no : {1, 2, 3}) store.StoreByte(no, kData, static_cast<uint8_t>(no));
    const auto read = [&](int32_t pageNo) {
        TQVXPage* p = store.GetPage(B, pageNo);
        const int value = p->Buffer[kData];
        store.ReleasePage(p);
        return value;
    };
    read(2);
    read(3);
    ChangeAndRelease(A, 1, 11);
    const std::optional<int32_t> first = store.CommitPages(A);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(static_cast<uint32_t>(*first), store.Counter);
    store.StoreByte(3, kData, 33);  // a change no counter shows: the cache keeps its image
    const int reads = store.Reads;
    EXPECT_EQ(read(2), 2);
    EXPECT_EQ(read(3), 3);
    EXPECT_EQ(read(1), 11);
    EXPECT_EQ(store.Reads, reads);
    EXPECT_EQ(store.GetSharedPages().Find(2)->ChangeCounter, *first);

    // Another process commits page 2 (and a free-space change) before the
    // session's next commit: the pages dated before that are read again.
    store.StoreByte(2, kData, 22);
    store.Counter = RaiseChangeCounterPart(store.Counter, kCounterPartData);
    store.Counter = RaiseChangeCounterPart(store.Counter, kCounterPartFreeSpaceMaps);
    ChangeAndRelease(A, 1, 12);
    store.CommitPages(A);
    const int afterSecond = store.Reads;
    EXPECT_EQ(read(2), 22);
    EXPECT_EQ(read(3), 33);
    EXPECT_EQ(store.Reads, afterSecond + 2);
    EXPECT_EQ(read(1), 12);  // written by the commit
    EXPECT_EQ(store.Reads, afterSecond + 2);
}

TEST_F(PageCache, ExclusiveModeAndTheTableCallbackSkipTheCheck) {
    store.StoreByte(1, kData, 1);
    store.ReleasePage(store.GetPage(A, 1));
    store.StoreByte(1, kData, 2);
    store.Counter = 5;

    int asked = 0;
    auto unchanged = [&](int32_t counter) {
        ++asked;
        EXPECT_EQ(counter, 0);
        return false;
    };
    TQVXPage* p = store.GetPage(A, 1, unchanged);
    EXPECT_EQ(p->Buffer[kData], 1);
    store.ReleasePage(p);
    EXPECT_EQ(asked, 1);

    store.Exclusive = true;
    p = store.GetPage(A, 1);
    EXPECT_EQ(p->Buffer[kData], 1);
    store.ReleasePage(p);

    store.Exclusive = false;
    p = store.GetPage(A, 1, [](int32_t) { return true; });
    EXPECT_EQ(p->Buffer[kData], 2);
    EXPECT_EQ(p->ChangeCounter, 5);
    store.ReleasePage(p);
    EXPECT_EQ(store.Reads, 2);
}

// A counter vouched for on the thread dates the pages the owner answers
// "unchanged since" for, read or re-read, without asking the store; an owner
// that answers "changed", a thread without a vouch, or a vouch for another
// store leaves the counter to the store.
TEST(PageCacheVouch, AVouchedCounterDatesTheOwnersPagesWithoutAskingTheStore) {
    struct CountingStore : FakePageStore {
        int32_t GetChangeCounter() override {
            ++CounterReads;
            return FakePageStore::GetChangeCounter();
        }
        int CounterReads = 0;
    } store, other;
    store.StoreByte(1, kData, 1);
    store.StoreByte(2, kData, 5);
    store.Counter = 7;
    uint32_t ownerAt = 7;  // the owner's pages are as of this counter
    const TQVXIsChangedSince owner = [&](int32_t c) { return static_cast<uint32_t>(c) != ownerAt; };
    const auto read = [&](int32_t pageNo) {
        TQVXPage* p = store.GetPage(A, pageNo, owner);
        const int value = p->Buffer[kData];
        const int32_t counter = p->ChangeCounter;
        store.ReleasePage(p);
        return std::make_pair(value, counter);
    };
    {
        TQVXCounterVouch vouch(store, 7);
        EXPECT_EQ(read(1), std::make_pair(1, 7));  // read, dated by the vouch
        store.StoreByte(1, kData, 2);
        EXPECT_EQ(read(1), std::make_pair(1, 7));  // the owner says unchanged: cached
        EXPECT_EQ(store.Reads, 1);
        EXPECT_EQ(store.CounterReads, 0);
    }
    ownerAt = 8;
    store.Counter = 8;
    {
        TQVXCounterVouch vouch(store, 8);
        EXPECT_EQ(read(1), std::make_pair(2, 8));  // older than the owner: read again
        EXPECT_EQ(store.Reads, 2);
        EXPECT_EQ(store.CounterReads, 0);
        ownerAt = 9;  // the owner moved past the vouch: the store's counter decides
        EXPECT_EQ(read(2), std::make_pair(5, 8));
        EXPECT_EQ(store.CounterReads, 1);
    }
    {
        TQVXCounterVouch vouch(other, 9);  // another store's vouch counts for nothing
        store.Counter = 9;
        EXPECT_EQ(read(1), std::make_pair(2, 9));  // checked against the store's counter
        EXPECT_EQ(store.CounterReads, 2);
    }
}

// ---------------------------------------------------------------- mended faults

// Two sessions holding one page: each has its own object, so a change made
// under one pin never reaches the other, and the change belongs to the
// session that made it.
TEST_F(PageCache, SessionsPinningOnePageNeverSeeEachOthersChanges) {
    store.StoreByte(8, kData, 1);
    TQVXPage* a = store.GetPage(A, 8);
    TQVXPage* b = store.GetPage(B, 8);
    EXPECT_NE(a, b);
    EXPECT_EQ(store.GetPage(B, 8), b);  // B pinning again gets the object it holds
    store.ReleasePage(b);

    a->Buffer[kData] = 2;
    a->SetDirty(true);
    EXPECT_EQ(a->DirtySessionID(), A);
    EXPECT_EQ(b->Buffer[kData], 1);

    store.ReleasePage(b);  // B's clean object goes; A's page is untouched
    EXPECT_EQ(store.HeldPageCount(), 0);
    store.ReleasePage(a);
    EXPECT_EQ(DirtyCount(A), 1);
    EXPECT_EQ(DirtyCount(B), 0);

    // B's own change while A still holds the page goes to B.
    store.CommitPages(A);
    a = store.GetPage(A, 8);
    b = store.GetPage(B, 8);
    b->Buffer[kData] = 3;
    b->SetDirty(true);
    store.ReleasePage(b);
    EXPECT_EQ(a->Buffer[kData], 2);
    EXPECT_EQ(DirtyCount(B), 1);
    store.ReleasePage(a);
    EXPECT_EQ(DirtyCount(A), 0);
    store.CommitPages(B);
    EXPECT_EQ(store.StoredByte(8, kData), 3);
}

// Under AddressSanitizer a freed object would be reported on the reads below.
TEST_F(PageCache, PinnedPagesSurviveCommitClearCacheAndFreePage) {
    store.StoreByte(6, kData, 1);
    ChangeAndRelease(A, 6, 2);
    TQVXPage* b = store.GetPage(B, 6);  // committed image, pinned by B
    store.CommitPages(A);               // replaces B's shared object
    EXPECT_EQ(b->Buffer[kData], 1);
    EXPECT_EQ(store.HeldPageCount(), 1);
    store.ReleasePage(b);
    EXPECT_EQ(store.HeldPageCount(), 0);

    TQVXPage* c = store.GetPage(B, 6);
    store.ClearCache();
    EXPECT_EQ(c->Buffer[kData], 2);
    EXPECT_EQ(store.SharedPageCount(), 1);
    store.ReleasePage(c);
    store.ClearCache();
    EXPECT_EQ(store.SharedPageCount(), 0);

    TQVXPage* n = store.AddPage(A);
    const int32_t no = n->PageNo;
    store.FreePage(A, no);
    n->Buffer[kData] = 9;  // still a valid object
    store.ReleasePage(n);  // dropped now, without error
    EXPECT_EQ(DirtyCount(A), 0);
    EXPECT_EQ(store.HeldPageCount(), 0);
    store.CommitPages(A);
    EXPECT_EQ(store.Allocated.count(no), 0u);
}

TEST_F(PageCache, FailedReadIsNeverHandedOutLater) {
    store.StoreByte(2, kData, 4);
    store.FailingRead = 2;
    EXPECT_EQ(ErrorCode([&] { store.GetPage(A, 2); }), 99001);
    EXPECT_EQ(store.SharedPageCount(), 0);
    store.FailingRead = -1;
    TQVXPage* p = store.GetPage(A, 2);
    EXPECT_EQ(p->Buffer[kData], 4);
    store.ReleasePage(p);

    // A reread that fails drops the cached page too.
    store.Counter = 1;
    store.FailingRead = 2;
    EXPECT_EQ(ErrorCode([&] { store.GetPage(A, 2); }), 99001);
    EXPECT_EQ(store.SharedPageCount(), 0);
    store.FailingRead = -1;
    p = store.GetPage(A, 2);
    EXPECT_EQ(p->Buffer[kData], 4);
    store.ReleasePage(p);
    EXPECT_EQ(store.AccessDepth, 0);
}

TEST_F(PageCache, StoreThatChangesPagesInPlaceRefusesRollback) {
    store.InPlace = true;
    store.RollbackPages(A);  // nothing to undo: no entry
    store.ReleasePage(store.GetPage(A, 3));
    store.RollbackPages(A);  // an entry with nothing to undo
    TQVXPage* p = store.AddPage(A);
    store.ReleasePage(p);
    try {
        store.RollbackPages(A);
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, kRollbackInPlaceError);
        EXPECT_NE(e.Message().find("TFakePageStore"), std::string::npos);
    }
    EXPECT_TRUE(store.DeallocationLog.empty());
    EXPECT_EQ(DirtyCount(A), 1);
    EXPECT_EQ(store.GetSession(A)->AllocatedPages.Count(), 1);
    store.CommitPages(A);  // the caller can still commit
    EXPECT_EQ(store.WriteLog.size(), 1u);
}

}  // namespace
}  // namespace qvx
