// The disk record manager against a model: random inserts, updates (strings
// and BLOBs growing and shrinking across the small / large item threshold),
// deletes and reads against std::map, with every committed page of the table
// decoded independently after each step (record images, item pages and
// chains, page maps, free bytes, no page or item left over). The seed comes
// from QVX_MODEL_SEED, the step count from QVX_MODEL_STEPS.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../../storage/tests/raised_error.h"
#include "engine/disk/tests/disk_record_test_support.h"
#include "engine/disk/tests/disk_test_support.h"

namespace qvx::testing {
namespace {

constexpr int32_t kSession = 1;

using IDKey = std::pair<int32_t, int32_t>;

// Pairs compare by page and then by slot, so a std::map keyed this way iterates in storage order.
// The walks in CheckAll and the record numbers in the test both take their expected order from
// that.
IDKey Key(const TQVXRecordID& id) {
    return {id.PageNo, id.PageItemNo};
}

// Runs the manager against a std::map model for one table shape. The test makes one random change
// or read per step and mirrors each change in the model; CheckAll then commits, decodes the
// committed pages and compares them with the model. Handles and NameItems carry state across
// steps: the BLOB block count from before the first record, and the item each Name referred to at
// the last check.
class DiskRecordModelTest : public ::testing::TestWithParam<RecordTableShape> {
  protected:
    void SetUp() override {
        const RecordTableShape shape = GetParam();
        Store = std::make_unique<RecordPageStore>(shape.PageSize);
        for (int32_t p = 0; p < 3; ++p) Store->Allocated.insert(p);  // the free-space maps
        Table = std::make_unique<RecordTestTable>(shape);
        TQVXTablePFSMapFile mapFile(*Store, {});
        const int32_t first = mapFile.CreateFile(kRecordTableID);
        // The manager is given the map file's first page, so the file is created and committed
        // before the manager is built.
        Store->CommitPages(-2);
        Manager = std::make_unique<TQVXDiskRecordManager>(
            first, Table.get(), Store.get(), Defs().DiskRecordSize(), Defs().RecordDataSize());
        // A fixed seed keeps the page maps' own random choices from varying between two runs with
        // the same test seed.
        Manager->GetPageMaps().SetRandomSeed(99);
        // The baseline for BLOB blocks in memory. Each check expects the count to be back at this
        // value, so a block that a step creates must be gone by the end of that step.
        Handles = BLOBBlockHandles().Count();
    }
    void TearDown() override {
        // The manager holds raw pointers to the store and the table, so it goes first; only then
        // are the session's uncommitted pages dropped.
        Manager.reset();
        Store->RollbackPages(kSession);
    }

    const TQVXFieldDefs& Defs() const { return Table->Fields(); }
    int32_t PD() const { return Store->PageDataSize; }

