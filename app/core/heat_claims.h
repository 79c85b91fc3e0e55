// Which unsaved heats a copy of the program is entering. Two copies may work
// on one data folder, and a heat's rows are stored one by one before the
// heat itself: a copy must never show, save, move or delete the rows another
// running copy is typing for a heat it has not saved, while the rows a copy
// left when it was stopped or killed are free to the next copy that enters
// that heat.
//
// A copy holds the claim of each unsaved heat it is entering: an exclusive
// byte-range lock on the heat's byte of the lock file beside the database
// file (heat_claims_file.h, which also tells how a write of many heats
// claims them). The operating system grants a byte to one open file at a
// time, never waits, and frees a process's locks when it ends, however it
// ends: a claim never outlives its copy. The file is made at the first
// claim and never removed (a running copy may hold locks on it). It is made
// with the database file's read and write bits and group
// (companion_file.h), so that every user who may write a shared database
// may claim heats in it; a user who may not write the lock file cannot
// claim, and is told so in words.
//
// Why not the engine's own locks: a record lock is one per session and table
// and keeps the copy's own session from changing that row, a table lock
// covers every heat, and nothing stored ties a row to the session that posted
// it.
//
// These claims are for a few heats at a time: each one is a lock of the
// system's, and a file's locks cost every later request a step. A write that
// stores many heats claims them with THeatWriteClaims.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "app/core/heat_claims_file.h"
#include "app/core/heat_key.h"

namespace qvx::app {

class THeatClaims {
  public:
    // The claims on the heats of the database file databaseFile; nothing is
    // opened before the first question.
    explicit THeatClaims(std::string databaseFile);
    // Closing the file ends every claim held.
    ~THeatClaims();
    THeatClaims(const THeatClaims&) = delete;
    THeatClaims& operator=(const THeatClaims&) = delete;

    // Claims the heat: true when this copy holds it (already, or from now
    // on), false when another copy holds it or a write lists it. EAppError
    // when the lock file cannot be opened or the system fails the request.
    bool Take(const THeatKey& heat);
    bool Holds(const THeatKey& heat) const { return held_.contains(heat); }
    // Whether another copy holds the heat's claim, or a write of another
    // copy lists it; takes nothing. False when this copy holds it, and when
    // the lock file cannot be opened (then no claim can be taken either,
    // and Take says why).
    bool HeldElsewhere(const THeatKey& heat) const;
    // Releases every claim but those of the heats in keep.
    void KeepOnly(const std::set<THeatKey>& keep);
    void ReleaseAll() { KeepOnly({}); }

  private:
    // The lock file's descriptor, opened (and made) at the first call; -1
    // when it cannot be opened, errno then telling why.
    int File() const;
    void Release(int64_t byte);

    std::string databaseFile_;
    std::string path_;
    mutable int fd_ = -1;
    // The heats claimed and their bytes; the claims on each byte.
    std::map<THeatKey, int64_t> held_;
    std::map<int64_t, int> locked_;
};

}  // namespace qvx::app
