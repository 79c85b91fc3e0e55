// The page list against a plain vector of the same objects: random appends,
// removals by position and by object, moves to the end, evictions as the
// cache trims its shared list, and full drains as a commit empties a dirty
// list. Order, positions and number lookups must match after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "engine/storage/page_list.h"
#include "platform/os/platform_errors.h"

namespace qvx {
namespace {

class PageListModel {
  public:
    PageListModel(uint32_t seed, int32_t numberRange, int32_t capacity)
        : Rng(seed), NumberRange(numberRange), List(capacity) {}

    void Run(int steps) {
        for (int step = 0; step < steps; ++step) {
            // Phases of growth and shrinking move the size over a wide range,
            // so that emptied slots pile up and get compacted.
            const bool growing = (step / 500) % 2 == 0;
            const uint32_t op = Rng() % 100;
            const uint32_t appends = growing ? 50 : 15;
            if (op < appends) {
                AppendNew();
            } else if (op < appends + 8) {
                AppendFromPool();
            } else if (op < appends + 16) {
                ExtractAtPosition();
            } else if (op < appends + 24) {
                ExtractObject();
            } else if (op < appends + 36) {
                MoveToEnd();
            } else if (op < appends + 39) {
                TogglePin();
            } else if (op < appends + 42) {
                RefusedExtracts();
            } else if (op == 99 && !growing) {
                Drain();
            } else {
                Evict(static_cast<int32_t>(Rng() % 400));
            }
            Compare();
            if (::testing::Test::HasFailure()) {
                ADD_FAILURE() << "after step " << step;
                return;
            }
        }
    }

  private:
    int32_t RandomNumber() {
        return static_cast<int32_t>(Rng() % static_cast<uint32_t>(NumberRange));
    }
    size_t RandomIndex(size_t n) { return static_cast<size_t>(Rng() % n); }

    void AppendNew() {
        auto page = std::make_unique<TQVXPage>(nullptr);
        page->PageNo = RandomNumber();
        Reference.push_back(page.get());
        List.Append(std::move(page));
    }

    // A page that left the list comes back, sometimes under another number.
    void AppendFromPool() {
        if (Pool.empty()) return;
        const size_t i = RandomIndex(Pool.size());
        std::unique_ptr<TQVXPage> page = std::move(Pool[i]);
        Pool.erase(Pool.begin() + static_cast<std::ptrdiff_t>(i));
        if (Rng() % 2) page->PageNo = RandomNumber();
        Reference.push_back(page.get());
        List.Append(std::move(page));
    }

    void ExtractAtPosition() {
        if (Reference.empty()) return;
        const size_t i = RandomIndex(Reference.size());
        std::unique_ptr<TQVXPage> page = List.Extract(static_cast<int32_t>(i));
        EXPECT_EQ(page.get(), Reference[i]);
        Reference.erase(Reference.begin() + static_cast<std::ptrdiff_t>(i));
        ToPool(std::move(page));
    }

    void ExtractObject() {
        if (Reference.empty()) return;
        const size_t i = RandomIndex(Reference.size());
        TQVXPage* expected = Reference[i];
        std::unique_ptr<TQVXPage> page = List.Extract(expected);
        EXPECT_EQ(page.get(), expected);
        Reference.erase(Reference.begin() + static_cast<std::ptrdiff_t>(i));
        ToPool(std::move(page));
    }

    // As a page released dirty moves from the shared list to a dirty list's
    // end, here within one list.
    void MoveToEnd() {
        if (Reference.empty()) return;
        const size_t i = RandomIndex(Reference.size());
        TQVXPage* page = Reference[i];
        List.Append(List.Extract(page));
        Reference.erase(Reference.begin() + static_cast<std::ptrdiff_t>(i));
        Reference.push_back(page);
    }

    // The cache's trim: from the oldest page on, unpinned pages leave until
    // the list is down to the capacity; pinned ones are skipped.
    void Evict(int32_t capacity) {
        int32_t i = 0;
        while (List.Count() > capacity && i < List.Count()) {
            if (Pinned.count(List[i])) {
                ++i;
            } else {
                ToPool(List.Extract(i));
            }
        }
        size_t r = 0;
        while (static_cast<int32_t>(Reference.size()) > capacity && r < Reference.size()) {
            if (Pinned.count(Reference[r])) {
                ++r;
            } else {
                Reference.erase(Reference.begin() + static_cast<std::ptrdiff_t>(r));
            }
        }
    }

    // The commit's walk: always the first page until none is left.
    void Drain() {
        for (TQVXPage* expected : Reference) {
            std::unique_ptr<TQVXPage> page = List.Extract(0);
            EXPECT_EQ(page.get(), expected);
            ToPool(std::move(page));
        }
        Reference.clear();
    }

