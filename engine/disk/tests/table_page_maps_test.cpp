// The table page maps over a page store held in memory: the entries checked
// against a decoder of the map-page bits written here, the room search, the
// record-page walks and record numbers against a model, snapshots.
#include "engine/disk/table_page_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "../../storage/tests/fake_page_store.h"
#include "../../storage/tests/raised_error.h"
#include "engine/disk/tests/stored_page_decoders.h"
#include "engine/storage/page_header.h"
#include "platform/os/little_endian.h"

namespace qvx {
namespace {

using testing::DecodedMapEntry;
using testing::DecodeMapEntry;
using testing::FakePageStore;
using testing::Raise;

constexpr int32_t kMapSession = 1;
constexpr int32_t kTable = 7;
constexpr int32_t kMapEntries = 1802;  // entries of a map page at page size 4096

DecodedMapEntry DecodeEntry(const uint8_t* page, int32_t j) {
    return DecodeMapEntry(page, kMapEntries, j);
}

// A store whose numbers start at `first` (0-2 are the free-space maps) and
// whose map-page file lives on page 3.
class PageMapsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int32_t p = 0; p < 3; ++p) Store.Allocated.insert(p);
        Maps = std::make_unique<TQVXTablePageMapsManager>(&Store, kTable, TQVXIsChangedSince{}, 10);
        MapFirstPage = Maps->MapFile().CreateFile(kTable);
        Store.CommitPages(-2);
        Maps->OpenMapFile(MapFirstPage, false);
        Maps->SetRandomSeed(12345);
    }
    void TearDown() override { Store.RollbackPages(kMapSession); }

    // Later pages get numbers from `pageNo` on.
    void SkipTo(int32_t pageNo) {
        for (int32_t p = 0; p < pageNo; ++p) Store.Allocated.insert(p);
    }

    // The current image of a page as this session sees it.
    std::vector<uint8_t> PageBytes(int32_t pageNo) {
        TQVXPage* page = Store.GetPage(kMapSession, pageNo);
        std::vector<uint8_t> bytes(page->Buffer, page->Buffer + Store.PageSize);
        Store.ReleasePage(page);
        return bytes;
    }

    DecodedMapEntry Entry(int32_t pageNo) {
        const auto& item = Maps->MapFile().Items.at(static_cast<size_t>(pageNo / kMapEntries));
        return DecodeEntry(PageBytes(item.PageNo).data(), pageNo % kMapEntries);
    }

    int32_t NewPage(uint8_t kind, uint16_t value, bool noCount = false) {
        TQVXPage* page = Maps->AddTablePage(kMapSession, kind);
        const int32_t pageNo = page->PageNo;
        Store.ReleasePage(page);
        Maps->SetPageValue(kMapSession, pageNo, noCount, value);
        return pageNo;
    }

    // A new page of the kind with the value, its map and list committed.
    int32_t CommittedPage(uint8_t kind, uint16_t value) {
        const int32_t pageNo = NewPage(kind, value);
        Maps->WriteMapFile(kMapSession);
        Store.CommitPages(kMapSession);
        return pageNo;
    }

    FakePageStore Store{4096};
    std::unique_ptr<TQVXTablePageMapsManager> Maps;
    int32_t MapFirstPage = -1;
};

TEST_F(PageMapsTest, GeometryFollowsThePageSize) {
    EXPECT_EQ(Maps->EntriesPerMapPage(), kMapEntries);
    EXPECT_EQ(Maps->KindsOffset(), 3604);
    FakePageStore small(256);
    TQVXTablePageMapsManager other(&small, kTable, {});
    EXPECT_EQ(other.EntriesPerMapPage(), 216 * 8 / 18);
    EXPECT_EQ(Raise([] { TQVXTablePageMapsManager none(nullptr, kTable, {}); }).Code, 10502);
}

TEST_F(PageMapsTest, AnEmptyTableHasNoRecordsAndItsFirstRoomSearchMakesPages) {
    EXPECT_EQ(Maps->FindFirstRecordPage(kMapSession), -1);
    EXPECT_EQ(Maps->FindLastRecordPage(kMapSession), -1);
    EXPECT_EQ(Maps->GetRecordCount(), 0);
    EXPECT_EQ(Maps->CountRecordsBeforePage(kMapSession, 10), -1);
    EXPECT_EQ(Maps->LocateRecordNo(kMapSession, 0).PageNo, -1);

    uint16_t room = 0;
    TQVXPage* page = Maps->FindPageWithRoom(kMapSession, kPageKindRecords, 40, room);
    const int32_t pageNo = page->PageNo;
    Store.ReleasePage(page);
    EXPECT_EQ(room, kPageValueUnused);
    ASSERT_EQ(Maps->MapPageCount(), 1);
    EXPECT_EQ(Maps->TrackedPageCount(), pageNo + 1);

    const auto map = PageBytes(Maps->MapFile().Items[0].PageNo);
    EXPECT_EQ(GetPageType(map.data()), ptTablePFS);
    EXPECT_EQ(GetPageOwner(map.data()), kTable);
    for (int32_t j = 0; j < kMapEntries; ++j)
        ASSERT_EQ(DecodeEntry(map.data(), j).Value, 0xFFFF) << j;
}

