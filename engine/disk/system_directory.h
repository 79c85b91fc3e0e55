// The system directory: a paged internal file of page type 5, owner -2,
// always starting at page 3, read and written for the system session -2. It
// tells where the table list and the active-sessions file start, as packed
// 5-byte entries (kind byte: 1 table list, 2 active-sessions file; i32 first
// page). A database's directory holds the entries kind 2, then kind 1.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/disk/internal_file.h"

namespace qvx {

constexpr uint8_t kSystemFileTableList = 1;
constexpr uint8_t kSystemFileActiveSessions = 2;
constexpr int32_t kSystemDirectoryPageNo = 3;

struct TQVXSystemDirectoryEntry {
    uint8_t Kind = 0;
    int32_t FirstPage = -1;
};

class TQVXSystemDirectory {
  public:
    explicit TQVXSystemDirectory(TQVXPageManager& pageManager);

    // Creates the directory's file for session -2; 30392 unless its first page
    // is page 3 (the directory of a new database is its first page).
    void CreateFile();
    // Reads the directory; fewer than 2 entries raise 10633. Given currentAt,
    // a change counter read before, its pages are dated with it (see
    // TQVXInternalDBFile::ReadFileAsOf).
    void Load(std::optional<int32_t> currentAt = std::nullopt);
    // Writes every entry for session -2 (the caller commits that session).
    void Save();
    void AddEntry(uint8_t kind, int32_t firstPage) { Entries.push_back({kind, firstPage}); }
    // The first page of the first entry of the kind, -1 when none.
    int32_t GetFirstPage(uint8_t kind) const;
    const std::vector<TQVXSystemDirectoryEntry>& GetEntries() const { return Entries; }

  private:
    TQVXInternalDBFile File;
    std::vector<TQVXSystemDirectoryEntry> Entries;
};

}  // namespace qvx
