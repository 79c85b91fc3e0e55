// The B-tree index on an in-memory page store of 4096-byte pages, beside
// std::multimap and an SQLite in-memory table holding the same (key, record)
// entries in its own B-tree, for random 64-bit keys and 30-character texts:
// inserting every key, point lookups of present keys, and a full ordered scan.
//
// Each engine works on its own copy of the same keys. The B-tree commits its
// pages every kCommitEvery inserts, as a table outside a transaction does
// after each statement (the memory store writes nothing on commit); SQLite
// runs prepared statements inside one transaction.
//
// SQLite's figures include its statement layer (binding, the virtual machine,
// result rows) on top of its B-tree: this benchmark shows the index against
// a complete engine. The like-for-like comparison of two engines is
// memory_table_bench.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/btree_index.h"
#include "engine/storage/tests/btree_test_support.h"

namespace {

using qvx::testing::KeyCursor;
using qvx::testing::LocalCursorServicesDouble;
using qvx::testing::TestTable;
using qvx::testing::VectorPageStore;

// Fills three ordered containers with the same generated keys and times inserts, lookups and scans
// on each. IntKeys and TextKeys build their lists once, and a key's position in its list is the
// record number stored beside it, so the engines hold equal entries. Insert cases build a fresh
// container in an iteration and throw it away again, while lookup and scan cases share filled ones
// that stay in static storage until the process ends. A case's first argument picks the key type.
constexpr int kIntKeys = 1'000'000;
constexpr int kTextKeys = 200'000;
constexpr int kTextLength = 30;
constexpr int kCommitEvery = 1;

const std::vector<int64_t>& IntKeys() {
    static const std::vector<int64_t> keys = [] {
        // The fixed seed gives the same keys in every run, so runs can be compared. Nothing
        // removes duplicates, and the cast below makes about half of the keys negative.
        std::mt19937_64 rng(42);
        std::vector<int64_t> v(kIntKeys);
        for (int64_t& k : v) k = static_cast<int64_t>(rng());
        return v;
    }();
    return keys;
}

const std::vector<std::string>& TextKeys() {
    static const std::vector<std::string> keys = [] {
        std::mt19937_64 rng(7);
        static const char kChars[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::vector<std::string> v(kTextKeys);
        for (std::string& s : v) {
            s.resize(kTextLength);
            // 62 is 26 small letters, 26 capitals and 10 digits, which keeps the index short of
            // the zero that ends kChars.
            for (char& c : s) c = kChars[rng() % 62];
        }
        return v;
    }();
    return keys;
}

// ---------------------------------------------------------------- the B-tree

struct BTree {
    // Member order matters: Table is built on Store, and Index on the address of Table. That
    // address also ties the object to its place in memory, which is why callers hold it through
    // unique_ptr.
    BTree(bool text, int32_t cachedPages)
        : Cursor(1),
          Store(4096),
          Table(Store, {text ? qvx::testing::TestField{"K", qvx::bftFixedChar, kTextLength + 1}
                             : qvx::testing::TestField{"K", qvx::bftInt64, 8}}),
          Index(&Table),
          Text(text) {
        // Set before CreateIndex, so that the index's first pages are already made under this
        // limit.
        Store.MaxCachedPages = cachedPages;
        auto def = qvx::testing::MakeIndexDef({{"K", false, false}});
        Index.CreateIndex(Cursor.Ready(), *def);
        Store.CommitPages(1);
        Cursor.Current = Table.NewRecord();
        Cursor.Current[0] = 0;
    }
    // Overwrites the key in place from offset 1, leaving byte 0 alone. The record must have
    // Table's layout and i must be below the number of keys of this type, as neither is checked. A
    // text key fills 30 of its field's 31 bytes; the last stays as NewRecord left it.
    void SetKey(std::vector<uint8_t>& record, int i) {
        if (Text) {
            std::memcpy(record.data() + 1, TextKeys()[static_cast<size_t>(i)].data(), kTextLength);
        } else {
            qvx::le::PutI64(record.data() + 1, IntKeys()[static_cast<size_t>(i)]);
        }
    }
    // One record serves for all n keys: the key and RecordID are set on the cursor first, because
    // the cursor is what carries both to InsertKey.
    void InsertAll(int n) {
        for (int i = 0; i < n; ++i) {
            SetKey(Cursor.Current, i);
            Cursor.RecordID = qvx::TQVXRecordID{i, 0};
            Index.InsertKey(Cursor.Ready());
            if ((i + 1) % kCommitEvery == 0) Store.CommitPages(1);
        }
        // Covers a remainder when kCommitEvery does not divide n: with 3 and n = 10 the loop would
        // commit after 3, 6 and 9 inserts, and this call would take the tenth.
        Store.CommitPages(1);
    }

    LocalCursorServicesDouble Services;
    KeyCursor Cursor;
    VectorPageStore Store;
    TestTable Table;
    qvx::TQVXBTreeIndex Index;
    bool Text;
};

// Builds a tree on the first request for a pair of key type and cache size and returns the same
// one afterwards, so the lookup and scan cases with equal arguments share it. Callers ask for it
// before their timed loop, which keeps the filling out of the figures.
BTree& FilledBTree(bool text, int32_t cachedPages) {
    static std::map<std::pair<bool, int32_t>, std::unique_ptr<BTree>> trees;
    auto& t = trees[{text, cachedPages}];
    if (!t) {
        t = std::make_unique<BTree>(text, cachedPages);
        t->InsertAll(text ? kTextKeys : kIntKeys);
    }
    return *t;
}

void BM_BTreeInsert(benchmark::State& state) {
    const bool text = state.range(0) != 0;
    const int n = text ? kTextKeys : kIntKeys;
    // The keys are made before the clock runs, as they are for the peers.
    benchmark::DoNotOptimize(text ? TextKeys().size() : IntKeys().size());
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<BTree>(text, static_cast<int32_t>(state.range(1)));
        state.ResumeTiming();
        tree->InsertAll(n);
        state.PauseTiming();
        // Destroyed while the clock is paused, so that freeing the pages does not count as insert
        // time.
        tree.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_BTreeLookup(benchmark::State& state) {
    const bool text = state.range(0) != 0;
    BTree& tree = FilledBTree(text, static_cast<int32_t>(state.range(1)));
    const int n = text ? kTextKeys : kIntKeys;
    // A record of its own, so that building search keys leaves the tree's cursor record untouched.
    std::vector<uint8_t> record = tree.Table.NewRecord();
    record[0] = 0;
    qvx::TQVXBTreeKeyRef& keyRef = tree.Index.GetKeyRef();
    qvx::TQVXKeyBuffer key(keyRef);
    // The multimap and SQLite lookups use the same generator, seed and modulus, so the three
    // engines are asked for the same sequence of keys.
    std::mt19937 rng(3);
    for (auto _ : state) {
        const int i = static_cast<int>(rng() % static_cast<uint32_t>(n));
        tree.SetKey(record, i);
        keyRef.BuildKey(record.data(), key.get());
        qvx::TQVXKeyPath path;
        // FindPosition leaves the place it found in path, and ReadRecordID below reads the record
        // number from there, so path is usable only after a successful search.
        if (!tree.Index.FindPosition(1, true, key.get(), qvx::kKindEqual, path)) {
            state.SkipWithError("key not found");
            // SkipWithError does not end a range-based loop by itself.
            break;
        }
        benchmark::DoNotOptimize(tree.Index.ReadRecordID(1, path));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BTreeScan(benchmark::State& state) {
    const bool text = state.range(0) != 0;
    BTree& tree = FilledBTree(text, static_cast<int32_t>(state.range(1)));
    int64_t total = 0;
    for (auto _ : state) {
        qvx::TQVXIndexScanState* scan = tree.Index.CreateScanState();
        qvx::TQVXRecordID id;
        // True for the first call of a pass, to start it, and false afterwards, so that ScanNext
        // goes on from the state in scan. Each pass needs a new state and frees it at its end.
        bool first = true;
        int64_t count = 0;
        while (tree.Index.ScanNext(1, first, true, nullptr, nullptr, nullptr, id, scan)) {
            benchmark::DoNotOptimize(id);
            first = false;
            ++count;
        }
        tree.Index.FreeScanState(scan);
        total += count;
    }
    state.SetItemsProcessed(total);
}

// ---------------------------------------------------------------- std::multimap

void BM_MultimapInsert(benchmark::State& state) {
    const bool text = state.range(0) != 0;
    for (auto _ : state) {
        if (text) {
            std::multimap<std::string, int> m;
            for (int i = 0; i < kTextKeys; ++i) m.emplace(TextKeys()[static_cast<size_t>(i)], i);
            benchmark::DoNotOptimize(m.size());
            state.PauseTiming();
            // Frees the nodes off the clock; the destructor then finds an empty map when timing
            // has resumed.
            m.clear();
            state.ResumeTiming();
        } else {
            std::multimap<int64_t, int> m;
            for (int i = 0; i < kIntKeys; ++i) m.emplace(IntKeys()[static_cast<size_t>(i)], i);
            benchmark::DoNotOptimize(m.size());
            state.PauseTiming();
            m.clear();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * (text ? kTextKeys : kIntKeys));
}

// There is one static map for each key type K, filled from the vector of the first call. A later
// call with another vector of the same type would still get that first map.
template <typename K>
const std::multimap<K, int>& FilledMultimap(const std::vector<K>& keys) {
    static const std::multimap<K, int> m = [&] {
        std::multimap<K, int> r;
        for (size_t i = 0; i < keys.size(); ++i) r.emplace(keys[i], static_cast<int>(i));
        return r;
    }();
    return m;
}

template <typename K>
void MultimapLookup(benchmark::State& state, const std::vector<K>& keys) {
    const auto& m = FilledMultimap(keys);
    std::mt19937 rng(3);
    for (auto _ : state) {
        // The result of find is dereferenced without a test against end(). That holds because the
        // key is drawn from the very vector that filled the map.
        benchmark::DoNotOptimize(m.find(keys[rng() % keys.size()])->second);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MultimapLookup(benchmark::State& state) {
    if (state.range(0)) {
        MultimapLookup(state, TextKeys());
    } else {
        MultimapLookup(state, IntKeys());
    }
}

template <typename K>
void MultimapScan(benchmark::State& state, const std::vector<K>& keys) {
    const auto& m = FilledMultimap(keys);
    int64_t total = 0;
    for (auto _ : state) {
        for (const auto& [k, v] : m) benchmark::DoNotOptimize(v);
        total += static_cast<int64_t>(m.size());
    }
    state.SetItemsProcessed(total);
}

void BM_MultimapScan(benchmark::State& state) {
    if (state.range(0)) {
        MultimapScan(state, TextKeys());
    } else {
        MultimapScan(state, IntKeys());
    }
}

// ---------------------------------------------------------------- SQLite

struct Sqlite {
    explicit Sqlite(bool text) : Text(text) {
        sqlite3_open(":memory:", &Db);
        // Has to come before CREATE TABLE, since the page size of a database is fixed once it has
        // content.
        Exec("PRAGMA page_size=4096");
        // With r in the primary key, equal values of k can be stored side by side, as in the
        // multimap. WITHOUT ROWID keeps the rows in the key's own B-tree, so a lookup needs no
        // second search.
        Exec(text ? "CREATE TABLE t(k TEXT NOT NULL, r INTEGER NOT NULL, PRIMARY KEY(k, r)) "
                    "WITHOUT ROWID"
                  : "CREATE TABLE t(k INTEGER NOT NULL, r INTEGER NOT NULL, PRIMARY KEY(k, r)) "
                    "WITHOUT ROWID");
    }
    // sqlite3_close refuses to close while a statement is still open, so users of Db finalize
    // theirs first.
    ~Sqlite() { sqlite3_close(Db); }
    void Exec(const char* sql) { sqlite3_exec(Db, sql, nullptr, nullptr, nullptr); }
    void Bind(sqlite3_stmt* s, int i) {
        if (Text) {
            const std::string& k = TextKeys()[static_cast<size_t>(i)];
            // SQLITE_STATIC makes SQLite use the caller's bytes without a copy. They must outlive
            // the step, which the static list behind TextKeys ensures.
            sqlite3_bind_text(s, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
        } else {
            sqlite3_bind_int64(s, 1, IntKeys()[static_cast<size_t>(i)]);
        }
    }
    void InsertAll(int n) {
        Exec("BEGIN");
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(Db, "INSERT INTO t(k, r) VALUES(?, ?)", -1, &s, nullptr);
        for (int i = 0; i < n; ++i) {
            Bind(s, i);
            sqlite3_bind_int(s, 2, i);
            sqlite3_step(s);
            // A statement must be reset before new values can be bound to it.
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        Exec("COMMIT");
    }
    sqlite3* Db = nullptr;
    bool Text;
};

Sqlite& FilledSqlite(bool text) {
    static std::unique_ptr<Sqlite> dbs[2];
    auto& d = dbs[text ? 1 : 0];
    if (!d) {
        d = std::make_unique<Sqlite>(text);
        d->InsertAll(text ? kTextKeys : kIntKeys);
    }
    return *d;
}

void BM_SqliteInsert(benchmark::State& state) {
    const bool text = state.range(0) != 0;
    const int n = text ? kTextKeys : kIntKeys;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<Sqlite>(text);
        state.ResumeTiming();
        db->InsertAll(n);
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_SqliteLookup(benchmark::State& state) {
    const bool text = state.range(0) != 0;
    Sqlite& db = FilledSqlite(text);
    const int n = text ? kTextKeys : kIntKeys;
    // One transaction around the whole loop spares each lookup the start and end of its own.
    db.Exec("BEGIN");
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db.Db, "SELECT r FROM t WHERE k = ?", -1, &s, nullptr);
    std::mt19937 rng(3);
    for (auto _ : state) {
        db.Bind(s, static_cast<int>(rng() % static_cast<uint32_t>(n)));
        if (sqlite3_step(s) != SQLITE_ROW) {
            state.SkipWithError("key not found");
            break;
        }
        benchmark::DoNotOptimize(sqlite3_column_int(s, 0));
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    db.Exec("COMMIT");
    state.SetItemsProcessed(state.iterations());
}

void BM_SqliteScan(benchmark::State& state) {
    const bool text = state.range(0) != 0;
    Sqlite& db = FilledSqlite(text);
    sqlite3_stmt* s = nullptr;
    // The order asked for is that of the primary key, so SQLite can walk the B-tree without
    // sorting.
    sqlite3_prepare_v2(db.Db, "SELECT r FROM t ORDER BY k, r", -1, &s, nullptr);
    int64_t total = 0;
    for (auto _ : state) {
        while (sqlite3_step(s) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int(s, 0));
            ++total;
        }
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    state.SetItemsProcessed(total);
}

// First argument 0: 64-bit integer keys; 1: 30-character text keys. The
// B-tree's second argument is the page cache's capacity of shared page
// objects: the engine's 200, and 16 to show what the cache's lists cost.
#define KEYS ->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
#define BTREE_KEYS \
    ->Args({0, 200})->Args({1, 200})->Args({0, 16})->Args({1, 16})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_BTreeInsert) BTREE_KEYS->Iterations(1);
BENCHMARK(BM_MultimapInsert) KEYS->Iterations(1);
BENCHMARK(BM_SqliteInsert) KEYS->Iterations(1);
// The later Unit call replaces the milliseconds that BTREE_KEYS sets, as a single lookup is far
// shorter.
BENCHMARK(BM_BTreeLookup) BTREE_KEYS->Unit(benchmark::kNanosecond);
BENCHMARK(BM_MultimapLookup)->Arg(0)->Arg(1);
BENCHMARK(BM_SqliteLookup)->Arg(0)->Arg(1);
BENCHMARK(BM_BTreeScan) BTREE_KEYS;
BENCHMARK(BM_MultimapScan) KEYS;
BENCHMARK(BM_SqliteScan) KEYS;

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Custom context is printed with the report's header, so it is added before the run starts.
    benchmark::AddCustomContext(
        "sqlite", std::string("SQLite ") + sqlite3_libversion() +
                      " \":memory:\", page_size 4096, WITHOUT ROWID table (k, r), prepared statements, "
                      "one transaction; its figures include SQLite's statement layer "
                      "(bind/step/reset per key), not its B-tree alone");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