TEST_F(PageMapsTest, AFirstPageFarOutAddsEveryMapPageUpToIt) {
    SkipTo(5000);
    TQVXPage* page = Maps->AddTablePage(kMapSession, kPageKindStringItems);
    ASSERT_EQ(page->PageNo, 5000);
    Store.ReleasePage(page);

    ASSERT_EQ(Maps->MapPageCount(), 3);
    EXPECT_EQ(Maps->TrackedPageCount(), 5001);
    for (int32_t k = 0; k < 3; ++k) {
        const auto bytes = PageBytes(Maps->MapFile().Items[static_cast<size_t>(k)].PageNo);
        EXPECT_EQ(GetPageType(bytes.data()), ptTablePFS);
        EXPECT_EQ(Maps->MapFile().Items[static_cast<size_t>(k)].RecordCount, 0);
        for (int32_t j = 0; j < kMapEntries; ++j) {
            const DecodedMapEntry e = DecodeEntry(bytes.data(), j);
            ASSERT_EQ(e.Value, 0xFFFF);
            ASSERT_EQ(e.Kind, k == 2 && j == 1396 ? kPageKindStringItems : 0) << k << "/" << j;
        }
    }
    EXPECT_EQ(Maps->GetPageInfo(kMapSession, 5000).Kind, kPageKindStringItems);
}

TEST_F(PageMapsTest, ValuesAndKindsLandInTheirBits) {
    SkipTo(20);
    std::map<int32_t, DecodedMapEntry> expected;
    const uint8_t kinds[] = {0, 1, 2, 3, 3, 2, 1, 0, 2};
    const uint16_t values[] = {1, 0, 4000, 17, 0, 0xABCD, 0, 0xFFFE, 1};
    for (size_t i = 0; i < std::size(kinds); ++i) {
        const int32_t pageNo = NewPage(kinds[i], values[i], true);
        expected[pageNo] = {values[i], kinds[i]};
    }
    // Overwrite one kind among neighbours sharing its byte.
    const int32_t changed = expected.begin()->first + 2;
    Maps->SetPageKind(kMapSession, changed, 1);
    expected[changed].Kind = 1;
    for (const auto& [pageNo, e] : expected) {
        const DecodedMapEntry got = Entry(pageNo);
        EXPECT_EQ(got.Value, e.Value) << pageNo;
        EXPECT_EQ(got.Kind, e.Kind) << pageNo;
        const TQVXTablePageInfo info = Maps->GetPageInfo(kMapSession, pageNo);
        EXPECT_EQ(info.Value, e.Value);
        EXPECT_EQ(info.Kind, e.Kind);
    }
    EXPECT_THROW(Maps->SetPageKind(kMapSession, changed, 4), ERangeError);
}

TEST_F(PageMapsTest, RecordCountsFollowCountedValues) {
    const int32_t a = NewPage(kPageKindRecords, 3);
    EXPECT_EQ(Maps->GetRecordCount(), 3);
    Maps->SetPageUnused(kMapSession, a, false);  // 3 -> 0xFFFF
    EXPECT_EQ(Maps->GetRecordCount(), 0);
    Maps->SetPageValue(kMapSession, a, false, 1);  // 0xFFFF -> 1
    EXPECT_EQ(Maps->GetRecordCount(), 1);
    Maps->SetPageValue(kMapSession, a, true, 9);  // not counted
    EXPECT_EQ(Maps->GetRecordCount(), 1);
    Maps->SetPageValue(kMapSession, a, false, 5);  // 9 -> 5 counted: -4
    EXPECT_EQ(Maps->GetRecordCount(), -3);
}

TEST_F(PageMapsTest, PositionsPastTheMapAreRefusedAndChangeNothing) {
    const int32_t a = NewPage(kPageKindRecords, 2);
    const auto before = Maps->MapFile().Items;
    const int32_t beyond = kMapEntries * 4 + 5;
    struct Case {
        const char* Name;
        std::function<void()> Call;
        int32_t Code;
    };
    const Case cases[] = {
        {"SetPageKind", [&] { Maps->SetPageKind(kMapSession, beyond, 1); }, 10512},
        {"SetPageValue", [&] { Maps->SetPageValue(kMapSession, beyond, false, 1); }, 10513},
        {"GetPageValue", [&] { Maps->GetPageValue(kMapSession, beyond); }, 10515},
        {"GetPageInfo", [&] { Maps->GetPageInfo(kMapSession, beyond); }, 10515},
        {"negative", [&] { Maps->GetPageValue(kMapSession, -1); }, 10515},
    };
    for (const auto& c : cases) {
        const auto error = Raise(c.Call);
        EXPECT_EQ(error.Code, c.Code) << c.Name;
    }
    EXPECT_EQ(Raise(cases[0].Call).Message, "Invalid PageNo = 4, Count = 1 - Native error: 10512");
    EXPECT_EQ(Maps->MapFile().Items, before);
    EXPECT_EQ(Maps->GetPageValue(kMapSession, a), 2);
}

// A store that gives -1 as the number of its n-th new page.
class FailingNumberStore : public FakePageStore {
  public:
    using FakePageStore::FakePageStore;
    void AllocatePage(TQVXPage& page) override {
        FakePageStore::AllocatePage(page);
        if (++Calls == FailAt) page.PageNo = -1;
    }
    int Calls = 0;
    int FailAt = -1;
};

// The cache refuses a new page numbered -1 itself; its error passes through
// the manager with the data page released.
TEST(PageMapsErrors, AMapPageNumberedMinusOneIsRefused) {
    FailingNumberStore store(4096);
    for (int32_t p = 0; p < 3; ++p) store.Allocated.insert(p);
    TQVXTablePageMapsManager maps(&store, kTable, {});
    maps.OpenMapFile(maps.MapFile().CreateFile(kTable), false);
    store.CommitPages(-2);
    store.FailAt = store.Calls + 2;  // the data page is fine, its map page is not
    EXPECT_EQ(Raise([&] { maps.AddTablePage(kMapSession, 0); }).Code, 20064);
    EXPECT_EQ(maps.MapPageCount(), 0);
    EXPECT_EQ(store.GetSession(kMapSession)->DirtyPages.Count(), 1);
    for (int32_t i = 0; i < store.GetSession(kMapSession)->DirtyPages.Count(); ++i)
        EXPECT_EQ(store.GetSession(kMapSession)->DirtyPages[i]->GetUseCount(), 0);
    store.RollbackPages(kMapSession);
}

