// A deterministic stream of page commits for the crash and fault tests of the
// disk page manager: every step frees, changes and adds pages of session 1 and
// commits them, so that the file grows past PFS and extent-group boundaries
// and its free tail is cut off again. The test runs the same steps on a
// replica to know what a killed writer's file must hold.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/disk/disk_page_manager.h"
#include "engine/foundation/engine_utils.h"
#include "engine/storage/page_header.h"
#include "platform/os/little_endian.h"

namespace qvx::testing {

// Used data pages and the step that last wrote each.
struct TChurnState {
    std::map<int32_t, uint32_t> Stamps;
};

inline uint8_t ChurnByte(int32_t pageNo, uint32_t step, int32_t i) {
    return static_cast<uint8_t>(pageNo * 131 + step * 31 + i * 7);
}

inline void FillChurnPage(uint8_t* data, int32_t size, int32_t pageNo, uint32_t step) {
    le::PutU32(data, step);
    for (int32_t i = 4; i < size; ++i) data[i] = ChurnByte(pageNo, step, i);
}

inline bool ChurnPageMatches(const uint8_t* data, int32_t size, int32_t pageNo, uint32_t step) {
    if (le::GetU32(data) != step) return false;
    for (int32_t i = 4; i < size; ++i) {
        if (data[i] != ChurnByte(pageNo, step, i)) return false;
    }
    return true;
}

inline void RunChurnStep(TQVXDiskPageManager& pm, uint64_t seed, uint32_t step, TChurnState& state,
                         bool durable = false) {
    std::mt19937_64 rng(seed * 1000003u + step);
    const int32_t session = 1;
    std::vector<int32_t> pages;
    for (const auto& [p, s] : state.Stamps) pages.push_back(p);
    const uint64_t kind = rng() % 10;
    if (pages.size() > 4 && kind < 3) {
        const uint64_t frees = 1 + rng() % 3;
        for (uint64_t i = 0; i < frees && !pages.empty(); ++i) {
            // Often the highest page, so that the tail is cut off.
            const size_t at = rng() % 2 ? pages.size() - 1 : rng() % pages.size();
            pm.FreePage(session, pages[at]);
            state.Stamps.erase(pages[at]);
            pages.erase(pages.begin() + static_cast<long>(at));
        }
    }
    const uint64_t changes = pages.empty() ? 0 : rng() % 3;
    for (uint64_t i = 0; i < changes; ++i) {
        const int32_t p = pages[rng() % pages.size()];
        TQVXPage* page = pm.GetPage(session, p);
        FillChurnPage(page->GetData(), page->GetDataSize(), p, step);
        page->SetDirty(true);
        pm.ReleasePage(page);
        state.Stamps[p] = step;
    }
    const uint64_t adds = kind < 3 ? rng() % 2 : 1 + rng() % 4;
    for (uint64_t i = 0; i < adds; ++i) {
        TQVXPage* page = pm.AddPage(session);
        FillChurnPage(page->GetData(), page->GetDataSize(), page->PageNo, step);
        state.Stamps[page->PageNo] = step;
        pm.ReleasePage(page);
    }
    pm.CommitPages(session, durable);
}

// Map geometry of an open manager.
struct TMapGeometry {
    int64_t B, E, X;
    explicit TMapGeometry(TQVXDiskPageManager& pm)
        : B(int64_t{pm.PageDataSize} * 8), E(pm.Header.ExtentPageCount), X(E * B) {}
    bool IsMapPage(int64_t p) const { return p % B == 0 || p % X == 1 || p % X == 2; }
};

// The used pages by the PFS maps of the file (map pages included).
// A page's data bytes from the file, read as the whole page: an encrypted
// page decrypts only as the one buffer it was written as, a map page of an
// encrypted file twice (it is stored encrypted twice).
inline void ReadPageData(TQVXDiskPageManager& pm, int32_t pageNo, uint8_t* data,
                         bool mapPage = false) {
    std::vector<uint8_t> page(pm.PageSize);
    pm.ReadPageBuffer(page.data(), pageNo, pm.PageSize, -kPageHeaderSize);
    if (mapPage && pm.IsEncrypted()) DecryptBuffer(pm.CryptoInfo, page.data(), pm.PageSize);
    std::memcpy(data, page.data() + kPageHeaderSize, pm.PageDataSize);
}

inline std::set<int32_t> UsedPagesOnFile(TQVXDiskPageManager& pm) {
    const TMapGeometry g(pm);
    std::set<int32_t> used;
    std::vector<uint8_t> map(pm.PageDataSize);
    for (int64_t p = 0; p < pm.PageCount; ++p) {
        if (p % g.B == 0) ReadPageData(pm, static_cast<int32_t>(p), map.data(), true);
        if (GetBitInBuffer(p % g.B, map.data())) used.insert(static_cast<int32_t>(p));
    }
    return used;
}

// What is wrong with the extent maps of the file for these used pages ("" when
// nothing): in-use bits must match, a full bit must mean a full extent.
inline std::string CheckExtentMaps(TQVXDiskPageManager& pm, const std::set<int32_t>& used) {
    const TMapGeometry g(pm);
    std::vector<uint8_t> inUse(pm.PageDataSize), full(pm.PageDataSize);
    for (int64_t group = 0; group * g.X < pm.PageCount; ++group) {
        ReadPageData(pm, static_cast<int32_t>(group * g.X + 1), inUse.data(), true);
        ReadPageData(pm, static_cast<int32_t>(group * g.X + 2), full.data(), true);
        for (int64_t j = 0; j < g.B; ++j) {
            const int64_t start = group * g.X + j * g.E;
            int64_t n = 0;
            for (int64_t p = start; p < start + g.E; ++p) n += used.count(static_cast<int32_t>(p));
            if (GetBitInBuffer(j, inUse.data()) != (n > 0)) {
                return "in-use bit of the extent at " + std::to_string(start);
            }
            if (GetBitInBuffer(j, full.data()) && n != g.E) {
                return "full bit of the extent at " + std::to_string(start);
            }
        }
    }
    return "";
}

// The used data pages of the file.
inline std::vector<int32_t> DataPagesOnFile(TQVXDiskPageManager& pm) {
    const TMapGeometry g(pm);
    std::vector<int32_t> pages;
    for (int32_t p : UsedPagesOnFile(pm)) {
        if (!g.IsMapPage(p)) pages.push_back(p);
    }
    return pages;
}

inline bool FileHoldsChurn(TQVXDiskPageManager& pm, const TChurnState& state) {
    std::vector<uint8_t> data(pm.PageDataSize);
    for (const auto& [p, step] : state.Stamps) {
        if (p >= pm.PageCount) return false;
        ReadPageData(pm, p, data.data());
        if (!ChurnPageMatches(data.data(), pm.PageDataSize, p, step)) return false;
    }
    return true;
}

inline std::set<int32_t> ChurnPages(const TChurnState& s) {
    std::set<int32_t> keys;
    for (const auto& [p, step] : s.Stamps) keys.insert(p);
    return keys;
}

// What is wrong with a reopened file that must hold the state before a step
// or, when given, the state after it ("" when nothing). Either all of the
// step is there or none of it; pages the step allocated before its commit may
// stay allocated when it is not. The maps must agree with the pages in use,
// the header with the file size, CountFreePages with the maps.
inline std::string CheckChurnFile(TQVXDiskPageManager& pm, const TChurnState& before,
                                  const TChurnState* after, const std::string& path) {
    const std::set<int32_t> used = UsedPagesOnFile(pm);
    const TMapGeometry g(pm);
    std::set<int32_t> data;
    for (int32_t p : used) {
        if (!g.IsMapPage(p)) data.insert(p);
    }
    const bool holdsAfter = after && FileHoldsChurn(pm, *after) && data == ChurnPages(*after);
    bool holdsBefore = FileHoldsChurn(pm, before);
    for (int32_t p : data) {
        const bool allocatedByStep = after && after->Stamps.count(p) && !before.Stamps.count(p);
        if (!before.Stamps.count(p) && !allocatedByStep) holdsBefore = false;
    }
    for (int32_t p : ChurnPages(before)) {
        if (!data.count(p)) holdsBefore = false;
    }
    if (!holdsBefore && !holdsAfter) return "the pages hold neither the step before nor the one after";
    const std::string maps = CheckExtentMaps(pm, used);
    if (!maps.empty()) return maps;
    struct stat st {};
    ::stat(path.c_str(), &st);
    if (st.st_size != pm.FirstPageOffset + int64_t{pm.PageCount} * pm.PageSize) {
        return "file size " + std::to_string(st.st_size) + " for " + std::to_string(pm.PageCount) + " pages";
    }
    if (pm.CountFreePages() != pm.PageCount - static_cast<int32_t>(used.size())) {
        return "CountFreePages disagrees with the maps";
    }
    return "";
}

}  // namespace qvx::testing
