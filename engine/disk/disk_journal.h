// The rollback journal of a disk database file: it makes a unit of work (a
// commit of a session's pages, a free-space change with its header write) all
// or nothing for the file, also when the process is killed or a write fails in
// the middle. The database file's own format is unchanged; the journal is a
// second file beside it, the database's name followed by "-journal". Any
// process that writes the database may make the journal, and any other that
// writes it must be able to roll it back: it is made with the database file's
// read and write bits and group (companion_file.h), whoever runs first.
//
// How a unit runs:
//   BeginUnit                   units nest; only the outermost one completes
//   SaveOriginal(pos, count)    before each overwrite, extension or cut-off
//   SyncBeforeWrites(flush)     after a batch's saves, before its writes
//   ... the database file is written, extended or cut ...
//   CommitUnit(flush)           or RollbackUnit after a failure
// Invariants:
// - Before any byte below the unit's start size is overwritten or cut off, its
//   original image is in the journal; a byte is saved once per unit. Bytes past
//   the start size are never saved: a rollback cuts the file back to that size.
// - SaveOriginal notes the ranges of a batch; SyncBeforeWrites reads them
//   (neighbouring ranges in one read) and writes the header and the records in
//   one write, with flush forced to the device (a unit once flushed flushes
//   every later batch too). A unit whose batches were never written has not
//   touched the database: it completes or rolls back without the journal file.
// - The journal is live from the first written batch of a unit until the unit
//   completes. Completing it is one atomic step: the journal file is truncated to
//   0 bytes. With flush, the journal is flushed before the batch's database
//   writes (SyncBeforeWrites), the database is flushed before the truncation, and
//   the truncation is flushed; without flush the order of the writes alone
//   protects against a killed process (the system keeps what was written), not
//   against power loss.
// - Rollback writes every saved image back, restores the start size, flushes the
//   database and only then truncates the journal. A rollback that fails leaves the
//   journal live, so that the next recovery repeats it.
//
// Cross-process rule (the precondition of everything here; the journal itself
// takes no lock): a unit runs only while its process holds the database's
// free-space lock byte exclusively (in shared mode; an exclusive open holds the
// whole file). So a process that holds that byte, or the file exclusively, and
// finds a live journal knows its writer is gone and rolls it back first
// (`RecoverIfHot`): at open, and whenever it takes the byte to read the header
// (the check costs one stat of the journal's name while no journal is live).
// BeginUnit runs the same recovery when it finds a journal left behind (one fstat
// while this object keeps the journal file open; none when the unit begins in
// the hold of the byte whose taking checked the name). After a recovery, the caller
// bumps every change counter of the database header, so that live processes drop
// cached pages they may have read while the dead writer was writing (the rollback
// restored the header's counters to their values before the unit).
//
// Read-only openers cannot roll back. `RecoverIfHot(false)` raises 50108 when the
// journal is live: a file with an unfinished unit is never read as it lies; one
// writable open repairs it. A journal whose header is not valid (torn, or empty)
// is not live: its unit never wrote the database.
//
// Journal format (little-endian):
//   header, 40 bytes: magic "QVX-JRNL", u32 version 1, u32 database page size,
//     i64 database size at unit start, u64 unit nonce, u32 0, u32 CRC-32 of bytes
//     0-35;
//   records from offset 40: i64 position, u32 count (1 .. 1 MiB), u32 CRC-32 of
//     (nonce, position, count, original bytes), then count original bytes.
// Recovery rolls back the records in front of the first one that is cut short or
// fails its check: a record is complete before the write it protects begins, so
// a torn tail was never followed by database writes. A journal naming another
// page size than the database's raises 50106 (it belongs to another database);
// one of a later version raises 50107; neither file is touched then.
//
// Not thread-safe: the owner serialises calls (under its file-access mutex).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/disk/raw_bytes.h"

