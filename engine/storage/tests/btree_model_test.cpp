// The B-tree against a reference model: random inserts, deletes (of present
// and absent entries), key updates, long runs of duplicates and runs of keys
// in index order (which mostly land after the last key, at the right edge of
// the tree), checked after every step against a std::multimap ordered by a
// comparator written independently of the index's key code. Every
// configuration runs twice: with an index that takes repeated keys (the runs
// of duplicates spread over pages), and with a unique index, which must
// refuse every key the model already holds, through the unique check's
// remembered place, through its own descent and after the place went stale,
// and leave the tree as it was.
//
// Seeded and reproducible. BTREE_MODEL_STEPS sets the steps per configuration
// (default a few hundred); BTREE_MODEL_SEED picks another seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "btree_test_support.h"
#include "engine/storage/btree_index.h"
#include "fake_page_store.h"

namespace qvx::testing {
namespace {

struct ColumnSpec {
    uint8_t BaseType;  // bftInt16, bftInt32, bftInt64 or bftFixedChar
    int32_t DataSize;
    bool Descending;
    bool CaseInsensitive;
    bool Nullable;
};

struct ModelConfig {
    const char* Name;
    uint16_t PageSize;
    std::vector<ColumnSpec> Columns;
    int64_t Domain;  // distinct values per integer column; text length bound for text
    int MaxEntries;
    // Pages kept in a copying store with a small cache, so that pages are
    // written at commit, evicted and read back, instead of changed in place.
    bool CopyingStore = false;
};

struct Value {
    bool Null = false;
    int64_t Int = 0;
    std::string Text;
};
using ModelKey = std::vector<Value>;

// ---------------------------------------------------------------- the independent order

bool IsText(const ColumnSpec& c) {
    return c.BaseType == bftFixedChar;
}

// Texts are drawn from letters only. The root collation orders letters
// alphabetically ignoring case first; case-sensitively, the first position
// whose case differs then decides, lower case first.
int CompareText(const std::string& a, const std::string& b, bool caseInsensitive) {
    std::string la = a, lb = b;
    for (char& ch : la) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (char& ch : lb) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (la != lb) return la < lb ? -1 : 1;
    if (caseInsensitive) return 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return std::islower(static_cast<unsigned char>(a[i])) ? -1 : 1;
    }
    return 0;
}

int CompareValue(const ColumnSpec& c, const Value& a, const Value& b) {
    int r;
    if (a.Null || b.Null) {
        r = a.Null && b.Null ? 0 : (a.Null ? -1 : 1);
    } else if (IsText(c)) {
        r = CompareText(a.Text, b.Text, c.CaseInsensitive);
    } else {
        r = a.Int < b.Int ? -1 : (a.Int > b.Int ? 1 : 0);
    }
    return c.Descending ? -r : r;
}

int CompareModelKeys(const std::vector<ColumnSpec>& cols, const ModelKey& a, const ModelKey& b,
                     size_t columnCount) {
    for (size_t i = 0; i < columnCount; ++i) {
        const int r = CompareValue(cols[i], a[i], b[i]);
        if (r != 0) return r;
    }
    return 0;
}

std::string Describe(const ModelKey& k) {
    std::string s = "(";
    for (const Value& v : k) {
        s += v.Null ? "null" : (v.Text.empty() ? std::to_string(v.Int) : v.Text);
        s += ",";
    }
    return s + ")";
}

// ---------------------------------------------------------------- harness

class ModelRun {
  public:
    ModelRun(const ModelConfig& config, bool unique, uint32_t seed)
        : Config(config),
          Unique(unique),
          Rng(seed),
          Store(MakeStore(config)),
          Table(*Store, MakeFields(config)),
          Index(&Table),
          Model(Less{&Config.Columns}) {
        std::vector<TQVXIndexColumn> columns;
        for (size_t i = 0; i < config.Columns.size(); ++i) {
            columns.push_back({"F" + std::to_string(i), config.Columns[i].Descending,
                               config.Columns[i].CaseInsensitive});
        }
        auto def = MakeIndexDef(columns, "IDX", unique);
        KeyCursor creator(kSession);
        Index.CreateIndex(creator.Ready(), *def);
        RootNo = def->RootPageNo;
        Store->CommitPages(kSession);
    }

    static std::unique_ptr<TQVXPageManager> MakeStore(const ModelConfig& config) {
        if (!config.CopyingStore) return std::make_unique<VectorPageStore>(config.PageSize);
        auto store = std::make_unique<FakePageStore>(config.PageSize, 0);
        store->MaxCachedPages = 8;
        return store;
    }

    std::set<int32_t> AllocatedPages() const {
        if (auto* v = dynamic_cast<const VectorPageStore*>(Store.get())) return v->Allocated;
        return dynamic_cast<const FakePageStore*>(Store.get())->Allocated;
    }