    // A text whose item lands around the chosen size class: small, just
    // below or above the chain threshold, or up to the field size.
    std::string Text(std::mt19937& rng) {
        const int32_t limit = Defs().GetFieldDef(2)->Size;
        int32_t length;
        switch (rng() % 4) {
            case 0:
                length = static_cast<int32_t>(rng() % 40);
                break;
            case 1:
                // Straddles the threshold by one character each way: with 4056 data bytes per page
                // this gives 4028, 4029 or 4030.
                length = PD() - 6 - 21 + static_cast<int32_t>(rng() % 3) - 1;
                break;
            case 2:
                length = static_cast<int32_t>(rng() % static_cast<uint32_t>(PD()));
                break;
            default:
                length = static_cast<int32_t>(rng() % static_cast<uint32_t>(limit + 1));
        }
        // Where the Name field is shorter than a page, the page-sized cases collapse to the field
        // size: with a limit of 200, case 1 always gives 200. A length of 0 can come out too; that
        // is an empty string, which the model keeps apart from a null Name.
        length = std::clamp(length, 0, limit);
        std::string s(static_cast<size_t>(length), 'a');
        for (char& c : s) c = static_cast<char>('a' + rng() % 26);
        return s;
    }
    // Lengths start at 1, so a BLOB that is set is never empty. The middle case moves one byte
    // around PD() - 26, which is 4029 to 4031 for 4056 data bytes, and the last case reaches three
    // pages of data.
    std::vector<uint8_t> Bytes(std::mt19937& rng) {
        int32_t length;
        switch (rng() % 3) {
            case 0:
                length = 1 + static_cast<int32_t>(rng() % 60);
                break;
            case 1:
                length = PD() - 26 + static_cast<int32_t>(rng() % 3) - 1;
                break;
            default:
                length = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(3 * PD()));
        }
        std::vector<uint8_t> v(static_cast<size_t>(length));
        for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
        return v;
    }
    // Unset optionals stand for null fields: Code is null in one row of five, Name in one of six,
    // Score in one of four. The draws come from the test's single generator, so adding or
    // reordering one changes every later step for a given seed.
    Row RandomRow(std::mt19937& rng, int32_t id) {
        Row row;
        row.ID = id;
        if (rng() % 5) row.Code = "C" + std::to_string(rng() % 100000);
        if (rng() % 6) row.Name = Text(rng);
        if (GetParam().Items && rng() % 3) {
            row.Data = Bytes(rng);
            row.DataBlocks = 1 + static_cast<int32_t>(rng() % 4);
            // Deliberately not the byte count, so a header that reports the stored length instead
            // of the given size shows up as a row mismatch.
            row.DataSize = static_cast<int64_t>(row.Data->size()) * 2;
        }
        // Eighths are exact in binary (999 / 8 = 124.875), so rows can be compared with == after a
        // round trip.
        if (rng() % 4) row.Score = static_cast<double>(rng() % 1000) / 8;
        if (Defs().GetCount() > 5)
            row.Pad = std::string(1 + rng() % static_cast<uint32_t>(GetParam().Pad), 'p');
        return row;
    }

    // The record as the manager gives it back, BLOB read through its item.
    Row Fetch(const TQVXRecordID& id, std::vector<uint8_t>* buffer = nullptr) {
        // The buffer starts as 0xCD instead of zeros, so a byte the fetch should have written but
        // did not cannot pass for a zero or a terminator. A caller's buffer is resized and filled
        // the same way.
        std::vector<uint8_t> local(static_cast<size_t>(Defs().RecordDataSize()), 0xCD);
        std::vector<uint8_t>& rb = buffer ? *buffer : local;
        rb.assign(static_cast<size_t>(Defs().RecordDataSize()), 0xCD);
        TQVXNavigationInfo info;
        info.SessionID = kSession;
        info.GetMode = kGetCurrent;
        info.RecordID = id;
        info.RecordBuffer = rb.data();
        Manager->GetRecord(info);
        EXPECT_EQ(info.Result, kNavigationOK);
        return RowOf(rb.data());
    }
    Row RowOf(const uint8_t* rb) {
        Row row;
        auto at = [&](int32_t i) { return rb + Defs().GetFieldDef(i)->MemoryOffset; };
        if (!IsFieldNull(rb, 0)) row.ID = I32(at(0));
        if (!IsFieldNull(rb, 1)) row.Code = reinterpret_cast<const char*>(at(1));
        if (!IsFieldNull(rb, 2)) row.Name = reinterpret_cast<const char*>(at(2));
        if (!IsFieldNull(rb, 3)) {
            // A fetched record must refer to its BLOB by a stored item reference. The bytes are
            // then read through that reference, and the block count and size come from the item's
            // header.
            EXPECT_EQ(ReadBLOBSlotMarker(rb, *Defs().GetFieldDef(3)), kBLOBMarkerStored);
            TQVXDataItemHeader header;
            row.Data = Manager->GetDataItems().ReadDataItem(kSession, ReadRecordID(at(3)), header);
            row.DataBlocks = header.BlockCount;
            row.DataSize = header.Size;
        }
        if (!IsFieldNull(rb, 4)) {
            double d;
            std::memcpy(&d, at(4), 8);
            row.Score = d;
        }
        if (Defs().GetCount() > 5 && !IsFieldNull(rb, 5))
            row.Pad = reinterpret_cast<const char*>(at(5));
        return row;
    }