namespace qvx {

// What the journal needs of the database file: raw bytes at absolute file
// positions (exactly as stored, encrypted pages included). Every operation raises
// on failure; ReadAt reads exactly count bytes.
class IQVXJournalTarget {
  public:
    virtual ~IQVXJournalTarget() = default;
    virtual void ReadAt(void* buffer, int64_t position, int64_t count) = 0;
    virtual void WriteAt(const void* buffer, int64_t position, int64_t count) = 0;
    virtual int64_t GetSize() = 0;
    virtual void SetSize(int64_t size) = 0;
    virtual void Flush() = 0;
};

// The part [First, End) of a range that differs from the file.
struct TQVXChangedPart {
    int64_t First = 0;
    int64_t End = 0;
};

class TQVXDiskJournal {
  public:
    static constexpr std::string_view kJournalSuffix = "-journal";
    static constexpr int32_t kHeaderSize = 40;
    static constexpr int32_t kRecordHeaderSize = 16;
    static constexpr int64_t kMaxRecordBytes = 1 << 20;
    static constexpr int64_t kMaxPendingBytes = 4 << 20;

    // The journal's name for a database file name.
    static std::string JournalPathFor(const std::string& databasePath) {
        return databasePath + std::string(kJournalSuffix);
    }
    // The database file's name for a journal's name (empty for a name that is
    // no journal's).
    static std::string DatabasePathOf(const std::string& journalPath) {
        if (!journalPath.ends_with(kJournalSuffix)) return {};
        return journalPath.substr(0, journalPath.size() - kJournalSuffix.size());
    }

    // Opens nothing yet; the journal file is created by the first unit that saves.
    TQVXDiskJournal(std::string journalPath, IQVXJournalTarget& target, int32_t pageSize);
    ~TQVXDiskJournal();  // closes the journal file; never rolls back or raises
    TQVXDiskJournal(const TQVXDiskJournal&) = delete;
    TQVXDiskJournal& operator=(const TQVXDiskJournal&) = delete;

    // Outermost: recovers a journal left behind (see the cross-process rule).
    // nameChecked: the caller's hold of the lock byte began with RecoverIfHot
    // (or the caller holds the whole file), so what that found of the
    // journal's name, or what a unit completed since left there (this
    // object's file, empty), still holds and is not asked of the file system
    // again.
    void BeginUnit(bool nameChecked = false);
    // REQUIRES: inside a unit (50110 otherwise); called before the range is
    // written or cut off, also when it lies past the end (the unit then needs its
    // header). A count <= 0 saves nothing; a negative or overflowing range raises
    // 50111. Journal write failures raise 50102.
    void SaveOriginal(int64_t position, int64_t count);
    // SaveOriginal for a range that is about to be overwritten with newBytes:
    // only the bytes that differ from the file's are kept (bytes written with
    // the value they have need no keeping). newBytes stay valid and unchanged
    // until the next SyncBeforeWrites. With changed, the next SyncBeforeWrites
    // sets it to the part of the range (offsets from position) outside which
    // newBytes equal the file's bytes, so that only that part needs writing;
    // changed must stay valid until then and is left alone when the range is
    // kept whole. The answer holds only while nothing else writes the range
    // before the batch's writes.
    void SaveChangedOriginal(int64_t position, const uint8_t* newBytes, int64_t count,
                             TQVXChangedPart* changed = nullptr);
    // Writes the images saved since the last call; with flush (or when an earlier
    // batch of the unit was flushed) forces them to the device.
    void SyncBeforeWrites(bool flush);
    // Inner: only leaves the level. Outermost: with flush the database is flushed
    // first; the journal is invalidated. 50109 outside a unit. A commit that raises
    // leaves the unit open: call RollbackUnit.
    void CommitUnit(bool flush);
    // Rolls the whole unit back, whatever the depth, and closes it; nothing to do
    // outside a unit (so every level's failure handler may call it). Raises when
    // the restore fails; the journal then stays live for the next recovery.
    void RollbackUnit();
    // REQUIRES: the free-space lock byte or the whole file held; no unit open in
    // this object. Rolls back a live journal and answers true; false when there is
    // none. canWrite false: a live journal raises 50108.
    bool RecoverIfHot(bool canWrite = true);
    // Closes the journal file; with removeFile also deletes it when it is not live.
    // REQUIRES: no unit open; for removeFile also the lock byte or the file held.
    // A later unit opens (or creates) the file again.
    void Close(bool removeFile);

    int32_t Depth() const { return depth_; }
    const std::string& Path() const { return path_; }

