/*
 * Passes units of work on a database file to its rollback journal, which reaches that file through
 * a small adapter. Attach creates the journal; until then every call returns without effect.
 * Originals are saved only while the journal's depth is above 0, so Begin has to precede Protect
 * and BeforeWrites.
 */
#include "engine/disk/disk_write_unit.h"

#include "engine/disk/database_file.h"
#include "engine/disk/disk_journal.h"

namespace qvx {

// The database file as the journal sees it: raw bytes at absolute positions,
// with the file's own messages on failure.
class TQVXJournalFileTarget : public IQVXJournalTarget {
  public:
    explicit TQVXJournalFileTarget(TQVXDatabaseFile& file) : File(file) {}
    void ReadAt(void* buffer, int64_t position, int64_t count) override {
        // The file takes count before position, the reverse of this interface.
        File.ReadBuffer(buffer, 10466, count, position);
    }
    void WriteAt(const void* buffer, int64_t position, int64_t count) override {
        File.WriteBuffer(buffer, 10469, count, position);
    }
    int64_t GetSize() override { return File.GetSize(); }
    void SetSize(int64_t size) override { File.SetSize(size); }
    void Flush() override { File.FlushFileBuffers(); }

  private:
    TQVXDatabaseFile& File;
};

TQVXDiskWriteUnit::TQVXDiskWriteUnit(TQVXDatabaseFile& file)
    : File(file), Target(std::make_unique<TQVXJournalFileTarget>(file)) {}

// Defaulted here because the unique_ptr members need the complete journal and target types, which
// the header only declares.
TQVXDiskWriteUnit::~TQVXDiskWriteUnit() = default;

void TQVXDiskWriteUnit::Attach(const std::string& databasePath, int32_t pageSize) {
    DatabasePath = databasePath;
    // Target is declared before Journal, so the journal that is handed *Target is destroyed first.
    Journal = std::make_unique<TQVXDiskJournal>(TQVXDiskJournal::JournalPathFor(databasePath),
                                                *Target, pageSize);
}

void TQVXDiskWriteUnit::SetPageSize(int32_t pageSize) {
    // Replaces the journal only between units; at depth 1 or more the call is ignored and the old
    // page size stays.
    if (Journal && Journal->Depth() == 0) {
        Journal->Close(false);
        Attach(DatabasePath, pageSize);
    }
}

void TQVXDiskWriteUnit::Detach(bool removeFile) {
    if (!Journal) return;
    // A live unit overrides removeFile: its journal still holds the originals a later recovery
    // needs.
    Journal->Close(removeFile && Journal->Depth() == 0);
    Journal.reset();
}

bool TQVXDiskWriteUnit::Active() const {
    return Journal && Journal->Depth() > 0;
}

void TQVXDiskWriteUnit::Begin(bool nameChecked) {
    if (Journal) Journal->BeginUnit(nameChecked);
}

void TQVXDiskWriteUnit::Protect(int64_t position, int64_t count) {
    if (Journal && Journal->Depth() > 0) Journal->SaveOriginal(position, count);
}

void TQVXDiskWriteUnit::ProtectChanged(int64_t position, const uint8_t* newBytes, int64_t count,
                                       TQVXChangedPart* changed) {
    // Outside a unit, changed is left as the caller set it.
    if (Journal && Journal->Depth() > 0)
        Journal->SaveChangedOriginal(position, newBytes, count, changed);
}

void TQVXDiskWriteUnit::BeforeWrites(bool flush) {
    if (Journal && Journal->Depth() > 0) Journal->SyncBeforeWrites(flush);
}

void TQVXDiskWriteUnit::Commit(bool flush) {
    if (Journal) Journal->CommitUnit(flush);
}

void TQVXDiskWriteUnit::Rollback() noexcept {
    if (!Journal) return;
    // An exception leaving this noexcept function would terminate the process.
    try {
        Journal->RollbackUnit();
    } catch (...) {
        // The journal stays live; the next unit or opening rolls it back.
    }
}

bool TQVXDiskWriteUnit::RecoverIfHot(bool canWrite) {
    return Journal && Journal->RecoverIfHot(canWrite);
}

}  // namespace qvx
