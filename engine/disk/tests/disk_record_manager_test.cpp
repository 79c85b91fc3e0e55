// The disk record manager's edges: records at the shared / large size
// limits, pages freed with their last record, records that are gone, the
// counts and chains it checks before it frees anything, navigation off the
// ends and repair reads.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../storage/tests/raised_error.h"
#include "engine/disk/tests/disk_record_test_support.h"
#include "engine/storage/page_header.h"

namespace qvx::testing {
namespace {

constexpr int32_t kSession = 1;

// A record manager over an in-memory store of 4096-byte pages.
class RecordManagerFixture {
  public:
    explicit RecordManagerFixture(const TQVXFieldDefs& fields) : Table(fields) { Open(); }
    explicit RecordManagerFixture(const RecordTableShape& shape) : Table(shape) { Open(); }
    ~RecordManagerFixture() {
        Manager.reset();
        Store.RollbackPages(kSession);
    }

    const TQVXFieldDefs& Defs() const { return Table.Fields(); }

    TQVXRecordID Insert(std::vector<uint8_t> buffer) {
        TQVXRecordID id;
        EXPECT_TRUE(Manager->InsertRecord(buffer.data(), id, kSession));
        return id;
    }
    // Commits the session's pages; the committed images are in Store.Stored.
    void Commit() {
        Manager->WritePageMaps(kSession);
        Store.CommitPages(kSession);
    }
    const uint8_t* Stored(int32_t pageNo) { return Store.Stored.at(pageNo).data(); }
    TQVXNavigationInfo Fetch(const TQVXRecordID& id, uint8_t mode, uint8_t* buffer,
                             uint8_t atFirst = 0, uint8_t atLast = 0) {
        TQVXNavigationInfo info;
        info.SessionID = kSession;
        info.GetMode = mode;
        info.RecordID = id;
        info.RecordBuffer = buffer;
        info.AtFirst = atFirst;
        info.AtLast = atLast;
        Manager->GetRecord(info);
        return info;
    }

    RecordPageStore Store{4096};
    RecordTestTable Table;
    std::unique_ptr<TQVXDiskRecordManager> Manager;