    static std::vector<TestField> MakeFields(const ModelConfig& config) {
        std::vector<TestField> fields;
        for (size_t i = 0; i < config.Columns.size(); ++i) {
            fields.push_back(
                {"F" + std::to_string(i), config.Columns[i].BaseType, config.Columns[i].DataSize});
        }
        return fields;
    }

    struct Less {
        const std::vector<ColumnSpec>* Cols;
        bool operator()(const ModelKey& a, const ModelKey& b) const {
            return CompareModelKeys(*Cols, a, b, Cols->size()) < 0;
        }
    };

    ModelKey RandomKey() {
        ModelKey k;
        for (const ColumnSpec& c : Config.Columns) {
            Value v;
            if (c.Nullable && Rng() % 8 == 0) {
                v.Null = true;
            } else if (IsText(c)) {
                static const char kLetters[] = "aAbBcC";
                const size_t maxLen = std::min<size_t>(Config.Domain, c.DataSize - 1);
                const size_t len = 1 + Rng() % maxLen;
                for (size_t i = 0; i < len; ++i) v.Text += kLetters[Rng() % 6];
            } else {
                v.Int = static_cast<int64_t>(Rng() % (2 * Config.Domain + 1)) - Config.Domain;
            }
            k.push_back(v);
        }
        return k;
    }

    std::vector<uint8_t> RecordFor(const ModelKey& k) const {
        std::vector<uint8_t> r = Table.NewRecord();
        for (size_t i = 0; i < k.size(); ++i) {
            if (k[i].Null) continue;
            if (IsText(Config.Columns[i])) {
                Table.SetText(r, i, k[i].Text);
            } else {
                Table.SetInt(r, i, k[i].Int);
            }
        }
        return r;
    }

    ModelKey DecodeKey(const uint8_t* key) const {
        ModelKey k;
        const TQVXBTreeKeyRef& ref = *Index.KeyRef;
        for (size_t i = 0; i < Config.Columns.size(); ++i) {
            const uint8_t* part = key + ref.Columns[i].KeyOffset;
            Value v;
            v.Null = part[0] == 1;
            if (!v.Null) {
                const ColumnSpec& c = Config.Columns[i];
                if (IsText(c)) {
                    v.Text = std::string(reinterpret_cast<const char*>(part + 1),
                                         strnlen(reinterpret_cast<const char*>(part + 1),
                                                 static_cast<size_t>(c.DataSize)));
                } else if (c.BaseType == bftInt16) {
                    v.Int = le::GetI16(part + 1);
                } else if (c.BaseType == bftInt32) {
                    v.Int = le::GetI32(part + 1);
                } else {
                    v.Int = le::GetI64(part + 1);
                }
            }
            k.push_back(v);
        }
        return k;
    }

    TQVXRecordID NewRecordID() {
        ++NextID;
        return TQVXRecordID{static_cast<int32_t>(NextID / 7), static_cast<uint16_t>(NextID % 7)};
    }

    // ---- operations, each mirrored in the model ----

    // The unique check, against the model (an index that takes repeated keys
    // finds every key free). A check that finds no equal key leaves its
    // insert place for an insert of that key to take.
    void CheckUnique(const ModelKey& k) {
        const bool free = Index.CheckUniqueInsert(kSession, RecordFor(k).data());
        ASSERT_EQ(free, !Unique || Model.count(k) == 0) << Describe(k);
    }

    // A unique index refuses a key it holds, changing nothing (the walk after
    // the step checks the tree).
    template <class Change>
    void ExpectRefusal(const ModelKey& k, Change change) {
        int32_t code = 0;
        try {
            change();
        } catch (const EQVXException& e) {
            code = e.NativeError;
        }
        EXPECT_EQ(code, 30320) << Describe(k);
        ++Refusals;
    }

    void Insert(const ModelKey& k) {
        KeyCursor cursor(kSession);
        cursor.RecordID = NewRecordID();
        cursor.Current = RecordFor(k);
        // Mostly checked first, as a table does; now and then another key is
        // checked instead, whose place the insert must not take.
        const uint32_t roll = Rng() % 4;
        if (roll == 1) CheckUnique(RandomKey());
        if (roll >= 2) CheckUnique(k);
        if (Unique && Model.count(k) != 0) {
            ExpectRefusal(k, [&] { Index.InsertKey(cursor.Ready()); });
            return;
        }
        Index.InsertKey(cursor.Ready());
        Model.emplace(k, cursor.RecordID);
        Table.Records[TestTable::Key(cursor.RecordID)] = cursor.Current;
    }

