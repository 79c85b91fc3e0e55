// A table's page-map file: the list of the table's page-map pages with the
// number of records on the pages each covers, in a paged internal file of
// page type 8 whose owner tag is the table's TableID. Stored as
//   0        i32  tracked page count (the maps cover pages 0 .. count - 1)
//   4 + 8 i  i32  page number of the i-th page-map page
//   8 + 8 i  i32  records on the pages that page-map page covers
// in the order the page-map pages were added. An empty file means no page
// maps and a tracked page count of 0. The table's record count is the sum of
// the items' counts.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/disk/internal_file.h"

namespace qvx {

struct TQVXTablePFSMapItem {
    int32_t PageNo = 0;
    int32_t RecordCount = 0;
    friend bool operator==(const TQVXTablePFSMapItem&, const TQVXTablePFSMapItem&) = default;
};

// A snapshot of a table's page maps, kept by transactions.
struct TQVXTablePFSMapState {
    int64_t RecordCount = 0;  // filled by the table
    int32_t TrackedPageCount = 0;
    std::vector<TQVXTablePFSMapItem> Items;
};

class TQVXTablePFSMapFile {
  public:
    TQVXTablePFSMapFile(TQVXPageManager& pageManager, TQVXIsChangedSince isChangedSince);

    // A new, empty file for session -2; returns its first page.
    int32_t CreateFile(int32_t tableID);
    void OpenFile(int32_t firstPage, bool cacheData) { File.OpenFile(firstPage, cacheData); }
    void DeleteFile(int32_t sessionID, int32_t firstPage) { File.DeleteFile(sessionID, firstPage); }
    // Empties the file and the list; tracked page count 0.
    void EmptyMapFile(int32_t sessionID);
    // Reads the list from the file; a file of 1 to 3 bytes raises 10663.
    void LoadList(int32_t sessionID);
    // Writes the list (no items: an empty file).
    void SaveList(int32_t sessionID);
    // Appends {pageNo, 0}; 10480 when the page is listed already.
    void AddMapPage(int32_t pageNo);
    int64_t GetRecordCount() const;

    // A copy of the list; RestoreState puts one back (10840 for none).
    std::unique_ptr<TQVXTablePFSMapState> SaveState() const;
    // The same copy into a state kept from before (its storage reused).
    void SaveStateInto(TQVXTablePFSMapState& state) const;
    void RestoreState(const TQVXTablePFSMapState* state);
    // Whether the list is the state's: putting it back would change nothing.
    bool HoldsState(const TQVXTablePFSMapState& state) const {
        return TrackedPageCount == state.TrackedPageCount && Items == state.Items;
    }
    static void FreeState(std::unique_ptr<TQVXTablePFSMapState>& state) { state.reset(); }

    int32_t TrackedPageCount = 0;
    std::vector<TQVXTablePFSMapItem> Items;

  private:
    TQVXInternalDBFile File;
};

}  // namespace qvx