    // Every check of one step: the committed pages decoded against the
    // model, the count, and a walk in both directions.
    void CheckAll(const std::map<IDKey, Row>& model) {
        // The maps are written into their pages before the commit, because the audit compares
        // committed images and would otherwise see maps older than the records.
        Manager->WritePageMaps(kSession);
        Store->CommitPages(kSession);
        StoreAudit audit(*Store, Defs(), *Manager);
        audit.Run();
        NameItems = audit.NameItems;
        // Equal sizes plus every model key found below mean the two sets match, so a leftover
        // stored row cannot go unnoticed.
        ASSERT_EQ(audit.Rows.size(), model.size());
        for (const auto& [key, row] : model) {
            const auto it = audit.Rows.find(key);
            ASSERT_TRUE(it != audit.Rows.end()) << key.first << "/" << key.second;
            ASSERT_EQ(it->second, row) << "stored row " << key.first << "/" << key.second;
        }
        EXPECT_EQ(Manager->GetRecordCount(), static_cast<int64_t>(model.size()));
        EXPECT_EQ(BLOBBlockHandles().Count(), Handles) << "a BLOB block was not freed";

        // Each walk starts from a flag instead of a record ID: AtFirst with kGetNext gives the
        // first record, AtLast with kGetPrior the last. After that, the info returned by one call
        // is the position for the next.
        for (bool forward : {true, false}) {
            TQVXNavigationInfo info;
            info.SessionID = kSession;
            info.GetMode = forward ? kGetNext : kGetPrior;
            (forward ? info.AtFirst : info.AtLast) = 1;
            std::vector<IDKey> seen;
            for (;;) {
                Manager->GetRecord(info);
                if (info.Result != kNavigationOK) break;
                seen.push_back(Key(info.RecordID));
                // Stops a walk that goes round in circles: with 3 rows in the model, a fourth
                // record fails here instead of looping forever.
                ASSERT_LE(seen.size(), model.size());
            }
            EXPECT_EQ(info.Result, forward ? kNavigationEOF : kNavigationBOF);
            if (!forward) std::reverse(seen.begin(), seen.end());
            std::vector<IDKey> expected;
            for (const auto& entry : model) expected.push_back(entry.first);
            ASSERT_EQ(seen, expected) << (forward ? "forward" : "backward");
        }
    }