  private:
    void Open() {
        for (int32_t p = 0; p < 3; ++p) Store.Allocated.insert(p);
        TQVXTablePFSMapFile mapFile(Store, {});
        const int32_t first = mapFile.CreateFile(kRecordTableID);
        Store.CommitPages(-2);
        Manager = std::make_unique<TQVXDiskRecordManager>(
            first, &Table, &Store, Defs().DiskRecordSize(), Defs().RecordDataSize());
    }
};

// One fixed char field whose image is `size` bytes (1 null-bitmap byte and
// the text with its terminator).
void CharFields(int32_t size, TQVXFieldDefs& defs) {
    TQVXFieldDef& f = *defs.AddFieldDef();
    f.Name = "Text";
    f.SetDataType(1, size - 2);
    defs.CalcRecordLayout();
}

std::vector<uint8_t> CharRecord(const TQVXFieldDefs& defs, char fill) {
    std::vector<uint8_t> rb(static_cast<size_t>(defs.RecordDataSize()), 0);
    std::memset(rb.data() + 1, fill, rb.size() - 2);
    return rb;
}

TEST(DiskRecordManagerTest, RecordsAtTheSharedAndLargeLimitsLandAsLaidOut) {
    struct Case {
        int32_t size;
        int32_t perPage;     // records sharing the first page
        int32_t chainPages;  // pages of one record
    };
    for (const Case& c : {Case{2027, 2, 1}, Case{2028, 1, 1}, Case{4057, 1, 2}}) {
        SCOPED_TRACE(c.size);
        TQVXFieldDefs defs;
        CharFields(c.size, defs);
        RecordManagerFixture f(defs);
        ASSERT_EQ(f.Defs().DiskRecordSize(), c.size);
        std::vector<TQVXRecordID> ids;
        for (char fill : {'a', 'b', 'c'}) ids.push_back(f.Insert(CharRecord(f.Defs(), fill)));
        f.Commit();
        EXPECT_EQ(ids[1].PageNo == ids[0].PageNo, c.perPage == 2);
        EXPECT_EQ(ids[1].PageItemNo, c.perPage == 2 ? 1 : 0);
        for (size_t i = 0; i < ids.size(); ++i) {
            const uint8_t* page = f.Stored(ids[i].PageNo);
            EXPECT_EQ(GetPageType(page), ptRecordPage);
            EXPECT_EQ(GetPageOwner(page), kRecordTableID);
            const int64_t slotOffset = c.perPage == 2 ? 1 + ids[i].PageItemNo * c.size : 0;
            EXPECT_EQ(page[40 + slotOffset + 1], "abc"[i]);
            const int32_t next = GetNextPageNo(page);
            if (c.chainPages == 1) {
                EXPECT_EQ(next, -1);
                continue;
            }
            // The second page holds the image's last byte: the terminator.
            ASSERT_NE(next, -1);
            const uint8_t* second = f.Stored(next);
            EXPECT_EQ(GetNextPageNo(second), -1);
            EXPECT_EQ(second[40 - 1 + 1], 0);
            EXPECT_EQ(f.Manager->GetPageMaps().GetPageInfo(kSession, next).Kind,
                      kPageKindRecordChain);
        }
        if (c.perPage == 2) {
            EXPECT_EQ(f.Stored(ids[0].PageNo)[40], 0xFC);  // slots 0, 1 used
        }
        std::vector<uint8_t> back(static_cast<size_t>(f.Defs().RecordDataSize()));
        for (size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(f.Fetch(ids[i], kGetCurrent, back.data()).Result, kNavigationOK);
            EXPECT_EQ(back, CharRecord(f.Defs(), "abc"[i]));
        }
        EXPECT_EQ(f.Manager->GetRecordCount(), 3);
    }
}

TEST(DiskRecordManagerTest, TheLastRecordOfAPageTakesThePageWithIt) {
    TQVXFieldDefs defs;
    CharFields(2027, defs);
    RecordManagerFixture f(defs);
    const TQVXRecordID a = f.Insert(CharRecord(f.Defs(), 'a'));
    const TQVXRecordID b = f.Insert(CharRecord(f.Defs(), 'b'));
    f.Commit();
    ASSERT_EQ(a.PageNo, b.PageNo);
    f.Manager->DeleteRecord(a, kSession);
    EXPECT_EQ(f.Manager->GetPageMaps().GetPageValue(kSession, a.PageNo), 1);
    f.Manager->DeleteRecord(b, kSession);
    EXPECT_EQ(f.Manager->GetPageMaps().GetPageValue(kSession, a.PageNo), kPageValueUnused);
    f.Commit();
    EXPECT_FALSE(f.Store.Allocated.count(a.PageNo)) << "the page went back at the commit";
    EXPECT_EQ(f.Manager->GetRecordCount(), 0);
    EXPECT_EQ(f.Manager->GetPageMaps().FindFirstRecordPage(kSession), -1);
    EXPECT_FALSE(f.Manager->RecordExists(b, kSession));
}

// A run of fetches keeps the page of the last record pinned for the next
// fetch, and never shows what the page held before a change: a write of the
// run's own session (committed inside the run too), and a commit of another
// session that replaced the page, are each seen by the next fetch. When the
// run ends no page stays pinned.
TEST(DiskRecordManagerTest, ARunOfFetchesSeesEveryChangeOfThePageItKeeps) {
    TQVXFieldDefs defs;
    CharFields(30, defs);
    RecordManagerFixture f(defs);
    std::vector<TQVXRecordID> ids;
    for (char fill = 'a'; fill <= 'j'; ++fill) ids.push_back(f.Insert(CharRecord(f.Defs(), fill)));
    f.Commit();
    const int32_t pageNo = ids[0].PageNo;
    ASSERT_EQ(ids[9].PageNo, pageNo);
    // The first text byte of a slot in the page's data area.
    const auto textOffset = [&](const TQVXRecordID& id) {
        return static_cast<size_t>(f.Manager->Layout().SlotOffset(id.PageItemNo) + 1);
    };
    std::vector<uint8_t> buffer(static_cast<size_t>(f.Defs().RecordDataSize()));
    const auto textAt = [&](const TQVXRecordID& id, uint8_t mode = kGetCurrent) {
        const TQVXNavigationInfo info = f.Fetch(id, mode, buffer.data());
        EXPECT_EQ(info.Result, kNavigationOK);
        return std::make_pair(info.RecordID, static_cast<char>(buffer[1]));
    };
    const auto pinned = [&] {
        int32_t count = f.Store.HeldPageCount();
        const TQVXPageList& shared = f.Store.GetSharedPages();
        for (int32_t i = 0; i < shared.Count(); ++i) count += shared[i]->GetUseCount() > 0;
        return count;
    };
    {
        TQVXFetchRun run(*f.Manager);
        EXPECT_EQ(textAt(ids[2]).second, 'c');
        EXPECT_EQ(textAt(ids[2], kGetNext), std::make_pair(ids[3], 'd'));
        EXPECT_EQ(pinned(), 1);
        // The session's own update, then its commit, inside the run: the
        // page it changed is in the session's dirty list when it commits.
        f.Manager->UpdateRecord(CharRecord(f.Defs(), 'x').data(), ids[3], kSession);
        EXPECT_EQ(textAt(ids[3]).second, 'x');
        EXPECT_EQ(textAt(ids[3], kGetNext), std::make_pair(ids[4], 'e'));
        // The session's pages committed without a write of this table's maps
        // (the counts did not change), as a commit through another table is.
        f.Store.CommitPages(kSession);
        EXPECT_EQ(f.Stored(pageNo)[f.Store.HeaderSize + textOffset(ids[3])], 'x') << "the update reached the store";
        EXPECT_EQ(textAt(ids[5]).second, 'f');
        // Another session changes the page and commits its own copy of it.
        constexpr int32_t kOther = kSession + 1;
        TQVXPage* other = f.Store.GetPage(kOther, pageNo);
        ASSERT_EQ(other->GetData()[textOffset(ids[5])], 'f');
        other->GetData()[textOffset(ids[5])] = 'y';
        other->SetDirty(true);
        f.Store.ReleasePage(other);
        f.Store.CommitPages(kOther);
        EXPECT_EQ(textAt(ids[5]).second, 'y');
        EXPECT_EQ(textAt(ids[5], kGetPrior), std::make_pair(ids[4], 'e'));
    }
    EXPECT_EQ(pinned(), 0);
}

// A step to the next or prior record loads it from the page the step pinned
// when that page is a record page of this table, kept or not; a page the map
// still names but whose header another table has taken is refused by the
// load as it always was, whether pages are kept between calls or not.
TEST(DiskRecordManagerTest, AStepLoadsFromItsOwnPinOnlyWhereTheLoadWouldPinIt) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept between calls" : "released after each call");
        TQVXFieldDefs defs;
        CharFields(30, defs);
        RecordManagerFixture f(defs);
        f.Manager->KeepPagesBetweenCalls(keep);
        std::vector<TQVXRecordID> ids;
        for (char fill = 'a'; fill <= 'e'; ++fill)
            ids.push_back(f.Insert(CharRecord(f.Defs(), fill)));
        f.Commit();
        std::vector<uint8_t> buffer(static_cast<size_t>(f.Defs().RecordDataSize()));
        TQVXNavigationInfo info = f.Fetch(ids[1], kGetNext, buffer.data());
        ASSERT_EQ(info.Result, kNavigationOK);
        EXPECT_EQ(info.RecordID, ids[2]);
        EXPECT_EQ(static_cast<char>(buffer[1]), 'c');
        info = f.Fetch(ids[3], kGetPrior, buffer.data());
        EXPECT_EQ(info.RecordID, ids[2]);
        EXPECT_EQ(static_cast<char>(buffer[1]), 'c');
        EXPECT_EQ(f.Manager->HeldPage() != nullptr, keep);
        f.Manager->DropHeldPage();

