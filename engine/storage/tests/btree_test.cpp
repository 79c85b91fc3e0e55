// Node page format, key order, in-page search, key paths, the shapes that
// splits and merges leave, and the index operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "btree_test_support.h"
#include "engine/foundation/variant_convert.h"
#include "engine/storage/btree_index.h"
#include "engine/storage/record_bitmap.h"
#include "engine/storage/tests/raised_error.h"
#include "fake_page_store.h"

namespace qvx::testing {
namespace {

constexpr int32_t kSession = 1;

// A table with one int32 column K (nullable) and an index over it.
class IntIndex {
  public:
    explicit IntIndex(TQVXPageManager& store, bool descending = false, bool unique = false)
        : Table(store, {{"K", bftInt32, 4}}),
          Index(&Table),
          Def(MakeIndexDef({{"K", descending, false}}, "IK", unique)) {
        KeyCursor creator(kSession);
        Index.CreateIndex(creator.Ready(), *Def);
    }

    std::vector<uint8_t> Record(std::optional<int32_t> k) const {
        std::vector<uint8_t> r = Table.NewRecord();
        if (k) Table.SetInt(r, 0, *k);
        return r;
    }
    static TQVXRecordID Rid(int32_t k, int dup = 0) {
        return TQVXRecordID{k, static_cast<uint16_t>(dup)};
    }
    std::unique_ptr<KeyCursor> Cursor(std::optional<int32_t> k, TQVXRecordID id) const {
        auto c = std::make_unique<KeyCursor>(kSession);
        c->RecordID = id;
        c->Current = Record(k);
        return c;
    }
    void Insert(std::optional<int32_t> k, TQVXRecordID id) {
        auto c = Cursor(k, id);
        Index.InsertKey(c->Ready());
        Table.Records[TestTable::Key(id)] = c->Current;
    }
    void Delete(std::optional<int32_t> k, TQVXRecordID id) {
        Index.DeleteKey(Cursor(k, id)->Ready());
        Table.Records.erase(TestTable::Key(id));
    }
    std::vector<uint8_t> Key(std::optional<int32_t> k) const {
        std::vector<uint8_t> key(static_cast<size_t>(Index.KeyRef->KeySize));
        Index.KeyRef->BuildKey(Record(k).data(), key.data());
        return key;
    }
    // Every record ID in index order, through the leaf chain.
    std::vector<TQVXRecordID> Scan() {
        std::vector<TQVXRecordID> ids;
        TQVXKeyPath path;
        for (bool ok = Index.GoFirst(kSession, path); ok; ok = Index.GoNext(kSession, path)) {
            ids.push_back(Index.ReadRecordID(kSession, path));
        }
        return ids;
    }

    // ---- building trees by hand ----
    int32_t Leaf(const std::vector<int32_t>& keys) {
        TQVXPinnedNode page(Index, Index.NewNodePage(kSession));
        page->InitHeader();
        page->SetIsLeaf(true);
        page->SetRootLeafMark(1);
        page->SetKeySize(Index.KeyRef->KeySize);
        for (int32_t k : keys) {
            uint8_t id[6];
            WriteRecordID(id, Rid(k));
            page->LeafController.InsertEntryAt(Key(k).data(), id, page->GetEntryCount());
            Table.Records[TestTable::Key(Rid(k))] = Record(k);
        }
        return page->GetPageNo();
    }
    // Separators for entries 1..; entry 0 gets key0 (the unused key).
    int32_t Node(const std::vector<int32_t>& children, const std::vector<int32_t>& separators,
                 int32_t key0 = 0) {
        TQVXPinnedNode page(Index, Index.NewNodePage(kSession));
        page->InitHeader();
        page->SetRootLeafMark(1);
        page->SetKeySize(Index.KeyRef->KeySize);
        for (size_t i = 0; i < children.size(); ++i) {
            uint8_t child[4];
            le::PutI32(child, children[i]);
            page->NodeController.InsertEntryAt(Key(i == 0 ? key0 : separators[i - 1]).data(), child,
                                               static_cast<int32_t>(i));
        }
        return page->GetPageNo();
    }
    void Link(const std::vector<int32_t>& level) {
        for (size_t i = 0; i < level.size(); ++i) {
            TQVXPinnedNode page(Index, Index.GetNodePage(kSession, level[i]));
            page->SetPrevPageNo(i == 0 ? -1 : level[i - 1]);
            page->SetNextPageNo(i + 1 == level.size() ? -1 : level[i + 1]);
            page->SetDirty(true);
        }
    }
    // Makes pageNo the root in place of the index's empty root leaf.
    void SetRoot(int32_t pageNo) {
        TQVXPinnedNode page(Index, Index.GetNodePage(kSession, pageNo));
        page->SetIsRoot(true);
        page->SetDirty(true);
        page.Release();
        Table.Store.FreePage(kSession, Index.IndexDef->RootPageNo);
        Index.IndexDef->RootPageNo = pageNo;
        Def->RootPageNo = pageNo;
    }

