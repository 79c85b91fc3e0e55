/*
 * Tests an ordered set of record IDs that rejects repeats, can be walked in both directions and
 * switches between an invalid and a valid state. A fake table supplies the facts a bitmap takes
 * from its table: the kind of table, which selects how IDs are compared, and the record count,
 * which sets the growth steps. The first tests pin down single rules with exact codes and
 * messages. The last one applies random operations to a bitmap and to a simple model side by side,
 * predicts each outcome from the model, and regularly compares the whole contents.
 */
#include "engine/storage/record_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/storage/tests/raised_error.h"

namespace qvx {
namespace {

using testing::ErrorCode;

// Stands in for a real table with plain fields as answers. The tests set the kind flags before
// they construct a bitmap and the record count before they call SetCapacityForTable.
struct FakeTable : TQVXRecordBitmapTable {
    bool IsInMemoryTable() const override { return inMemory; }
    bool IsTemporaryTable() const override { return temporary; }
    int64_t GetTableRecordCount() override { return records; }
    bool inMemory = false;
    bool temporary = false;
    int64_t records = 0;
};

// Returns the full message where ErrorCode gives only the number, for tests that pin the wording
// and the values in it. Exceptions of other types pass through and fail the test.
std::string ErrorText(const std::function<void()>& f) {
    try {
        f();
    } catch (const EQVXException& e) {
        return e.Message();
    }
    return "";
}

TQVXRecordID Id(int32_t page, uint16_t item = 0) {
    return {page, item};
}

TEST(RecordBitmap, CreationAndFlags) {
    EXPECT_EQ(ErrorCode([] { TQVXRecordBitmap b(nullptr); }), 10425);
    FakeTable t;
    t.inMemory = true;
    TQVXRecordBitmap mem(&t);
    EXPECT_TRUE(mem.GetRecordIDs().CompareByPageOnly);
    EXPECT_FALSE(mem.IsValid());
    EXPECT_EQ(mem.GetRecordIDs().GrowStep(), 10);
    EXPECT_EQ(mem.GetRecordIDs().MaxStep(), 100);
    t.inMemory = false;
    t.temporary = true;
    EXPECT_TRUE(TQVXRecordBitmap(&t).GetRecordIDs().CompareAsInteger);
}

TEST(RecordBitmap, AscendingFillStaysSortedUntilOneIdArrivesOutOfOrder) {
    FakeTable t;
    TQVXRecordBitmap b(&t);
    for (int i = 1; i <= 11; ++i) b.AddRecord(Id(i, 1));
    EXPECT_TRUE(b.GetRecordIDs().Sorted);  // 11 IDs: lookups are binary searches
    // Record numbers count from 1, so the seventh ID added has number 7; -1 means not in the set.
    // Page 7 with item 2 is a different ID from page 7 with item 1.
    EXPECT_EQ(b.GetRecNo(Id(7, 1)), 7);
    EXPECT_EQ(b.GetRecNo(Id(7, 2)), -1);
    EXPECT_EQ(ErrorText([&] { b.AddRecord(Id(11, 1)); }),
              "Error adding record to record map - duplicate record ID = 11 1 - Native error: "
              "11328");
    // Page 5 sorts before the last ID, page 11, which ends the ascending order. Adding page 20
    // afterwards does not restore the flag, since the 5 still stands behind the 11.
    b.AddRecord(Id(5, 0));
    EXPECT_FALSE(b.GetRecordIDs().Sorted);
    b.AddRecord(Id(20));
    EXPECT_FALSE(b.GetRecordIDs().Sorted);  // cleared for good
    // Making the bitmap invalid empties it, and an empty set counts as sorted again.
    b.SetValid(false);
    EXPECT_TRUE(b.GetRecordIDs().Sorted);
    EXPECT_EQ(b.GetRecordCount(), 0);
}

// The mended fault: once unordered, a repeated ID used to be accepted, and
// navigation (which finds an ID and moves on from it) then went in circles.
TEST(RecordBitmap, DuplicateIsRejectedWhenUnorderedToo) {
    FakeTable t;
    TQVXRecordBitmap b(&t);
    b.AddRecord(Id(3));
    b.AddRecord(Id(1));  // unordered from here
    b.AddRecord(Id(2));
    EXPECT_EQ(ErrorCode([&] { b.AddRecord(Id(3)); }), 11328);
    // The anchor, page 2, exists, so the refusal comes from page 1 being in the set already.
    EXPECT_EQ(ErrorCode([&] { b.InsertRecord(Id(1), Id(2), false, false); }), 11328);
    EXPECT_EQ(b.GetRecordCount(), 3);

    b.SetValid(true);
    TQVXNavigationInfo info;
    info.AtFirst = 1;
    info.GetMode = kGetNext;
    int steps = 0;
    // Each call leaves the found ID in info, and the next call searches for that ID and steps on
    // from it. AtFirst has to be cleared after the first call, or every call would return the
    // first record. The walk follows insertion order, 3, 1, 2, and the limit of 10 steps ends the
    // loop if it should go in circles.
    for (b.GetRecord(info); info.Result == kNavigationOK && steps < 10; b.GetRecord(info)) {
        info.AtFirst = 0;
        ++steps;
    }
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(info.Result, kNavigationEOF);

    // A record visited again while collecting is simply already there.
    b.Collecting = true;
    // While collecting, AcceptRecord adds an unknown ID and returns true for a known one without
    // adding it, so only page 9 raises the count from 3 to 4.
    EXPECT_TRUE(b.AcceptRecord(Id(2)));
    EXPECT_TRUE(b.AcceptRecord(Id(9)));
    EXPECT_EQ(b.GetRecordCount(), 4);
    // Marking the bitmap valid keeps its IDs but ends collecting. From here AcceptRecord only
    // tests membership: page 10 is turned away and not added.
    b.SetValid(true);
    EXPECT_FALSE(b.Collecting);
    EXPECT_FALSE(b.AcceptRecord(Id(10)));
    EXPECT_TRUE(b.AcceptRecord(Id(9)));
}

TEST(RecordBitmap, DeletedLastIdCanBeAddedAgain) {
    FakeTable t;
    TQVXRecordBitmap b(&t);
    b.AddRecord(Id(1));
    b.AddRecord(Id(2));
    b.DeleteRecord(Id(2));
    // The new ID has to be compared with what is now the last one, page 1. A remembered page 2
    // would make this a duplicate or clear the sorted flag.
    b.AddRecord(Id(2));
    EXPECT_TRUE(b.GetRecordIDs().Sorted);
    EXPECT_EQ(b.GetRecordCount(), 2);
}

TEST(RecordBitmap, ErrorsAndEdges) {
    FakeTable t;
    TQVXRecordBitmap b(&t);
    TQVXRecordID id;
    // The caller's number counts from 1 and the message shows the position from 0, so asking for
    // record 0 reports -1.
    EXPECT_EQ(ErrorText([&] { b.GetRecordID(0, id); }),
              "Invalid item number - ItemNo = -1, ItemCount = 0 - Native error: 11326");
    b.AddRecord(Id(4, 2));
    b.GetRecordID(1, id);
    EXPECT_EQ(id, Id(4, 2));
    EXPECT_EQ(ErrorCode([&] { b.GetRecordID(2, id); }), 11326);
    EXPECT_EQ(ErrorText([&] { b.DeleteRecord(Id(4, 3)); }),
              "Record does not exist, ID = 4, 3 - Native error: 11327");
    // The ID to insert after, page 6 item 1, is missing; this has its own code, apart from the
    // 11327 of a failed delete.
    EXPECT_EQ(ErrorText([&] { b.InsertRecord(Id(5), Id(6, 1), false, false); }),
              "Record does not exist, ID = 6, 1 - Native error: 11332");
    EXPECT_TRUE(b.GetRecordIDs().Sorted);  // a refused insert leaves the set alone
    EXPECT_EQ(b.GetRecordCount(), 1);

    TQVXNavigationInfo info;
    info.GetMode = kGetNext;
    b.GetRecord(info);
    EXPECT_EQ(info.Result, kNavigationNotFound);  // not valid
    b.SetValid(true);
    info.AtFirst = 1;
    info.GetMode = kGetCurrent;
    b.GetRecord(info);
    EXPECT_EQ(info.Result, kNavigationNotFound);  // before the first record: 3, not 0
    b.SetValid(false);
    b.SetValid(true);
    // The request is unchanged, AtFirst with kGetCurrent, yet the answer is now EOF: an empty set
    // is recognised before the position is looked at.
    b.GetRecord(info);
    EXPECT_EQ(info.Result, kNavigationEOF);  // empty set
}

TEST(RecordBitmap, CapacityFollowsTheTableSize) {
    struct Case {
        int64_t records;
        int32_t step;
        int32_t maxStep;
    };
    // The step is a thousandth of the record count but at least 10: 9999 gives 10 and 20000 gives
    // 20. The maximum is a tenth of the count, and 1000 for the two smallest tables. That 1000 is
    // no lower limit, as 9999 records give 999.
    const Case cases[] = {
        {0, 10, 1000}, {5, 10, 1000}, {9999, 10, 999}, {20000, 20, 2000}, {1000000, 1000, 100000}};
    for (const Case& c : cases) {
        FakeTable t;
        t.records = c.records;
        TQVXRecordBitmap b(&t);
        b.SetCapacityForTable();  // called before the bitmap is filled
        EXPECT_EQ(b.GetRecordIDs().GrowStep(), c.step) << c.records;
        EXPECT_EQ(b.GetRecordIDs().MaxStep(), c.maxStep) << c.records;
    }
    {
        // On a filled bitmap the IDs and marks carry over.
        FakeTable t;
        TQVXRecordBitmap b(&t);
        b.AddRecord(Id(2));
        b.AddRecord(Id(1));
        b.SetCapacityForTable();
        EXPECT_EQ(b.GetRecordIDs().MaxStep(), 1000);
        EXPECT_EQ(b.GetRecordCount(), 2);
        EXPECT_FALSE(b.GetRecordIDs().Sorted);
        EXPECT_EQ(ErrorCode([&] { b.AddRecord(Id(1)); }), 11328);
    }
    FakeTable huge;
    // A thousandth of 2^40 is about 1.1 billion and still fits an int32_t, but a tenth is about
    // 110 billion and does not. The call has to raise an error and not cut the number short.
    huge.records = int64_t{1} << 40;
    TQVXRecordBitmap b(&huge);
    EXPECT_THROW(b.SetCapacityForTable(), ERangeError);
}

// ---------------------------------------------------------------- reference model

// The bitmap against a plain list and set under random operations: contents,
// positions, refusals and navigation must agree, in all three compare modes.
class Model {
  public:
    explicit Model(int mode) : mode_(mode) {}
    // Two IDs are equal when their keys are. Mode 1, the in-memory table, compares the page alone;
    // modes 0 and 2 include the item, so page 4 item 1 and page 4 item 2 differ.
    uint64_t Key(const TQVXRecordID& id) const {
        return mode_ == 1 ? static_cast<uint32_t>(id.PageNo) : RecordIDAsUInt48(id);
    }
    bool Has(const TQVXRecordID& id) const { return keys.count(Key(id)) > 0; }
    int Find(const TQVXRecordID& id) const {
        for (size_t i = 0; i < ids.size(); ++i) {
            if (Key(ids[i]) == Key(id)) return static_cast<int>(i);
        }
        return -1;
    }
    // Does not check for repeats, so callers ask Has first. A repeated ID would stand twice in the
    // list but once in the set, and erasing one would make Has deny the other.
    void Insert(size_t pos, const TQVXRecordID& id) {
        ids.insert(ids.begin() + static_cast<long>(pos), id);
        keys.insert(Key(id));
    }
    void Erase(int pos) {
        // The key is computed from the list entry, so it has to go before the entry does.
        keys.erase(Key(ids[static_cast<size_t>(pos)]));
        ids.erase(ids.begin() + pos);
    }