        // Another session gives the page's header to another table and
        // commits: the page is clean in the cache and the map still names it.
        constexpr int32_t kOther = kSession + 1;
        TQVXPage* other = f.Store.GetPage(kOther, ids[0].PageNo);
        SetPageOwner(other->GetBuffer(), kRecordTableID + 1);
        other->SetDirty(true);
        f.Store.ReleasePage(other);
        f.Store.CommitPages(kOther);
        EXPECT_EQ(Raise([&] { f.Fetch(ids[1], kGetNext, buffer.data()); }).Code, 10518);
        EXPECT_EQ(Raise([&] { f.Fetch(ids[3], kGetPrior, buffer.data()); }).Code, 10518);
        EXPECT_EQ(f.Manager->HeldPage(), nullptr);
    }
}

// A record that is gone is refused by update and delete and reported by the
// fetch, and nothing is written: a stale ID never reaches a page that is
// free or that the table gave to something else.
TEST(DiskRecordManagerTest, RecordsThatAreGoneAreRefusedWithoutWrites) {
    TQVXFieldDefs defs;
    CharFields(100, defs);
    RecordManagerFixture f(defs);
    const TQVXRecordID a = f.Insert(CharRecord(f.Defs(), 'a'));
    const TQVXRecordID b = f.Insert(CharRecord(f.Defs(), 'b'));
    f.Manager->DeleteRecord(a, kSession);
    f.Commit();
    const std::vector<uint8_t> before = f.Store.Stored.at(a.PageNo);
    std::vector<uint8_t> rb = CharRecord(f.Defs(), 'z');
    EXPECT_EQ(Raise([&] { f.Manager->UpdateRecord(rb.data(), a, kSession); }).Code, 10525);
    EXPECT_EQ(Raise([&] { f.Manager->DeleteRecord(a, kSession); }).Code, 10525);
    const RaisedError fetch = Raise([&] { f.Fetch(a, kGetCurrent, rb.data()); });
    EXPECT_EQ(fetch.Code, 10518);
    EXPECT_NE(fetch.Message.find("TableName = Results, SessionID = 1, PageNo = " +
                                 std::to_string(a.PageNo) + ", ItemNo = 0"),
              std::string::npos);
    // A slot past the page, and a page beyond the table.
    EXPECT_EQ(Raise([&] {
                  f.Manager->UpdateRecord(rb.data(), {b.PageNo, 40}, kSession);
              }).Code,
              10547);
    EXPECT_EQ(Raise([&] { f.Manager->UpdateRecord(rb.data(), {5000, 0}, kSession); }).Code, 10525);
    EXPECT_FALSE(f.Manager->RecordExists({5000, 0}, kSession));
    EXPECT_FALSE(f.Manager->RecordExists({b.PageNo, 40}, kSession));
    f.Commit();
    EXPECT_EQ(f.Store.Stored.at(a.PageNo), before);

    // The last record goes and its page is freed; the stale ID is refused
    // although the freed page still holds a record-page image.
    f.Manager->DeleteRecord(b, kSession);
    f.Commit();
    f.Store.WriteLog.clear();
    EXPECT_EQ(Raise([&] { f.Manager->UpdateRecord(rb.data(), b, kSession); }).Code, 10525);
    f.Commit();
    for (int32_t written : f.Store.WriteLog) EXPECT_NE(written, b.PageNo);
}

