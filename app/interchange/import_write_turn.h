// An import's turn to write. One import writes into a database at a time:
// it holds the write-list lock of the heats' lock file (heat_claims_file.h)
// from before its transaction starts until the transaction has ended. An
// import that finds the lock held waits for it, looking again after each
// pause of the caller's (a window runs its events in it, and may give the
// wait up), and says so in the status text at each look: "Waiting for
// another copy of the program to finish its import... 12 s". The wait ends when the other write
// ends, committed, rolled back or its copy gone however it went (the system
// lets a process's locks go with it); so an import never meets the table
// locks of another import's transaction.
//
// A wait that cannot end is one for a write that has stopped: a copy that
// hangs or was stopped while it holds the lock, or a lock the file system
// keeps for a machine that went away. Such a write shows no progress
// (heat_claims_file.h); after stalledMs without any, the wait ends in words
// that say what to do (StalledWriteMessage), and nothing is written.
//
// Once the turn is held, the engine's own table locks of the write's
// transaction are only met with copies that change a few records at a time
// and let them go within the engine's wait. A table lock that another copy
// keeps beyond that wait is told in words too (kTablesHeldMessage), never as
// the engine's report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qvx::app {

class THeatWriteClaims;

// The status text while the import waits: followed by the seconds waited
// and " s".
inline constexpr std::string_view kWaitingForTurnStatus =
    "Waiting for another copy of the program to finish its import... ";
// How long a wait for the turn pauses between two looks.
inline constexpr int64_t kTurnPollMs = 100;
// How long a write that shows no progress is waited for.
inline constexpr int64_t kStalledWriteMs = 60'000;

// Pauses the waiting import about kTurnPollMs; false gives the wait up.
using TTurnPause = std::function<bool()>;
// Receives the status text.
using TTurnStatus = std::function<void(std::string_view status)>;

enum class TTurn {
    Taken,    // the claims hold the turn
    GivenUp,  // the pause gave the wait up
    Stalled,  // the write holding the turn showed no progress for stalledMs
};

// Waits until claims hold the turn (THeatWriteClaims::TryStart), showing
// the status text before each pause. An empty pause sleeps kTurnPollMs.
// EAppError when the lock file cannot be opened or locked.
TTurn AwaitWriteTurn(THeatWriteClaims& claims, const TTurnStatus& status, const TTurnPause& pause,
                     int64_t stalledMs = kStalledWriteMs);

// The words that end a wait for a write that shows no progress.
std::string StalledWriteMessage(int64_t stalledMs);

// Whether an error met while writing is the engine's refusal of a table lock
// another session holds (its text, or the commit's refusal for tables other
// sessions hold).
bool IsTableLockRefusal(std::string_view errorText);
// The words for it: the tables another copy holds, what to do.
inline constexpr std::string_view kTablesHeldMessage =
    "Another copy of the program is storing or changing records and did not let the tables go.\r\n"
    "Let it finish (save or cancel what is being entered there), then press \"Import Results To "
    "Database\" again.\r\nNothing was stored.";

}  // namespace qvx::app