  private:
    struct TRecord {
        int64_t position;
        int64_t count;
        int64_t offset;  // of the record's bytes in the journal file
    };
    // A range noted for the batch; with newBytes only its changed bytes are kept.
    struct TNoted {
        int64_t position;
        int64_t count;
        const uint8_t* newBytes;
        TQVXChangedPart* changed;  // with newBytes: set when the bytes are compared
    };

    void OpenJournal(bool writable);
    void StartJournal();
    // Notes a range to save; its bytes are read when the batch is written.
    void AppendRecord(int64_t position, int64_t count);
    // Reads the noted ranges (neighbours in one read) into records.
    void ReadUnread();
    void AddRecord(int64_t position, int64_t count, const uint8_t* original);
    // Adjacent saved ranges are merged.
    void MarkSaved(int64_t start, int64_t stop);
    bool AnySaved(int64_t start, int64_t stop) const;
    bool BeginSave(int64_t position, int64_t count);
    // Writes the collected bytes in one write.
    void WritePending();
    // Whether the unit wrote (or began to write) to the journal file.
    bool Written() const { return touched_; }
    // The complete records in front of the first torn or failing one.
    std::vector<TRecord> ScanRecords(const uint8_t* header, int64_t journalSize);
    void Restore(const std::vector<TRecord>& records, int64_t startSize);
    // Truncates the journal to 0 bytes and flushes that.
    void Invalidate();
    bool RecoverIfHotOutsideUnit(bool canWrite);
    void ResetUnit();
    [[noreturn]] void RaiseIo(int32_t code, const char* what, int error) const;

    std::string path_;
    IQVXJournalTarget& target_;
    int32_t pageSize_;
    int fd_ = -1;
    bool fdWritable_ = false;
    bool fdChecked_ = false;    // BeginUnit found the open file still named
    bool createdFile_ = false;  // the directory entry still needs a flush
    // The file fd_ is open on (st_dev, st_ino), known since it was opened.
    bool fdIdentityKnown_ = false;
    uint64_t fdDevice_ = 0, fdInode_ = 0;
    // The last RecoverIfHot found no journal under the name: none there
    // (nameInode_ 0), or an empty file with that identity.
    bool nameSeenEmpty_ = false;
    uint64_t nameDevice_ = 0, nameInode_ = 0;

    int32_t depth_ = 0;
    bool live_ = false;  // the header of this unit is written
    bool unsynced_ = false;
    bool flushUnit_ = false;  // a batch of this unit was flushed
    bool leftLive_ = false;   // a failed rollback left the journal live
    int64_t startSize_ = 0;
    uint64_t nonce_ = 0;
    int64_t end_ = 0;                     // where the next record goes
    int64_t pendingAt_ = 0;               // where the collected bytes go
    bool touched_ = false;                // a write to the journal file was made
    TQVXRawBytes pending_;                // header and records not yet written
    std::vector<TNoted> unread_;          // ranges noted for the batch, not read yet
    int64_t unreadBytes_ = 0;             // the records they will make
    std::map<int64_t, int64_t> saved_;    // saved ranges of this unit: start -> end
    std::vector<TRecord> records_;       // complete records of this unit
    TQVXRawBytes buffer_;
};

// One unit of work as a scope: begins it; Commit completes it; leaving the scope
// otherwise (an exception) rolls the whole unit back. A rollback that fails there
// is not raised (destructors never throw): the journal stays live and the next
// BeginUnit or recovery repeats it. Rollback rolls back and raises its failure.
class TQVXJournalUnitScope {
  public:
    explicit TQVXJournalUnitScope(TQVXDiskJournal& journal) : journal_(journal) {
        journal_.BeginUnit();
    }
    ~TQVXJournalUnitScope() {
        if (done_) return;
        try {
            journal_.RollbackUnit();
        } catch (...) {
        }
    }
    TQVXJournalUnitScope(const TQVXJournalUnitScope&) = delete;
    TQVXJournalUnitScope& operator=(const TQVXJournalUnitScope&) = delete;

    // A commit that raises leaves the unit to the scope's rollback.
    void Commit(bool flush) {
        journal_.CommitUnit(flush);
        done_ = true;
    }
    void Rollback() {
        done_ = true;
        journal_.RollbackUnit();
    }

  private:
    TQVXDiskJournal& journal_;
    bool done_ = false;
};

}  // namespace qvx