TEST(DiskRecordManagerTest, CountsAndChainsAreCheckedBeforeAnythingIsFreed) {
    // Shared pages: a map value of 0 or 0xFFFF for a page with a record.
    {
        TQVXFieldDefs defs;
        CharFields(100, defs);
        RecordManagerFixture f(defs);
        const TQVXRecordID a = f.Insert(CharRecord(f.Defs(), 'a'));
        TQVXTablePageMapsManager& maps = f.Manager->GetPageMaps();
        maps.SetPageValue(kSession, a.PageNo, true, 0);
        EXPECT_EQ(Raise([&] { f.Manager->DeleteRecord(a, kSession); }).Code, 10539);
        maps.SetPageValue(kSession, a.PageNo, true, kPageValueUnused);
        const RaisedError e = Raise([&] { f.Manager->DeleteRecord(a, kSession); });
        EXPECT_EQ(e.Code, 10540);
        EXPECT_NE(e.Message.find("PageRecordCount = 65535, RecordsPerPage = 40"),
                  std::string::npos);
    }
    // Large records: a head whose value is not 1, and a chain longer than a
    // record (its second page linked to another record's second page).
    TQVXFieldDefs defs;
    CharFields(4057, defs);
    RecordManagerFixture f(defs);
    const TQVXRecordID a = f.Insert(CharRecord(f.Defs(), 'a'));
    const TQVXRecordID b = f.Insert(CharRecord(f.Defs(), 'b'));
    TQVXTablePageMapsManager& maps = f.Manager->GetPageMaps();
    maps.SetPageValue(kSession, a.PageNo, true, 2);
    EXPECT_EQ(Raise([&] { f.Manager->DeleteRecord(a, kSession); }).Code, 10541);
    maps.SetPageValue(kSession, a.PageNo, true, 1);
    f.Commit();
    const int32_t a2 = GetNextPageNo(f.Stored(a.PageNo));
    const int32_t b2 = GetNextPageNo(f.Stored(b.PageNo));
    TQVXPage* page = f.Store.GetPage(kSession, a2);
    SetNextPageNo(page->GetBuffer(), b2);
    page->SetDirty(true);
    f.Store.ReleasePage(page);
    EXPECT_EQ(Raise([&] { f.Manager->DeleteRecord(a, kSession); }).Code, 10542);
    std::vector<uint8_t> rb(static_cast<size_t>(f.Defs().RecordDataSize()));
    EXPECT_EQ(Raise([&] { f.Fetch(a, kGetCurrent, rb.data()); }).Code, 10518);
    EXPECT_EQ(f.Manager->GetRecordCount(), 2);
    EXPECT_EQ(maps.GetPageValue(kSession, a2), 0);
    // b is whole.
    EXPECT_EQ(f.Fetch(b, kGetCurrent, rb.data()).Result, kNavigationOK);
    f.Manager->DeleteRecord(b, kSession);
    EXPECT_EQ(maps.GetPageValue(kSession, b2), kPageValueUnused);
}