TEST_F(PageMapsTest, RoomSearchOffersOnlyPagesWithRoom) {
    const int32_t full = NewPage(kPageKindRecords, 40);
    const int32_t exact = NewPage(kPageKindStringItems, 100);
    const int32_t blob = NewPage(kPageKindBLOBItems, 3000);
    NewPage(kPageKindStringItems, 0, true);  // a chain page: no free bytes
    struct Case {
        uint8_t Kind;
        uint16_t Needed;
        int32_t Expected;  // -1: a new page
    };
    const Case cases[] = {
        {kPageKindRecords, 40, -1},          // RecordsPerPage records: full
        {kPageKindRecords, 41, full},        // one slot free
        {kPageKindStringItems, 100, exact},  // exactly the bytes needed
        {kPageKindStringItems, 101, -1},    {kPageKindBLOBItems, 2999, blob},
        {kPageKindBLOBItems, 3001, -1},
    };
    for (const auto& c : cases) {
        uint16_t room = 0;
        const int32_t pagesBefore = Maps->TrackedPageCount();
        TQVXPage* page = Maps->FindPageWithRoom(kMapSession, c.Kind, c.Needed, room);
        const int32_t got = page->PageNo;
        Store.ReleasePage(page);
        if (c.Expected < 0) {
            EXPECT_EQ(room, kPageValueUnused);
            EXPECT_EQ(got, pagesBefore) << int(c.Kind) << "/" << c.Needed;
            Maps->SetPageUnused(kMapSession, got, true);
            Maps->SetPageKind(kMapSession, got, kPageKindRecordChain);
        } else {
            EXPECT_EQ(got, c.Expected) << int(c.Kind) << "/" << c.Needed;
            EXPECT_EQ(room, Maps->GetPageValue(kMapSession, got));
        }
    }
    EXPECT_THROW(
        {
            uint16_t room = 0;
            Maps->FindPageWithRoom(kMapSession, 4, 1, room);
        },
        ERangeError);
}

// Record pages from just before the end of the first map page into the
// second; deleted records open room behind the pages being filled and
// emptied pages are given back for reuse. With holding, the steps run in map
// holds (map and written pages) of one to six steps with commits between some
// of them, and each page the search gives is written and given back as a
// write gives it (the hold keeps it for the next search, also once the page
// is freed): every answer
// and every stored entry must be what it is without holds, and nothing may
// stay pinned once a hold ends.
void RunRecordRoomModel(FakePageStore& store, TQVXTablePageMapsManager& maps, bool holding) {
    constexpr uint16_t kPerPage = 5;
    std::map<int32_t, uint16_t> model;  // record page -> its records
    std::mt19937 rng(7);
    auto pinned = [&] {
        int32_t count = store.HeldPageCount();
        const TQVXPageList& shared = store.GetSharedPages();
        for (int32_t i = 0; i < shared.Count(); ++i) count += shared[i]->GetUseCount() > 0 ? 1 : 0;
        if (const TQVXPageSessionEntry* entry = store.GetSession(kMapSession))
            for (int32_t i = 0; i < entry->DirtyPages.Count(); ++i)
                count += entry->DirtyPages[i]->GetUseCount() > 0 ? 1 : 0;
        return count;
    };
    int holdLeft = 0;
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(step);
        if (holding && holdLeft == 0) {
            if (step % 7 == 0) store.CommitPages(kMapSession);
            maps.BeginMapHold();
            maps.BeginWrittenPageHold();
            holdLeft = 1 + static_cast<int>(rng() % 6);
        }
        if (model.empty() || rng() % 10 < 7) {
            const auto fit = std::find_if(model.begin(), model.end(),
                                          [](const auto& e) { return e.second < kPerPage; });
            uint16_t room = 0;
            TQVXPage* page = maps.FindPageWithRoom(kMapSession, kPageKindRecords, kPerPage, room);
            const int32_t got = page->PageNo;
            // A page freed while a hold kept it is never handed out again.
            ASSERT_FALSE(page->IsDiscarded());
            if (holding) {
                // Written, and given back as a write gives it: a hold keeps
                // it for the next search that stops there.
                page->SetDirty(true);
                maps.ReleaseWrittenPage(kMapSession, kPageKindRecords, page);
            } else {
                store.ReleasePage(page);
            }
            if (fit == model.end()) {
                ASSERT_EQ(room, kPageValueUnused);
                ASSERT_EQ(model.count(got), 0u);
            } else {
                ASSERT_EQ(got, fit->first);
                ASSERT_EQ(room, fit->second);
            }
            const uint16_t now = room == kPageValueUnused ? 1 : static_cast<uint16_t>(room + 1);
            maps.SetPageValue(kMapSession, got, false, now);
            model[got] = now;
        } else {
            const auto it = std::next(model.begin(), static_cast<long>(rng() % model.size()));
            ASSERT_EQ(maps.GetPageValue(kMapSession, it->first), it->second);
            if (it->second == 1) {
                maps.SetPageUnused(kMapSession, it->first, false);
                store.FreePage(kMapSession, it->first);
                model.erase(it);
            } else {
                maps.SetPageValue(kMapSession, it->first, false, --it->second);
            }
        }
        if (holding && --holdLeft == 0) {
            maps.EndWrittenPageHold();
            maps.EndMapHold();
            ASSERT_EQ(maps.HeldMapPage(), nullptr);
            ASSERT_EQ(maps.WrittenPage(kPageKindRecords), nullptr);
            ASSERT_EQ(pinned(), 0);
        }
    }
    if (holdLeft > 0) {
        maps.EndWrittenPageHold();
        maps.EndMapHold();
    }
    EXPECT_EQ(pinned(), 0);
    EXPECT_EQ(maps.MapPageCount(), 2);
    int64_t records = 0;
    for (const auto& [pageNo, count] : model) {
        const auto& item = maps.MapFile().Items.at(static_cast<size_t>(pageNo / kMapEntries));
        TQVXPage* map = store.GetPage(kMapSession, item.PageNo);
        EXPECT_EQ(DecodeEntry(map->Buffer, pageNo % kMapEntries).Value, count) << pageNo;
        store.ReleasePage(map);
        records += count;
    }
    EXPECT_EQ(maps.GetRecordCount(), records);
}