    void TogglePin() {
        if (Reference.empty()) return;
        TQVXPage* page = Reference[RandomIndex(Reference.size())];
        if (!Pinned.erase(page)) Pinned.insert(page);
    }

    // Objects and positions outside the list are refused, the list unchanged.
    void RefusedExtracts() {
        if (!Pool.empty()) {
            EXPECT_THROW(List.Extract(Pool[RandomIndex(Pool.size())].get()), ERangeError);
        }
        EXPECT_THROW(List.Extract(nullptr), ERangeError);
        EXPECT_THROW(List.Extract(-1), ERangeError);
        EXPECT_THROW(List.Extract(List.Count()), ERangeError);
        EXPECT_THROW(List[List.Count()], ERangeError);
    }

    void ToPool(std::unique_ptr<TQVXPage> page) {
        Pinned.erase(page.get());
        Pool.push_back(std::move(page));
        if (Pool.size() > 64) Pool.erase(Pool.begin());  // frees the oldest
    }

    void Compare() {
        ASSERT_EQ(List.Count(), static_cast<int32_t>(Reference.size()));
        EXPECT_EQ(List.Empty(), Reference.empty());
        for (size_t i = 0; i < Reference.size(); ++i) {
            ASSERT_EQ(List[static_cast<int32_t>(i)], Reference[i]) << "position " << i;
            EXPECT_EQ(List.IndexOf(Reference[i]), static_cast<int32_t>(i));
            EXPECT_TRUE(List.Contains(Reference[i]));
        }
        for (const auto& page : Pool) {
            EXPECT_EQ(List.IndexOf(page.get()), -1);
            EXPECT_FALSE(List.Contains(page.get()));
        }
        // Every number listed or recently listed, and a few others.
        std::set<int32_t> numbers = {-1, RandomNumber(), RandomNumber()};
        for (const TQVXPage* page : Reference) numbers.insert(page->PageNo);
        for (const auto& page : Pool) numbers.insert(page->PageNo);
        for (int32_t n : numbers) {
            const auto first = std::find_if(Reference.begin(), Reference.end(),
                                            [n](const TQVXPage* p) { return p->PageNo == n; });
            EXPECT_EQ(List.Find(n), first == Reference.end() ? nullptr : *first) << "number " << n;
        }
    }

    std::mt19937 Rng;
    int32_t NumberRange;
    TQVXPageList List;
    std::vector<TQVXPage*> Reference;
    std::vector<std::unique_ptr<TQVXPage>> Pool;  // pages out of the list, still alive
    std::set<const TQVXPage*> Pinned;
};

// Few numbers: many pages share one, as pinned copies do in the held list.
// Many numbers: mostly one page per number, as in the shared and dirty lists.
// A list created without capacity grows its number index as it fills, which
// keeps the index up to half full and its probe sequences long.
TEST(PageListModel, MatchesAPlainVector) {
    struct Case {
        int32_t numberRange;
        int32_t capacity;
    };
    const Case cases[] = {{12, 0}, {12, 200}, {300, 0}, {100000, 0}, {100000, 200}};
    uint32_t seed = 1;
    for (const Case& c : cases) {
        for (int run = 0; run < 2; ++run, ++seed) {
            SCOPED_TRACE(::testing::Message() << "numbers " << c.numberRange << ", capacity "
                                              << c.capacity << ", seed " << seed);
            PageListModel model(seed, c.numberRange, c.capacity);
            model.Run(3000);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// The shared list's steady state: a page read at the end, the oldest evicted,
// for many times the capacity, so that the emptied front slots are reclaimed.
TEST(PageListModel, FirstInFirstOutOverManyRounds) {
    TQVXPageList list(200);
    std::vector<std::unique_ptr<TQVXPage>> gone;
    for (int32_t n = 0; n < 5000; ++n) {
        auto page = std::make_unique<TQVXPage>(nullptr);
        page->PageNo = n;
        list.Append(std::move(page));
        if (list.Count() > 200) {
            std::unique_ptr<TQVXPage> oldest = list.Extract(0);
            ASSERT_EQ(oldest->PageNo, n - 200);
        }
    }
    ASSERT_EQ(list.Count(), 200);
    for (int32_t i = 0; i < 200; ++i) {
        EXPECT_EQ(list[i]->PageNo, 4800 + i);
        EXPECT_EQ(list.IndexOf(list.Find(4800 + i)), i);
    }
    EXPECT_EQ(list.Find(4799), nullptr);
}

}  // namespace
}  // namespace qvx