TEST(DiskRecordManagerTest, NavigationOffTheEndsSetsResultAndFlags) {
    TQVXFieldDefs defs;
    CharFields(100, defs);
    RecordManagerFixture f(defs);
    std::vector<uint8_t> rb(static_cast<size_t>(f.Defs().RecordDataSize()));
    TQVXNavigationInfo info = f.Fetch({}, kGetNext, rb.data(), 1, 0);
    EXPECT_EQ(info.Result, kNavigationEOF);  // an empty table
    EXPECT_EQ(info.AtLast, 1);
    const TQVXRecordID a = f.Insert(CharRecord(f.Defs(), 'a'));
    const TQVXRecordID b = f.Insert(CharRecord(f.Defs(), 'b'));
    struct Case {
        uint8_t mode, atFirst, atLast, result;
    };
    const Case cases[] = {
        {kGetCurrent, 1, 0, kNavigationNotFound}, {kGetPrior, 1, 0, kNavigationBOF},
        {kGetCurrent, 0, 1, kNavigationNotFound}, {kGetNext, 0, 1, kNavigationEOF},
        {kGetNext, 1, 0, kNavigationOK},          {kGetPrior, 0, 1, kNavigationOK},
    };
    for (const Case& c : cases) {
        info = f.Fetch({}, c.mode, rb.data(), c.atFirst, c.atLast);
        EXPECT_EQ(info.Result, c.result) << int(c.mode) << int(c.atFirst);
        if (c.result == kNavigationOK) {
            EXPECT_EQ(info.RecordID, c.atFirst ? a : b);
            EXPECT_EQ(info.AtFirst + info.AtLast, 0);
        }
    }
    info = f.Fetch(b, kGetNext, rb.data());
    EXPECT_EQ(info.Result, kNavigationEOF);
    EXPECT_EQ(info.AtLast, 1);
    info = f.Fetch(a, kGetPrior, rb.data());
    EXPECT_EQ(info.Result, kNavigationBOF);
    EXPECT_EQ(info.AtFirst, 1);
    // Only the ID is wanted: no buffer is written.
    info = f.Fetch(a, kGetNext, nullptr);
    EXPECT_EQ(info.RecordID, b);
}

