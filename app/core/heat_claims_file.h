// The heats' lock file beside a database file (the database's name followed
// by "-heats") and how a claim on a heat stands in it. Every copy of the
// program that opens the database opens it; a claim says "this copy is
// entering, or storing, this heat: no other copy starts entering it".
//
// A claim stands in the file in one of two forms:
//  - A heat's own claim: an exclusive byte-range lock on the heat's claim
//    byte (HeatClaimByte, in [0, 2^62)). A copy entering a few heats at a
//    time holds these (heat_claims.h).
//  - A write's listed claims: one write that stores many heats at once (the
//    import) holds the write-list lock, an exclusive lock on kWriteListByte
//    (past every claim byte), and lists the claim bytes of its heats as the
//    file's contents: 8 bytes each, little-endian, from offset 0, in the
//    order claimed (heat_write_claims.h). One lock however many heats: the
//    system keeps all locks on a file in one list that it walks at every
//    request, so holding a lock per heat would make a write of n heats cost
//    in the order of n^2 steps in the kernel.
// The file's contents mean something only while another open file holds
// the write-list lock. A write empties the file when it takes that lock and
// again before it lets it go; a write that was killed leaves its list with
// the lock gone, read by nobody, and the next write empties it.
//
// The write-list lock is also the import's turn to write: an import takes it
// before its transaction starts and holds it until the transaction has
// ended, so one import writes into a database at a time, and another one
// waits for its turn (import_write_turn.h). While it holds the lock a write
// shows that it goes on by the file's modification time: every entry it
// lists moves it, and the write moves it at least every kWriteProgressMs
// besides (MarkWriteProgress). A write whose mark stands still for long has
// stopped (a copy that hangs or was stopped) and holds the lock for nothing.
//
// Between the two forms each side first makes its own claim visible and
// then looks for the other's: a copy taking a heat locks its byte and then
// reads the list; a write lists the heat and then tests the byte. Of two
// that come at once at least one sees the other and gives way (both may, and
// both say so), so a heat is never entered in one copy while another stores
// it.
//
// The claim byte is taken from a 64-bit hash of the key over 2^62 bytes. Two
// keys sharing a byte is so unlikely that it is only made harmless: the
// second is taken for a heat another copy holds, and within one copy two keys
// on one byte are counted.
#pragma once

#include <cstdint>
#include <string>

#include "app/core/heat_key.h"

namespace qvx::app {

// The lock file's name for a database file name.
std::string HeatClaimsFileName(const std::string& databaseFile);

// Opens the lock file of the database file for reading and writing, making
// it with the database file's access (companion_file.h) when it is missing.
// A claim is a write lock, which the system grants only through a
// descriptor open for writing. -1 with errno set when it cannot be opened.
int OpenHeatClaimsFile(const std::string& databaseFile);

// The heat's claim byte: the same in every copy and build.
int64_t HeatClaimByte(const THeatKey& heat);

// The byte whose exclusive lock the one listing write holds.
inline constexpr int64_t kWriteListByte = int64_t{1} << 62;
// Bytes of one entry of the list.
inline constexpr int64_t kWriteListEntry = 8;

// How often a running write moves its progress mark, at least.
inline constexpr int64_t kWriteProgressMs = 1000;

// The mark a write moves while it runs: the lock file's modification time
// and size. Two marks read apart are equal when the write showed no progress
// between them.
struct TWriteProgressMark {
    int64_t ModifiedNs = 0;
    int64_t Size = 0;
    bool operator==(const TWriteProgressMark&) const = default;
};
// The lock file's mark; a file the system cannot stat gives an empty mark.
TWriteProgressMark WriteProgressMark(int fd);
// Moves the mark to now; false with errno set when the system refuses.
bool MarkWriteProgress(int fd);

// Whether a write of another open file of the lock file lists the claim
// byte: false while no other open file holds the write-list lock. Reads the
// whole list then (a few hundred kilobytes for the largest imports). A list
// that cannot be read lists every byte: a heat is refused rather than taken
// from under a write.
bool ListedByWriteElsewhere(int fd, int64_t claimByte);

}  // namespace qvx::app
