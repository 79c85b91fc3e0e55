// Random allocate/free sequences against a model of the used pages, for small
// page sizes that make the PFS and extent-group boundaries reachable. After
// every step the maps are read from the file's bytes and compared with the
// model, as are PageCount, the file size and CountFreePages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/disk/free_space_manager.h"
#include "engine/disk/tests/disk_test_support.h"
#include "engine/foundation/engine_utils.h"
#include "engine/storage/page_header.h"
#include "platform/os/little_endian.h"

namespace qvx {
namespace {

using testing::EnvNumber;
using testing::ScratchFolder;

struct Geometry {
    uint16_t PageSize;
    uint16_t Extent;
};

class FreeSpaceModel {
  public:
    FreeSpaceModel(const std::string& path, Geometry g)
        : Path(path), PageSize(g.PageSize), E(g.Extent), B((g.PageSize - 40) * 8), X(E * B) {}

    bool IsMapPage(int64_t p) const {
        return p % B == 0 || (p % X == 1) || (p % X == 2);
    }
    bool Used(int64_t p, int64_t n) const {
        return p < n && (IsMapPage(p) || Data.count(p) > 0);
    }

    // The page the next allocation must return for a file of n pages.
    int64_t ExpectedAllocation(int64_t n) const {
        if (n % B == 0) return n % X == 0 ? n + 3 : n + 1;
        for (int64_t p = 0; p < n; ++p) {
            if (!Used(p, n)) return p;
        }
        return n;
    }

    // The page count after a free: the tail of the last PFS interval is cut.
    int64_t ExpectedCountAfterFree(int64_t n) const {
        int64_t last = n - 1;
        const int64_t p0 = (last / B) * B;
        while (last > p0 && !Used(last, n)) --last;
        return last + 1;
    }

    // Compares the maps stored in the file with the model.
    void Check(const std::vector<uint8_t>& file, int64_t n, const char* step) const {
        const int64_t first = 298;
        ASSERT_EQ(static_cast<int64_t>(file.size()), first + n * PageSize) << step;
        ASSERT_EQ(le::GetI32(&file[18]), n) << step;
        auto page = [&](int64_t p) { return &file[static_cast<size_t>(first + p * PageSize)]; };
        for (int64_t p = 0; p < n; ++p) {
            const uint8_t* pfs = page((p / B) * B);
            if (p % B == 0) {
                ASSERT_EQ(GetPageType(pfs), ptPFS) << p;
            }
            ASSERT_EQ(GetBitInBuffer(p % B, pfs + 40), Used(p, n)) << step << " page " << p;
        }
        for (int64_t g = 0; g * X < n; ++g) {
            const uint8_t* inUse = page(g * X + 1);
            const uint8_t* full = page(g * X + 2);
            ASSERT_EQ(GetPageType(inUse), ptExtentMapUsed);
            ASSERT_EQ(GetPageType(full), ptExtentMapFull);
            ASSERT_EQ(GetPageOwner(full), kPageOwnerFreeSpaceMaps);
            for (int64_t j = 0; j < B; ++j) {
                const int64_t start = g * X + j * E;
                int64_t used = 0;
                for (int64_t p = start; p < start + E; ++p) used += Used(p, n) ? 1 : 0;
                ASSERT_EQ(GetBitInBuffer(j, inUse + 40), used > 0) << step << " extent " << start;
                // A full extent is never marked free space; a marked one is full.
                if (GetBitInBuffer(j, full + 40)) {
                    ASSERT_EQ(used, E) << step << " extent " << start;
                }
                if (used == E && start + E <= n) {
                    ASSERT_TRUE(GetBitInBuffer(j, full + 40)) << step << " extent " << start;
                }
            }
        }
    }

