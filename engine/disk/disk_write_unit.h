// Units of work on a database file, made all or nothing by the rollback
// journal beside it (engine/disk/disk_journal.h describes the journal and the
// rule that a unit runs only under the free-space lock byte).
//
// Begin / Commit nest; the outermost pair is one unit. Inside a unit the page
// manager calls Protect(position, count) before it overwrites, extends or
// cuts off bytes of the database file, BeforeWrites(flush) after the
// originals of a batch are saved and before any byte of the batch is written
// (it writes the journal only when something new was saved, so the page
// manager calls it before every write), and Commit(flush) when
// the unit is complete; Rollback when it failed puts the file back as it was
// at the outermost Begin. Without an attached journal (no file open) all of
// it does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qvx {

class TQVXDatabaseFile;
class TQVXDiskJournal;
class TQVXJournalFileTarget;
struct TQVXChangedPart;

class TQVXDiskWriteUnit {
  public:
    explicit TQVXDiskWriteUnit(TQVXDatabaseFile& file);
    ~TQVXDiskWriteUnit();
    TQVXDiskWriteUnit(const TQVXDiskWriteUnit&) = delete;
    TQVXDiskWriteUnit& operator=(const TQVXDiskWriteUnit&) = delete;

    // Journals the units of the open database file from now on. A page size of
    // 0 (not known yet) lets a journal of any page size be recovered.
    void Attach(const std::string& databasePath, int32_t pageSize);
    void SetPageSize(int32_t pageSize);
    // Closes the journal; with removeFile deletes its file when no unit is
    // live in it (the caller holds the lock byte or the file).
    void Detach(bool removeFile);
    bool Attached() const { return Journal != nullptr; }
    bool Active() const;

    // nameChecked: see TQVXDiskJournal::BeginUnit.
    void Begin(bool nameChecked = false);
    void Protect(int64_t position, int64_t count);
    // Protect for bytes about to be overwritten with newBytes (unchanged until
    // the next BeforeWrites): only those that change are kept. changed, when
    // given, is set by the next BeforeWrites to the part that differs from the
    // file, and left alone when that is not known (see SaveChangedOriginal).
    void ProtectChanged(int64_t position, const uint8_t* newBytes, int64_t count,
                        TQVXChangedPart* changed = nullptr);
    void BeforeWrites(bool flush);
    void Commit(bool flush);
    // Never raises: a rollback that cannot finish leaves the journal live for
    // the next recovery.
    void Rollback() noexcept;
    // Rolls back a unit whose writer died; true when there was one. A reader
    // (canWrite false) is refused a file with a live journal (50108).
    bool RecoverIfHot(bool canWrite);

  private:
    TQVXDatabaseFile& File;
    std::unique_ptr<TQVXJournalFileTarget> Target;
    std::unique_ptr<TQVXDiskJournal> Journal;
    std::string DatabasePath;
};

}  // namespace qvx
