// The page cache against a model of what each session must see: its own
// uncommitted changes, else the last committed image (also one another
// process wrote), while a reader's pinned pages keep the image they were
// pinned with whatever the writers do.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/storage/page_manager.h"
#include "fake_page_store.h"

namespace qvx {
namespace {

using testing::FakePageStore;

// The one byte per page that the model tracks. It lies just past the 40-byte page header, so the
// test's writes leave the header alone.
constexpr int kData = 40;
constexpr int32_t kWriters[] = {1, 2};
constexpr int32_t kReader = 3;  // pins pages and keeps them, never writes

// What one writer has done since its last commit or rollback; both replace it with an empty model.
// Only numbers new from the store go into allocated, and the order of freed matters because the
// last one freed is reused first.
struct SessionModel {
    std::map<int32_t, uint8_t> dirty;  // uncommitted values
    std::vector<int32_t> allocated;
    std::vector<int32_t> freed;
};

// One pin of the reader, with the byte seen when it was taken. A page pinned twice has two
// entries, since each GetPage needs its own ReleasePage.
struct Hold {
    TQVXPage* page;
    int32_t pageNo;
    uint8_t value;
};

// Each step applies one random operation to both the store and the model, then compares them. The
// seed fixes the whole sequence, so the seed and step in a failure message are enough to replay
// it.
TEST(PageCacheModel, SessionsSeeTheirOwnChangesAndTheCommittedImage) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        FakePageStore store;
        store.MaxCachedPages = 8;  // small, so that eviction runs often
        std::mt19937 rng(seed);
        std::map<int32_t, uint8_t> committed;
        std::map<int32_t, SessionModel> sessions;
        std::vector<Hold> holds;

        // Pages nobody has freed or is creating: safe for anyone to read.
        auto readable = [&](int32_t s) {
            std::vector<int32_t> pages;
            for (const auto& [no, v] : committed) {
                bool freed = false;
                // An uncommitted free by either writer hides the page from everyone, including the
                // session that freed it.
                for (const auto& [id, m] : sessions) {
                    for (int32_t f : m.freed) freed = freed || f == no;
                }
                if (!freed) pages.push_back(no);
            }
            if (s != kReader) {
                // Pages the session has added but not committed are visible to it alone. Changed
                // pages that are already committed were listed above.
                for (const auto& [no, v] : sessions[s].dirty) {
                    if (!committed.count(no)) pages.push_back(no);
                }
            }
            return pages;
        };
        auto expected = [&](int32_t s, int32_t no) {
            const auto& d = sessions[s].dirty;
            return d.count(no) ? d.at(no) : committed.at(no);
        };
        auto releaseHolds = [&] {
            for (const Hold& h : holds) store.ReleasePage(h.page);
            holds.clear();
        };

        for (int step = 0; step < 3000; ++step) {
            const int32_t s = kWriters[rng() % 2];
            SessionModel& m = sessions[s];
            const unsigned op = rng() % 100;
            const auto pages = readable(s);
            const uint8_t value = static_cast<uint8_t>(rng());
            // When a branch's condition on available pages fails, the step falls through to a
            // later one: with no pages yet, op 10 skips read and change and adds a page.
            if (op < 25 && !pages.empty()) {  // read
                const int32_t no = pages[rng() % pages.size()];
                TQVXPage* p = store.GetPage(s, no);
                ASSERT_EQ(p->Buffer[kData], expected(s, no)) << "seed " << seed << " step " << step;
                store.ReleasePage(p);
            } else if (op < 45 && !pages.empty()) {  // change
                const int32_t no = pages[rng() % pages.size()];
                TQVXPage* p = store.GetPage(s, no);
                p->Buffer[kData] = value;
                p->SetDirty(true);
                // Writers drop their pins within the step, because GetPage refuses a page that
                // another session has changed and still pins.
                store.ReleasePage(p);
                m.dirty[no] = value;
            } else if (op < 53) {  // new page (a number the session freed comes back first)
                TQVXPage* p = store.AddPage(s);
                if (!m.freed.empty()) {
                    ASSERT_EQ(p->PageNo, m.freed.back());
                    m.freed.pop_back();
                } else {
                    m.allocated.push_back(p->PageNo);
                }
                p->Buffer[kData] = value;
                store.ReleasePage(p);
                m.dirty[p->PageNo] = value;
            } else if (op < 58 && !pages.empty()) {  // free a page nobody else changes
                const int32_t no = pages[rng() % pages.size()];
                bool changedElsewhere = false;
                for (const auto& [id, other] : sessions) {
                    changedElsewhere = changedElsewhere || (id != s && other.dirty.count(no));
                }
                // A page that is only added, not yet committed, is never freed here.
                if (!changedElsewhere && committed.count(no)) {
                    store.FreePage(s, no);
                    m.freed.push_back(no);
                    m.dirty.erase(no);
                }
            } else if (op < 68) {  // commit
                store.CommitPages(s);
                // Both writers may have changed the same page; the later commit wins. No number is
                // in both dirty and freed, since freeing erases the change and reuse takes the
                // number off freed.
                for (const auto& [no, v] : m.dirty) committed[no] = v;
                for (int32_t no : m.freed) committed.erase(no);
                m = SessionModel{};
                // Checks all committed pages, not just those written now, so another session's
                // uncommitted value leaking into the store would show.
                for (const auto& [no, v] : committed) {
                    ASSERT_EQ(store.StoredByte(no, kData), v) << "seed " << seed;
                }
            } else if (op < 73) {  // rollback
                store.RollbackPages(s);
                // Reused numbers are not in this list: they belong to committed pages, which must
                // survive the rollback.
                for (int32_t no : m.allocated) ASSERT_EQ(store.Allocated.count(no), 0u);
                m = SessionModel{};
            } else if (op < 83 && !readable(kReader).empty()) {  // the reader pins a page
                const auto rp = readable(kReader);
                const int32_t no = rp[rng() % rp.size()];
                TQVXPage* p = store.GetPage(kReader, no);
                // A second pin returns the object already held, which may be older than the
                // committed image: pinned at 7, it still shows 7 after a commit of 9. Only a first
                // pin is compared with the model.
                bool held = false;
                for (const Hold& h : holds) held = held || h.pageNo == no;
                if (!held) {
                    ASSERT_EQ(p->Buffer[kData], committed.at(no)) << "seed " << seed;
                }
                holds.push_back({p, no, p->Buffer[kData]});
            } else if (op < 88) {
                releaseHolds();
            } else if (op < 95 && !committed.empty()) {  // another process commits a page
                auto it = committed.begin();
                std::advance(it, static_cast<long>(rng() % committed.size()));
                // Writes past the cache straight into the store. Raising the counter is what tells
                // the cache that its copies are stale; a session's own uncommitted value for the
                // page still takes precedence.
                store.StoreByte(it->first, kData, value);
                it->second = value;
                store.Counter += 1;
            } else if (op < 97) {
                store.ClearCache();
            }
            for (const Hold& h : holds) {
                ASSERT_EQ(h.page->Buffer[kData], h.value) << "held page changed under its pin";
            }
        }
        // Close refuses uncommitted pages, so both writers commit first, and no held page may
        // remain once the pins are gone.
        releaseHolds();
        for (int32_t s : kWriters) store.CommitPages(s);
        EXPECT_EQ(store.HeldPageCount(), 0);
        store.Close();
    }
}

}  // namespace
}  // namespace qvx