TEST_F(PageMapsTest, TheRecordRoomSearchOffersTheFirstPageWithRoomAsAModelDoes) {
    SkipTo(kMapEntries - 150);
    RunRecordRoomModel(Store, *Maps, false);
}

TEST_F(PageMapsTest, MapHoldsChangeNoAnswerNorEntryAndLeaveNothingPinned) {
    SkipTo(kMapEntries - 150);
    RunRecordRoomModel(Store, *Maps, true);
}

// Inside a hold, the map page held serves only its session, and a list
// restored or read again gives it back.
TEST_F(PageMapsTest, AHeldMapPageServesItsSessionUntilTheListIsReadAgain) {
    constexpr int32_t kOther = 2;
    const int32_t a = CommittedPage(kPageKindRecords, 3);
    const auto saved = Maps->SaveState();

    Maps->BeginMapHold();
    Maps->SetPageValue(kMapSession, a, false, 4);
    const TQVXPage* held = Maps->HeldMapPage();
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(held->IsDirty());
    // The same session reads its own change through the held page.
    EXPECT_EQ(Maps->GetPageValue(kMapSession, a), 4);
    EXPECT_EQ(Maps->HeldMapPage(), held);
    Maps->EndMapHold();
    EXPECT_EQ(Maps->HeldMapPage(), nullptr);

    // Another session sees the committed entry, never the held object.
    Maps->BeginMapHold();
    EXPECT_EQ(Maps->GetPageValue(kMapSession, a), 4);
    EXPECT_EQ(Maps->GetPageValue(kOther, a), 3);
    EXPECT_NE(Maps->HeldMapPage(), held);
    for (auto reread : {0, 1}) {
        SCOPED_TRACE(reread);
        EXPECT_EQ(Maps->GetPageValue(kMapSession, a), 4);
        ASSERT_NE(Maps->HeldMapPage(), nullptr);
        if (reread)
            Maps->ReadMapFile(kMapSession);
        else
            Maps->RestoreState(saved.get());
        EXPECT_EQ(Maps->HeldMapPage(), nullptr);
    }
    // Nested holds keep the page until the outermost end.
    Maps->BeginMapHold();
    EXPECT_EQ(Maps->GetPageValue(kMapSession, a), 4);
    Maps->EndMapHold();
    EXPECT_NE(Maps->HeldMapPage(), nullptr);
    Maps->EndMapHold();
    EXPECT_EQ(Maps->HeldMapPage(), nullptr);
    EXPECT_EQ(Store.GetSession(kMapSession)->DirtyPages.Count(), 1);
}

// Inside a hold of written pages a written page stays pinned for its
// session's next search of the kind that stops at it, for that session only;
// a list restored or read again, or the hold's end, gives the page back to
// the session's changed pages.
TEST_F(PageMapsTest, AWrittenPageKeptInAHoldServesItsSessionsNextSearch) {
    constexpr int32_t kOther = 2;
    const int32_t a = CommittedPage(kPageKindRecords, 3);
    const auto saved = Maps->SaveState();
    uint16_t room = 0;
    auto search = [&](int32_t session) {
        TQVXPage* page = Maps->FindPageWithRoom(session, kPageKindRecords, 5, room);
        EXPECT_EQ(page->PageNo, a);
        return page;
    };

    for (auto giveBack : {0, 1, 2}) {
        SCOPED_TRACE(giveBack);
        Maps->BeginMapHold();
        Maps->BeginWrittenPageHold();
        TQVXPage* page = search(kMapSession);
        // A page given back unwritten is not kept.
        Maps->ReleaseWrittenPage(kMapSession, kPageKindRecords, page);
        EXPECT_EQ(Maps->WrittenPage(kPageKindRecords), nullptr);
        page = search(kMapSession);
        page->SetDirty(true);
        Maps->ReleaseWrittenPage(kMapSession, kPageKindRecords, page);
        Maps->SetPageValue(kMapSession, a, false, 4);
        EXPECT_EQ(Maps->WrittenPage(kPageKindRecords), page);
        // The next search takes the kept pin; given back, it is kept again.
        TQVXPage* again = search(kMapSession);
        EXPECT_EQ(again, page);
        EXPECT_EQ(room, 4);
        EXPECT_EQ(Maps->WrittenPage(kPageKindRecords), nullptr);
        Maps->ReleaseWrittenPage(kMapSession, kPageKindRecords, again);
        // Another pin of the kept page given back leaves one pin kept.
        TQVXPage* pinned = Store.GetPage(kMapSession, a);
        EXPECT_EQ(pinned, page);
        Maps->ReleaseWrittenPage(kMapSession, kPageKindRecords, pinned);
        EXPECT_EQ(page->GetUseCount(), 1);
        // Another session's search does not take it (the cache refuses that
        // session the page while this one holds it).
        EXPECT_EQ(Raise([&] { search(kOther); }).Code, 20090);
        EXPECT_EQ(Maps->WrittenPage(kPageKindRecords), page);
        if (giveBack == 0) Maps->RestoreState(saved.get());
        if (giveBack == 1) Maps->ReadMapFile(kMapSession);
        Maps->EndWrittenPageHold();
        EXPECT_EQ(Maps->WrittenPage(kPageKindRecords), nullptr);
        Maps->EndMapHold();
        EXPECT_EQ(Store.HeldPageCount(), 0);
        Store.RollbackPages(kMapSession);
        Maps->ReadMapFile(kMapSession);
    }
    // Outside a hold of written pages (in a map hold alone, as one record's
    // write takes) a written page is given back at once.
    Maps->BeginMapHold();
    TQVXPage* page = search(kMapSession);
    page->SetDirty(true);
    Maps->ReleaseWrittenPage(kMapSession, kPageKindRecords, page);
    EXPECT_EQ(Maps->WrittenPage(kPageKindRecords), nullptr);
    Maps->EndMapHold();
    EXPECT_EQ(Store.HeldPageCount(), 0);
}

