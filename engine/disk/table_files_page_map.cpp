/*
 * Keeps a table's list of PFS pages, each with its record count, in memory and packs it into an
 * internal file as a 4-byte tracked page count followed by 8-byte items. LoadList replaces the
 * list from the file and SaveList writes all of it back. AddMapPage and RestoreState change memory
 * only, so their effect reaches the file with the next SaveList.
 */
#include "engine/disk/table_files_page_map.h"

#include <utility>

#include "engine/foundation/exception.h"
#include "engine/storage/page_header.h"
#include "platform/os/little_endian.h"

namespace qvx {

namespace {

constexpr int32_t kCountSize = 4;
constexpr int32_t kItemSize = 8;

}  // namespace

TQVXTablePFSMapFile::TQVXTablePFSMapFile(TQVXPageManager& pageManager,
                                         TQVXIsChangedSince isChangedSince)
    : File(pageManager, std::move(isChangedSince), ptTablePFSMapFile) {}

int32_t TQVXTablePFSMapFile::CreateFile(int32_t tableID) {
    File.CreateFile(kNoSessionID, tableID);
    return File.GetFirstPage();
}

void TQVXTablePFSMapFile::EmptyMapFile(int32_t sessionID) {
    File.EmptyFile(sessionID);
    // Memory is cleared after the file call, so an exception there leaves the list as it was.
    Items.clear();
    TrackedPageCount = 0;
}

void TQVXTablePFSMapFile::LoadList(int32_t sessionID) {
    File.ReadFile(sessionID);
    const int32_t size = File.GetSize();
    // Cleared before the size checks: an empty file then gives an empty map, and a damaged one
    // leaves no items from an earlier load.
    Items.clear();
    TrackedPageCount = 0;
    if (size == 0) return;
    // A file too short for the tracked page count is damaged; bytes after the
    // last whole item are ignored.
    if (size < kCountSize)
        throw EQVXException::CreateFmt(10663, "Cannot read file. Size = %d, BytesRead = %d", size,
                                       size);
    const uint8_t* data = File.GetData();
    TrackedPageCount = le::GetI32(data);
    // A file of 20 bytes gives (20 - 4) / 8 = 2 items, at bytes 4 and 12.
    const int32_t count = (size - kCountSize) / kItemSize;
    Items.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* at = data + kCountSize + int64_t{i} * kItemSize;
        Items.push_back({le::GetI32(at), le::GetI32(at + 4)});
    }
}

void TQVXTablePFSMapFile::SaveList(int32_t sessionID) {
    // An empty list is stored as an empty file without the leading count, so TrackedPageCount is
    // not kept in that case: the next LoadList sets it to 0.
    if (Items.empty()) {
        File.EmptyFile(sessionID);
        return;
    }
    File.SetDataSize(kCountSize + static_cast<int32_t>(Items.size()) * kItemSize);
    uint8_t* data = File.GetData();
    le::PutI32(data, TrackedPageCount);
    for (size_t i = 0; i < Items.size(); ++i) {
        uint8_t* at = data + kCountSize + i * kItemSize;
        le::PutI32(at, Items[i].PageNo);
        le::PutI32(at + 4, Items[i].RecordCount);
    }
    File.WriteFile(sessionID);
}

void TQVXTablePFSMapFile::AddMapPage(int32_t pageNo) {
    // Page numbers in the list stay unique; a duplicate raises 10480 before anything is added.
    for (size_t i = 0; i < Items.size(); ++i) {
        if (Items[i].PageNo == pageNo)
            throw EQVXException::CreateFmt(
                10480,
                "Error - cannot add table PFS page. PageCount = %d, No = %d, Item[No].PageNo = %d, "
                "PageNo = %d",
                static_cast<int32_t>(Items.size()), static_cast<int32_t>(i), Items[i].PageNo, pageNo);
    }
    Items.push_back({pageNo, 0});
}

int64_t TQVXTablePFSMapFile::GetRecordCount() const {
    // The counts are 32-bit but their sum may exceed that range, so it is built in 64 bits.
    int64_t total = 0;
    for (const auto& item : Items) total += item.RecordCount;
    return total;
}

std::unique_ptr<TQVXTablePFSMapState> TQVXTablePFSMapFile::SaveState() const {
    auto state = std::make_unique<TQVXTablePFSMapState>();
    SaveStateInto(*state);
    return state;
}

// Fills a state the caller already owns, so one object can be reused for repeated snapshots; the
// items are copied, and later changes to the map do not reach it.
void TQVXTablePFSMapFile::SaveStateInto(TQVXTablePFSMapState& state) const {
    state.TrackedPageCount = TrackedPageCount;
    state.Items = Items;
}

void TQVXTablePFSMapFile::RestoreState(const TQVXTablePFSMapState* state) {
    // Tested before either member is assigned, so a null state leaves the map unchanged. The state
    // is copied, not consumed, and can be restored again.
    if (!state) throw EQVXException(10840, "Nil pointer occured");
    TrackedPageCount = state->TrackedPageCount;
    Items = state->Items;
}

}  // namespace qvx