    std::multimap<ModelKey, TQVXRecordID, Less>::iterator RandomEntry() {
        auto it = Model.begin();
        std::advance(it, static_cast<long>(Rng() % Model.size()));
        return it;
    }

    void DeletePresent() {
        if (Model.empty()) return;
        auto it = RandomEntry();
        KeyCursor cursor(kSession);
        cursor.RecordID = it->second;
        cursor.Current = RecordFor(it->first);
        Index.DeleteKey(cursor.Ready());
        Table.Records.erase(TestTable::Key(it->second));
        Model.erase(it);
    }

    void DeleteAbsent() {
        KeyCursor cursor(kSession);
        if (!Model.empty() && Rng() % 2 == 0) {
            // A present key under a record ID that is not in the index.
            cursor.Current = RecordFor(RandomEntry()->first);
            cursor.RecordID = TQVXRecordID{-5, 3};
        } else {
            cursor.Current = RecordFor(RandomKey());
            cursor.RecordID = NewRecordID();
        }
        try {
            Index.DeleteKey(cursor.Ready());
            ADD_FAILURE() << "deleting an absent entry succeeded";
        } catch (const EQVXException& e) {
            EXPECT_EQ(e.NativeError, 20027);
        }
    }

    void Update() {
        if (Model.empty()) return;
        auto it = RandomEntry();
        const ModelKey newKey = RandomKey();
        KeyCursor cursor(kSession);
        cursor.RecordID = it->second;
        cursor.Old = RecordFor(it->first);
        cursor.Current = RecordFor(newKey);
        const size_t cols = Config.Columns.size();
        if (Unique && Model.count(newKey) != 0 &&
            CompareModelKeys(Config.Columns, newKey, it->first, cols) != 0) {
            ExpectRefusal(newKey, [&] { Index.UpdateKey(cursor.Ready()); });
            return;
        }
        Index.UpdateKey(cursor.Ready());
        const TQVXRecordID id = it->second;
        Model.erase(it);
        Model.emplace(newKey, id);
        Table.Records[TestTable::Key(id)] = cursor.Current;
    }

    // Deletes the given records from the index and the model.
    void DeleteRecords(const std::set<uint64_t>& ids) {
        for (auto it = Model.begin(); it != Model.end();) {
            if (!ids.count(RecordIDAsUInt48(it->second))) {
                ++it;
                continue;
            }
            KeyCursor cursor(kSession);
            cursor.RecordID = it->second;
            cursor.Current = RecordFor(it->first);
            Index.DeleteKey(cursor.Ready());
            Table.Records.erase(TestTable::Key(it->second));
            it = Model.erase(it);
        }
    }

    // Empties one leaf (as seen by the last walk): half of the time the one
    // whose neighbours are fullest, so that a page empties beside full ones.
    void DrainLeaf() {
        std::map<int32_t, int> fill;
        for (const LeafEntry& e : Leaves) ++fill[e.PageNo];
        const std::vector<int32_t>& leaves = Levels.back();
        size_t pick = Rng() % leaves.size();
        if (Rng() % 2 == 0) {
            int best = -1;
            for (size_t j = 0; j < leaves.size(); ++j) {
                const int around = (j > 0 ? fill[leaves[j - 1]] : 0) +
                                   (j + 1 < leaves.size() ? fill[leaves[j + 1]] : 0);
                if (around > best) {
                    best = around;
                    pick = j;
                }
            }
        }
        std::set<uint64_t> ids;
        for (const LeafEntry& e : Leaves) {
            if (e.PageNo == leaves[pick]) ids.insert(RecordIDAsUInt48(e.RecordID));
        }
        DeleteRecords(ids);
    }

    // Fills both neighbours of a leaf to the brim with copies of their middle
    // keys, then empties the leaf between them: the shape where only a merge
    // bound that admits an exactly full page removes the emptied one.
    void PackAndDrain() {
        const std::vector<int32_t> leaves = Levels.back();
        if (leaves.size() < 3) return;
        const size_t j = 1 + Rng() % (leaves.size() - 2);
        const int capacity = LeafCapacity();
        for (const int32_t neighbour : {leaves[j - 1], leaves[j + 1]}) {
            for (int attempt = 0; attempt < 2 * capacity; ++attempt) {
                TQVXPinnedNode page(Index, Index.GetNodePage(kSession, neighbour));
                const int32_t count = page->GetEntryCount();
                if (count == 0 || count >= capacity) break;
                const ModelKey k = DecodeKey(page->GetEntry(count / 2));
                page.Release();
                Insert(k);
            }
        }
        std::set<uint64_t> ids;
        {
            TQVXPinnedNode page(Index, Index.GetNodePage(kSession, leaves[j]));
            for (int32_t n = 0; n < page->GetEntryCount(); ++n) {
                ids.insert(RecordIDAsUInt48(ReadRecordID(page->GetEntryPayload(n))));
            }
        }
        DeleteRecords(ids);
    }