    std::unique_ptr<RecordPageStore> Store;
    std::unique_ptr<RecordTestTable> Table;
    std::unique_ptr<TQVXDiskRecordManager> Manager;
    int64_t Handles = 0;
    // The item each row's Name named at the last check.
    std::map<IDKey, std::pair<int32_t, int32_t>> NameItems;
};

TEST_P(DiskRecordModelTest, RandomChangesKeepPagesMapsAndItemsExact) {
    const uint32_t seed = static_cast<uint32_t>(EnvNumber("QVX_MODEL_SEED", 20261214));
    const uint64_t steps = EnvNumber("QVX_MODEL_STEPS", 300);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::map<IDKey, Row> model;
    std::vector<TQVXRecordID> gone;
    int32_t nextID = 1;
    // Needs a non-empty model, since the modulo would otherwise divide by zero. The insert branch
    // takes every step with no rows, so the later branches can call this freely.
    auto pick = [&]() {
        auto it = model.begin();
        std::advance(it, static_cast<long>(rng() % model.size()));
        return TQVXRecordID{it->first.first, static_cast<uint16_t>(it->first.second)};
    };
    int32_t namesKept = 0;
    for (uint64_t step = 0; step < steps; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // A row updated with its Name unchanged, and the item that Name named.
        std::optional<std::pair<IDKey, std::pair<int32_t, int32_t>>> keptName;
        const uint32_t op = rng() % 100;
        SCOPED_TRACE("op " + std::to_string(op) + " rows " + std::to_string(model.size()));
        // Grow to a few hundred rows, then churn.
        const bool grow = model.size() < 40 || (model.size() < 250 && op < 55);
        // The mix depends on the row count. Below 40 rows, op 0 to 69 inserts and nothing is
        // updated; from 40 to 249, 0 to 54 inserts and 55 to 69 updates; at 250, 0 to 69 only
        // updates until a delete makes room. Deletes take 70 to 87 throughout, and 88 to 94 falls
        // through to a read while nothing has been deleted yet.
        if (model.empty() || (grow && op < 70)) {
            const Row row = RandomRow(rng, nextID++);
            std::vector<uint8_t> rb = MakeRecordBuffer(Defs(), row);
            TQVXRecordID id;
            ASSERT_TRUE(Manager->InsertRecord(rb.data(), id, kSession));
            // An ID may come back after a delete, but never while a live row still has it.
            ASSERT_FALSE(model.count(Key(id))) << "ID given twice";
            if (row.Data) {
                // The insert changes the caller's buffer: the BLOB slot now refers to the stored
                // item, no longer to a block in memory.
                EXPECT_EQ(ReadBLOBSlotMarker(rb.data(), *Defs().GetFieldDef(3)), kBLOBMarkerStored);
            }
            model[Key(id)] = row;
        } else if (op < 70) {
            const TQVXRecordID id = pick();
            Row row = RandomRow(rng, model[Key(id)].ID.value_or(0));
            std::vector<uint8_t> stored;
            // One fetch serves three purposes: the old values to compare with, the BLOB reference
            // that may be kept, and the prior image that UpdateStoredRecord takes.
            const Row old = Fetch(id, &stored);
            // A third of the updates keep the stored BLOB by its reference.
            const bool keep = old.Data && rng() % 3 == 0;
            // The random BLOB is replaced by the old one in the row as well, because the row
            // becomes the model's expectation after the update.
            if (keep) {
                row.Data = old.Data;
                row.DataBlocks = old.DataBlocks;
                row.DataSize = old.DataSize;
            }
            // Half the updates give the record as stored; half of those
            // leave its Name as it was, and that Name keeps its item.
            const bool fromStored = rng() % 2 == 0;
            if (fromStored && rng() % 2 == 0) row.Name = old.Name;
            const uint8_t* ref = stored.data() + Defs().GetFieldDef(3)->MemoryOffset;
            std::vector<uint8_t> rb = MakeRecordBuffer(Defs(), row, keep ? ref : nullptr);
            if (fromStored) {
                ASSERT_TRUE(Manager->UpdateStoredRecord(rb.data(), stored.data(), id, kSession));
            } else {
                ASSERT_TRUE(Manager->UpdateRecord(rb.data(), id, kSession));
            }
            model[Key(id)] = row;
            // NameItems still describes the check after the previous step; CheckAll replaces it
            // below, so the old item is copied now. A null Name has no item to keep and is left
            // out.
            if (fromStored && row.Name && row.Name == old.Name && NameItems.count(Key(id)))
                keptName = {Key(id), NameItems.at(Key(id))};
        } else if (op < 88) {
            const TQVXRecordID id = pick();
            ASSERT_TRUE(Manager->DeleteRecord(id, kSession));
            model.erase(Key(id));
            gone.push_back(id);
        } else if (op < 95 && !gone.empty()) {
            // A record that is gone: it does not exist, and neither an update
            // nor a delete of it changes anything (unless its ID came back).
            const TQVXRecordID id = gone[rng() % gone.size()];
            // IDs stay in the list even after an insert reuses them, so the model decides whether
            // this one is live again. If it is, changing it here would damage a valid row.
            const bool back = model.count(Key(id)) > 0;
            EXPECT_EQ(Manager->RecordExists(id, kSession), back);
            if (!back) {
                std::vector<uint8_t> rb = MakeRecordBuffer(Defs(), RandomRow(rng, 0));
                EXPECT_NE(Raise([&] { Manager->UpdateRecord(rb.data(), id, kSession); }).Code, 0);
                EXPECT_NE(Raise([&] { Manager->DeleteRecord(id, kSession); }).Code, 0);
                // A refused update leaves the BLOB block with the caller. Without this release the
                // handle count in CheckAll would stay above its baseline.
                if (!IsFieldNull(rb.data(), 3))
                    ReleaseBLOBBlock(ReadBLOBSlotHandle(rb.data(), *Defs().GetFieldDef(3)));
            }
        } else {
            const TQVXRecordID id = pick();
            EXPECT_EQ(Fetch(id), model[Key(id)]);
            EXPECT_TRUE(Manager->RecordExists(id, kSession));
            // Record numbers follow the storage order.
            const int64_t n = std::distance(model.begin(), model.find(Key(id))) + 1;
            EXPECT_EQ(Manager->GetPhysicalRecNo(id, kSession), n);
            TQVXRecordID located;
            Manager->LocateRecNo(kSession, located, n);
            EXPECT_EQ(located, id);
            // Unlike GetPhysicalRecNo, this call gives the number of the first record on the page.
            // With three rows on page 5 and two on page 7, the second row of page 7 has physical
            // number 5, but 4 is expected here.
            int64_t before = 0;
            for (const auto& entry : model)
                if (entry.first.first < id.PageNo) ++before;
            EXPECT_EQ(Manager->GetRecNoOfRecord(id, kSession), before + 1);
            // One past the last record is not an error; it gives a page number of -1.
            Manager->LocateRecNo(kSession, located, static_cast<int64_t>(model.size()) + 1);
            EXPECT_EQ(located.PageNo, -1);
        }
        // Makes later reads come from the stored images. The step's changes are not committed yet
        // at this point, and CheckAll still expects to find them.
        if (rng() % 10 == 0) Store->ClearCache();
        CheckAll(model);
        // A failed ASSERT in CheckAll returns only from CheckAll. Leaving here keeps the trace on
        // the first step that went wrong, before later steps build on a broken table.
        if (HasFatalFailure() || HasFailure()) return;
        if (keptName) {
            EXPECT_EQ(NameItems.at(keptName->first), keptName->second)
                << "an unchanged Name was written again";
            ++namesKept;
        }
    }
    // Guards against the kept-name check passing because it never ran. Updates need 40 rows, so a
    // QVX_MODEL_STEPS of 40 or less cannot satisfy this.
    if (GetParam().Items) {
        EXPECT_GT(namesKept, 0);
    }
    // Emptying frees every page of the table.
    Manager->EmptyRecords(kSession);
    Manager->WritePageMaps(kSession);
    Store->CommitPages(kSession);
    EXPECT_EQ(Manager->GetRecordCount(), 0);
    for (int32_t p : Store->Allocated) {
        // For an allocated page that was never stored, the lookup yields an empty image, which is
        // accepted. Otherwise a page fails when offset 22 still holds this table's ID and the
        // 16-bit value at offset 8 is not 8.
        const auto& image = Store->Stored[p];
        EXPECT_TRUE(image.empty() || I32(image.data() + 22) != kRecordTableID ||
                    U16(image.data() + 8) == 8)
            << "page " << p << " left after emptying";
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, DiskRecordModelTest,
                         ::testing::Values(RecordTableShape{4096, 6000, 0},
                                           RecordTableShape{512, 1500, 0},
                                           RecordTableShape{4096, 3000, 4100},
                                           RecordTableShape{4096, 200, 0, false},
                                           RecordTableShape{1024, 200, 1000, false}),
                         [](const auto& info) {
                             // Test names must be unique, and this one uses only the page size,
                             // whether Pad is set and whether items are used. A second shape that
                             // agrees in all three, such as one differing only in its 6000, would
                             // clash.
                             const RecordTableShape& s = info.param;
                             return "Page" + std::to_string(s.PageSize) +
                                    (s.Pad ? "LargeRecords" : "SharedPages") +
                                    (s.Items ? "" : "NoItems");
                         });

}  // namespace
}  // namespace qvx::testing