    LocalCursorServicesDouble Services;
    TestTable Table;
    TQVXBTreeIndex Index;
    std::unique_ptr<TQVXIndexDef> Def;
};

// ---------------------------------------------------------------- page format

TEST(BTreeNodePage, HeaderAndEntryBytes) {
    VectorPageStore store(4096);
    IntIndex t(store);
    t.Insert(7, IntIndex::Rid(0x01020304, 0x0506));
    TQVXPinnedNode root(t.Index, t.Index.GetNodePage(kSession, t.Index.RootPageNo()));
    const uint8_t* b = root->GetBuffer();
    const uint8_t header[18] = {1,    1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 1, 0,    5,    0,    1,    0,    0,    0};
    EXPECT_EQ(0, std::memcmp(b, header, 18));
    // Entry 0: null byte, int32 7, then the record ID (page, item).
    const uint8_t entry[11] = {0, 7, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 0x06, 0x05};
    EXPECT_EQ(0, std::memcmp(b + 18, entry, 11));
}

TEST(BTreeNodePage, CapacityAndFirstSplitOf4096BytePages) {
    VectorPageStore store(4096);
    // A 20-byte key: char(18) + int32... here one fixed char of 19 data bytes.
    LocalCursorServicesDouble services;
    TestTable table(store, {{"S", bftFixedChar, 19}});
    TQVXBTreeIndex index(&table);
    auto def = MakeIndexDef({{"S", false, false}});
    KeyCursor creator;
    index.CreateIndex(creator.Ready(), *def);
    ASSERT_EQ(index.KeyRef->KeySize, 20);
    const int32_t rootNo = index.RootPageNo();
    auto insert = [&](int i) {
        KeyCursor c;
        c.RecordID = TQVXRecordID{i, 0};
        c.Current = table.NewRecord();
        char text[16];
        std::snprintf(text, sizeof text, "k%05d", i);
        table.SetText(c.Current, 0, text);
        index.InsertKey(c.Ready());
    };
    for (int i = 0; i < 156; ++i) insert(i);
    {
        TQVXPinnedNode root(index, index.GetNodePage(1, rootNo));
        EXPECT_TRUE(root->IsLeaf());
        EXPECT_EQ(root->GetEntryCount(), 156);
        EXPECT_EQ((4096 - 18) / (20 + 4), 169);  // inner capacity for the same key
    }
    insert(156);
    TQVXPinnedNode root(index, index.GetNodePage(1, rootNo));
    ASSERT_FALSE(root->IsLeaf());
    ASSERT_EQ(root->GetEntryCount(), 2);
    EXPECT_TRUE(root->IsRoot());
    // Entry 0 carries a zero key, entry 1 the right leaf's first key.
    const std::vector<uint8_t> zero(20, 0);
    EXPECT_EQ(0, std::memcmp(root->GetEntry(0), zero.data(), 20));
    TQVXPinnedNode left(index, index.GetNodePage(1, root->NodeController.ChildPageNo(0)));
    TQVXPinnedNode right(index, index.GetNodePage(1, root->NodeController.ChildPageNo(1)));
    EXPECT_EQ(left->GetEntryCount(), 78);
    EXPECT_EQ(right->GetEntryCount(), 79);
    EXPECT_EQ(0, std::memcmp(root->GetEntry(1), right->GetEntry(0), 20));
    EXPECT_EQ(left->GetPrevPageNo(), -1);
    EXPECT_EQ(left->GetNextPageNo(), right->GetPageNo());
    EXPECT_EQ(right->GetPrevPageNo(), left->GetPageNo());
    EXPECT_EQ(right->GetNextPageNo(), -1);
    EXPECT_FALSE(left->IsRoot());
}

// Keys arriving in order fill their leaves: the last leaf of the level, when
// an entry at its end overflows it, keeps every other entry (a half split
// there would leave every leaf half full). The root's own split still halves
// it. Keys entered later between them split those full leaves as usual.
TEST(BTreeNodePage, KeysInOrderFillEveryLeafAfterTheFirstButTheLast) {
    VectorPageStore store(4096);
    IntIndex t(store);
    constexpr int32_t kCount = 4000;
    for (int32_t k = 0; k < kCount; ++k) t.Insert(k * 2, IntIndex::Rid(k * 2));
    auto leafCounts = [&] {
        int32_t pageNo = t.Index.RootPageNo();
        for (;;) {
            TQVXPinnedNode page(t.Index, t.Index.GetNodePage(kSession, pageNo));
            if (page->IsLeaf()) break;
            pageNo = page->NodeController.ChildPageNo(0);
        }
        std::vector<int32_t> counts;
        while (pageNo != -1) {
            TQVXPinnedNode page(t.Index, t.Index.GetNodePage(kSession, pageNo));
            counts.push_back(page->GetEntryCount());
            pageNo = page->GetNextPageNo();
        }
        return counts;
    };
    const std::vector<int32_t> counts = leafCounts();
    ASSERT_GT(counts.size(), 3u);
    // 11-byte entries after an 18-byte header: 370 fit a 4,096-byte page; the
    // root leaf's split left 185 in the first.
    constexpr int32_t kFull = (4096 - 18) / 11;
    EXPECT_EQ(counts.front(), (kFull + 1) / 2);
    for (size_t i = 1; i + 1 < counts.size(); ++i) EXPECT_EQ(counts[i], kFull) << i;
    EXPECT_EQ(counts.size(), static_cast<size_t>(2 + (kCount - counts.front() - 1) / kFull));
    for (int32_t k = 0; k < kCount; k += 3) t.Insert(k * 2 + 1, IntIndex::Rid(k * 2 + 1));
    t.Index.CheckIntegrity(kSession);
    const std::vector<TQVXRecordID> ids = t.Scan();
    ASSERT_EQ(ids.size(), static_cast<size_t>(kCount + (kCount + 2) / 3));
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1].PageNo, ids[i].PageNo) << i;
}

// ---------------------------------------------------------------- keys and search

TEST(BTreeKey, NullFirstColumnSortsFirstAscendingLastDescending) {
    for (bool descending : {false, true}) {
        VectorPageStore store(256);
        TestTable table(store, {{"A", bftInt32, 4}, {"B", bftInt32, 4}});
        TQVXBTreeIndex index(&table);
        auto def = MakeIndexDef({{"A", descending, false}, {"B", false, false}});
        index.OpenIndex(*def);
        std::vector<uint8_t> nullFirst = table.NewRecord();
        table.SetInt(nullFirst, 1, 5);
        std::vector<uint8_t> valued = table.NewRecord();
        table.SetInt(valued, 0, -1000);
        table.SetInt(valued, 1, 5);
        const int r = index.CompareRecordKeys(nullFirst.data(), valued.data(), 2);
        EXPECT_EQ(r < 0, !descending) << descending;
        // Two nulls are equal.
        EXPECT_EQ(index.CompareRecordKeys(nullFirst.data(), nullFirst.data(), 2), 0);
    }
}