    // Deletes a stretch of neighbouring entries in index order, up to a few
    // pages long: whole subtrees thin out at once.
    void DrainStretch() {
        const size_t length = 1 + Rng() % (3 * static_cast<size_t>(LeafCapacity()));
        const size_t from = Rng() % Leaves.size();
        std::set<uint64_t> ids;
        for (size_t i = from; i < Leaves.size() && i < from + length; ++i) {
            ids.insert(RecordIDAsUInt48(Leaves[i].RecordID));
        }
        DeleteRecords(ids);
    }

    // One time in two, the index's last entries removed: up to `leaves`
    // leaves' worth.
    void CutTopNowAndThen(size_t leaves) {
        if (Rng() % 2 != 0 || Leaves.empty()) return;
        const size_t length = 1 + Rng() % (leaves * static_cast<size_t>(LeafCapacity()));
        std::set<uint64_t> ids;
        for (size_t i = Leaves.size() > length ? Leaves.size() - length : 0; i < Leaves.size();
             ++i) {
            ids.insert(RecordIDAsUInt48(Leaves[i].RecordID));
        }
        DeleteRecords(ids);
    }

    // Keys arriving in index order, as from a copy read in key order: most
    // of them after the index's last key (its top is cut back first, now and
    // then), some repeated, and between them now and then a key from
    // anywhere or the removal of the last entry.
    void OrderedRun() {
        CutTopNowAndThen(2);
        std::vector<ModelKey> keys;
        const int run = 1 + static_cast<int>(Rng() % (4 * LeafCapacity() + 1));
        for (int i = 0; i < run; ++i) keys.push_back(RandomKey());
        std::sort(keys.begin(), keys.end(), Less{&Config.Columns});
        for (const ModelKey& k : keys) {
            if (static_cast<int>(Model.size()) >= Config.MaxEntries) break;
            Insert(k);
            const uint32_t roll = Rng() % 16;
            if (roll == 0) Insert(k);
            if (roll == 1) Insert(RandomKey());
            if (roll == 2 && !Model.empty()) {
                auto last = std::prev(Model.end());
                DeleteRecords({RecordIDAsUInt48(last->second)});
            }
        }
    }

    // Keys kept by a bulk fill and inserted at once, as a deferred index's
    // keys at a statement's end or an index built over a table's rows: the
    // index sorts them, and those after its last key fill the rightmost leaf
    // where it has room, leaf after leaf. The top of the tree is cut back
    // first now and then, so that many keys land there. A unique index is
    // given only keys that neither it nor the fill holds.
    void KeptFill() {
        CutTopNowAndThen(3);
        const int wanted = 1 + static_cast<int>(Rng() % (4 * LeafCapacity() + 1));
        std::multimap<ModelKey, TQVXRecordID, Less> fill(Less{&Config.Columns});
        std::vector<uint8_t> entries;
        for (int i = 0; i < wanted; ++i) {
            if (static_cast<int>(Model.size() + fill.size()) >= Config.MaxEntries) break;
            const ModelKey k = RandomKey();
            if (Unique && (Model.count(k) != 0 || fill.count(k) != 0)) continue;
            const TQVXRecordID id = NewRecordID();
            const std::vector<uint8_t> record = RecordFor(k);
            Index.AppendKeyEntry(record.data(), id, entries);
            fill.emplace(k, id);
            Table.Records[TestTable::Key(id)] = record;
        }
        Index.InsertKeyEntries(kSession, entries);
        Model.insert(fill.begin(), fill.end());
    }