// Between holds, in a store held alone, the map page of the last hold stays
// pinned and serves the next hold of its session only while it is fresh: a
// commit of another copy of it, another session's pin, a write outside a
// hold or the keeping turned off each give it back, and no answer or change
// is ever lost to the kept pin. Outside a store held alone nothing is kept.
TEST_F(PageMapsTest, AMapPageKeptBetweenHoldsServesOnlyWhileFresh) {
    constexpr int32_t kOther = 2;
    const int32_t a = CommittedPage(kPageKindRecords, 3);
    Store.Exclusive = true;
    Maps->KeepMapPageBetweenHolds(true);
    auto read = [&](int32_t sessionID) {
        TQVXMapPageHold hold(*Maps);
        return Maps->GetPageValue(sessionID, a);
    };

    ASSERT_EQ(read(kMapSession), 3);
    const TQVXPage* kept = Maps->HeldMapPage();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(read(kMapSession), 3);
    EXPECT_EQ(Maps->HeldMapPage(), kept);

    // The entry changed and committed through another manager of the map
    // (another copy of the page): the kept pin is as it was, and must not
    // answer.
    TQVXTablePageMapsManager other(&Store, kTable, TQVXIsChangedSince{}, 10);
    other.OpenMapFile(MapFirstPage, false);
    other.ReadMapFile(kOther);
    other.SetPageValue(kOther, a, false, 9);
    Store.CommitPages(kOther);
    EXPECT_EQ(read(kMapSession), 9);

    // Another session's hold takes the kept page's place.
    EXPECT_EQ(read(kOther), 9);
    EXPECT_EQ(read(kMapSession), 9);

    // A write outside a hold gives the kept page back first: the change goes
    // to the session's dirty list and its commit writes it.
    ASSERT_NE(Maps->HeldMapPage(), nullptr);
    Maps->SetPageValue(kMapSession, a, false, 5);
    EXPECT_EQ(Maps->HeldMapPage(), nullptr);
    Store.CommitPages(kMapSession);
    other.ReadMapFile(kOther);
    EXPECT_EQ(other.GetPageValue(kOther, a), 5);
    EXPECT_EQ(read(kMapSession), 5);

    // A changed page is never kept.
    {
        TQVXMapPageHold hold(*Maps);
        Maps->SetPageValue(kMapSession, a, false, 6);
    }
    EXPECT_EQ(Maps->HeldMapPage(), nullptr);
    Store.CommitPages(kMapSession);
    EXPECT_EQ(read(kMapSession), 6);

    Maps->KeepMapPageBetweenHolds(false);
    EXPECT_EQ(Maps->HeldMapPage(), nullptr);
    EXPECT_EQ(read(kMapSession), 6);
    EXPECT_EQ(Maps->HeldMapPage(), nullptr);

    Maps->KeepMapPageBetweenHolds(true);
    Store.Exclusive = false;
    EXPECT_EQ(read(kMapSession), 6);
    EXPECT_EQ(Maps->HeldMapPage(), nullptr);
}

TEST_F(PageMapsTest, TheItemRoomSearchOffersTheFirstPageWithRoomAsAModelDoes) {
    // Item pages from just before the end of the first map page into the
    // second; items of three sizes are written and freed, so pages behind
    // the ones being filled gain room, and emptied pages go back for reuse.
    SkipTo(kMapEntries - 150);
    constexpr int32_t kEmpty = 4000;  // the free bytes of a new item page
    std::map<int32_t, uint16_t> model;  // item page -> its free bytes
    std::mt19937 rng(11);
    auto size = [&] { return static_cast<uint16_t>(200 + 300 * (rng() % 3)); };
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(step);
        if (model.empty() || rng() % 10 < 7) {
            const uint16_t needed = size();
            const auto fit = std::find_if(model.begin(), model.end(),
                                          [&](const auto& e) { return e.second >= needed; });
            uint16_t room = 0;
            TQVXPage* page =
                Maps->FindPageWithRoom(kMapSession, kPageKindStringItems, needed, room);
            const int32_t got = page->PageNo;
            Store.ReleasePage(page);
            if (fit == model.end()) {
                ASSERT_EQ(room, kPageValueUnused);
                ASSERT_EQ(model.count(got), 0u);
            } else {
                ASSERT_EQ(got, fit->first);
                ASSERT_EQ(room, fit->second);
            }
            const auto now =
                static_cast<uint16_t>((room == kPageValueUnused ? kEmpty : room) - needed);
            Maps->SetPageValue(kMapSession, got, true, now);
            model[got] = now;
        } else {
            const auto it = std::next(model.begin(), static_cast<long>(rng() % model.size()));
            const int32_t freed = it->second + size();
            if (freed >= kEmpty) {
                Maps->SetPageUnused(kMapSession, it->first, true);
                Store.FreePage(kMapSession, it->first);
                model.erase(it);
            } else {
                it->second = static_cast<uint16_t>(freed);
                Maps->SetPageValue(kMapSession, it->first, true, it->second);
            }
        }
    }
    EXPECT_EQ(Maps->MapPageCount(), 2);
}

