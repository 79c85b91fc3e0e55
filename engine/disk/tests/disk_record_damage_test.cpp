// Reading a damaged table never crashes: a small database file gets random
// byte and bit damage in its record, item, page-map and page-map-file pages,
// and then every row is read by every route (walks both ways, by ID, by
// record number, its BLOB item), then updated and deleted. Each call gives
// its answer or raises an engine error; a walk that does not end fails the test, and the sanitizers
// see any bad access. QVX_DAMAGE_ROUNDS sets the rounds, QVX_MODEL_SEED the seed.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/disk/tests/disk_record_test_support.h"
#include "engine/disk/tests/disk_test_support.h"
#include "engine/foundation/exception.h"
#include "engine/storage/page_header.h"

namespace qvx::testing {
namespace {

constexpr int32_t kSession = 1;
constexpr uint16_t kPageSize = 1024;
constexpr int32_t kRows = 80;

struct DamageFixture {
    explicit DamageFixture(const RecordTableShape& shape) : Table(shape) {}
    RecordTestTable Table;
    std::vector<TQVXRecordID> IDs;
    // The rows that stay, by record ID.
    std::map<std::pair<int32_t, int32_t>, Row> Rows;
    int32_t MapFirstPage = -1;
    int64_t FirstPageOffset = 0;
};

// Builds the database: kRows rows with strings and BLOBs from a few bytes
// to several pages, some rows deleted again so that pages have holes.
void BuildDatabase(const std::string& path, DamageFixture& f, std::mt19937& rng) {
    CreateDatabase(path, kPageSize);
    auto pm = OpenDatabase(path);
    f.FirstPageOffset = pm->FirstPageOffset;
    {
        TQVXTablePFSMapFile mapFile(*pm, {});
        f.MapFirstPage = mapFile.CreateFile(kRecordTableID);
        pm->CommitPages(-2);
    }
    TQVXDiskRecordManager manager(f.MapFirstPage, &f.Table, pm.get(),
                                  f.Table.Fields().DiskRecordSize(),
                                  f.Table.Fields().RecordDataSize());
    manager.ReadPageMaps(kSession);
    for (int32_t i = 0; i < kRows; ++i) {
        Row row;
        row.ID = i;
        row.Code = "K" + std::to_string(i);
        if (i % 5)
            row.Name = std::string(rng() % (i % 3 ? 60 : 2500), static_cast<char>('a' + i % 26));
        if (i % 2) {
            row.Data = std::vector<uint8_t>(1 + rng() % (i % 4 == 1 ? 3000 : 100));
            for (uint8_t& b : *row.Data) b = static_cast<uint8_t>(rng());
            row.DataSize = static_cast<int64_t>(row.Data->size());
        }
        row.Score = i * 0.5;
        if (f.Table.Fields().GetCount() > 5) row.Pad = std::string(1 + rng() % 1400, 'p');
        std::vector<uint8_t> rb = MakeRecordBuffer(f.Table.Fields(), row);
        TQVXRecordID id;
        manager.InsertRecord(rb.data(), id, kSession);
        f.IDs.push_back(id);
        f.Rows[{id.PageNo, id.PageItemNo}] = row;
    }
    for (int32_t i = 0; i < kRows; i += 7) {
        const TQVXRecordID id = f.IDs[static_cast<size_t>(i)];
        manager.DeleteRecord(id, kSession);
        f.Rows.erase({id.PageNo, id.PageItemNo});
    }
    manager.WritePageMaps(kSession);
    pm->CommitPages(kSession);
    pm->Close();
}

// The page numbers of the file whose type is one of the table's storage.
std::vector<int32_t> DamageablePages(const std::vector<uint8_t>& file, int64_t firstPageOffset) {
    std::vector<int32_t> pages;
    for (int64_t offset = firstPageOffset; offset + kPageSize <= static_cast<int64_t>(file.size());
         offset += kPageSize) {
        const uint8_t* page = file.data() + offset;
        const int32_t type = U16(page + 8);
        if (I32(page + 22) == kRecordTableID && (type == 8 || (type >= 10 && type <= 13)))
            pages.push_back(static_cast<int32_t>((offset - firstPageOffset) / kPageSize));
    }
    return pages;
}

void Damage(std::vector<uint8_t>& file, int64_t pageOffset, std::mt19937& rng) {
    const int hits = 1 + static_cast<int>(rng() % 6);
    for (int h = 0; h < hits; ++h) {
        // Mostly the data area's first bytes and the page header, where sizes,
        // counts and links live; sometimes anywhere, sometimes the item map.
        int32_t at;
        switch (rng() % 4) {
            case 0:
                at = static_cast<int32_t>(rng() % 40);
                break;
            case 1:
                at = 40 + static_cast<int32_t>(rng() % 64);
                break;
            case 2:
                at = kPageSize - 1 - static_cast<int32_t>(rng() % 64);
                break;
            default:
                at = static_cast<int32_t>(rng() % kPageSize);
        }
        uint8_t& byte = file[static_cast<size_t>(pageOffset + at)];
        if (rng() % 2)
            byte ^= static_cast<uint8_t>(1u << (rng() % 8));
        else
            byte = static_cast<uint8_t>(rng());
    }
}

// What the reads of all rounds answered.
struct ReadTally {
    int64_t Answers = 0;
    int64_t EngineErrors = 0;
};
ReadTally Tally;

// Runs one read; an engine error is an allowed answer, anything else fails.
template <class F>
void Read(const char* what, F read) {
    try {
        read();
        ++Tally.Answers;
    } catch (const EQVXException&) {
        ++Tally.EngineErrors;  // a damaged page may refuse to be read
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << " raised a non-engine error: " << e.what();
    }
}

// Every read route over the damaged table.
void ReadEverything(const std::string& path, DamageFixture& f) {
    std::unique_ptr<TQVXDiskPageManager> pm;
    std::unique_ptr<TQVXDiskRecordManager> manager;
    bool opened = false;
    Read("open", [&] {
        pm = OpenDatabase(path);
        manager = std::make_unique<TQVXDiskRecordManager>(f.MapFirstPage, &f.Table, pm.get(),
                                                          f.Table.Fields().DiskRecordSize(),
                                                          f.Table.Fields().RecordDataSize());
        manager->ReadPageMaps(kSession);
        opened = true;
    });
    if (!opened) return;
    const TQVXFieldDefs& defs = f.Table.Fields();
    std::vector<uint8_t> rb(static_cast<size_t>(defs.RecordDataSize()));
    const TQVXFieldDef& blob = *defs.GetFieldDef(3);
    auto readBLOB = [&] {
        if (IsFieldNull(rb.data(), 3)) return;
        TQVXDataItemHeader header;
        manager->GetDataItems().ReadDataItem(kSession, ReadRecordID(rb.data() + blob.MemoryOffset),
                                             header);
    };
    // Walks both ways: each step goes strictly on in storage order, so a
    // walk ends within the slots the file has.
    const int64_t bound = int64_t{pm->GetPageCount()} * manager->Layout().RecordsPerPage + 1;
    for (bool forward : {true, false}) {
        TQVXRecordID last{forward ? -1 : 0x7FFFFFFF, 0};
        TQVXNavigationInfo info;
        info.SessionID = kSession;
        info.GetMode = forward ? kGetNext : kGetPrior;
        (forward ? info.AtFirst : info.AtLast) = 1;
        info.RecordBuffer = rb.data();
        for (int64_t n = 0;; ++n) {
            ASSERT_LT(n, bound) << "a walk that does not end";
            bool ok = false;
            Read("walk", [&] {
                manager->GetRecord(info);
                ok = info.Result == kNavigationOK;
            });
            if (!ok) {
                // A walk that cannot move on ends with its error; a record
                // that cannot be loaded is passed by the next move.
                if (info.Result != kNavigationOK || info.RecordID == last) break;
            }
            ASSERT_EQ(CompareDiskRecordIDs(info.RecordID, last), forward ? 1 : -1)
                << "the walk went back to " << info.RecordID.PageNo << "/"
                << info.RecordID.PageItemNo;
            last = info.RecordID;
            if (!ok) continue;
            Read("BLOB", readBLOB);
        }
    }
    for (const TQVXRecordID& id : f.IDs) {
        Read("exists", [&] { manager->RecordExists(id, kSession); });
        Read("fetch", [&] {
            TQVXNavigationInfo info;
            info.SessionID = kSession;
            info.RecordID = id;
            info.RecordBuffer = rb.data();
            manager->GetRecord(info);
            readBLOB();
        });
        Read("number", [&] {
            manager->GetPhysicalRecNo(id, kSession);
            manager->GetRecNoOfRecord(id, kSession);
        });
    }
    int64_t count = 0;
    Read("count", [&] { count = manager->GetRecordCount(); });
    for (int64_t n = 1; n <= std::min<int64_t>(count, kRows) + 1; ++n) {
        Read("locate", [&] {
            TQVXRecordID id;
            manager->LocateRecNo(kSession, id, n);
        });
    }
    // Changes on the damaged table answer or refuse too, never crash.
    int32_t i = 0;
    for (const TQVXRecordID& id : f.IDs) {
        if (i++ % 2) {
            Row row;
            row.ID = i;
            row.Name = std::string(static_cast<size_t>(i * 37 % 1500), 'u');
            row.Data = std::vector<uint8_t>(static_cast<size_t>(1 + i * 53 % 1200), 0x5A);
            std::vector<uint8_t> buffer = MakeRecordBuffer(defs, row);
            Read("update", [&] { manager->UpdateRecord(buffer.data(), id, kSession); });
            if (ReadBLOBSlotMarker(buffer.data(), blob) == kBLOBMarkerEdit)
                ReleaseBLOBBlock(ReadBLOBSlotHandle(buffer.data(), blob));
        }
        Read("delete", [&] { manager->DeleteRecord(id, kSession); });
    }
    manager.reset();
    // Every page pinned on the way was released, whatever was raised.
    EXPECT_EQ(pm->HeldPageCount(), 0);
    const TQVXPageList& shared = pm->GetSharedPages();
    for (int32_t k = 0; k < shared.Count(); ++k) EXPECT_EQ(shared[k]->GetUseCount(), 0);
    if (const TQVXPageSessionEntry* session = pm->GetSession(kSession))
        for (int32_t k = 0; k < session->DirtyPages.Count(); ++k)
            EXPECT_EQ(session->DirtyPages[k]->GetUseCount(), 0);
    pm->RollbackPages(kSession);
    Read("close", [&] { pm->Close(); });
}

class DiskRecordDamageTest : public ::testing::TestWithParam<RecordTableShape> {};

// The control: the file as written, opened again, gives back every row.
TEST_P(DiskRecordDamageTest, TheUndamagedFileGivesBackEveryRow) {
    std::mt19937 rng(77);
    ScratchFolder folder;
    const std::string path = folder.Path() + "/whole.qvx";
    DamageFixture f(GetParam());
    BuildDatabase(path, f, rng);
    auto pm = OpenDatabase(path);
    TQVXDiskRecordManager manager(f.MapFirstPage, &f.Table, pm.get(),
                                  f.Table.Fields().DiskRecordSize(),
                                  f.Table.Fields().RecordDataSize());
    manager.ReadPageMaps(kSession);
    EXPECT_EQ(manager.GetRecordCount(), static_cast<int64_t>(f.Rows.size()));
    const TQVXFieldDefs& defs = f.Table.Fields();
    std::vector<uint8_t> rb(static_cast<size_t>(defs.RecordDataSize()));
    TQVXNavigationInfo info;
    info.SessionID = kSession;
    info.GetMode = kGetNext;
    info.AtFirst = 1;
    info.RecordBuffer = rb.data();
    auto expected = f.Rows.begin();
    for (manager.GetRecord(info); info.Result == kNavigationOK; manager.GetRecord(info)) {
        ASSERT_NE(expected, f.Rows.end());
        EXPECT_EQ(std::make_pair(info.RecordID.PageNo, int32_t{info.RecordID.PageItemNo}),
                  expected->first);
        const Row& want = expected->second;
        auto text = [&](int32_t i) {
            return std::string(
                reinterpret_cast<const char*>(rb.data() + defs.GetFieldDef(i)->MemoryOffset));
        };
        EXPECT_EQ(I32(rb.data() + defs.GetFieldDef(0)->MemoryOffset), *want.ID);
        EXPECT_EQ(text(1), *want.Code);
        EXPECT_EQ(IsFieldNull(rb.data(), 2), !want.Name);
        if (want.Name) EXPECT_EQ(text(2), *want.Name);
        EXPECT_EQ(IsFieldNull(rb.data(), 3), !want.Data);
        if (want.Data) {
            TQVXDataItemHeader header;
            const TQVXFieldDef& blob = *defs.GetFieldDef(3);
            EXPECT_EQ(manager.GetDataItems().ReadDataItem(
                          kSession, ReadRecordID(rb.data() + blob.MemoryOffset), header),
                      *want.Data);
        }
        if (want.Pad) EXPECT_EQ(text(5), *want.Pad);
        ++expected;
    }
    EXPECT_EQ(expected, f.Rows.end());
    pm->Close();
}

TEST_P(DiskRecordDamageTest, DamagedPagesGiveRowsOrEngineErrorsNeverACrash) {
    const uint32_t seed = static_cast<uint32_t>(EnvNumber("QVX_MODEL_SEED", 4242));
    const uint64_t rounds = EnvNumber("QVX_DAMAGE_ROUNDS", 120);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    ScratchFolder folder;
    const std::string path = folder.Path() + "/damage.qvx";
    DamageFixture f(GetParam());
    Tally = {};
    BuildDatabase(path, f, rng);
    const std::vector<uint8_t> pristine = ReadWholeFile(path);
    const std::vector<int32_t> pages = DamageablePages(pristine, f.FirstPageOffset);
    ASSERT_GT(pages.size(), 10u);
    for (uint64_t round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<uint8_t> file = pristine;
        const int damaged = 1 + static_cast<int>(rng() % 3);
        for (int d = 0; d < damaged; ++d) {
            const int32_t pageNo = pages[rng() % pages.size()];
            Damage(file, f.FirstPageOffset + int64_t{pageNo} * kPageSize, rng);
        }
        WriteWholeFile(path, file);
        ReadEverything(path, f);
        if (HasFatalFailure()) return;
    }
    // The damage reached the reads: some were refused, most answered.
    EXPECT_GT(Tally.EngineErrors, static_cast<int64_t>(rounds) / 4);
    EXPECT_GT(Tally.Answers, Tally.EngineErrors);
    RecordProperty("ReadsAnswered", std::to_string(Tally.Answers));
    RecordProperty("ReadsRefused", std::to_string(Tally.EngineErrors));
}

// Shared record pages, and records on two-page chains.
INSTANTIATE_TEST_SUITE_P(Shapes, DiskRecordDamageTest,
                         ::testing::Values(RecordTableShape{kPageSize, 3000, 0},
                                           RecordTableShape{kPageSize, 3000, 1500}),
                         [](const auto& info) {
                             return std::string(info.param.Pad ? "LargeRecords" : "SharedPages");
                         });

}  // namespace
}  // namespace qvx::testing