// Inserts and unique checks build their keys into buffers nobody zeroed:
// every byte of the stored key comes from the build, never from the buffer.
TEST(BTreeKey, AKeyBuiltIntoAUsedBufferHoldsOnlyTheRecordsKey) {
    VectorPageStore store(256);
    TestTable table(store, {{"A", bftInt32, 4}, {"B", bftInt32, 4}});
    TQVXBTreeIndex index(&table);
    auto def = MakeIndexDef({{"A", false, false}, {"B", false, false}});
    index.OpenIndex(*def);
    // A is null with an old value still in its place; B holds 5.
    std::vector<uint8_t> record = table.NewRecord();
    table.SetInt(record, 0, 77);
    table.SetNull(record, 0);
    table.SetInt(record, 1, 5);
    const auto keySize = static_cast<size_t>(index.KeyRef->KeySize);
    ASSERT_EQ(keySize, 10u);
    // Whole, then one column (the other part zero), then none.
    const std::vector<std::vector<uint8_t>> expected = {{1, 0, 0, 0, 0, 0, 5, 0, 0, 0},
                                                        {1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                                        std::vector<uint8_t>(10, 0)};
    for (int32_t active : {2, 1, 0}) {
        TQVXActiveColumnScope scope(*index.KeyRef, active);
        std::vector<uint8_t> used(keySize, 0xAA);
        index.KeyRef->BuildKey(record.data(), used.data());
        EXPECT_EQ(used, expected[static_cast<size_t>(2 - active)]) << active;
    }
}

TEST(BTreeSearch, SearchKeyModesOnARunOfEqualKeys) {
    VectorPageStore store(512);
    IntIndex t(store);
    const int32_t keys[] = {1, 2, 3, 5, 5, 5, 5, 5, 8, 9};
    for (int i = 0; i < 10; ++i) t.Insert(keys[i], IntIndex::Rid(i));
    TQVXPinnedNode root(t.Index, t.Index.GetNodePage(kSession, t.Index.RootPageNo()));
    ASSERT_TRUE(root->IsLeaf());
    const auto five = t.Key(5);
    uint8_t status = 0;
    EXPECT_EQ(root->LeafController.SearchKey(five.data(), 0, &status, kSearchLeftmost), 3);
    EXPECT_EQ(status, kSearchFound);
    EXPECT_EQ(root->LeafController.SearchKey(five.data(), 0, &status, kSearchRightmost), 7);
    const int32_t any = root->LeafController.SearchKey(five.data(), 0, &status, kSearchAny);
    EXPECT_TRUE(any >= 3 && any <= 7);
    EXPECT_EQ(root->LeafController.SearchKey(t.Key(4).data(), 0, &status, kSearchAny), 3);
    EXPECT_EQ(status, kSearchNotFound);
    EXPECT_EQ(root->LeafController.SearchKey(t.Key(10).data(), 0, &status, kSearchAny), 10);
    // A range starting past the last entry compares nothing.
    EXPECT_EQ(root->LeafController.SearchKey(five.data(), 10, &status, kSearchAny), 10);
    EXPECT_EQ(status, kSearchNotFound);
}

// The in-page search of one-column keys against the general comparison of
// raw values: 32-bit integer, date and time columns (searched by rank) and
// text columns, ascending and descending, case-sensitive and not, over
// leaves holding nulls, the integers' extremes and runs of equal keys (equal
// texts of differing case too). Every value of the domain is looked for, on
// the page or not, from entry 0 and from entry 1, in each mode.
TEST(BTreeSearch, OneColumnSearchesAgreeWithTheGeneralComparison) {
    struct Shape {
        uint8_t Type;
        int32_t Size;
        bool Descending;
        bool CaseInsensitive;
    };
    const Shape shapes[] = {{bftInt32, 4, false, false},   {bftInt32, 4, true, false},
                            {bftDate, 4, false, false},    {bftTime, 4, true, false},
                            {bftString, 6, false, false},  {bftString, 6, true, true},
                            {bftFixedChar, 4, false, true}};
    const std::vector<std::optional<int32_t>> numbers = {
        std::nullopt, INT32_MIN, INT32_MIN + 1, -65536,   -1, 0, 1,
        255,          65536,     INT32_MAX - 1, INT32_MAX};
    const std::vector<std::optional<std::string>> texts = {
        std::nullopt, "", "a", "A", "ab", "aB", "Ab", "b", "ab c", "-", "\xe9"};
    std::mt19937 rng(35);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(::testing::Message()
                     << "type " << int(shape.Type) << " descending " << shape.Descending);
        const bool text = shape.Type == bftString || shape.Type == bftFixedChar;
        VectorPageStore store(2048);
        TestTable table(store, {{"K", shape.Type, shape.Size}});
        TQVXBTreeIndex index(&table);
        auto def = MakeIndexDef({{"K", shape.Descending, shape.CaseInsensitive}});
        index.OpenIndex(*def);
        const TQVXBTreeKeyRef& ref = *index.KeyRef;
        const size_t domain = text ? texts.size() : numbers.size();
        auto keyOf = [&](size_t v) {
            std::vector<uint8_t> record = table.NewRecord();
            if (text && texts[v]) table.SetText(record, 0, *texts[v]);
            if (!text && numbers[v]) le::PutI32(table.FieldData(record, 0), *numbers[v]);
            std::vector<uint8_t> key(static_cast<size_t>(ref.KeySize));
            ref.BuildKey(record.data(), key.data());
            return key;
        };
        auto general = [&](const uint8_t* a, const uint8_t* b) {
            const TQVXBTreeKeyColumn& c = ref.Columns[0];
            const int r = CompareRawValues(TRawValue{a + 1, c.PartSize - 1, c.BaseType},
                                           TRawValue{b + 1, c.PartSize - 1, c.BaseType}, a[0] == 1,
                                           b[0] == 1, -1, c.CaseInsensitive != 0);
            return c.Descending ? -r : r;
        };
        for (int round = 0; round < 20; ++round) {
            // Each value of the domain 0 to 3 times, in the index's order.
            std::vector<std::vector<uint8_t>> keys;
            for (size_t v = 0; v < domain; ++v)
                for (int k = static_cast<int>(rng() % 4); k > 0; --k) keys.push_back(keyOf(v));
            std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
                return general(a.data(), b.data()) < 0;
            });
            TQVXPinnedNode page(index, index.NewNodePage(kSession));
            page->InitHeader();
            page->SetIsLeaf(true);
            page->SetRootLeafMark(1);
            page->SetKeySize(ref.KeySize);
            for (size_t i = 0; i < keys.size(); ++i) {
                uint8_t id[6];
                WriteRecordID(id, TQVXRecordID{static_cast<int32_t>(i + 1), 0});
                page->LeafController.InsertEntryAt(keys[i].data(), id, page->GetEntryCount());
            }
            const auto count = static_cast<int32_t>(keys.size());
            for (size_t v = 0; v < domain; ++v) {
                const std::vector<uint8_t> probe = keyOf(v);
                for (int32_t start = 0; start < std::min(count, 2); ++start) {
                    SCOPED_TRACE(::testing::Message()
                                 << "round " << round << " value " << v << " start " << start);
                    // The first entry from start on not below the probe, and
                    // the first above it.
                    int32_t lower = start;
                    while (lower < count && general(probe.data(), keys[lower].data()) > 0) ++lower;
                    int32_t upper = lower;
                    while (upper < count && general(probe.data(), keys[upper].data()) == 0) ++upper;
                    const bool on = lower < upper;
                    const uint8_t expected = on ? kSearchFound : kSearchNotFound;
                    uint8_t status = 0;
                    EXPECT_EQ(page->LeafController.SearchKey(probe.data(), start, &status,
                                                             kSearchLeftmost),
                              lower);
                    EXPECT_EQ(status, expected);
                    EXPECT_EQ(page->LeafController.SearchKey(probe.data(), start, &status,
                                                             kSearchRightmost),
                              on ? upper - 1 : upper);
                    EXPECT_EQ(status, expected);
                    const int32_t any =
                        page->LeafController.SearchKey(probe.data(), start, &status, kSearchAny);
                    EXPECT_EQ(status, expected);
                    if (on) {
                        EXPECT_TRUE(any >= lower && any < upper) << any;
                    } else {
                        EXPECT_EQ(any, lower);
                    }
                }
            }
        }
    }
}

TEST(BTreeSearch, InnerNodeWithOneEntrySelectsChildZeroForEveryKind) {
    VectorPageStore store(128);
    IntIndex t(store);
    const int32_t leaf = t.Leaf({1, 2});
    const int32_t node = t.Node({leaf}, {});
    TQVXPinnedNode n(t.Index, t.Index.GetNodePage(kSession, node));
    uint8_t status = 0;
    EXPECT_EQ(n->NodeController.SearchKey(t.Key(1).data(), 1, &status, kSearchAny), 1);
    EXPECT_EQ(status, kSearchNotFound);
    for (uint8_t kind = 0; kind <= 5; ++kind) {
        int32_t lo = -1, hi = -1;
        n->NodeController.GetChildRange(t.Key(1).data(), kind, lo, hi);
        EXPECT_EQ(lo, 0) << int(kind);
        EXPECT_EQ(hi, 0) << int(kind);
    }
}

TEST(BTreeSearch, PositionKindsAtTheEdgesOfALeaf) {
    VectorPageStore store(512);
    IntIndex t(store);
    for (int k = 10; k <= 14; ++k) t.Insert(k, IntIndex::Rid(k));
    struct Case {
        int32_t key;
        uint8_t kind;
        bool first;
        int expected;  // -1: not found
    } cases[] = {
        {10, kKindLess, true, -1},
        {10, kKindLessOrEqual, true, 0},
        {14, kKindGreater, false, -1},
        {14, kKindGreaterOrEqual, false, 4},
        {12, kKindEqual, true, 2},
        {12, kKindEqual, false, 2},
        {11, kKindLess, false, 0},
        {11, kKindGreater, true, 2},
        {9, kKindGreaterOrEqual, true, 0},
        {15, kKindLessOrEqual, false, 4},
        {15, kKindEqual, true, -1},
        {0, kKindNone, false, 4},
        // Positions that go below entry 0 are refused, never read as entry -1
        // (or as 65535 in 16 bits).
        {10, kKindLess, false, -1},
        {9, kKindLessOrEqual, false, -1},
    };
    for (const Case& c : cases) {
        TQVXKeyPath path;
        const bool found =
            t.Index.FindPosition(kSession, c.first, t.Key(c.key).data(), c.kind, path);
        EXPECT_EQ(found, c.expected >= 0) << c.key << " kind " << int(c.kind);
        if (found) {
            EXPECT_EQ(path.Last().EntryNo, c.expected) << c.key << " kind " << int(c.kind);
        } else {
            EXPECT_EQ(path.Count, 0);
        }
    }
    // An empty root leaf finds nothing and leaves the path empty.
    VectorPageStore other(512);
    IntIndex empty(other);
    TQVXKeyPath path;
    EXPECT_FALSE(empty.Index.FindPosition(kSession, true, empty.Key(1).data(), kKindNone, path));
    EXPECT_EQ(path.Count, 0);
}