// Record and item pages side by side: a write to a page of one kind must
// leave the other kind's search answering as its model does, the page it
// found last included.
TEST_F(PageMapsTest, RecordAndItemRoomSearchesBetweenEachOthersWritesAnswerAsModelsDo) {
    SkipTo(kMapEntries - 100);
    constexpr uint16_t kPerPage = 4;
    constexpr int32_t kEmpty = 4000;
    struct Kind {
        uint8_t Code;
        std::map<int32_t, uint16_t> Model;  // page -> records, or free bytes
    };
    Kind kinds[2] = {{kPageKindRecords, {}}, {kPageKindStringItems, {}}};
    std::mt19937 rng(23);
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(step);
        Kind& k = kinds[rng() % 2];
        const bool records = k.Code == kPageKindRecords;
        if (k.Model.empty() || rng() % 10 < 7) {
            const uint16_t needed =
                records ? kPerPage : static_cast<uint16_t>(300 + 100 * (rng() % 5));
            const auto fit = std::find_if(k.Model.begin(), k.Model.end(), [&](const auto& e) {
                return records ? e.second < needed : e.second >= needed;
            });
            uint16_t room = 0;
            TQVXPage* page = Maps->FindPageWithRoom(kMapSession, k.Code, needed, room);
            const int32_t got = page->PageNo;
            Store.ReleasePage(page);
            if (fit == k.Model.end()) {
                ASSERT_EQ(room, kPageValueUnused);
            } else {
                ASSERT_EQ(got, fit->first);
                ASSERT_EQ(room, fit->second);
            }
            const bool fresh = room == kPageValueUnused;
            const auto now = static_cast<uint16_t>(records ? (fresh ? 1 : room + 1)
                                                           : (fresh ? kEmpty : room) - needed);
            Maps->SetPageValue(kMapSession, got, !records, now);
            k.Model[got] = now;
        } else {
            const auto it = std::next(k.Model.begin(), static_cast<long>(rng() % k.Model.size()));
            const int32_t after = records ? it->second - 1 : it->second + 500;
            if (records ? after == 0 : after >= kEmpty) {
                Maps->SetPageUnused(kMapSession, it->first, !records);
                Store.FreePage(kMapSession, it->first);
                k.Model.erase(it);
            } else {
                it->second = static_cast<uint16_t>(after);
                Maps->SetPageValue(kMapSession, it->first, !records, it->second);
            }
        }
    }
    int64_t records = 0;
    for (const auto& [pageNo, count] : kinds[0].Model) records += count;
    EXPECT_EQ(Maps->GetRecordCount(), records);
}

TEST_F(PageMapsTest, AfterARollbackTheRoomSearchOffersThePagesItGaveBackRoomOn) {
    const int32_t a = NewPage(kPageKindRecords, 3);
    Store.CommitPages(kMapSession);
    const auto committed = Maps->SaveState();
    auto find = [&](uint16_t& room) {
        TQVXPage* page = Maps->FindPageWithRoom(kMapSession, kPageKindRecords, 4, room);
        const int32_t pageNo = page->PageNo;
        Store.ReleasePage(page);
        return pageNo;
    };
    uint16_t room = 0;
    ASSERT_EQ(find(room), a);
    Maps->SetPageValue(kMapSession, a, false, 4);
    const int32_t b = find(room);
    ASSERT_NE(b, a);
    Maps->SetPageValue(kMapSession, b, false, 1);

    Store.RollbackPages(kMapSession);
    Maps->RestoreState(committed.get());
    Maps->ForgetRoomHint();
    EXPECT_EQ(find(room), a);
    EXPECT_EQ(room, 3);
}

TEST_F(PageMapsTest, TheLastMapPageIsSearchedOnlyUpToTheTrackedCount) {
    const int32_t a = NewPage(kPageKindStringItems, 10);
    // An entry past the tracked count that claims room: never offered.
    const int32_t past = Maps->TrackedPageCount() + 3;
    TQVXPage* map = Store.GetPage(kMapSession, Maps->MapFile().Items[0].PageNo);
    le::PutU16(map->GetData() + 2 * past, 4000);
    map->GetData()[2 * kMapEntries + past / 4] |=
        static_cast<uint8_t>(kPageKindStringItems << (2 * (past % 4)));
    map->SetDirty(true);
    Store.ReleasePage(map);
    uint16_t room = 0;
    TQVXPage* page = Maps->FindPageWithRoom(kMapSession, kPageKindStringItems, 100, room);
    EXPECT_NE(page->PageNo, past);
    EXPECT_EQ(room, kPageValueUnused);
    Store.ReleasePage(page);
    EXPECT_NE(a, past);
}