    void Step() {
        // Every other step runs in a hold of written leaves, as a table's
        // insert run does: the leaf an insert changed stays pinned for the
        // next one, also while other changes split, merge or free it; the
        // hold ends before the commit. Independently, every other pair of
        // steps lets a unique check keep the leaf it found for its insert, as
        // a table's insert run does: beside a written leaf, which may be the
        // same leaf, and whatever changes come between the check and the
        // insert or leave the insert out; the run's end gives it back.
        Table.WrittenLeafHold = StepNo % 2 == 0;
        Table.CheckedLeafHold = StepNo / 2 % 2 == 0;
        // A key checked ahead of whatever this step does; its insert may come
        // in this step or after other changes of the tree.
        if (Rng() % 5 == 0) {
            Checked = RandomKey();
            CheckUnique(*Checked);
        }
        const uint32_t roll = Rng() % 100;
        const bool full = static_cast<int>(Model.size()) >= Config.MaxEntries;
        if (roll < 50 && !full) {
            Insert(Checked && Rng() % 2 ? *Checked : RandomKey());
        } else if (roll < 65) {
            DeletePresent();
        } else if (roll < 70) {
            DeleteAbsent();
        } else if (roll < 82) {
            Update();
        } else if (roll < 85 && !Leaves.empty()) {
            DrainLeaf();
        } else if (roll < 88 && !Leaves.empty()) {
            PackAndDrain();
        } else if (roll < 90 && !Leaves.empty()) {
            DrainStretch();
        } else if (roll < 92 && !full) {
            OrderedRun();
        } else if (roll < 94 && !full) {
            KeptFill();
        } else if (roll < 99 && !full) {
            // A long run of one key, over several pages; for a unique index a
            // run of new keys, one of them offered again and again.
            const ModelKey k = RandomKey();
            const int run = 1 + static_cast<int>(Rng() % (3 * LeafCapacity() + 1));
            for (int i = 0; i < run; ++i) Insert(Unique && i % 4 != 0 ? RandomKey() : k);
        } else {
            // Thin the tree out: merges, separator repairs, root collapses.
            const size_t n = Model.size() / 2 + (Rng() % 2 ? Model.size() / 3 : 0);
            for (size_t i = 0; i < n && !Model.empty(); ++i) DeletePresent();
        }
        Table.WrittenLeafHold = false;
        Table.CheckedLeafHold = false;
        Index.DropCheckedLeaf();
        Index.DropWrittenPages();
        Store->CommitPages(kSession);
    }

    int LeafCapacity() const {
        return (Config.PageSize - kBTreeNodeHeaderSize) / (Index.KeyRef->KeySize + 6);
    }

    // ---- checks ----

    struct LeafEntry {
        int32_t PageNo;
        int32_t EntryNo;
        ModelKey Key;
        TQVXRecordID RecordID;
    };