// ---------------------------------------------------------------- key paths

TEST(BTreeKeyPath, DepthLimitCompareAndFraction) {
    TQVXKeyPath path;
    for (int i = 0; i < kMaxKeyPathLevels; ++i) path.AddItem(100 + i, 1, 4);
    EXPECT_EQ(ErrorCode([&] { path.AddItem(999, 0, 1); }), 11660);
    EXPECT_EQ(path.Count, kMaxKeyPathLevels);

    TQVXKeyPath a, b, c;
    a.AddItem(1, 0, 2);
    a.AddItem(7, 3, 10);
    b.AddItem(1, 0, 2);
    b.AddItem(7, 5, 10);
    EXPECT_EQ(TQVXKeyPath::Compare(a, b), -1);
    EXPECT_EQ(TQVXKeyPath::Compare(b, a), 1);
    EXPECT_EQ(TQVXKeyPath::Compare(a, a), 0);
    c.AddItem(1, 0, 2);
    EXPECT_EQ(ErrorCode([&] { TQVXKeyPath::Compare(a, c); }), 20051);
    c.AddItem(8, 3, 10);
    EXPECT_EQ(ErrorCode([&] { TQVXKeyPath::Compare(a, c); }), 20052);
    // Entry 3 of the first of two leaves of 10: 3 / 20.
    EXPECT_DOUBLE_EQ(a.GetFraction(), 0.15);
}

// ---------------------------------------------------------------- integrity check

// A valid two-level tree, damaged in one place per case; the check names the
// damage with its code.
TEST(BTreeIntegrity, EachDamageHasItsCode) {
    struct Case {
        const char* what;
        int32_t code;
        std::function<void(IntIndex&, int32_t root, int32_t l1, int32_t l2, int32_t l3)> damage;
    };
    auto key = [](IntIndex& t, int32_t page, int32_t entry, int32_t k) {
        TQVXPinnedNode p(t.Index, t.Index.GetNodePage(kSession, page));
        p->SetEntryKey(entry, t.Key(k).data());
        p->SetDirty(true);
    };
    const Case cases[] = {
        {"leaf keys out of order", 20028,
         [&](IntIndex& t, int32_t, int32_t, int32_t l2, int32_t) { key(t, l2, 0, 15); }},
        {"separators out of order", 20029,
         [&](IntIndex& t, int32_t root, int32_t, int32_t, int32_t) { key(t, root, 1, 25); }},
        {"child above its upper separator", 20030,
         [&](IntIndex& t, int32_t root, int32_t, int32_t, int32_t) { key(t, root, 2, 11); }},
        {"child below its separator", 20031,
         [&](IntIndex& t, int32_t root, int32_t, int32_t, int32_t) { key(t, root, 1, 11); }},
        {"page reached twice on one descent", 20032,
         [&](IntIndex& t, int32_t root, int32_t, int32_t l2, int32_t) {
             // The root's last child is the root itself, linked in as a leaf would be.
             TQVXPinnedNode p(t.Index, t.Index.GetNodePage(kSession, root));
             le::PutI32(p->GetEntryPayload(2), root);
             p->SetPrevPageNo(l2);
             p->SetDirty(true);
             TQVXPinnedNode before(t.Index, t.Index.GetNodePage(kSession, l2));
             before->SetNextPageNo(root);
             before->SetDirty(true);
         }},
        {"previous link", 20033,
         [&](IntIndex& t, int32_t, int32_t, int32_t l2, int32_t l3) {
             TQVXPinnedNode p(t.Index, t.Index.GetNodePage(kSession, l2));
             p->SetPrevPageNo(l3);
             p->SetDirty(true);
         }},
        {"next link", 20034,
         [&](IntIndex& t, int32_t, int32_t l1, int32_t l2, int32_t) {
             TQVXPinnedNode p(t.Index, t.Index.GetNodePage(kSession, l2));
             p->SetNextPageNo(l1);
             p->SetDirty(true);
         }},
    };
    for (const Case& c : cases) {
        VectorPageStore store(128);
        IntIndex t(store);
        const int32_t l1 = t.Leaf({1, 2, 3}), l2 = t.Leaf({10, 11, 12}), l3 = t.Leaf({20, 21, 22});
        t.Link({l1, l2, l3});
        const int32_t root = t.Node({l1, l2, l3}, {10, 20});
        t.SetRoot(root);
        ASSERT_EQ(ErrorCode([&] { t.Index.CheckIntegrity(kSession); }), 0);
        c.damage(t, root, l1, l2, l3);
        EXPECT_EQ(ErrorCode([&] { t.Index.CheckIntegrity(kSession); }), c.code) << c.what;
        store.CommitPages(kSession);
    }
}

// ---------------------------------------------------------------- faults mended

// A leaf emptied beside neighbours that are exactly full must still go: the
// usable 110 bytes of a 128-byte page hold exactly ten 11-byte entries.
TEST(BTreeMerge, EmptiedLeafBesideExactlyFullNeighboursIsMerged) {
    VectorPageStore store(128);
    IntIndex t(store);
    std::vector<int32_t> left, right;
    for (int k = 0; k < 10; ++k) left.push_back(k);
    for (int k = 30; k < 40; ++k) right.push_back(k);
    const int32_t l1 = t.Leaf(left), l2 = t.Leaf({20}), l3 = t.Leaf(right);
    t.Link({l1, l2, l3});
    t.SetRoot(t.Node({l1, l2, l3}, {20, 30}));
    store.CommitPages(kSession);
    t.Delete(20, IntIndex::Rid(20));
    store.CommitPages(kSession);
    TQVXPinnedNode root(t.Index, t.Index.GetNodePage(kSession, t.Index.RootPageNo()));
    EXPECT_EQ(root->GetEntryCount(), 2);
    for (int32_t i = 0; i < root->GetEntryCount(); ++i) {
        TQVXPinnedNode child(t.Index,
                             t.Index.GetNodePage(kSession, root->NodeController.ChildPageNo(i)));
        EXPECT_GT(child->GetEntryCount(), 0);
    }
    root.Release();
    EXPECT_NO_THROW(t.Index.CheckIntegrity(kSession));
    EXPECT_EQ(store.Allocated.size(), 3u);
}