TEST_F(PageMapsTest, FewMapPagesAreScannedInOrderManyAreSampled) {
    // Three map pages: the sequential scan finds the first fit in list order.
    SkipTo(2 * kMapEntries + 5);
    const int32_t late = NewPage(kPageKindStringItems, 500);
    ASSERT_EQ(Maps->MapPageCount(), 3);
    uint16_t room = 0;
    TQVXPage* page = Maps->FindPageWithRoom(kMapSession, kPageKindStringItems, 200, room);
    EXPECT_EQ(page->PageNo, late);
    Store.ReleasePage(page);
    EXPECT_EQ(Maps->LastSearchMapPagesLooked(), 3);

    // Thirty map pages and no room anywhere: at most ten looked at, then a new page.
    SkipTo(29 * kMapEntries + 5);
    NewPage(kPageKindRecords, 1);
    ASSERT_EQ(Maps->MapPageCount(), 30);
    for (int round = 0; round < 20; ++round) {
        const int32_t tracked = Maps->TrackedPageCount();
        page = Maps->FindPageWithRoom(kMapSession, kPageKindBLOBItems, 100, room);
        EXPECT_EQ(room, kPageValueUnused);
        EXPECT_GE(page->PageNo, tracked);
        Maps->SetPageKind(kMapSession, page->PageNo, kPageKindRecordChain);
        Store.ReleasePage(page);
        EXPECT_LE(Maps->LastSearchMapPagesLooked(), 10);
        EXPECT_GE(Maps->LastSearchMapPagesLooked(), 1);
    }
}

// Record pages and their counts, kept beside the maps as a model.
TEST_F(PageMapsTest, WalksAndRecordNumbersAgreeWithAModel) {
    std::mt19937 rng(777);
    std::map<int32_t, uint16_t> records;  // record page -> records on it
    // Pages spread over four map pages, mixed with pages of other kinds.
    for (int32_t block = 0; block < 4; ++block) {
        SkipTo(block * kMapEntries + static_cast<int32_t>(rng() % 50));
        for (int i = 0; i < 60; ++i) {
            const uint8_t kind = static_cast<uint8_t>(rng() % 4);
            if (kind == kPageKindRecords) {
                const auto count = static_cast<uint16_t>(1 + rng() % 40);
                records[NewPage(kind, count)] = count;
            } else {
                NewPage(kind, static_cast<uint16_t>(kind == 1 ? 0 : rng() % 4000), true);
            }
        }
    }
    // Some record pages emptied again, a whole map page's worth in block 2.
    for (auto it = records.begin(); it != records.end();) {
        if (it->first / kMapEntries == 2 || rng() % 5 == 0) {
            Maps->SetPageUnused(kMapSession, it->first, false);
            it = records.erase(it);
        } else {
            ++it;
        }
    }
    int64_t total = 0;
    for (const auto& [p, c] : records) total += c;
    ASSERT_EQ(Maps->GetRecordCount(), total);
    EXPECT_EQ(Maps->MapFile().Items[2].RecordCount, 0);

    EXPECT_EQ(Maps->FindFirstRecordPage(kMapSession), records.begin()->first);
    EXPECT_EQ(Maps->FindLastRecordPage(kMapSession), records.rbegin()->first);
    const int32_t end = Maps->MapPageCount() * kMapEntries;
    for (int32_t p = 0; p < end; p += 1 + static_cast<int32_t>(rng() % 7)) {
        auto next = records.upper_bound(p);
        EXPECT_EQ(Maps->FindNextRecordPage(kMapSession, p),
                  next == records.end() ? -1 : next->first)
            << p;
        auto prior = records.lower_bound(p);
        EXPECT_EQ(Maps->FindPriorRecordPage(kMapSession, p),
                  prior == records.begin() ? -1 : std::prev(prior)->first)
            << p;
        int64_t before = 0;
        for (auto it = records.begin(); it != records.end() && it->first < p; ++it)
            before += it->second;
        EXPECT_EQ(Maps->CountRecordsBeforePage(kMapSession, p), before) << p;
    }
    EXPECT_EQ(Maps->CountRecordsBeforePage(kMapSession, end), -1);
    int64_t n = 0;
    for (const auto& [p, c] : records) {
        for (uint16_t i = 0; i < c; ++i, ++n) {
            const TQVXRecordPagePosition at = Maps->LocateRecordNo(kMapSession, n);
            ASSERT_EQ(at.PageNo, p) << n;
            ASSERT_EQ(at.Position, i) << n;
        }
    }
    EXPECT_EQ(Maps->LocateRecordNo(kMapSession, n).PageNo, -1);
}

TEST_F(PageMapsTest, SnapshotsRestoreTheListAndTheFileKeepsIt) {
    NewPage(kPageKindRecords, 4);
    const auto saved = Maps->SaveState();
    const auto items = Maps->MapFile().Items;
    const int32_t tracked = Maps->TrackedPageCount();

    SkipTo(kMapEntries + 10);
    NewPage(kPageKindRecords, 6);
    EXPECT_EQ(Maps->GetRecordCount(), 10);
    ASSERT_EQ(Maps->MapPageCount(), 2);

    Maps->RestoreState(saved.get());
    EXPECT_EQ(Maps->MapFile().Items, items);
    EXPECT_EQ(Maps->TrackedPageCount(), tracked);
    EXPECT_EQ(Maps->GetRecordCount(), 4);
    EXPECT_EQ(Raise([&] { Maps->RestoreState(nullptr); }).Code, 10840);

    // The written file gives another manager the same view.
    Maps->WriteMapFile(kMapSession);
    Store.CommitPages(kMapSession);
    TQVXTablePageMapsManager other(&Store, kTable, {});
    other.OpenMapFile(MapFirstPage, false);
    other.ReadMapFile(kMapSession);
    EXPECT_EQ(other.MapFile().Items, items);
    EXPECT_EQ(other.TrackedPageCount(), tracked);
    auto copy = Maps->SaveState();
    TQVXTablePageMapsManager::FreeState(copy);
    EXPECT_EQ(copy, nullptr);
}