    // Walks every page from the root through the child links, checking the
    // page format, the separator bounds inherited from every ancestor, one
    // leaf depth, and that no page is reached twice.
    void Walk(int32_t pageNo, int depth, const ModelKey* low, const ModelKey* high) {
        ASSERT_TRUE(Visited.insert(pageNo).second) << "page reached twice: " << pageNo;
        TQVXPinnedNode page(Index, Index.GetNodePage(kSession, pageNo));
        if (static_cast<int>(Levels.size()) <= depth) Levels.resize(static_cast<size_t>(depth) + 1);
        Levels[static_cast<size_t>(depth)].push_back(pageNo);
        const bool isRoot = depth == 0;
        ASSERT_EQ(page->IsRoot(), isRoot) << "page " << pageNo;
        ASSERT_EQ(page->GetKeySize(), Index.KeyRef->KeySize);
        ASSERT_EQ(page->GetExtraSize(), 0);
        ASSERT_EQ(page->GetEntryRecordIDFlag(), 0);
        const int32_t count = page->GetEntryCount();
        if (!isRoot) {
            ASSERT_GT(count, 0) << "empty non-root page " << pageNo;
        }
        ASSERT_LE(count * page->GetEntrySize() + kBTreeNodeHeaderSize, Config.PageSize);
        const size_t cols = Config.Columns.size();
        if (page->IsLeaf()) {
            if (LeafDepth < 0) LeafDepth = depth;
            ASSERT_EQ(LeafDepth, depth) << "leaves at different depths";
            for (int32_t n = 0; n < count; ++n) {
                ModelKey k = DecodeKey(page->GetEntry(n));
                if (low) {
                    ASSERT_GE(CompareModelKeys(Config.Columns, k, *low, cols), 0);
                }
                if (high) {
                    ASSERT_LE(CompareModelKeys(Config.Columns, k, *high, cols), 0);
                }
                if (!Leaves.empty() && Leaves.back().PageNo == pageNo) {
                    ASSERT_LE(CompareModelKeys(Config.Columns, Leaves.back().Key, k, cols), 0);
                }
                Leaves.push_back({pageNo, n, k, ReadRecordID(page->GetEntryPayload(n))});
            }
            return;
        }
        ASSERT_GT(count, isRoot ? 1 : 0) << "inner page " << pageNo;
        std::vector<ModelKey> seps(static_cast<size_t>(count));
        for (int32_t i = 1; i < count; ++i) seps[i] = DecodeKey(page->GetEntry(i));
        for (int32_t i = 1; i + 1 < count; ++i) {
            ASSERT_LE(CompareModelKeys(Config.Columns, seps[i], seps[i + 1], cols), 0);
        }
        std::vector<int32_t> children;
        for (int32_t i = 0; i < count; ++i) children.push_back(page->NodeController.ChildPageNo(i));
        page.Release();
        for (int32_t i = 0; i < count; ++i) {
            const ModelKey* lo = i == 0 ? low : &seps[i];
            const ModelKey* hi = i == count - 1 ? high : &seps[i + 1];
            Walk(children[i], depth + 1, lo, hi);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }

    void CheckAll() {
        SCOPED_TRACE(::testing::Message() << Config.Name << " step " << StepNo);
        ASSERT_NO_THROW(Index.CheckIntegrity(kSession));
        Visited.clear();
        Levels.clear();
        Leaves.clear();
        LeafDepth = -1;
        ASSERT_NE(Index.RootPageNo(), -1);
        Walk(Index.RootPageNo(), 0, nullptr, nullptr);
        if (::testing::Test::HasFatalFailure()) return;
        // Sibling links follow the parent order on every level.
        for (const auto& level : Levels) {
            for (size_t j = 0; j < level.size(); ++j) {
                TQVXPinnedNode page(Index, Index.GetNodePage(kSession, level[j]));
                ASSERT_EQ(page->GetPrevPageNo(), j == 0 ? -1 : level[j - 1]);
                ASSERT_EQ(page->GetNextPageNo(), j + 1 == level.size() ? -1 : level[j + 1]);
            }
        }
        // Every allocated page is in the tree and no page is held.
        ASSERT_EQ(AllocatedPages(), Visited);
        if (auto* v = dynamic_cast<const VectorPageStore*>(Store.get())) {
            ASSERT_EQ(v->Allocations - v->Deallocations, static_cast<int64_t>(Visited.size()));
        }
        // Splits and collapses work inside the root page: its number stays.
        ASSERT_EQ(Index.RootPageNo(), RootNo);
        ASSERT_EQ(Store->HeldPageCount(), 0);
        CheckAgainstModel();
        if (::testing::Test::HasFatalFailure()) return;
        CheckNavigation();
        if (::testing::Test::HasFatalFailure()) return;
        CheckRecordNumbers();
        if (::testing::Test::HasFatalFailure()) return;
        CheckGetRecord();
        if (::testing::Test::HasFatalFailure()) return;
        CheckPositions();
    }

    // The leaf entries equal the model: keys in the model's order, and within
    // each run of equal keys the same records.
    void CheckAgainstModel() {
        ASSERT_EQ(Leaves.size(), Model.size());
        const size_t cols = Config.Columns.size();
        auto it = Model.begin();
        size_t i = 0;
        while (i < Leaves.size()) {
            size_t j = i;
            // Keys equal in the index's order may differ in bytes (an update
            // that only changes the case of a case-insensitive column keeps
            // the entry): within a run only the records must agree.
            std::vector<uint64_t> tree, model;
            while (j < Leaves.size() &&
                   CompareModelKeys(Config.Columns, Leaves[i].Key, Leaves[j].Key, cols) == 0) {
                tree.push_back(RecordIDAsUInt48(Leaves[j].RecordID));
                ASSERT_EQ(CompareModelKeys(Config.Columns, it->first, Leaves[j].Key, cols), 0)
                    << Describe(it->first) << " vs " << Describe(Leaves[j].Key);
                model.push_back(RecordIDAsUInt48(it->second));
                ++it;
                ++j;
            }
            std::sort(tree.begin(), tree.end());
            std::sort(model.begin(), model.end());
            ASSERT_EQ(tree, model);
            i = j;
        }
    }

    // The leaf chain walked forwards and backwards through the index's own
    // navigation equals the leaves in parent order.
    void CheckNavigation() {
        TQVXKeyPath path;
        size_t n = 0;
        for (bool ok = Index.GoFirst(kSession, path); ok; ok = Index.GoNext(kSession, path)) {
            ASSERT_LT(n, Leaves.size());
            ASSERT_EQ(path.Last().PageNo, Leaves[n].PageNo);
            ASSERT_EQ(path.Last().EntryNo, Leaves[n].EntryNo);
            ++n;
        }
        ASSERT_EQ(n, Leaves.size());
        for (bool ok = Index.GoLast(kSession, path); ok; ok = Index.GoPrior(kSession, path)) {
            ASSERT_GT(n, 0u);
            --n;
            ASSERT_EQ(path.Last().PageNo, Leaves[n].PageNo);
            ASSERT_EQ(path.Last().EntryNo, Leaves[n].EntryNo);
        }
        ASSERT_EQ(n, 0u);
    }

    void CheckRecordNumbers() {
        if (Leaves.empty()) {
            TQVXRecordID id;
            EXPECT_THROW(Index.SetRecNo(kSession, nullptr, 1, id), EQVXException);
            return;
        }
        for (size_t p = 0; p < Leaves.size(); ++p) {
            TQVXRecordID id;
            Index.SetRecNo(kSession, nullptr, static_cast<int64_t>(p) + 1, id);
            ASSERT_EQ(id, Leaves[p].RecordID) << "SetRecNo " << p + 1;
            const auto& record = Table.Records.at(TestTable::Key(id));
            ASSERT_EQ(Index.GetRecNo(kSession, id, record.data(), nullptr),
                      static_cast<int64_t>(p) + 1);
            TQVXKeyPath path;
            ASSERT_TRUE(Index.FindKey(kSession, id, record.data(), path));
            ASSERT_EQ(path.Last().PageNo, Leaves[p].PageNo);
            ASSERT_EQ(path.Last().EntryNo, Leaves[p].EntryNo);
        }
    }

    // Record-by-record navigation from a random record: two steps forwards
    // (the second from the cached path), one back, each against the chain.
    void CheckGetRecord() {
        if (Leaves.empty()) return;
        const size_t p = Rng() % Leaves.size();
        std::vector<uint8_t> buffer = Table.Records.at(TestTable::Key(Leaves[p].RecordID));
        TQVXNavigationInfo info;
        info.SessionID = kSession;
        info.RecordID = Leaves[p].RecordID;
        info.RecordBuffer = buffer.data();
        auto move = [&](uint8_t mode, std::optional<size_t> expected) {
            info.GetMode = mode;
            Index.GetRecord(kSession, info);
            if (expected) {
                ASSERT_EQ(info.Result, kNavigationOK);
                ASSERT_EQ(info.RecordID, Leaves[*expected].RecordID);
            } else {
                ASSERT_EQ(info.Result, mode == kGetNext ? kNavigationEOF : kNavigationBOF);
            }
        };
        const size_t n = Leaves.size();
        move(kGetNext, p + 1 < n ? std::optional<size_t>(p + 1) : std::nullopt);
        if (p + 1 >= n) return;
        move(kGetNext, p + 2 < n ? std::optional<size_t>(p + 2) : std::nullopt);
        if (p + 2 >= n) return;
        move(kGetPrior, p + 1);
    }

    // Every kind of position search, first and last, over the full key and
    // over leading columns, against lower_bound / upper_bound of the model.
    void CheckPositions() {
        std::map<std::pair<int32_t, int32_t>, size_t> where;
        for (size_t i = 0; i < Leaves.size(); ++i) {
            where[{Leaves[i].PageNo, Leaves[i].EntryNo}] = i;
        }
        for (int probe = 0; probe < 3; ++probe) {
            const ModelKey k =
                (probe == 0 && !Leaves.empty()) ? Leaves[Rng() % Leaves.size()].Key : RandomKey();
            const std::vector<uint8_t> record = RecordFor(k);
            const size_t cols = 1 + Rng() % Config.Columns.size();
            // Bounds over the leading columns, by the independent order.
            size_t lower = 0, upper = 0;
            for (const LeafEntry& e : Leaves) {
                const int r = CompareModelKeys(Config.Columns, e.Key, k, cols);
                if (r < 0) ++lower;
                if (r <= 0) ++upper;
            }
            const size_t n = Leaves.size();
            for (uint8_t kind = 0; kind <= 5; ++kind) {
                for (bool first : {true, false}) {
                    std::optional<size_t> expected;
                    switch (kind) {
                        case kKindNone:
                            if (n) expected = first ? 0 : n - 1;
                            break;
                        case kKindEqual:
                            if (lower < upper) expected = first ? lower : upper - 1;
                            break;
                        case kKindLess:
                            if (lower > 0) expected = first ? 0 : lower - 1;
                            break;
                        case kKindLessOrEqual:
                            if (upper > 0) expected = first ? 0 : upper - 1;
                            break;
                        case kKindGreater:
                            if (upper < n) expected = first ? upper : n - 1;
                            break;
                        case kKindGreaterOrEqual:
                            if (lower < n) expected = first ? lower : n - 1;
                            break;
                    }
                    TQVXKeyPath path;
                    bool found;
                    {
                        TQVXActiveColumnScope scope(*Index.KeyRef, static_cast<int32_t>(cols));
                        TQVXKeyBuffer key(*Index.KeyRef);
                        Index.KeyRef->BuildKey(record.data(), key.get());
                        found = Index.FindPosition(kSession, first, key.get(), kind, path);
                    }
                    SCOPED_TRACE(::testing::Message()
                                 << "key " << Describe(k) << " cols " << cols << " kind "
                                 << int(kind) << " first " << first);
                    ASSERT_EQ(found, expected.has_value());
                    if (found) {
                        ASSERT_EQ(where.at({path.Last().PageNo, path.Last().EntryNo}), *expected);
                    }
                }
            }
        }
    }

    void Run(int steps) {
        for (StepNo = 0; StepNo < steps; ++StepNo) {
            Step();
            CheckAll();
            MaxDepth = std::max(MaxDepth, LeafDepth);
            MaxSize = std::max(MaxSize, Model.size());
            if (::testing::Test::HasFatalFailure() || ::testing::Test::HasFailure()) return;
        }
        std::printf("  %s%s: %d steps, up to %zu entries, depth %d, %d refused\n", Config.Name,
                    Unique ? " (unique)" : "", steps, MaxSize, MaxDepth + 1, Refusals);
        // Empty it completely: the root stays, a leaf without entries.
        while (!Model.empty()) DeletePresent();
        Store->CommitPages(kSession);
        CheckAll();
        TQVXPinnedNode root(Index, Index.GetNodePage(kSession, Index.RootPageNo()));
        EXPECT_TRUE(root->IsLeaf());
        EXPECT_EQ(root->GetEntryCount(), 0);
        root.Release();
        EXPECT_EQ(AllocatedPages().size(), 1u);
    }

    static constexpr int32_t kSession = 1;
    ModelConfig Config;
    bool Unique;
    int Refusals = 0;
    std::mt19937 Rng;
    std::unique_ptr<TQVXPageManager> Store;
    TestTable Table;
    LocalCursorServicesDouble Services;
    TQVXBTreeIndex Index;
    std::multimap<ModelKey, TQVXRecordID, Less> Model;
    uint64_t NextID = 0;
    int StepNo = 0;
    std::optional<ModelKey> Checked;

    std::set<int32_t> Visited;
    std::vector<std::vector<int32_t>> Levels;
    std::vector<LeafEntry> Leaves;
    int LeafDepth = -1;
    int MaxDepth = 0;
    int32_t RootNo = -1;
    size_t MaxSize = 0;
};

int StepsPerConfig() {
    const char* env = std::getenv("BTREE_MODEL_STEPS");
    return env ? std::atoi(env) : 400;
}

uint32_t Seed() {
    const char* env = std::getenv("BTREE_MODEL_SEED");
    return env ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10)) : 20261214u;
}