// A leaf merged into its next sibling under another parent, whose own parent
// held only it: the sibling's new lower bound is the smallest key that moved,
// not the parent's stale entry-0 key (20 here, above the keys 15-18).
TEST(BTreeMerge, RepairAfterMergeIntoNextOfASingleEntryParent) {
    VectorPageStore store(128);
    IntIndex t(store);
    const int32_t l1 = t.Leaf({1, 2, 3, 4});
    const int32_t l2 = t.Leaf({5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    const int32_t l3 = t.Leaf({15, 16, 17, 18, 19});
    const int32_t l4 = t.Leaf({30, 31});
    const int32_t l5 = t.Leaf({40, 41, 42, 43, 44});
    t.Link({l1, l2, l3, l4, l5});
    const int32_t n1 = t.Node({l1, l2}, {5});
    const int32_t n2 = t.Node({l3}, {}, /*stale entry-0 key*/ 20);
    const int32_t n3 = t.Node({l4, l5}, {40}, 30);
    t.Link({n1, n2, n3});
    t.SetRoot(t.Node({n1, n2, n3}, {15, 30}));
    store.CommitPages(kSession);
    ASSERT_NO_THROW(t.Index.CheckIntegrity(kSession));

    t.Delete(19, IntIndex::Rid(19));  // l3 underfull: l2 is full, so it goes into l4
    store.CommitPages(kSession);
    EXPECT_NO_THROW(t.Index.CheckIntegrity(kSession));
    for (int32_t k : {1, 5, 14, 15, 16, 17, 18, 30, 31, 40, 44}) {
        TQVXKeyPath path;
        EXPECT_TRUE(t.Index.FindKey(kSession, IntIndex::Rid(k), t.Record(k).data(), path)) << k;
    }
    EXPECT_EQ(t.Scan().size(), 25u);
}

// A leaf merged into its previous sibling under another parent, whose parent
// held only it: nothing past that parent's single entry is read or copied up.
// The bytes after its entry hold a stale key (99) as a deleted entry leaves.
TEST(BTreeMerge, RepairAfterMergeIntoPreviousOfASingleEntryParent) {
    VectorPageStore store(128);
    IntIndex t(store);
    const int32_t l1 = t.Leaf({1, 2, 3});
    const int32_t l2 = t.Leaf({5, 6, 7});
    const int32_t l3 = t.Leaf({15});
    const int32_t l4 = t.Leaf({30, 31, 32, 33, 34, 35});
    const int32_t l5 = t.Leaf({40, 41, 42, 43, 44, 45});
    t.Link({l1, l2, l3, l4, l5});
    const int32_t n1 = t.Node({l1, l2}, {5});
    const int32_t n2 = t.Node({l3, l4}, {99}, 15);
    const int32_t n3 = t.Node({l5}, {}, 40);
    {
        // Drop n2's second entry so that its bytes stay behind the first.
        TQVXPinnedNode page(t.Index, t.Index.GetNodePage(kSession, n2));
        page->SetEntryCount(1);
    }
    // l4 now hangs nowhere: give it back and relink the leaves without it.
    store.FreePage(kSession, l4);
    t.Link({l1, l2, l3, l5});
    t.Link({n1, n2, n3});
    t.SetRoot(t.Node({n1, n2, n3}, {15, 40}));
    store.CommitPages(kSession);
    ASSERT_NO_THROW(t.Index.CheckIntegrity(kSession));

    t.Delete(15, IntIndex::Rid(15));  // l3 empties into l2; n2 loses its only entry
    store.CommitPages(kSession);
    EXPECT_NO_THROW(t.Index.CheckIntegrity(kSession));
    TQVXPinnedNode root(t.Index, t.Index.GetNodePage(kSession, t.Index.RootPageNo()));
    ASSERT_FALSE(root->IsLeaf());
    for (int32_t i = 1; i < root->GetEntryCount(); ++i) {
        EXPECT_NE(0, std::memcmp(root->GetEntry(i), t.Key(99).data(), 5)) << "stale key copied";
    }
    root.Release();
    for (int32_t k : {1, 3, 5, 7, 40, 45}) {
        TQVXKeyPath path;
        EXPECT_TRUE(t.Index.FindKey(kSession, IntIndex::Rid(k), t.Record(k).data(), path)) << k;
    }
}

// The root's last two children are thin inner nodes with one entry each;
// emptying the right one leaves the root with a single child that itself has
// a single child: the root collapses twice and becomes the leaf.
TEST(BTreeMerge, RootCollapsesThroughAChainOfSingleChildren) {
    VectorPageStore store(128);
    IntIndex t(store);
    const int32_t l1 = t.Leaf({1, 2, 3});
    const int32_t l2 = t.Leaf({20});
    t.Link({l1, l2});
    const int32_t c = t.Node({l1}, {});
    const int32_t s = t.Node({l2}, {}, 20);
    t.Link({c, s});
    t.SetRoot(t.Node({c, s}, {20}));
    store.CommitPages(kSession);
    ASSERT_NO_THROW(t.Index.CheckIntegrity(kSession));

    t.Delete(20, IntIndex::Rid(20));
    store.CommitPages(kSession);
    TQVXPinnedNode root(t.Index, t.Index.GetNodePage(kSession, t.Index.RootPageNo()));
    EXPECT_TRUE(root->IsRoot());
    EXPECT_TRUE(root->IsLeaf());
    EXPECT_EQ(root->GetEntryCount(), 3);
    EXPECT_EQ(root->GetPrevPageNo(), -1);
    EXPECT_EQ(root->GetNextPageNo(), -1);
    root.Release();
    EXPECT_EQ(store.Allocated, std::set<int32_t>{t.Index.RootPageNo()});
    EXPECT_EQ(t.Scan().size(), 3u);
}

TEST(BTreeIndexDefinition, KeyTooLongForThePageIsRefused) {
    // 128-byte pages hold four leaf entries of a key of at most 21 bytes.
    for (const auto& [dataSize, refused] :
         std::vector<std::pair<int32_t, bool>>{{20, false}, {21, true}, {70000, true}}) {
        LocalCursorServicesDouble services;
        VectorPageStore store(128);
        TestTable table(store, {{"S", bftFixedChar, dataSize}});
        TQVXBTreeIndex index(&table);
        auto def = MakeIndexDef({{"S", false, false}});
        KeyCursor creator(0);
        EXPECT_EQ(ErrorCode([&] { index.CreateIndex(creator.Ready(), *def); }),
                  refused ? kKeyTooLongError : 0)
            << dataSize;
        EXPECT_EQ(ErrorCode([&] { index.OpenIndex(*def); }), refused ? kKeyTooLongError : 0);
        if (refused) {
            EXPECT_EQ(store.Allocated.size(), 0u);
        }
        store.CommitPages(0);
    }
}

TEST(BTreeIndexDefinition, UniqueIndexOverRepeatedKeysIsRefused) {
    for (const auto& [unique, primary, code] : std::vector<std::tuple<bool, bool, int32_t>>{
             {false, false, 0}, {true, false, 30320}, {false, true, 30319}}) {
        VectorPageStore store(256);
        TestTable table(store, {{"K", bftInt32, 4}});
        for (int i = 0; i < 6; ++i) {
            std::vector<uint8_t> r = table.NewRecord();
            table.SetInt(r, 0, i == 4 ? 2 : i);
            table.Records[static_cast<uint64_t>(i + 1)] = r;
        }
        LocalCursorServicesDouble services;
        TQVXBTreeIndex index(&table);
        auto def = MakeIndexDef({{"K", false, false}}, "UK", unique, primary);
        KeyCursor creator;
        EXPECT_EQ(ErrorCode([&] { index.CreateIndex(creator.Ready(), *def); }), code);
        EXPECT_NE(def->RootPageNo, -1);
        EXPECT_EQ(services.CursorsCreated, 1);
        store.CommitPages(kSession);
    }
}

// ---------------------------------------------------------------- navigation

TEST(BTreeNavigation, GetRecordEndsAndModes) {
    VectorPageStore store(128);
    IntIndex t(store);
    TQVXNavigationInfo info;
    info.GetMode = kGetNext;
    {
        // An index without pages.
        TQVXBTreeIndex pageless(&t.Table);
        TQVXIndexDef def;
        def.Assign(*t.Def);
        def.RootPageNo = -1;
        pageless.OpenIndex(def);
        pageless.GetRecord(kSession, info);
        EXPECT_EQ(info.Result, kNavigationEOF);
        TQVXKeyPath path;
        EXPECT_FALSE(pageless.GoFirst(kSession, path));
        EXPECT_TRUE(pageless.CheckUniqueInsert(kSession, t.Record(1).data()));
    }
    for (int k = 0; k < 40; ++k) t.Insert(k, IntIndex::Rid(k));
    store.CommitPages(kSession);
    std::vector<uint8_t> buffer(static_cast<size_t>(t.Table.RecordSize));

    info = {};
    info.GetMode = kGetCurrent;
    EXPECT_EQ(ErrorCode([&] { t.Index.GetRecord(kSession, info); }), 20053);

    // From before the first record forwards through all, then off the end.
    info = {};
    info.GetMode = kGetNext;
    info.AtFirst = 1;
    info.RecordBuffer = buffer.data();
    std::vector<int32_t> seen;
    for (;;) {
        t.Index.GetRecord(kSession, info);
        if (info.Result != kNavigationOK) break;
        seen.push_back(info.RecordID.PageNo);
    }
    EXPECT_EQ(seen.size(), 40u);
    EXPECT_EQ(seen.back(), 39);
    EXPECT_EQ(info.Result, kNavigationEOF);
    EXPECT_EQ(info.AtLast, 1);
    EXPECT_EQ(info.AtFirst, 0);
    // The walk used the cached path: one record fetch per record delivered.
    EXPECT_EQ(t.Table.RecordFetches, 40);

    info = {};
    info.GetMode = kGetPrior;
    info.RecordID = IntIndex::Rid(0);
    info.RecordBuffer = buffer.data();
    std::memcpy(buffer.data(), t.Record(0).data(), buffer.size());
    t.Index.GetRecord(kSession, info);
    EXPECT_EQ(info.Result, kNavigationBOF);
    EXPECT_EQ(info.AtFirst, 1);
}

// A cached path is only used while it still leads to its record: here the
// tree is changed through a second index object on the same pages, which does
// not know the first one's cache (as another process would change a stored
// tree). A store that changes pages in place has one index object per tree,
// whose own change stamp then vouches for its cached paths.
TEST(BTreeNavigation, StaleCachedPathIsNotUsed) {
    FakePageStore store(128, 0);
    IntIndex t(store);
    for (int k = 0; k < 60; k += 2) t.Insert(k, IntIndex::Rid(k));
    store.CommitPages(kSession);
    std::vector<uint8_t> buffer(static_cast<size_t>(t.Table.RecordSize));
    TQVXNavigationInfo info;
    info.GetMode = kGetNext;
    info.AtFirst = 1;
    info.RecordBuffer = buffer.data();
    for (int i = 0; i < 10; ++i) t.Index.GetRecord(kSession, info);
    ASSERT_EQ(info.RecordID.PageNo, 18);

    TQVXBTreeIndex other(&t.Table);
    other.OpenIndex(*t.Def);
    for (int k = -41; k < 20; k += 2) {
        auto c = t.Cursor(k, IntIndex::Rid(k));
        other.InsertKey(c->Ready());
        t.Table.Records[TestTable::Key(c->RecordID)] = c->Current;
    }
    store.CommitPages(kSession);
    t.Index.GetRecord(kSession, info);
    EXPECT_EQ(info.Result, kNavigationOK);
    EXPECT_EQ(info.RecordID.PageNo, 19);
}

// A path cached inside a transaction leads through pages that a rollback
// takes back; the tree is the committed one again and the path is not used.
TEST(BTreeNavigation, PathCachedBeforeRollbackIsNotUsed) {
    FakePageStore store(128, 0);
    IntIndex t(store);
    for (int k = 0; k < 30; ++k) t.Insert(k, IntIndex::Rid(k));
    store.CommitPages(kSession);
    for (int k = 100; k < 160; ++k) t.Insert(k, IntIndex::Rid(k));
    std::vector<uint8_t> buffer(static_cast<size_t>(t.Table.RecordSize));
    TQVXNavigationInfo info;
    info.GetMode = kGetNext;
    info.AtFirst = 1;
    info.RecordBuffer = buffer.data();
    for (int i = 0; i < 30; ++i) t.Index.GetRecord(kSession, info);
    ASSERT_EQ(info.RecordID.PageNo, 29);
    store.RollbackPages(kSession);
    for (int k = 100; k < 160; ++k) t.Table.Records.erase(TestTable::Key(IntIndex::Rid(k)));
    t.Index.GetRecord(kSession, info);
    EXPECT_EQ(info.Result, kNavigationEOF);
    EXPECT_EQ(t.Scan().size(), 30u);
}

// ---------------------------------------------------------------- record numbers

class EveryOtherBitmapTable : public TQVXRecordBitmapTable {
  public:
    bool IsInMemoryTable() const override { return false; }
    bool IsTemporaryTable() const override { return false; }
    int64_t GetTableRecordCount() override { return 0; }
};

TEST(BTreeRecordNumbers, GetAndSetRecNo) {
    VectorPageStore store(128);
    IntIndex t(store);
    TQVXRecordID id;
    EXPECT_EQ(ErrorCode([&] { t.Index.SetRecNo(kSession, nullptr, 1, id); }), 20074);
    for (int k = 1; k <= 50; ++k) t.Insert(k, IntIndex::Rid(k));
    store.CommitPages(kSession);
    t.Index.SetRecNo(kSession, nullptr, 50, id);
    EXPECT_EQ(id.PageNo, 50);
    EXPECT_EQ(ErrorCode([&] { t.Index.SetRecNo(kSession, nullptr, 51, id); }), 20075);
    // Numbers below 1 mean the first record, never entry -1.
    for (int64_t low : {0, -1, -100000}) {
        t.Index.SetRecNo(kSession, nullptr, low, id);
        EXPECT_EQ(id.PageNo, 1);
    }
    EXPECT_EQ(t.Index.GetRecNo(kSession, IntIndex::Rid(37), t.Record(37).data(), nullptr), 37);
    EXPECT_EQ(t.Index.GetRecNo(kSession, IntIndex::Rid(99), t.Record(37).data(), nullptr), -1);

    EveryOtherBitmapTable table;
    TQVXRecordBitmap bitmap(&table);
    for (int k = 2; k <= 50; k += 2) bitmap.AddRecord(IntIndex::Rid(k));
    bitmap.SetValid(true);
    EXPECT_EQ(t.Index.GetRecNo(kSession, IntIndex::Rid(38), t.Record(38).data(), &bitmap), 19);
    t.Index.SetRecNo(kSession, &bitmap, 19, id);
    EXPECT_EQ(id.PageNo, 38);
}

TEST(BTreeRecordNumbers, RemoveDuplicateKeysKeepsTheFirstInIndexOrder) {
    VectorPageStore store(128);
    IntIndex t(store);
    // Keys A, A, B, A for records 1-4 (A = 5, B = 6), plus more A's unaccepted.
    t.Insert(5, IntIndex::Rid(1));
    t.Insert(5, IntIndex::Rid(2));
    t.Insert(6, IntIndex::Rid(3));
    t.Insert(5, IntIndex::Rid(4));
    for (int i = 10; i < 30; ++i) t.Insert(5, IntIndex::Rid(i));
    EveryOtherBitmapTable table;
    TQVXRecordBitmap bitmap(&table);
    for (int i = 1; i <= 4; ++i) bitmap.AddRecord(IntIndex::Rid(i));
    bitmap.SetValid(true);
    EXPECT_EQ(ErrorCode([&] { t.Index.RemoveDuplicateKeys(kSession, nullptr); }), 20076);
    t.Index.RemoveDuplicateKeys(kSession, &bitmap);
    ASSERT_EQ(bitmap.GetRecordCount(), 2);
    // The surviving A is the first A in index order, and B stays.
    std::vector<TQVXRecordID> order = t.Scan();
    TQVXRecordID firstA{};
    for (const TQVXRecordID& r : order) {
        if (r.PageNo <= 4 && r.PageNo != 3) {
            firstA = r;
            break;
        }
    }
    EXPECT_GE(bitmap.GetRecNo(firstA), 1);
    EXPECT_GE(bitmap.GetRecNo(IntIndex::Rid(3)), 1);
}

// ---------------------------------------------------------------- scans and estimates

TQVXScanSearchCondition Condition(std::vector<uint8_t>& record, uint8_t kind) {
    TQVXScanSearchCondition c;
    c.ConditionKind = kind;
    c.KeyBuffer = record.data();
    c.KeyFieldCount = 1;
    return c;
}

TEST(BTreeScan, RangesBothWaysAndContinuation) {
    VectorPageStore store(128);
    IntIndex t(store);
    for (int k = 1; k <= 100; ++k) t.Insert(k, IntIndex::Rid(k));
    store.CommitPages(kSession);
    auto ge10 = t.Record(10), lt20 = t.Record(20);
    const TQVXScanSearchCondition start = Condition(ge10, kKindGreaterOrEqual);
    const TQVXScanSearchCondition end = Condition(lt20, kKindLess);
    auto run = [&](bool ascending, std::optional<int32_t> from) {
        std::vector<int32_t> got;
        TQVXIndexScanState* state = t.Index.CreateScanState();
        TQVXRecordID id = from ? IntIndex::Rid(*from) : TQVXRecordID{};
        const auto record = t.Record(from.value_or(0));
        bool first = !from;
        // Ascending scans start at the lower bound, backward ones at the upper.
        const TQVXScanSearchCondition* s = ascending ? &start : &end;
        const TQVXScanSearchCondition* e = ascending ? &end : &start;
        while (t.Index.ScanNext(kSession, first, ascending, s, e, record.data(), id, state)) {
            got.push_back(id.PageNo);
            first = false;
        }
        EXPECT_EQ(ErrorCode([&] {
                      if (state->Started)
                          t.Index.ScanNext(kSession, true, ascending, s, e, record.data(), id,
                                           state);
                  }),
                  state->Started ? 20078 : 0);
        t.Index.FreeScanState(state);
        return got;
    };
    std::vector<int32_t> up, down;
    for (int k = 10; k < 20; ++k) up.push_back(k);
    for (int k = 19; k >= 10; --k) down.push_back(k);
    EXPECT_EQ(run(true, std::nullopt), up);
    EXPECT_EQ(run(false, std::nullopt), down);
    // Continued from a record inside the range: moves off it.
    EXPECT_EQ(run(true, 14), std::vector<int32_t>(up.begin() + 5, up.end()));
    // A backward scan continued from above the range starts at its last entry.
    EXPECT_EQ(run(false, 60), down);
    TQVXRecordID id;
    EXPECT_EQ(ErrorCode([&] {
                  t.Index.ScanNext(kSession, true, true, nullptr, nullptr, nullptr, id, nullptr);
              }),
              20077);
}

// The walk over every entry, leaf by leaf, gives the record IDs in the order
// the index's own steps give them, both ways, in ascending and descending
// indexes, with repeated keys and nulls, after deletes have emptied and
// merged leaves; it ends where the visitor says.
TEST(BTreeScan, AWalkOfEveryEntryGivesTheStepOrder) {
    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        VectorPageStore store(128);
        IntIndex t(store, descending);
        // Stepping: the index's default walk, ScanNext from the end.
        const auto walk = [&](bool ascending, bool stepping, size_t stopAfter) {
            std::vector<TQVXRecordID> ids;
            const std::function<bool(const TQVXRecordID&)> visit = [&](const TQVXRecordID& id) {
                ids.push_back(id);
                return ids.size() < stopAfter;
            };
            const bool stopped = stepping
                                     ? t.Index.TQVXIndex::WalkRecordIDs(kSession, ascending, visit)
                                     : t.Index.WalkRecordIDs(kSession, ascending, visit);
            EXPECT_EQ(stopped, ids.size() == stopAfter);
            return ids;
        };
        const auto expectSameWalks = [&](size_t count) {
            std::vector<TQVXRecordID> up = t.Scan();
            ASSERT_EQ(up.size(), count);
            std::vector<TQVXRecordID> down(up.rbegin(), up.rend());
            EXPECT_EQ(walk(true, false, SIZE_MAX), up);
            EXPECT_EQ(walk(false, false, SIZE_MAX), down);
            EXPECT_EQ(walk(true, true, SIZE_MAX), up);
            EXPECT_EQ(walk(false, true, SIZE_MAX), down);
            const size_t stop = std::min<size_t>(count, 7);
            if (stop == 0) return;
            EXPECT_EQ(walk(true, false, stop), std::vector<TQVXRecordID>(up.begin(), up.begin() + stop));
            EXPECT_EQ(walk(false, false, stop),
                      std::vector<TQVXRecordID>(down.begin(), down.begin() + stop));
        };
        expectSameWalks(0);
        std::vector<std::pair<std::optional<int32_t>, TQVXRecordID>> keys;
        for (int32_t i = 0; i < 300; ++i) {
            std::optional<int32_t> k;
            if (i % 17 != 0) k = (i * 37) % 50;
            keys.emplace_back(k, IntIndex::Rid(i + 1));
            t.Insert(k, IntIndex::Rid(i + 1));
        }
        expectSameWalks(300);
        size_t left = keys.size();
        for (size_t i = 0; i < keys.size(); ++i) {
            if (i % 3 == 2 || (i > 100 && i < 220)) continue;
            t.Delete(keys[i].first, keys[i].second);
            --left;
        }
        expectSameWalks(left);
    }
}

// An equality over the whole key of a unique index meets at most one entry,
// and its range ends where it starts; an index that takes repeated keys
// holding each key twice gives both, over pages of many entries, in both
// directions, for present and absent keys.
TEST(BTreeScan, EqualityOverAUniqueKeyMeetsOneEntry) {
    VectorPageStore uniqueStore(128), plainStore(128);
    IntIndex unique(uniqueStore, false, true), plain(plainStore);
    for (int k = 0; k <= 300; k += 3) {
        unique.Insert(k, IntIndex::Rid(k));
        plain.Insert(k, IntIndex::Rid(k));
        plain.Insert(k, IntIndex::Rid(k, 1));
    }
    uniqueStore.CommitPages(kSession);
    plainStore.CommitPages(kSession);
    auto scan = [](IntIndex& t, int32_t k, bool ascending) {
        auto record = t.Record(k);
        const TQVXScanSearchCondition equal = Condition(record, kKindEqual);
        TQVXIndexScanState* state = t.Index.CreateScanState();
        std::vector<int32_t> got;
        TQVXRecordID id;
        for (bool first = true; t.Index.ScanNext(kSession, first, ascending, &equal, nullptr,
                                                 record.data(), id, state);
             first = false) {
            got.push_back(id.PageNo);
        }
        t.Index.FreeScanState(state);
        return got;
    };
    for (int32_t k = -1; k <= 301; ++k) {
        const bool present = k >= 0 && k % 3 == 0;
        for (bool ascending : {true, false}) {
            EXPECT_EQ(scan(unique, k, ascending),
                      present ? std::vector<int32_t>{k} : std::vector<int32_t>{})
                << k;
            const std::vector<int32_t> both = {k, k};
            EXPECT_EQ(scan(plain, k, ascending), present ? both : std::vector<int32_t>{}) << k;
        }
    }
}

// Keys repeated many times run over several leaves: an equality scan (whose
// range end is looked for only once it steps on) gives every repeat and
// nothing of the neighbouring keys, from either end.
TEST(BTreeScan, AnEqualityOverManyRepeatsRunsOverLeavesBothWays) {
    VectorPageStore store(128);
    IntIndex t(store);
    const std::vector<int32_t> repeats = {1, 2, 90, 300};
    for (size_t k = 0; k < repeats.size(); ++k) {
        const int32_t key = static_cast<int32_t>(k) * 10;
        for (int32_t d = 0; d < repeats[k]; ++d) t.Insert(key, IntIndex::Rid(key, d));
    }
    store.CommitPages(kSession);
    for (int32_t k = -1; k <= 40; ++k) {
        const bool present = k >= 0 && k % 10 == 0 && k / 10 < 4;
        const int32_t expected = present ? repeats[static_cast<size_t>(k / 10)] : 0;
        for (bool ascending : {true, false}) {
            auto record = t.Record(k);
            const TQVXScanSearchCondition equal = Condition(record, kKindEqual);
            TQVXIndexScanState* state = t.Index.CreateScanState();
            std::set<uint16_t> dups;
            int32_t count = 0;
            TQVXRecordID id;
            for (bool first = true; t.Index.ScanNext(kSession, first, ascending, &equal, nullptr,
                                                     record.data(), id, state);
                 first = false) {
                EXPECT_EQ(id.PageNo, k);
                dups.insert(id.PageItemNo);
                ++count;
            }
            t.Index.FreeScanState(state);
            EXPECT_EQ(count, expected) << k << (ascending ? " up" : " down");
            EXPECT_EQ(static_cast<int32_t>(dups.size()), expected) << k;
        }
    }
}

TEST(BTreeScan, EstimateIsTheDistanceBetweenTheRangeEnds) {
    VectorPageStore store(4096);
    IntIndex t(store);
    auto ge10 = t.Record(10), lt20 = t.Record(20);
    const TQVXScanSearchCondition a = Condition(ge10, kKindGreaterOrEqual);
    const TQVXScanSearchCondition b = Condition(lt20, kKindLess);
    EXPECT_EQ(t.Index.EstimateRecordCount(kSession, &a, 100, &b), 0);  // no entries
    for (int k = 1; k <= 100; ++k) t.Insert(k, IntIndex::Rid(k));
    // Entries 9 (key 10) and 18 (key 19) of one leaf of 100: (0.18 - 0.09) * 100.
    EXPECT_EQ(t.Index.EstimateRecordCount(kSession, &a, 100, &b), 9);
    EXPECT_EQ(t.Index.EstimateRecordCount(kSession, &b, 100, &a), 9);
    EXPECT_EQ(t.Index.GetConditionDirection(&a), -1);
    EXPECT_EQ(t.Index.GetConditionDirection(&b), 1);
}

// ---------------------------------------------------------------- uniqueness and changes

TEST(BTreeUnique, InsertAndUpdateChecks) {
    VectorPageStore store(128);
    IntIndex t(store, false, /*unique*/ true);
    t.Insert(5, IntIndex::Rid(1));
    t.Insert(std::nullopt, IntIndex::Rid(2));
    EXPECT_FALSE(t.Index.CheckUniqueInsert(kSession, t.Record(5).data()));
    EXPECT_FALSE(t.Index.CheckUniqueInsert(kSession, t.Record(std::nullopt).data()));
    EXPECT_TRUE(t.Index.CheckUniqueInsert(kSession, t.Record(6).data()));
    EXPECT_TRUE(t.Index.CheckUniqueUpdate(kSession, t.Record(5).data(), t.Record(5).data()));
    EXPECT_FALSE(t.Index.CheckUniqueUpdate(kSession, t.Record(6).data(), t.Record(5).data()));
}

// A null key part carries no data, and the entry stores none: the bytes
// under it are zero, not whatever the key buffer held before (pages are
// saved to streams as they are).
TEST(BTreeChanges, NullKeyPartsAreStoredAsZeroBytes) {
    VectorPageStore store(128);
    IntIndex t(store);
    t.Insert(std::nullopt, IntIndex::Rid(1));
    auto c = t.Cursor(std::nullopt, IntIndex::Rid(2));
    c->Old = t.Record(7);
    t.Insert(7, IntIndex::Rid(2));
    t.Index.UpdateKey(c->Ready());
    TQVXPinnedNode root(t.Index, t.Index.GetNodePage(kSession, t.Index.RootPageNo()));
    ASSERT_EQ(root->GetEntryCount(), 2);
    for (int32_t n = 0; n < 2; ++n) {
        const uint8_t* entry = root->GetEntry(n);
        EXPECT_EQ(entry[0], 1) << n;
        EXPECT_EQ(le::GetI32(entry + 1), 0) << n;
    }
    root.Release();
}

TEST(BTreeChanges, UpdateDeleteAndEmpty) {
    VectorPageStore store(128);
    IntIndex t(store);
    for (int k = 0; k < 80; ++k) t.Insert(k, IntIndex::Rid(k));
    auto c = t.Cursor(500, IntIndex::Rid(3));
    c->Old = t.Record(3);
    t.Index.UpdateKey(c->Ready());
    EXPECT_EQ(t.Scan().back(), IntIndex::Rid(3));
    c->Old = c->Current;
    EXPECT_EQ(ErrorCode([&] { t.Index.UpdateKey(c->Ready()); }), 0);  // same key: nothing to do
    c->Old = t.Record(3);                                             // the old entry is gone now
    c->Current = t.Record(4);
    EXPECT_EQ(ErrorCode([&] { t.Index.UpdateKey(c->Ready()); }), 20027);
    EXPECT_EQ(ErrorCode([&] { t.Delete(1000, IntIndex::Rid(1000)); }), 20027);
    store.CommitPages(kSession);
    EXPECT_GT(store.Allocated.size(), 1u);
    t.Index.EmptyIndex(kSession);
    store.CommitPages(kSession);
    EXPECT_EQ(store.Allocated.size(), 0u);
    EXPECT_EQ(store.Allocations, store.Deallocations);
}

}  // namespace
}  // namespace qvx::testing
