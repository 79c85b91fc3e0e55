// Damaged index pages of a database file never crash the engine, and the
// index's integrity check names the page.
//   - A table of cases changes one field of one B-tree page of a plain file
//     (counts, sizes, flags, child and sibling numbers): a walk through the
//     index and the integrity check each raise the damaged-index error naming
//     that page.
//   - Random rounds change one to eight bytes of one index page of a plain
//     or an AES-256 file, then read every row through every index both ways,
//     look rows up, check every index, and insert, update and delete rows.
//     Each call answers or raises an engine error; a walk that does not end
//     fails the test, and the sanitizers see any bad access.
// QVX_DAMAGE_ROUNDS sets the rounds, QVX_MODEL_SEED the seed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/disk/tests/disk_table_test_support.h"
#include "engine/disk/tests/disk_test_support.h"
#include "engine/storage/btree_index.h"
#include "engine/storage/btree_node_check.h"
#include "engine/storage/page_header.h"
#include "platform/os/little_endian.h"

namespace qvx::testing {
namespace {

using ::testing::HasSubstr;

constexpr int32_t kPageSize = 1024;
constexpr int32_t kRows = 500;
const char* const kIndexes[] = {"PK", "BY_ATHLETE", "BY_MARK"};

// One node page of an index tree, as the engine wrote it.
struct NodePage {
    std::string Index;
    int32_t PageNo = 0;
    bool Root = false;
    bool Leaf = false;
    int32_t EntryCount = 0;
    int32_t KeySize = 0;
    int32_t PrevPageNo = -1;
    std::vector<int32_t> Children;
};

// Rows in a shuffled order, so that pages split anywhere and are filled to
// different degrees; athlete names long enough for three index levels.
ResultRow DamageRow(int32_t id, int32_t variant = 0) {
    ResultRow row;
    row.ID = id;
    row.Athlete = "Athlete " + std::string(20, static_cast<char>('a' + (id + variant) % 26)) +
                  std::to_string((id * 7919 + variant) % 1000);
    row.Event = id % 2 ? "100m" : "LJ";
    row.Mark = (id * 31 + variant * 13) % 997;
    if (id % 9 == 0) row.Notes = std::string(static_cast<size_t>(id % 700 + 1), 'n');
    return row;
}

TQVXBTreeIndex& IndexNamed(MemoryTableCursor& cursor, const std::string& name) {
    TQVXBaseIndexManager& indexes = *cursor.Table->IndexManager;
    const TQVXIndexDef* def = indexes.IndexDefs.GetIndexDef(indexes.IndexDefs.IndexOfName(name));
    return static_cast<TQVXBTreeIndex&>(indexes.GetIndex(def->ObjectID));
}

void CollectNodes(TQVXBTreeIndex& index, int32_t sessionID, const std::string& name,
                  int32_t pageNo, std::vector<NodePage>& out) {
    NodePage node;
    {
        TQVXPinnedNode page(index, index.GetNodePage(sessionID, pageNo));
        node = {name,
                pageNo,
                page->IsRoot(),
                page->IsLeaf(),
                page->GetEntryCount(),
                page->GetKeySize(),
                page->GetPrevPageNo(),
                {}};
        if (!node.Leaf)
            for (int32_t n = 0; n < node.EntryCount; ++n)
                node.Children.push_back(page->NodeController.ChildPageNo(n));
        page.Release();
    }
    out.push_back(node);
    for (int32_t child : node.Children) CollectNodes(index, sessionID, name, child, out);
}

// A database file with the results table and its three indexes, kept as
// bytes; every case starts from a fresh copy of them.
class IndexDamageFile {
  public:
    explicit IndexDamageFile(const std::string& password) {
        options.Password = password;
        options.PageSize = kPageSize;
        options.RetryCount = 5;
        options.Delay = 1;
        DiskTableEngine::CreateDatabase(path, options);
        DiskTableSession session(path, options);
        CreateResultsTable(session, "RESULTS");
        MemoryTableCursor cursor(session, "RESULTS");
        cursor.Open(nullptr, nullptr, nullptr);
        std::vector<int32_t> ids;
        for (int32_t id = 1; id <= kRows; ++id) ids.push_back(id);
        std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
        for (int32_t id : ids) InsertRow(cursor, DamageRow(id));
        for (const char* name : kIndexes) {
            TQVXBTreeIndex& index = IndexNamed(cursor, name);
            CollectNodes(index, session.SessionID, name, index.RootPageNo(), nodes);
        }
        firstPageOffset = session.Database->DiskPageManager().FirstPageOffset;
        cursor.Close();
    }

    // The file as built (read once, before any case changes it).
    std::vector<uint8_t> pristine() const {
        if (bytes.empty()) bytes = ReadWholeFile(path);
        return bytes;
    }
    int64_t PageOffset(int32_t pageNo) const { return firstPageOffset + int64_t{pageNo} * kPageSize; }

