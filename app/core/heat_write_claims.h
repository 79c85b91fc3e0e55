// The claims of one write that stores many heats at once (the import): each
// heat the write stores is its own from the moment it is claimed until the
// write ends, after its commit or rollback, so that no copy of the program
// starts entering such a heat meanwhile, and a heat another copy is entering
// is refused to the write.
//
// The write holds one lock of the system's however many heats it claims
// (heat_claims_file.h): it takes the write-list lock and lists its heats in
// the lock file, so that a claim costs the same at the write's last heat as
// at its first. Only one write lists at a time. The import takes the lock
// with TryStart before its transaction starts, waiting its turn while
// another write holds it; a write that claims heats without TryStart and
// finds another one listing claims each heat with its own lock instead
// (heat_claims.h), which is right, only slower for very many heats.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "app/core/heat_claims_file.h"
#include "app/core/heat_key.h"

namespace qvx::app {

class THeatClaims;

class THeatWriteClaims {
  public:
    // The write's claims on heats of the database file databaseFile; nothing
    // is opened before the first claim.
    explicit THeatWriteClaims(std::string databaseFile);
    // Ends every claim: the list emptied, then its lock let go.
    ~THeatWriteClaims();
    THeatWriteClaims(const THeatWriteClaims&) = delete;
    THeatWriteClaims& operator=(const THeatWriteClaims&) = delete;

    // Takes the write-list lock, the turn to write (heat_claims_file.h), and
    // empties the list, when no other open file of the lock file holds it:
    // true when this write holds it (already, or from now on), false when
    // another write does. Never waits. EAppError when the lock file cannot be
    // opened, written or locked.
    bool TryStart();
    // The progress mark of the file (heat_claims_file.h), which the write
    // holding the write-list lock moves while it runs. REQUIRES: TryStart
    // was called.
    TWriteProgressMark WriteProgress() const { return WriteProgressMark(fd_); }
    // Shows other copies that this write goes on: moves the progress mark
    // when kWriteProgressMs have passed since the write last moved it.
    // Nothing while the write does not hold the write-list lock.
    void ShowProgress();

    // Claims the heat for the write: true when the write holds it (already,
    // or from now on), false when another copy holds it or lists it. A write
    // that has not started takes the write-list lock, or, when another write
    // holds it, turns to a claim per heat. EAppError when the lock file
    // cannot be opened, written or locked.
    bool Take(const THeatKey& heat);

  private:
    std::string databaseFile_;
    std::string path_;
    int fd_ = -1;
    // The write holds the write-list lock; the list's length in bytes and
    // the claim bytes it lists.
    bool listing_ = false;
    int64_t listEnd_ = 0;
    // When the write last moved the progress mark (monotonic clock, ms).
    int64_t markedAtMs_ = 0;
    std::unordered_set<int64_t> listed_;
    // While another write lists: this write's claims, a lock each.
    std::unique_ptr<THeatClaims> locked_;
};

}  // namespace qvx::app
