// Units of work on a database file and their rollback journal.
//
// Begin / Commit nest; the outermost pair is one unit. Inside a unit the page
// manager calls Protect(position, count) before it overwrites or cuts off
// bytes of the database file, BeforeWrites(flush) once the originals of a
// batch are saved and before the batch is written, and Commit(flush) when the
// unit is complete (Rollback when it failed: the file is put back as it was
// at the outermost Begin). Ranges are saved once per unit, and only the part
// that existed when the unit began (what lies beyond is cut off again by a
// rollback).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

class TQVXDatabaseFile;

class TQVXDiskWriteUnit {
  public:
    explicit TQVXDiskWriteUnit(TQVXDatabaseFile& file) : File(file) {}
    ~TQVXDiskWriteUnit();
    TQVXDiskWriteUnit(const TQVXDiskWriteUnit&) = delete;
    TQVXDiskWriteUnit& operator=(const TQVXDiskWriteUnit&) = delete;

    // Journals the units of the open database file from now on.
    void Attach(const std::string& databasePath, int32_t pageSize);
    void SetPageSize(int32_t pageSize) { PageSize = pageSize; }
    void Detach();
    bool Attached() const { return !JournalPath.empty(); }
    bool Active() const { return Depth > 0; }

    void Begin();
    void Protect(int64_t position, int64_t count);
    void BeforeWrites(bool flush);
    void Commit(bool flush);
    // Never raises: a rollback that cannot finish leaves the journal for the
    // next process to roll back.
    void Rollback() noexcept;
    // Rolls back a unit whose writer died; true when there was one.
    bool RecoverIfHot();

  private:
    TQVXDatabaseFile& File;
    std::string JournalPath;
    int32_t PageSize = 0;
    int32_t Depth = 0;
    int64_t StartSize = 0;
    // Saved ranges of this unit, as (position, count).
    std::vector<std::pair<int64_t, int64_t>> Saved;
};

}  // namespace qvx
