// The one object that touches a disk database file through the operating
// system: create, open and close it, read and write byte ranges at 64-bit
// positions, flush, size it, and lock single bytes for other processes.
//
// Every operation but the constructor checks the open state first (30376 on
// a closed file, 30377 on an open one for create/open) and names itself.
// Reads and writes raise the caller's error code, so every read site of the
// engine is told apart by its code.
//
// Sharing: share mode 1 lets other processes (and other file objects of this
// one) open the file too; share mode 0 holds it alone (the file stream's
// share bytes), and every byte lock then succeeds at once without touching
// the operating system. Byte locks belong to this object (TByteRangeLocks);
// all transfers go through the file I/O seam (platform/os/file_io.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qvx {

class TQVXFileStream;
class TByteRangeLocks;
class TFileReadMap;

constexpr uint8_t kAccessReadOnly = 0;
constexpr uint8_t kAccessReadWrite = 1;
constexpr uint8_t kShareExclusive = 0;
constexpr uint8_t kShareShared = 1;

class TQVXDatabaseFile {
  public:
    TQVXDatabaseFile();
    // Closes an open file, ignoring failures (CloseFile reports them).
    ~TQVXDatabaseFile();
    TQVXDatabaseFile(const TQVXDatabaseFile&) = delete;
    TQVXDatabaseFile& operator=(const TQVXDatabaseFile&) = delete;

    // Creates or truncates the file for reading and writing, held alone.
    void CreateFile(const std::string& fileName, const std::u16string& wideFileName);
    // Opens an existing file; returns the modes actually used (read only when
    // the file has no write permission).
    void OpenFile(const std::string& fileName, const std::u16string& wideFileName,
                  uint8_t& accessMode, uint8_t& shareMode);
    void CloseFile();

    // count bytes at position; 11673 when the range passes the end of file.
    void ReadBuffer(void* buffer, int32_t errorCode, int64_t count, int64_t position);
    // count bytes at position, which must lie inside the part of the file
    // no one ever cuts away (the database's header), copied from the file's
    // mapping without a system call; false when the file is not mapped (the
    // system refused it, a fault-test hook is installed, a mapped read
    // failed), and the caller then reads it as ReadBuffer does. Several
    // threads may peek at once, and while another reads or writes.
    bool PeekMapped(void* buffer, int64_t count, int64_t position);
    // Writing past the end extends the file.
    void WriteBuffer(const void* buffer, int32_t errorCode, int64_t count, int64_t position);
    void FlushFileBuffers();
    void SetPosition(int64_t position);
    int64_t GetPosition();
    // Ends the file at size (extends or truncates).
    void SetSize(int64_t size);
    // The size from the system; while the size is held (HoldSize), the size
    // this object last read or made during the hold.
    int64_t GetSize();
    // The size when this object knows it to be at least `atLeast` (no system
    // call), else the size from the system.
    int64_t GetSizeAtLeast(int64_t atLeast);
    // The caller tells that from now on (held) or no longer (not held) only
    // this object changes the file's size: it holds the free-space lock byte,
    // under which every other process changes the size, or the whole file.
    void HoldSize(bool held) {
        SizeHeld = held;
        HeldSize = -1;
    }

    // Never wait. Share mode 0 answers true at once.
    bool LockByte(int64_t count, bool exclusive, int64_t offset);
    bool UnlockByte(int64_t count, bool exclusive, int64_t offset);
    // True when some lock (another process's, or one this file holds) is on
    // the range; never drops a lock this file holds.
    bool IsByteLocked(int64_t offset);
    bool IsRegionLocked(int64_t count, int64_t offset);
    // The two halves of IsRegionLocked: a lock this file holds (no system
    // call), and a lock of another open file (one query).
    bool IsRegionHeld(int64_t count, int64_t offset);
    bool IsRegionLockedElsewhere(int64_t count, int64_t offset);

    bool IsOpened() const { return Opened; }
    int Handle() const;

    std::string FileName;
    std::u16string WideFileName;
    uint8_t AccessMode = kAccessReadWrite;
    uint8_t ShareMode = kShareShared;

  private:
    void CheckOpened(const char* operation) const;
    void CheckClosed(const char* operation) const;
    std::string NativeName() const;
    [[noreturn]] void RaiseSeek(int32_t errorCode, int64_t position);

    std::unique_ptr<TQVXFileStream> Stream;
    std::unique_ptr<TByteRangeLocks> Locks;
    bool Opened = false;
    int64_t Position = 0;
    // The file size as this object last saw or made it (-1 unknown): reads
    // inside it skip asking the system. Another process may have cut the
    // file since; a read that then comes back short asks again.
    int64_t KnownSize = -1;
    // Reads below the known size are copied from a mapping of the file. A
    // file held alone changes only through this object, so there the size
    // is exact; a shared file's may be stale, and a read of a part another
    // process cut away falls back to the system's read (which then raises).
    std::unique_ptr<TFileReadMap> ReadMap;
    // See HoldSize: the size during the hold (-1 until read or made).
    bool SizeHeld = false;
    int64_t HeldSize = -1;
};

}  // namespace qvx