    std::vector<TQVXRecordID> ids;
    std::set<uint64_t> keys;

  private:
    int mode_;
};

// Reads each ID by number and looks its number up again, which checks both directions. An ASSERT
// that fails here leaves only this function; the calling test goes on.
void ExpectSame(const TQVXRecordBitmap& b, const Model& m) {
    ASSERT_EQ(b.GetRecordCount(), static_cast<int64_t>(m.ids.size()));
    for (size_t i = 0; i < m.ids.size(); ++i) {
        TQVXRecordID id;
        b.GetRecordID(static_cast<int64_t>(i) + 1, id);
        ASSERT_EQ(id, m.ids[i]) << "position " << i;
        ASSERT_EQ(b.GetRecNo(id), static_cast<int64_t>(i) + 1);
    }
}

TEST(RecordBitmap, AgreesWithReferenceModel) {
    for (int mode = 0; mode < 3; ++mode) {
        FakeTable t;
        t.inMemory = mode == 1;
        t.temporary = mode == 2;
        TQVXRecordBitmap b(&t);
        Model m(mode);
        // A fixed seed for each mode makes a failing run repeat exactly.
        std::mt19937 rng(1234 + mode);
        auto randomId = [&] {
            // A small range so that duplicates and misses are common; in-memory
            // tables always use item 0.
            const int32_t page = static_cast<int32_t>(rng() % 60) - 5;
            const uint16_t item = mode == 1 ? 0 : static_cast<uint16_t>(rng() % 3);
            return TQVXRecordID{page, item};
        };
        // Navigation on an invalid bitmap finds nothing, while the model knows no such state, so
        // the bitmap is made valid before the first step.
        b.SetValid(true);
        int sortedSearches = 0;  // lookups in a sorted set of more than 10 IDs
        // Between two resets the set is filled either in ascending order (it
        // stays sorted; the last ID repeated now and then) or at random.
        bool ascending = false;
        for (int step = 0; step < 4000; ++step) {
            const unsigned op = rng() % 100;
            const TQVXRecordID id = randomId();
            if (op < 40 || (ascending && op < 55)) {
                // In an ascending phase the new page is 0 to 2 above the last one. After page 7
                // item 0, an increment of 0 repeats that ID and must be refused, and 2 gives page
                // 9.
                const TQVXRecordID add =
                    (ascending && !m.ids.empty())
                        ? TQVXRecordID{m.ids.back().PageNo + static_cast<int32_t>(rng() % 3), 0}
                        : id;
                const int32_t code = ErrorCode([&] { b.AddRecord(add); });
                if (m.Has(add)) {
                    ASSERT_EQ(code, 11328);
                } else {
                    ASSERT_EQ(code, 0);
                    m.Insert(m.ids.size(), add);
                }
            } else if (op < 55) {
                const bool atStart = rng() % 4 == 0;
                const bool atEnd = rng() % 4 == 0;
                const TQVXRecordID after =
                    (!m.ids.empty() && rng() % 4) ? m.ids[rng() % m.ids.size()] : randomId();
                const int32_t code = ErrorCode([&] { b.InsertRecord(id, after, atStart, atEnd); });
                size_t pos = m.ids.size();
                int32_t expected = 0;
                // The end wins when both flags are set, and with either flag the anchor is ignored
                // even if it does not exist. Otherwise the new ID goes right behind the anchor:
                // found at position 3, it makes the insert position 4.
                if (!atEnd && atStart) {
                    pos = 0;
                } else if (!atEnd) {
                    const int a = m.Find(after);
                    if (a < 0) expected = 11332;
                    pos = static_cast<size_t>(a + 1);
                }
                // A missing anchor is reported before a duplicate, so 11332 stands when both
                // apply.
                if (expected == 0 && m.Has(id)) expected = 11328;
                ASSERT_EQ(code, expected);
                if (expected == 0) m.Insert(pos, id);
            } else if (op < 70) {
                const int pos = m.Find(id);
                ASSERT_EQ(ErrorCode([&] { b.DeleteRecord(id); }), pos < 0 ? 11327 : 0);
                if (pos >= 0) m.Erase(pos);
            } else if (op < 97) {
                TQVXNavigationInfo info;
                info.GetMode = static_cast<uint8_t>(rng() % 3);
                const unsigned where = rng() % 4;
                info.AtFirst = where == 0;
                info.AtLast = where == 1;
                info.RecordID = (where == 2 && !m.ids.empty()) ? m.ids[rng() % m.ids.size()] : id;
                const TQVXRecordID from = info.RecordID;
                if (b.GetRecordIDs().Sorted && b.GetRecordCount() > 10) ++sortedSearches;
                b.GetRecord(info);
                uint8_t result;
                TQVXRecordID found = from;
                const int n = static_cast<int>(m.ids.size());
                // Emptiness comes first: an empty set answers EOF for every mode and starting
                // point.
                if (n == 0) {
                    result = kNavigationEOF;
                } else if (info.AtFirst) {
                    // From before the first record, mode 0 (current) finds nothing, mode 1 (next)
                    // reaches the first record and mode 2 (previous) reports the beginning with 1.
                    // From behind the last record it is the mirror image, with 2 for the end.
                    result = info.GetMode == 0 ? 3 : info.GetMode == 1 ? 0 : 1;
                    if (result == 0) found = m.ids.front();
                } else if (info.AtLast) {
                    result = info.GetMode == 0 ? 3 : info.GetMode == 1 ? 2 : 0;
                    if (result == 0) found = m.ids.back();
                } else {
                    const int i = m.Find(from);
                    if (i < 0) {
                        result = 3;
                    } else if (info.GetMode == 0) {
                        result = 0;
                    } else if (info.GetMode == 1) {
                        result = i + 1 < n ? 0 : 2;
                        if (result == 0) found = m.ids[static_cast<size_t>(i + 1)];
                    } else {
                        result = i > 0 ? 0 : 1;
                        if (result == 0) found = m.ids[static_cast<size_t>(i - 1)];
                    }
                }
                ASSERT_EQ(info.Result, result) << "step " << step;
                // The ID is compared only after a success; what a failed move leaves in it is not
                // tested.
                if (result == 0) {
                    ASSERT_EQ(info.RecordID, found) << "step " << step;
                }
            } else {
                // Both calls are needed: the first empties the bitmap and restores its sorted
                // flag, the second makes it navigable again.
                b.SetValid(false);
                b.SetValid(true);
                m.ids.clear();
                m.keys.clear();
                ascending = !ascending;
            }
            if (step % 50 == 0) ExpectSame(b, m);
        }
        ExpectSame(b, m);
        // Makes sure the random mix really reached larger sorted sets. Without this, a run that
        // only ever saw small or unordered sets would pass and leave binary search untested.
        EXPECT_GT(sortedSearches, 20) << "mode " << mode;
    }
}

}  // namespace
}  // namespace qvx
