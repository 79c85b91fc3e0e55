// The buffer ring against a model: a random walk of navigation, edits,
// inserts, appends, deletes, failed posts, bookmarks, Resync and changes made
// behind the dataset's back, every step compared with a model of the rows
// (std::map by key) and of the current row, and the ring checked to hold
// consecutive rows with the current one active. A grid-like data link with a
// window of several records rides along and must always show the active
// record. The seed comes from QVX_DATASET_SEED.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "platform/data/fields.h"
#include "test_dataset.h"

namespace qvx::testing {
namespace {

// The default is fixed, so runs without the variable repeat the same walk. Text that is not a
// number reads as 0.
uint32_t Seed() {
    const char* s = std::getenv("QVX_DATASET_SEED");
    return s != nullptr ? static_cast<uint32_t>(std::strtoul(s, nullptr, 10)) : 20261214u;
}

// Text that is not a number gives 0 steps, which leaves only the check made after Open.
int Steps() {
    const char* s = std::getenv("QVX_DATASET_STEPS");
    return s != nullptr ? std::atoi(s) : 1500;
}

// A grid-like link: remembers the distance of its last scroll.
class WindowLink : public TDataLink {
  public:
    // A running sum, set to 0 before each MoveBy, so a move reported in several parts still adds
    // up to its full distance.
    int scrolled = 0;

  protected:
    void DataSetScrolled(int distance) override {
        scrolled += distance;
        TDataLink::DataSetScrolled(distance);
    }
};

// The map sorts by key, which is also the order the dataset shows, so neighbours in the map are
// neighbours in the ring. current is empty exactly when rows is.
struct Model {
    std::map<int32_t, std::string> rows;
    std::optional<int32_t> current;