    std::string Path;
    int64_t PageSize;
    int64_t E;
    int64_t B;
    int64_t X;
    std::set<int64_t> Data;
};

// batched: frees of one to five numbers at a time through FreePages, which
// must leave what as many single calls would. shared: the file is opened
// shared, so that every allocation and free is a unit of its own that writes
// only the map bytes it changed.
void RunModel(Geometry g, uint64_t seed, int steps, bool batched = false, bool shared = false) {
    ScratchFolder dir;
    const std::string path = dir.File("db");
    testing::CreateDatabase(path, g.PageSize, g.Extent);
    auto pm = testing::OpenDatabase(path, !shared);
    FreeSpaceModel model(path, g);
    std::mt19937_64 random(seed);
    int64_t n = 3;
    for (int step = 0; step < steps; ++step) {
        // Mostly growth, with runs of frees that reach the tail.
        const bool allocate = model.Data.empty() || (random() % 100) < 62;
        const int count = batched ? 1 + static_cast<int>(random() % 5) : 1;
        if (allocate) {
            const int64_t expected = model.ExpectedAllocation(n);
            const int32_t got = pm->AllocateFreePageNo();
            ASSERT_EQ(got, expected) << "step " << step << " seed " << seed;
            model.Data.insert(got);
            n = std::max(n, static_cast<int64_t>(got) + 1);
        } else if (batched) {
            std::vector<int32_t> freed;
            for (int i = 0; i < count && !model.Data.empty(); ++i) {
                auto it = random() % 2 ? std::prev(model.Data.end()) : model.Data.begin();
                if (it == model.Data.begin())
                    std::advance(it, static_cast<long>(random() % model.Data.size()));
                freed.push_back(static_cast<int32_t>(*it));
                model.Data.erase(it);
            }
            pm->FreeSpaceManager()->FreePages(freed);
            n = model.ExpectedCountAfterFree(n);
        } else {
            auto it = model.Data.begin();
            // Half the frees take the highest page, so the tail is trimmed often.
            if (random() % 2) {
                it = std::prev(model.Data.end());
            } else {
                std::advance(it, static_cast<long>(random() % model.Data.size()));
            }
            const int64_t p = *it;
            model.Data.erase(it);
            pm->DeallocatePage(static_cast<int32_t>(p));
            n = model.ExpectedCountAfterFree(n);
        }
        ASSERT_EQ(pm->PageCount, n) << "step " << step << " seed " << seed;
        if (step % 7 == 0 || step == steps - 1) {
            int64_t used = 0;
            for (int64_t p = 0; p < n; ++p) used += model.Used(p, n) ? 1 : 0;
            ASSERT_EQ(pm->CountFreePages(), n - used) << "step " << step << " seed " << seed;
        }
        // A file held alone keeps allocations in memory as a run until it is
        // written (here every third step, as a commit would); the file then
        // holds what the model says.
        if (step % 3 != 0 && step != steps - 1) continue;
        pm->FreeSpaceManager()->FlushHeld();
        ASSERT_NO_FATAL_FAILURE(model.Check(testing::ReadWholeFile(path), n,
                                            ("step " + std::to_string(step) + " seed " +
                                             std::to_string(seed)).c_str()));
    }
    pm->Close();
}

// The model run over page sizes and extents that reach both boundaries.
void RunModelOverGeometries(uint64_t defaultSeed, bool batched, bool shared = false) {
    const uint64_t seed = EnvNumber("QVX_DISK_MODEL_SEED", defaultSeed);
    const int steps = static_cast<int>(EnvNumber("QVX_DISK_MODEL_STEPS", 700));
    const Geometry geometries[] = {{48, 4}, {48, 8}, {56, 4}};
    for (const Geometry& g : geometries) {
        SCOPED_TRACE("page size " + std::to_string(g.PageSize) + ", extent " +
                     std::to_string(g.Extent) + ", seed " + std::to_string(seed));
        RunModel(g, seed + g.PageSize * 31 + g.Extent, steps, batched, shared);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(FreeSpaceModel, RandomAllocationsAndFreesAgreeWithTheModel) {
    RunModelOverGeometries(20261214, false);
}

TEST(FreeSpaceModel, BatchedFreesAgreeWithTheModel) {
    RunModelOverGeometries(20261215, true);
}

TEST(FreeSpaceModel, AllocationsAndFreesOfASharedFileAgreeWithTheModel) {
    RunModelOverGeometries(20261216, false, true);
    if (::testing::Test::HasFatalFailure()) return;
    RunModelOverGeometries(20261217, true, true);
}

// A 4,096-byte-page file with extents of 8 whose pages 0 .. pageCount - 1
// are all used, written map page by map page (the pages between stay sparse).
void CraftFullFile(const std::string& path, int32_t pageCount) {
    testing::CreateDatabase(path, 4096, 8);
    auto pm = testing::OpenDatabase(path, true);
    const int64_t b = 4056 * 8;
    const int64_t x = 8 * b;
    std::vector<uint8_t> image(4096);
    auto writeMap = [&](int64_t pageNo, uint16_t type, int64_t bits) {
        std::fill(image.begin(), image.end(), 0);
        InitPageHeader(image.data());
        SetPageType(image.data(), type);
        SetPageOwner(image.data(), kPageOwnerFreeSpaceMaps);
        for (int64_t i = 0; i < bits; ++i) SetBitInBuffer(true, i, image.data() + 40);
        pm->WritePageBuffer(image.data(), static_cast<int32_t>(pageNo), 4096, -40);
    };
    pm->SetLastPageNo(pageCount - 1);
    for (int64_t k = 0; k * b < pageCount; ++k) writeMap(k * b, ptPFS, std::min(b, pageCount - k * b));
    for (int64_t g = 0; g * x < pageCount; ++g) {
        const int64_t extents = std::min(b, (pageCount - g * x) / 8);
        writeMap(g * x + 1, ptExtentMapUsed, extents);
        writeMap(g * x + 2, ptExtentMapFull, extents);
    }
    pm->Close();
}

TEST(FreeSpaceManager, FirstAllocationsAndTheFirstPfsBoundary) {
    ScratchFolder dir;
    const std::string path = dir.File("db");
    testing::CreateDatabase(path, 4096, 8);
    auto pm = testing::OpenDatabase(path);
    EXPECT_EQ(pm->AllocateFreePageNo(), 3);
    EXPECT_EQ(pm->AllocateFreePageNo(), 4);
    EXPECT_EQ(pm->AllocateFreePageNo(), 5);
    EXPECT_EQ(pm->AllocateFreePageNo(), 6);
    EXPECT_EQ(pm->CountFreePages(), 0);
    pm->DeallocatePage(5);
    EXPECT_EQ(pm->CountFreePages(), 1);
    EXPECT_EQ(pm->AllocateFreePageNo(), 5);
    pm->DeallocatePage(6);
    EXPECT_EQ(pm->PageCount, 6);
    EXPECT_EQ(testing::FileSize(path), 298 + 6 * 4096);
    pm->Close();

    const std::string full = dir.File("full");
    CraftFullFile(full, 32448);
    pm = testing::OpenDatabase(full);
    for (int32_t p : {0, 32448, 64896}) {
        EXPECT_EQ(testing::Raise([&] { pm->DeallocatePage(p); }).Code, 50001) << p;
    }
    pm->DeallocatePage(100);  // free space below does not stop the growth
    EXPECT_EQ(pm->AllocateFreePageNo(), 32449);
    EXPECT_EQ(pm->PageCount, 32450);
    std::vector<uint8_t> page(4096);
    pm->ReadPageBuffer(page.data(), 32448, 4096, -40);
    EXPECT_EQ(GetPageType(page.data()), ptPFS);
    EXPECT_EQ(page[40], 0x03);
    EXPECT_EQ(pm->AllocateFreePageNo(), 100);
    EXPECT_EQ(pm->AllocateFreePageNo(), 32450);
    pm->Close();
}

// The growth at a PFS boundary marks the extent before it full only when it
// is: a free page there stays reachable.
TEST(FreeSpaceManager, GrowthAtAPfsBoundaryKeepsAFreePageBeforeItReachable) {
    ScratchFolder dir;
    const std::string path = dir.File("db");
    CraftFullFile(path, 32448);
    auto pm = testing::OpenDatabase(path);
    pm->DeallocatePage(32445);
    EXPECT_EQ(pm->AllocateFreePageNo(), 32449);
    std::vector<uint8_t> page(4096);
    pm->ReadPageBuffer(page.data(), 2, 4096, -40);
    EXPECT_FALSE(GetBitInBuffer(4055, page.data() + 40));
    EXPECT_EQ(pm->AllocateFreePageNo(), 32445);
    pm->ReadPageBuffer(page.data(), 2, 4096, -40);
    EXPECT_TRUE(GetBitInBuffer(4055, page.data() + 40));
    EXPECT_EQ(pm->CountFreePages(), 0);
    pm->Close();
}

TEST(FreeSpaceManager, NewExtentGroupAtX) {
    ScratchFolder dir;
    const std::string path = dir.File("db");
    const int32_t x = 259584;
    CraftFullFile(path, x);
    auto pm = testing::OpenDatabase(path);
    EXPECT_EQ(pm->AllocateFreePageNo(), x + 3);
    EXPECT_EQ(pm->PageCount, x + 4);
    std::vector<uint8_t> page(4096);
    pm->ReadPageBuffer(page.data(), x, 4096, -40);
    EXPECT_EQ(GetPageType(page.data()), ptPFS);
    EXPECT_EQ(page[40], 0x0F);
    pm->ReadPageBuffer(page.data(), x + 1, 4096, -40);
    EXPECT_EQ(GetPageType(page.data()), ptExtentMapUsed);
    EXPECT_EQ(page[40], 0x01);
    pm->ReadPageBuffer(page.data(), x + 2, 4096, -40);
    EXPECT_EQ(GetPageType(page.data()), ptExtentMapFull);
    EXPECT_EQ(page[40], 0x00);
    EXPECT_EQ(pm->AllocateFreePageNo(), x + 4);
    pm->DeallocatePage(x + 4);
    pm->DeallocatePage(x + 3);
    EXPECT_EQ(pm->PageCount, x + 3);
    pm->Close();
}

TEST(FreeSpaceManager, TooSmallExtentIsRefused) {
    ScratchFolder dir;
    TQVXDiskPageManager pm(testing::TestLockParams());
    EXPECT_EQ(testing::Raise([&] { pm.CreateDatabaseFile(dir.File("db"), u"", 4096, 3); }).Message,
              "Error - Too small ExtentPageCount: < 4 - Native error: 50028");
}

}  // namespace
}  // namespace qvx