// A null string or BLOB writes no item; an unreadable string fails the
// fetch, or becomes null in repair mode.
TEST(DiskRecordManagerTest, NullValuesWriteNoItemAndRepairReadsNullUnreadableStrings) {
    RecordManagerFixture f(RecordTableShape{});
    Row row;
    row.ID = 1;
    const TQVXRecordID empty = f.Insert(MakeRecordBuffer(f.Defs(), row));
    f.Commit();
    for (const auto& [pageNo, image] : f.Store.Stored) {
        const int32_t type = GetPageType(image.data());
        EXPECT_TRUE(type != ptSharedDataItems && type != ptLargeDataItem) << pageNo;
    }
    row.Name = "Smith";
    const TQVXRecordID named = f.Insert(MakeRecordBuffer(f.Defs(), row));
    f.Commit();
    const TQVXFieldDef& name = *f.Defs().GetFieldDef(2);
    const int32_t slot = 14 + named.PageItemNo * f.Defs().DiskRecordSize();  // 106 slots
    const int32_t itemPage = I32(f.Stored(named.PageNo) + 40 + slot + name.DiskOffset);
    // The item page's count byte is damaged: the item cannot be found.
    f.Store.Stored.at(itemPage)[40 + 4056 - 2] = 0;
    f.Store.ClearCache();
    std::vector<uint8_t> rb(static_cast<size_t>(f.Defs().RecordDataSize()));
    EXPECT_EQ(Raise([&] { f.Fetch(named, kGetCurrent, rb.data()); }).Code, 10519);
    f.Manager->RepairMode = 1;
    EXPECT_EQ(f.Fetch(named, kGetCurrent, rb.data()).Result, kNavigationOK);
    EXPECT_TRUE(IsFieldNull(rb.data(), 2));
    EXPECT_EQ(I32(rb.data() + f.Defs().GetFieldDef(0)->MemoryOffset), 1);
    EXPECT_EQ(f.Fetch(empty, kGetCurrent, rb.data()).Result, kNavigationOK);
}