    std::optional<int32_t> First() const {
        return rows.empty() ? std::nullopt : std::optional<int32_t>(rows.begin()->first);
    }
    std::optional<int32_t> Last() const {
        return rows.empty() ? std::nullopt : std::optional<int32_t>(rows.rbegin()->first);
    }
    // The row that becomes current when `key` is gone: the next one, else the last.
    std::optional<int32_t> NeighbourOf(int32_t key) const {
        // Finds the first key greater than the given one, so it works after that key has been
        // erased. With 0, 10 and 20, removing 10 leads to 20, and removing 20 leads back to 10.
        auto it = rows.upper_bound(key);
        if (it != rows.end()) return it->first;
        return Last();
    }
    // Counts from 0, while RecNo counts from 1. The key must be present: a missing one gives the
    // number of rows.
    int Index(int32_t key) const { return static_cast<int>(std::distance(rows.begin(), rows.find(key))); }
};

class RingWalk : public ::testing::TestWithParam<int> {};

TEST_P(RingWalk, RandomOperationsKeepTheRingConsistentWithTheModel) {
    // Adding the buffer count gives each instance a walk of its own from one base seed.
    const uint32_t seed = Seed() + static_cast<uint32_t>(GetParam());
    SCOPED_TRACE("seed " + std::to_string(seed) + " (set QVX_DATASET_SEED)");
    std::mt19937 rng(seed);
    // Gives 0 to n - 1. n must not be 0, so callers make sure there are rows before picking one.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };

    auto table = std::make_shared<MemTable>(std::vector<ColumnDef>{{"Id", ftInteger, 0, true}, {"Name", ftString, 12}});
    Model model;
    for (int i = 0; i < 12; ++i) {
        // Keys 0 to 110 in steps of ten leave gaps, so later inserts also land between rows and
        // not only at the ends.
        int32_t key = i * 10;
        std::string name = "r" + std::to_string(key);
        table->Put({key, name});
        model.rows[key] = name;
    }
    TComponent owner(nullptr);
    auto* ds = new TestDataSet(&owner, table);
    auto* source = new TDataSource(&owner);
    source->SetDataSet(ds);
    WindowLink window;
    window.SetBufferCount(GetParam());
    window.SetDataSource(source);
    // A second, smaller window over the same ring: a move that stays inside the
    // rows it shows must not make it scroll.
    WindowLink small;
    small.SetBufferCount(2);
    small.SetDataSource(source);
    // Lists the keys a link shows by cutting its window out of the ring. at() throws if the window
    // reaches beyond the ring's rows.
    auto shownBy = [&](const WindowLink& link) {
        std::vector<int32_t> ring = ds->RingKeys();
        std::vector<int32_t> shown;
        for (int i = 0; i < link.RecordCount(); ++i) shown.push_back(ring.at(static_cast<size_t>(link.FirstRecord() + i)));
        return shown;
    };
    ds->Open();
    model.current = model.First();
    // The Bof and Eof the dataset should report. They are compared only after a MoveBy, but a
    // wrong value set by another operation shows there, as it decides whether the move may happen.
    bool bof = true, eof = model.rows.empty();
    std::optional<TBookmark> mark;
    std::optional<int32_t> markKey;
    // Fallback keys start at 1000, a range that random keys can reach as well, so a fallback key
    // is not free by itself.
    int32_t nextKey = 1000;

    // An ASSERT in here leaves only the lambda, not the test; the loop therefore looks for a fatal
    // failure after each call.
    auto check = [&](const std::string& op) {
        SCOPED_TRACE("after " + op);
        ASSERT_EQ(ds->State(), dsBrowse);
        ASSERT_EQ(ds->IsEmpty(), model.rows.empty());
        if (model.rows.empty()) return;
        ASSERT_TRUE(model.current.has_value());
        ASSERT_EQ(ds->FieldByName("Id").AsInteger(), *model.current);
        ASSERT_EQ(ds->FieldByName("Name").AsString(), model.rows.at(*model.current));
        ASSERT_EQ(ds->RecNo(), model.Index(*model.current) + 1);
        std::vector<int32_t> ring = ds->RingKeys();
        ASSERT_FALSE(ring.empty());
        ASSERT_LE(static_cast<int>(ring.size()), ds->RingBufferCount());
        ASSERT_EQ(ring[static_cast<size_t>(ds->RingActive())], *model.current);
        // Finds the ring's first row in the model, then steps through both together. A ring of 20,
        // 40 fails at its second row if the model still has 30.
        auto it = model.rows.find(ring[0]);
        ASSERT_NE(it, model.rows.end());
        for (int32_t key : ring) {
            ASSERT_NE(it, model.rows.end());
            ASSERT_EQ(key, it->first) << "ring is not consecutive";
            ++it;
        }
        // The ring holds as many rows as it can.
        ASSERT_EQ(ring.size(), std::min<size_t>(model.rows.size(), static_cast<size_t>(ds->RingBufferCount())));
        ASSERT_GE(window.ActiveRecord(), 0);
        ASSERT_LT(window.ActiveRecord(), window.BufferCount());
        // FirstRecord is the ring position of the link's first row. With the ring's active row at
        // 3, a link that starts at 2 must have its own active record at 1.
        ASSERT_EQ(window.FirstRecord() + window.ActiveRecord(), ds->RingActive());
        ASSERT_LE(window.RecordCount(), window.BufferCount());
        ASSERT_GE(small.ActiveRecord(), 0);
        ASSERT_LT(small.ActiveRecord(), small.BufferCount());
        ASSERT_EQ(small.FirstRecord() + small.ActiveRecord(), ds->RingActive());
    };
    check("open");

    for (int step = 0; step < Steps(); ++step) {
        // Moves take three of the sixteen numbers and inserts two, so they come up more often than
        // the rest.
        int op = pick(16);
        std::string name = "op" + std::to_string(op) + " step " + std::to_string(step);
        switch (op) {
            case 0:
                ds->First();
                model.current = model.First();
                bof = true;
                eof = model.rows.empty();
                break;
            case 1:
                ds->Last();
                model.current = model.Last();
                eof = true;
                bof = model.rows.empty();
                break;
            case 2:
            case 3:
            case 4: {
                // Gives -4 to 4. Zero is included and must neither move nor change Bof or Eof.
                int distance = pick(9) - 4;
                std::vector<int32_t> shownBefore = shownBy(small);
                std::vector<int32_t> windowBefore = shownBy(window);
                small.scrolled = window.scrolled = 0;
                int moved = ds->MoveBy(distance);
                // If the row reached was already in the small window, that window must show
                // exactly the same rows as before.
                if (model.current && std::count(shownBefore.begin(), shownBefore.end(),
                                                ds->FieldByName("Id").AsInteger()) != 0) {
                    ASSERT_EQ(shownBy(small), shownBefore) << name;
                }
                // Each window scrolls by the rows its first shown row moved.
                if (!model.rows.empty()) {
                    // If the window showed 20, 30 and now shows 40, 50, its first row moved two
                    // places and the reported scroll must be 2.
                    ASSERT_EQ(small.scrolled, model.Index(shownBy(small)[0]) - model.Index(shownBefore[0])) << name;
                    ASSERT_EQ(window.scrolled, model.Index(shownBy(window)[0]) - model.Index(windowBefore[0])) << name;
                }
                int expected = 0;
                // A forward move does nothing once Eof is set, nor a backward one once Bof is, and
                // both flags then keep their values.
                if (!model.rows.empty() && ((distance > 0 && !eof) || (distance < 0 && !bof))) {
                    int index = model.Index(*model.current);
                    // With 12 rows, index 10 and distance 4, the target is cut from 14 to 11, so 1
                    // is expected and Eof is set. With distance 1 the same row is reached in full
                    // and Eof stays false: the flag means a move was cut short, not that the last
                    // row is current.
                    int target = std::clamp(index + distance, 0, static_cast<int>(model.rows.size()) - 1);
                    expected = target - index;
                    bof = distance < 0 && expected != distance;
                    eof = distance > 0 && expected != distance;
                    model.current = std::next(model.rows.begin(), target)->first;
                }
                ASSERT_EQ(moved, expected) << name;
                ASSERT_EQ(ds->Bof(), bof) << name;
                ASSERT_EQ(ds->Eof(), eof) << name;
                break;
            }
            case 5: {  // edit the name and post
                if (model.rows.empty()) break;
                ds->Edit();
                std::string v = "e" + std::to_string(step);
                ds->FieldByName("Name").SetAsString(v);
                ds->Post();
                model.rows[*model.current] = v;
                // Both flags drop even when the row is the first or the last, so the next MoveBy
                // is attempted in either direction.
                bof = eof = false;
                break;
            }
            case 6: {  // edit and cancel
                if (model.rows.empty()) break;
                ds->Edit();
                ds->FieldByName("Name").SetAsString("cancelled");
                ds->Cancel();
                bof = eof = false;
                break;
            }
            case 7:
            case 8: {  // insert or append a new row
                // One key in three comes from the fallback counter; the others are random below
                // 1200 and mostly fall among existing rows. The loop below skips keys already
                // taken.
                int32_t key = pick(3) == 0 ? nextKey++ : pick(1200);
                while (model.rows.count(key) != 0) key = nextKey++;
                // Insert and Append differ in where the new record stands while being typed. After
                // Post the key alone decides its place, so the model treats both alike.
                if (op == 7)
                    ds->Insert();
                else
                    ds->Append();
                ds->FieldByName("Id").SetAsInteger(key);
                ds->FieldByName("Name").SetAsString("n" + std::to_string(key));
                ds->Post();
                model.rows[key] = "n" + std::to_string(key);
                model.current = key;
                bof = eof = false;
                break;
            }
            case 9: {  // a post the table refuses keeps the insert and its values
                if (model.rows.empty()) break;
                ds->Insert();
                // The key of an existing row makes the table refuse the post.
                int32_t dup = model.rows.begin()->first;
                ds->FieldByName("Id").SetAsInteger(dup);
                ds->FieldByName("Name").SetAsString("dup");
                EXPECT_THROW(ds->Post(), EDatabaseError);
                ASSERT_EQ(ds->State(), dsInsert);
                ASSERT_EQ(ds->FieldByName("Id").AsInteger(), dup);
                ASSERT_EQ(ds->FieldByName("Name").AsString(), "dup");
                // The model is left untouched here, so the dataset must return to the row that was
                // current before Insert.
                ds->Cancel();
                bof = eof = false;
                break;
            }
            case 10: {  // delete the current row
                if (model.rows.empty()) break;
                ds->Delete();
                // Still the deleted row: the model has not been told yet, and the dataset already
                // stands on its neighbour.
                int32_t gone = *model.current;
                model.rows.erase(gone);
                model.current = model.rows.empty() ? std::nullopt : model.NeighbourOf(gone);
                bof = eof = model.rows.empty();
                if (!model.rows.empty()) bof = eof = false;
                break;
            }
            case 11:
                // Whichever mode is picked, the current row has to stay the same; check compares
                // it afterwards.
                ds->ResyncAtActive(pick(2) == 0 ? TResyncMode{} : TResyncMode{rmExact, rmCenter});
                bof = eof = model.rows.empty();
                break;
            case 12: {  // rows change behind the dataset's back, then Refresh
                // If the key exists and the coin does not choose a removal, nothing changes and
                // Refresh runs on unchanged rows. On an empty table the removal turns into an
                // insert.
                int32_t key = pick(1300);
                if (pick(2) == 0 && !model.rows.empty()) {
                    auto it = std::next(model.rows.begin(), pick(static_cast<int>(model.rows.size())));
                    key = it->first;
                    table->Rows.erase(key);
                    model.rows.erase(key);
                    // If the current row itself vanished, Refresh has to settle on the same
                    // neighbour a Delete would have chosen.
                    if (model.current == key) model.current = model.rows.empty() ? std::nullopt : model.NeighbourOf(key);
                } else if (model.rows.count(key) == 0) {
                    table->Put({key, "x" + std::to_string(key)});
                    model.rows[key] = "x" + std::to_string(key);
                    // A row added to an empty table becomes the current one, as there is no other
                    // to stand on.
                    if (!model.current) model.current = key;
                }
                ds->Refresh();
                bof = eof = model.rows.empty();
                break;
            }
            case 13:
                if (!model.rows.empty()) {
                    mark = ds->GetBookmark();
                    markKey = model.current;
                }
                break;
            case 14:
                // The bookmarked row may have been deleted since, and the jump is then skipped. If
                // the key was inserted again, the bookmark must find the new row.
                if (mark && model.rows.count(*markKey) != 0) {
                    ds->GotoBookmark(*mark);
                    model.current = markKey;
                    bof = eof = false;
                }
                break;
            case 15: {  // a required field left empty keeps the edit state
                if (model.rows.empty()) break;
                ds->Edit();
                ds->FieldByName("Name").SetAsString("kept");
                // Name is changed first, so the failed post can be shown to keep a value typed
                // before the field that caused the refusal was cleared.
                ds->FieldByName("Id").Clear();
                try {
                    ds->Post();
                    FAIL() << "post of a null required field";
                } catch (const EDatabaseError& e) {
                    // The dataset was given no name, so the message carries no prefix.
                    ASSERT_STREQ(e.what(), "Field 'Id' must have a value");
                }
                ASSERT_EQ(ds->State(), dsEdit);
                ASSERT_EQ(ds->FieldByName("Name").AsString(), "kept");
                ds->Cancel();
                ASSERT_EQ(ds->FieldByName("Name").AsString(), model.rows.at(*model.current));
                bof = eof = false;
                break;
            }
        }
        check(name);
        // Stops at the first mismatch: from there on model and dataset differ, and later failures
        // would say nothing new.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Covers a window of a single row, sizes smaller than the table, and 16, which is more than the 12
// rows the walk starts with, so the ring begins with the whole table in it.
INSTANTIATE_TEST_SUITE_P(BufferCounts, RingWalk, ::testing::Values(1, 2, 3, 5, 8, 16));

}  // namespace
}  // namespace qvx::testing
