// A key insert whose split cannot have the pages it needs (the page store
// refuses the first, second or third page it is asked for) leaves the tree
// exactly as it was before the insert: sound, holding the same entries, and
// owning every page it allocated.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "btree_test_support.h"
#include "engine/storage/btree_index.h"

namespace qvx::testing {
namespace {

constexpr int32_t kSession = 1;

// Refuses the page allocation at which the countdown reaches 0.
class RefusingPageStore : public VectorPageStore {
  public:
    RefusingPageStore() : VectorPageStore(128) {}
    void AllocatePage(TQVXPage& page) override {
        if (Countdown > 0 && --Countdown == 0)
            throw EQVXException::CreateFmt(30004, "Memory limit exceeded (Limit = %d bytes)", 1);
        VectorPageStore::AllocatePage(page);
    }
    int32_t Countdown = 0;
};

class BTreeFailedSplit : public ::testing::Test {
  protected:
    BTreeFailedSplit() {
        Def = MakeIndexDef({{"K", false, false}}, "IK");
        KeyCursor creator(kSession);
        Index.CreateIndex(creator.Ready(), *Def);
    }

    // Inserts key k under record ID k; false when the store refused a page.
    bool Insert(int32_t k) {
        KeyCursor cursor(kSession);
        cursor.RecordID = TQVXRecordID{k, 0};
        cursor.Current = Table.NewRecord();
        Table.SetInt(cursor.Current, 0, k);
        try {
            Index.InsertKey(cursor.Ready());
        } catch (const EQVXException& e) {
            EXPECT_EQ(e.NativeError, 30004) << e.what();
            return false;
        }
        Table.Records[TestTable::Key(cursor.RecordID)] = cursor.Current;
        return true;
    }

    // The tree against the model: the B-tree's own check, every entry in key
    // order through the leaf chain, and every allocated page reachable.
    void ExpectTreeHolds(const std::map<int32_t, int32_t>& model) {
        EXPECT_NO_THROW(Index.CheckIntegrity(kSession));
        std::vector<int32_t> expected, scanned;
        for (const auto& [key, id] : model) expected.push_back(id);
        TQVXKeyPath path;
        for (bool ok = Index.GoFirst(kSession, path); ok; ok = Index.GoNext(kSession, path))
            scanned.push_back(Index.ReadRecordID(kSession, path).PageNo);
        EXPECT_EQ(scanned, expected);
        EXPECT_EQ(ReachablePages(Index.RootPageNo()), static_cast<int64_t>(Store.Allocated.size()));
    }

    int64_t ReachablePages(int32_t pageNo) {
        TQVXPinnedNode page(Index, Index.GetNodePage(kSession, pageNo));
        if (page->IsLeaf()) return 1;
        int64_t count = 1;
        for (int32_t i = 0; i < page->GetEntryCount(); ++i)
            count += ReachablePages(page->NodeController.ChildPageNo(i));
        return count;
    }

    RefusingPageStore Store;
    LocalCursorServicesDouble Services;
    TestTable Table{Store, {{"K", bftInt32, 4}}};
    TQVXBTreeIndex Index{&Table};
    std::unique_ptr<TQVXIndexDef> Def;
};

TEST_F(BTreeFailedSplit, AnInsertWhoseSplitIsRefusedLeavesTheTreeAsItWas) {
    const char* seedText = std::getenv("BTREE_SPLIT_SEED");
    const uint32_t seed = seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10)) : 7u;
    SCOPED_TRACE("BTREE_SPLIT_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::map<int32_t, int32_t> model;
    int refused = 0, deepRefusals = 0;
    for (int step = 0; step < 1500 && !HasFailure(); ++step) {
        const int32_t k = static_cast<int32_t>(random() % 100000);
        if (model.count(k)) continue;
        // The first, second or third page the insert asks for is refused;
        // inserts that need fewer pages go through.
        const int32_t refuseAt = 1 + static_cast<int32_t>(random() % 3);
        Store.Countdown = refuseAt;
        const size_t pagesBefore = Store.Allocated.size();
        const bool inserted = Insert(k);
        // As the table does after every change: freed pages leave the store.
        Store.CommitPages(kSession);
        if (inserted) {
            model[k] = k;
        } else {
            ++refused;
            if (refuseAt > 1) ++deepRefusals;
            EXPECT_EQ(Store.Allocated.size(), pagesBefore) << "no page stays behind";
            SCOPED_TRACE(step);
            ExpectTreeHolds(model);
        }
        Store.Countdown = 0;
    }
    ExpectTreeHolds(model);
    EXPECT_GT(refused, 50);
    EXPECT_GT(deepRefusals, 3) << "splits refused above the leaf level";
}

}  // namespace
}  // namespace qvx::testing