// A stored image is the fixed image BuildFixedImage makes over the image
// before it (the slots of null fields keep that image's bytes) with the
// references of the items written; a fixed field whose sizes differ is
// refused with its error before any item is written.
TEST(DiskRecordManagerTest, StoredImagesAreTheFixedImageAndTheItemsReferences) {
    RecordTableShape shape;
    shape.NameSize = 40;
    RecordManagerFixture f(shape);
    const TQVXFieldDefs& defs = f.Defs();
    const std::vector<uint8_t> blob = {1, 2, 3};
    std::vector<Row> rows(4);
    rows[0] = {7, "code", "Name", blob, 1, 3, 2.5, {}};
    rows[1] = {8, {}, "Other", {}, 1, 0, {}, {}};
    rows[2] = {{}, "c3", {}, blob, 1, 3, -1.0, {}};
    rows[3] = {10, "c4", "Last", {}, 1, 0, 0.25, {}};
    std::vector<uint8_t> expected;
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<uint8_t> buffer = MakeRecordBuffer(defs, rows[r]);
        const std::vector<uint8_t> before = buffer;
        const TQVXRecordID id = f.Insert(buffer);
        f.Commit();
        const uint8_t* slot =
            f.Stored(id.PageNo) + kPageHeaderSize + f.Manager->Layout().SlotOffset(id.PageItemNo);
        const std::vector<uint8_t> stored(slot, slot + defs.DiskRecordSize());
        // The first row sets every slot; each later one is checked against
        // the image before it.
        if (expected.empty()) expected = stored;
        BuildFixedImage(defs, before.data(), expected.data());
        for (const int32_t item : {2, 3})
            if (!IsFieldNull(before.data(), item))
                std::memcpy(&expected[static_cast<size_t>(defs.GetFieldDef(item)->DiskOffset)],
                            slot + defs.GetFieldDef(item)->DiskOffset, kDataItemRefSize);
        EXPECT_EQ(stored, expected) << "row " << r;
    }

    TQVXFieldDefs misfit;
    MakeRecordFields(shape, misfit);
    misfit.GetFieldDef(4)->MemoryDataSize = 4;
    RecordManagerFixture g(misfit);
    Row row = rows[3];
    row.Score.reset();
    std::vector<uint8_t> buffer = MakeRecordBuffer(g.Defs(), row);
    SetFieldNull(buffer.data(), 4, false);
    const RaisedError e = Raise([&] {
        TQVXRecordID id;
        g.Manager->InsertRecord(buffer.data(), id, kSession);
    });
    EXPECT_EQ(e.Code, 10517);
    EXPECT_NE(e.Message.find("FieldName = Score"), std::string::npos) << e.Message;
    g.Commit();
    EXPECT_EQ(g.Manager->GetRecordCount(), 0);
    for (const auto& [pageNo, image] : g.Store.Stored)
        EXPECT_NE(GetPageType(image.data()), ptSharedDataItems) << pageNo;
}

// A damaged map that offers an item page for a new record: the insert is
// refused and the item page keeps its bytes.
TEST(DiskRecordManagerTest, AnInsertTakesOnlyARecordPageTheMapOffers) {
    RecordManagerFixture f(RecordTableShape{});
    Row row;
    row.ID = 1;
    row.Name = "Jones";
    const TQVXRecordID named = f.Insert(MakeRecordBuffer(f.Defs(), row));
    f.Commit();
    const int32_t slot = 14 + named.PageItemNo * f.Defs().DiskRecordSize();
    const int32_t itemPage =
        I32(f.Stored(named.PageNo) + 40 + slot + f.Defs().GetFieldDef(2)->DiskOffset);
    ASSERT_LT(itemPage, named.PageNo);  // the room search meets it first
    TQVXTablePageMapsManager& maps = f.Manager->GetPageMaps();
    maps.SetPageKind(kSession, itemPage, kPageKindRecords);
    maps.SetPageValue(kSession, itemPage, true, 1);
    f.Commit();
    const std::vector<uint8_t> before = f.Store.Stored.at(itemPage);
    Row plain;
    plain.ID = 2;
    std::vector<uint8_t> rb = MakeRecordBuffer(f.Defs(), plain);
    TQVXRecordID id;
    EXPECT_EQ(Raise([&] { f.Manager->InsertRecord(rb.data(), id, kSession); }).Code, 10527);
    f.Commit();
    EXPECT_EQ(f.Store.Stored.at(itemPage), before);
}

}  // namespace
}  // namespace qvx::testing