    const NodePage* Find(const std::string& index, const std::function<bool(const NodePage&)>& is) const {
        for (const NodePage& node : nodes)
            if (node.Index == index && is(node)) return &node;
        return nullptr;
    }

    DiskTableEngine engine;
    ScratchFolder folder;
    std::string path = folder.File("damage.qvx");
    DiskSessionOptions options;
    std::vector<NodePage> nodes;
    int64_t firstPageOffset = 0;

  private:
    mutable std::vector<uint8_t> bytes;
};

// Runs one call; an engine error is an allowed answer, anything else fails.
template <class F>
void EngineErrorsOnly(const std::string& what, F call) {
    try {
        call();
    } catch (const EQVXException&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << " raised a non-engine error: " << e.what();
    }
}

// Recovers a cursor from a refused change.
void Reset(MemoryTableCursor& cursor) {
    try {
        cursor.CloseAllBLOBs(false);
        cursor.CancelEdit(false);
    } catch (...) {
    }
}

// Every row through the index ("" for storage order) one way; a walk longer
// than the table fails the test.
void Walk(MemoryTableCursor& cursor, const std::string& index, bool forward) {
    cursor.SetIndexName(index);
    if (forward)
        cursor.SetToBegin();
    else
        cursor.SetToEnd();
    for (int32_t steps = 0;; ++steps) {
        if (steps > 2 * kRows + 20) {
            ADD_FAILURE() << "a walk through '" << index << "' does not end";
            return;
        }
        if (cursor.GetRecord(forward ? kCursorGetNext : kCursorGetPrior) != kCursorRecordFound)
            return;
        ReadRow(cursor);
    }
}

// The engine error a call raised; 0 when it raised none.
template <class F>
EQVXException EngineErrorOf(F call) {
    try {
        call();
    } catch (const EQVXException& e) {
        return e;
    }
    return EQVXException(0, "");
}

// ---------------------------------------------------------------- one field, one page

struct FieldCase {
    const char* Name;
    // The page changed, found among the index's pages.
    std::function<bool(const NodePage&)> Page;
    // Writes the damage into the page's bytes.
    std::function<void(uint8_t* page, const NodePage& node, const IndexDamageFile& file)> Damage;
    // The entry the error names (-1: the header).
    int32_t EntryNo;
    // Whether the integrity check names the page too (a link that only the
    // walk follows is found by the walk alone).
    bool IntegrityNamesIt = true;
    // The page the error names when it is not the changed page (a link to a
    // page that is no node is refused when that page is checked).
    std::function<int32_t(const IndexDamageFile& file)> Named = nullptr;
};

bool IsRoot(const NodePage& n) { return n.Root; }
bool IsInner(const NodePage& n) { return !n.Root && !n.Leaf; }
bool IsMiddleLeaf(const NodePage& n) { return n.Leaf && !n.Root && n.EntryCount > 2; }
bool IsLaterLeaf(const NodePage& n) { return n.Leaf && !n.Root && n.PrevPageNo != -1; }
bool IsFirstLeaf(const NodePage& n) { return n.Leaf && !n.Root && n.PrevPageNo == -1; }

int32_t ChildOffset(const NodePage& node, int32_t n) {
    return kBTreeNodeHeaderSize + n * (node.KeySize + kBTreeNodePayloadSize) + node.KeySize;
}

int32_t RootOf(const IndexDamageFile& file, const NodePage& node) {
    return file.Find(node.Index, IsRoot)->PageNo;
}

int32_t InnerOf(const IndexDamageFile& file, const NodePage& node) {
    return file.Find(node.Index, IsInner)->PageNo;
}

int32_t FirstLeafOf(const IndexDamageFile& file, const NodePage& node) {
    return file.Find(node.Index, IsFirstLeaf)->PageNo;
}

// A page of the file that is no index node: a record, map or system page,
// each of which starts with the page signature.
int32_t OtherKindOfPage(const IndexDamageFile& file) {
    const std::vector<uint8_t> bytes = file.pristine();
    for (int32_t pageNo = 1;; ++pageNo) {
        const int64_t at = file.PageOffset(pageNo);
        if (at + kPageSize > static_cast<int64_t>(bytes.size())) return -1;
        if (HasPageSignature(bytes.data() + at)) return pageNo;
    }
}

std::vector<FieldCase> FieldCases() {
    using P = uint8_t*;
    using N = const NodePage&;
    using F = const IndexDamageFile&;
    return {
        {"entry count past the page", IsMiddleLeaf, [](P p, N, F) { le::PutU16(p + 14, 0xFFFF); }, -1},
        {"entry count one past the page", IsMiddleLeaf,
         [](P p, N n, F) { le::PutU16(p + 14, (kPageSize - 18) / (n.KeySize + 6) + 1); }, -1},
        {"record-ID flag", IsMiddleLeaf, [](P p, N, F) { p[11] = 1; }, -1},
        {"key size of a shorter key", IsMiddleLeaf,
         [](P p, N n, F) { le::PutU16(p + 12, static_cast<uint16_t>(n.KeySize - 1)); }, -1},
        {"extra header bytes", IsMiddleLeaf, [](P p, N, F) { le::PutU16(p + 16, 6); }, -1},
        {"leaf flag 2", IsMiddleLeaf, [](P p, N, F) { p[1] = 2; }, -1},
        {"root flag on a leaf", IsMiddleLeaf, [](P p, N, F) { p[0] = 1; }, -1},
        {"root flag off on the root", IsRoot, [](P p, N, F) { p[0] = 0; }, -1},
        {"empty inner node", IsInner, [](P p, N, F) { le::PutU16(p + 14, 0); }, -1},
        {"root with a sibling", IsRoot,
         [](P p, N n, F f) { le::PutI32(p + 6, n.Children.front()); }, -1},
        {"child past the end of the file", IsRoot,
         [](P p, N n, F) { le::PutI32(p + ChildOffset(n, 0), 0x7FFFFFF0); }, 0},
        {"negative child", IsRoot, [](P p, N n, F) { le::PutI32(p + ChildOffset(n, 1), -5); }, 1},
        {"child that is the page itself", IsRoot,
         [](P p, N n, F) { le::PutI32(p + ChildOffset(n, 0), n.PageNo); }, 0},
        {"child that is the root", IsInner,
         [](P p, N n, F f) { le::PutI32(p + ChildOffset(n, 0), RootOf(f, n)); }, 0},
        {"child that is a page of another kind", IsInner,
         [](P p, N n, F f) { le::PutI32(p + ChildOffset(n, 0), OtherKindOfPage(f)); }, -1, true,
         OtherKindOfPage},
        {"next link to the page itself", IsMiddleLeaf,
         [](P p, N n, F) { le::PutI32(p + 6, n.PageNo); }, -1},
        {"previous link to the root", IsMiddleLeaf,
         [](P p, N n, F f) { le::PutI32(p + 2, RootOf(f, n)); }, -1},
        {"next link past the end of the file", IsMiddleLeaf,
         [](P p, N, F) { le::PutI32(p + 6, 0x40000000); }, -1},
        {"next link to an inner node", IsMiddleLeaf,
         [](P p, N n, F f) { le::PutI32(p + 6, InnerOf(f, n)); }, -1, false},
        {"next link back to the first leaf", IsLaterLeaf,
         [](P p, N n, F f) { le::PutI32(p + 6, FirstLeafOf(f, n)); }, -1, false},
    };
}

class IndexFieldDamage : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { file = new IndexDamageFile(""); }
    static void TearDownTestSuite() {
        delete file;
        file = nullptr;
    }
    static IndexDamageFile* file;
};
IndexDamageFile* IndexFieldDamage::file = nullptr;

TEST_F(IndexFieldDamage, AWalkAndTheIntegrityCheckNameTheDamagedPage) {
    ASSERT_NE(file->Find("BY_ATHLETE", IsInner), nullptr) << "the tree needs three levels";
    for (const FieldCase& c : FieldCases()) {
        SCOPED_TRACE(c.Name);
        const NodePage* node = file->Find("BY_ATHLETE", c.Page);
        ASSERT_NE(node, nullptr);
        std::vector<uint8_t> bytes = file->pristine();
        c.Damage(bytes.data() + file->PageOffset(node->PageNo), *node, *file);
        std::filesystem::remove(file->path + "-journal");
        WriteWholeFile(file->path, bytes);
        const int32_t namedPageNo = c.Named ? c.Named(*file) : node->PageNo;
        ASSERT_GE(namedPageNo, 0);
        const std::string named = "PageNo=" + std::to_string(namedPageNo) +
                                  " EntryNo=" + std::to_string(c.EntryNo);

        DiskTableSession session(file->path, file->options);
        MemoryTableCursor cursor(session, "RESULTS");
        cursor.Open(nullptr, nullptr, nullptr);
        const EQVXException walked = EngineErrorOf([&] {
            Walk(cursor, "BY_ATHLETE", true);
            Walk(cursor, "BY_ATHLETE", false);
        });
        EXPECT_EQ(walked.NativeError, kDamagedIndexPageError) << walked.what();
        EXPECT_THAT(walked.what(), HasSubstr(named));
        const EQVXException checked = EngineErrorOf(
            [&] { IndexNamed(cursor, "BY_ATHLETE").CheckIntegrity(session.SessionID); });
        if (c.IntegrityNamesIt) {
            EXPECT_EQ(checked.NativeError, kDamagedIndexPageError) << checked.what();
            EXPECT_THAT(checked.what(), HasSubstr(named));
        } else {
            EXPECT_NE(checked.NativeError, 0) << "the integrity check finds the link";
        }
        // The other indexes and the table's rows stay readable.
        EXPECT_NO_THROW(IndexNamed(cursor, "PK").CheckIntegrity(session.SessionID));
        EXPECT_EQ(ScanRows(cursor, "PK").size(), static_cast<size_t>(kRows));
    }
}

// ---------------------------------------------------------------- random bytes

uint32_t Seed() {
    return static_cast<uint32_t>(EnvNumber("QVX_MODEL_SEED", 20240517));
}

void DamageBytes(std::vector<uint8_t>& bytes, int64_t pageOffset, std::mt19937& rng) {
    const int hits = 1 + static_cast<int>(rng() % 8);
    for (int h = 0; h < hits; ++h) {
        // Mostly the node header and the first entries, where counts, sizes,
        // flags and the first child numbers live; sometimes anywhere.
        const int32_t at = rng() % 2 ? static_cast<int32_t>(rng() % 64)
                                     : static_cast<int32_t>(rng() % kPageSize);
        uint8_t& byte = bytes[static_cast<size_t>(pageOffset + at)];
        if (rng() % 2)
            byte ^= static_cast<uint8_t>(1u << (rng() % 8));
        else
            byte = static_cast<uint8_t>(rng());
    }
}

// Every read and change route over the damaged file.
void Exercise(IndexDamageFile& file, std::mt19937& rng) {
    std::unique_ptr<DiskTableSession> session;
    std::unique_ptr<MemoryTableCursor> cursor;
    EngineErrorsOnly("open", [&] {
        session = std::make_unique<DiskTableSession>(file.path, file.options);
        cursor = std::make_unique<MemoryTableCursor>(*session, "RESULTS");
        cursor->Open(nullptr, nullptr, nullptr);
    });
    if (!cursor || !cursor->Table) return;
    MemoryTableCursor& c = *cursor;
    for (const std::string index : {"", "PK", "BY_ATHLETE", "BY_MARK"}) {
        EngineErrorsOnly("walk forward " + index, [&] { Walk(c, index, true); });
        EngineErrorsOnly("walk backward " + index, [&] { Walk(c, index, false); });
    }
    for (const char* index : kIndexes)
        EngineErrorsOnly(std::string("integrity ") + index,
                         [&] { IndexNamed(c, index).CheckIntegrity(session->SessionID); });
    for (int32_t id = 1 + static_cast<int32_t>(rng() % 11); id <= kRows; id += 11)
        EngineErrorsOnly("find", [&] {
            if (FindRow(c, id)) ReadRow(c);
        });
    for (int k = 0; k < 6; ++k) {
        const int32_t id = 1 + static_cast<int32_t>(rng() % kRows);
        EngineErrorsOnly("insert", [&] { InsertRow(c, DamageRow(kRows + 1 + k)); });
        Reset(c);
        EngineErrorsOnly("update", [&] { UpdateRow(c, DamageRow(id, 1 + k)); });
        Reset(c);
        EngineErrorsOnly("delete", [&] { DeleteRow(c, 1 + static_cast<int32_t>(rng() % kRows)); });
        Reset(c);
    }
    EngineErrorsOnly("close", [&] { c.Close(); });
}

class IndexByteDamage : public ::testing::TestWithParam<bool> {};

TEST_P(IndexByteDamage, ChangedBytesOfIndexPagesGiveEngineErrorsOnly) {
    IndexDamageFile file(GetParam() ? "index damage" : "");
    ASSERT_FALSE(file.nodes.empty());
    (void)file.pristine();
    std::mt19937 rng(Seed() + (GetParam() ? 1 : 0));
    const uint64_t rounds = EnvNumber("QVX_DAMAGE_ROUNDS", 40);
    for (uint64_t round = 0; round < rounds && !::testing::Test::HasFailure(); ++round) {
        const NodePage& node = file.nodes[rng() % file.nodes.size()];
        SCOPED_TRACE("round " + std::to_string(round) + ", " + node.Index + " page " +
                     std::to_string(node.PageNo) + ", seed " + std::to_string(Seed()));
        std::vector<uint8_t> bytes = file.pristine();
        DamageBytes(bytes, file.PageOffset(node.PageNo), rng);
        std::filesystem::remove(file.path + "-journal");
        WriteWholeFile(file.path, bytes);
        Exercise(file, rng);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, IndexByteDamage, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Aes256" : "Plain";
                         });

}  // namespace
}  // namespace qvx::testing
