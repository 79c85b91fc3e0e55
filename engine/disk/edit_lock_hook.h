// A seam for tests that force an interleaving of processes: a call made by a
// disk table's BeginEdit outside a transaction once it holds the table lock
// that admits the edit ("IRW") and before it takes the record lock. A test's
// helper process pauses there while the test moves another process on.
// Production code installs no hook; the seam then costs one atomic
// load per edit.
#pragma once

namespace qvx {

using TQVXEditLockHook = void (*)(void* context);

// Installs the hook for every disk table of the process (nullptr removes it).
// Tests only; install it while no edit runs.
void SetEditLockHook(TQVXEditLockHook hook, void* context);
// Calls the installed hook, if any.
void RunEditLockHook();

}  // namespace qvx
