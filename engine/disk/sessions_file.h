// The active-sessions file: one lock slot per SessionID for every process of
// a database. A locked internal file of page type 6, owner -3, whose Size is
// the database's MaxSessionCount; a connected session of any process holds
// an exclusive lock on its byte. A process that ends loses its locks, which
// frees its slots; no other bookkeeping exists.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/disk/internal_locked_file.h"

namespace qvx {

class TQVXActiveSessionsFile {
  public:
    // The store must outlive the object.
    explicit TQVXActiveSessionsFile(TQVXInternalFileStore& store) : Store(store) {}

    // Writes the file for maxSessionCount slots; returns its first page.
    int32_t CreateFile(int32_t maxSessionCount);
    // Opens the file; false when its guard was not granted within guardWaitMs.
    bool OpenFile(int32_t firstPage, uint32_t guardWaitMs = kLockedFileOpenWaitMs);
    // Forgets the file; the slots stay locked until Disconnect or until the
    // database file is closed.
    void Close() { Locked.reset(); }
    bool IsOpen() const { return Locked != nullptr; }

    // The first slot this process can lock, tried once each from 0 up; no
    // wait, no retry. 10842 naming Size when every slot is taken.
    int32_t Connect();
    // Whether a session of any process holds the slot (false outside the file).
    bool IsSlotTaken(int32_t sessionID);
    // Lets the slot go; 20095 when it was not held.
    void Disconnect(int32_t sessionID);
    int64_t GetSize() const;

  private:
    TQVXInternalLockedDBFile& Open(std::string_view operation);

    TQVXInternalFileStore& Store;
    std::unique_ptr<TQVXInternalLockedDBFile> Locked;
};

}  // namespace qvx