// A table keeps one snapshot for the session in a transaction and one for
// everyone else, and restores the right one before each operation: each
// session then sees only its own pages.
TEST_F(PageMapsTest, EachSessionSeesItsOwnSnapshot) {
    constexpr int32_t kOther = 2;
    const int32_t committed = NewPage(kPageKindRecords, 3);
    Maps->WriteMapFile(kMapSession);
    Store.CommitPages(kMapSession);
    auto shared = Maps->SaveState();

    // Session 2's transaction adds a record page under a new map page.
    SkipTo(kMapEntries + 7);
    TQVXPage* page = Maps->AddTablePage(kOther, kPageKindRecords);
    const int32_t added = page->PageNo;
    Store.ReleasePage(page);
    Maps->SetPageValue(kOther, added, false, 5);
    auto inTransaction = Maps->SaveState();
    inTransaction->RecordCount = Maps->GetRecordCount();

    Maps->RestoreState(shared.get());
    EXPECT_EQ(Maps->GetRecordCount(), 3);
    EXPECT_EQ(Maps->FindLastRecordPage(kMapSession), committed);
    EXPECT_EQ(Maps->FindNextRecordPage(kMapSession, committed), -1);

    Maps->RestoreState(inTransaction.get());
    EXPECT_EQ(Maps->GetRecordCount(), 8);
    EXPECT_EQ(inTransaction->RecordCount, 8);
    EXPECT_EQ(Maps->FindNextRecordPage(kOther, committed), added);
    EXPECT_EQ(Maps->LocateRecordNo(kOther, 4).PageNo, added);

    // Rolled back: the shared view is all there is.
    Store.RollbackPages(kOther);
    Maps->RestoreState(shared.get());
    Maps->ReadMapFile(kMapSession);
    EXPECT_EQ(Maps->MapFile().Items, shared->Items);
    TQVXTablePageMapsManager::FreeState(inTransaction);
}

TEST_F(PageMapsTest, EmptyingFreesEveryMappedPageAndEveryMapPage) {
    std::set<int32_t> expected;
    for (int i = 0; i < 5; ++i) expected.insert(NewPage(static_cast<uint8_t>(i % 4), 1, true));
    SkipTo(kMapEntries + 3);
    expected.insert(NewPage(kPageKindRecords, 2));
    for (const auto& item : Maps->MapFile().Items) expected.insert(item.PageNo);
    Store.CommitPages(kMapSession);

    Maps->EmptyTablePages(kMapSession);
    const auto& freed = Store.GetSession(kMapSession)->FreedPages;
    std::set<int32_t> got;
    for (int32_t i = 0; i < freed.Count(); ++i) got.insert(freed[i]);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(Maps->MapPageCount(), 0);
    EXPECT_EQ(Maps->TrackedPageCount(), 0);
    EXPECT_EQ(Maps->GetRecordCount(), 0);
}

// Random damage to the map pages and to the list read from the page-map file:
// every question gets an answer or the engine's error, within bounds and
// without running away (the sanitizers watch).
TEST_F(PageMapsTest, DamagedMapsAnswerOrRaiseWithinBounds) {
    std::mt19937_64 rng(4242);
    std::vector<int32_t> recordPages;
    for (int32_t block = 0; block < 3; ++block) {
        SkipTo(block * kMapEntries + 3);
        for (int i = 0; i < 20; ++i) {
            const auto kind = static_cast<uint8_t>(rng() % 4);
            const int32_t p = NewPage(
                kind, static_cast<uint16_t>(kind == 0 ? 1 + rng() % 30 : rng() % 4000), kind != 0);
            if (kind == 0) recordPages.push_back(p);
        }
    }
    Maps->WriteMapFile(kMapSession);
    Store.CommitPages(kMapSession);
    const auto intact = Maps->SaveState();
    int answers = 0, errors = 0;
    auto ask = [&](const std::function<void()>& call) {
        try {
            call();
            ++answers;
        } catch (const EQVXException&) {
            ++errors;
        }
    };
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        for (int h = 0; h < 6; ++h) {
            const auto& item = Maps->MapFile().Items[rng() % Maps->MapFile().Items.size()];
            TQVXPage* map = Store.GetPage(kMapSession, item.PageNo);
            map->GetData()[rng() % Store.PageDataSize] = static_cast<uint8_t>(rng());
            map->SetDirty(true);
            Store.ReleasePage(map);
        }
        auto& items = Maps->MapFile().Items;
        const int32_t lies[] = {
            0, -1, 1, INT32_MAX, INT32_MIN, 5 * kMapEntries, static_cast<int32_t>(rng())};
        switch (rng() % 4) {
            case 0:
                items[rng() % items.size()].RecordCount = lies[rng() % std::size(lies)];
                break;
            case 1:
                Maps->MapFile().TrackedPageCount = lies[rng() % std::size(lies)];
                break;
            case 2:
                items[rng() % items.size()].PageNo = 3 + static_cast<int32_t>(rng() % 100);
                break;
            default:
                break;
        }
        ask([&] { Maps->FindFirstRecordPage(kMapSession); });
        ask([&] { Maps->FindLastRecordPage(kMapSession); });
        const int32_t p = recordPages[rng() % recordPages.size()];
        ask([&] { Maps->FindNextRecordPage(kMapSession, p); });
        ask([&] { Maps->FindPriorRecordPage(kMapSession, p); });
        ask([&] { Maps->CountRecordsBeforePage(kMapSession, p); });
        ask([&] { Maps->LocateRecordNo(kMapSession, static_cast<int64_t>(rng() % 2000)); });
        ask([&] { Maps->SetPageValue(kMapSession, p, false, static_cast<uint16_t>(rng())); });
        for (uint8_t kind = 0; kind < 4; ++kind) {
            ask([&] {
                uint16_t room = 0;
                Store.ReleasePage(Maps->FindPageWithRoom(kMapSession, kind, 100, room));
            });
        }
        Store.RollbackPages(kMapSession);
        Maps->RestoreState(intact.get());
    }
    EXPECT_GT(answers, 0);
}

}  // namespace
}  // namespace qvx