// Page sizes 128-512. Entry sizes: a 5-byte key makes 11-byte leaf entries
// that fill the 110 usable bytes of a 128-byte page exactly; a 13-byte key
// makes 17-byte inner entries that fill the 238 bytes of a 256-byte page; the
// longest keys leave room for only the minimum of four entries.
const ModelConfig kConfigs[] = {
    {"int32, leaf entries divide the page", 128, {{bftInt32, 4, false, false, false}}, 60, 400},
    {"int64 descending nullable", 192, {{bftInt64, 8, true, false, true}}, 40, 500},
    {"int32 descending nullable", 128, {{bftInt32, 4, true, false, true}}, 40, 400},
    {"three columns, inner entries divide the page",
     256,
     {{bftInt32, 4, false, false, true},
      {bftInt32, 4, true, false, false},
      {bftInt16, 2, false, false, false}},
     3,
     500},
    {"text case-insensitive then int",
     512,
     {{bftFixedChar, 6, false, true, true}, {bftInt32, 4, false, false, false}},
     5,
     600},
    {"text case-sensitive descending", 320, {{bftFixedChar, 5, true, false, false}}, 4, 500},
    {"text case-insensitive nullable", 256, {{bftFixedChar, 6, false, true, true}}, 5, 500},
    {"key at the size limit, 128-byte page",
     128,
     {{bftFixedChar, 20, false, false, false}},
     3,
     200},
    {"key at the size limit, 256-byte page",
     256,
     {{bftFixedChar, 47, false, true, false}, {bftInt32, 4, false, false, true}},
     3,
     200},
    {"five int32 columns sharing long prefixes",
     256,
     {{bftInt32, 4, false, false, false},
      {bftInt32, 4, false, false, true},
      {bftInt32, 4, true, false, false},
      {bftInt32, 4, false, false, false},
      {bftInt32, 4, false, false, false}},
     1,
     500},
    {"copying store with a small cache",
     160,
     {{bftInt32, 4, false, false, true}, {bftFixedChar, 3, false, false, false}},
     6,
     300,
     true},
};

class BTreeModelTest : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

TEST_P(BTreeModelTest, MatchesMultimapAfterEveryStep) {
    const auto [configNo, unique] = GetParam();
    ModelRun run(kConfigs[configNo], unique, Seed() + static_cast<uint32_t>(configNo));
    run.Run(StepsPerConfig());
}

INSTANTIATE_TEST_SUITE_P(Configs, BTreeModelTest,
                         ::testing::Combine(::testing::Range<size_t>(0, sizeof(kConfigs) /
                                                                            sizeof(kConfigs[0])),
                                            ::testing::Bool()));

}  // namespace
}  // namespace qvx::testing
