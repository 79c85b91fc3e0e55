// Kill points for crash tests: a helper process installs a plan on the file I/O
// seam (platform/os/file_io.h) and dies by SIGKILL at the nth write, truncation
// or flush. An odd-numbered write first lands half of its bytes (a torn write)
// and the process dies at its next file call of any kind. Reads are not counted.
// Header-only test support; one plan per process.
#pragma once

#include <signal.h>

#include <cerrno>

#include "platform/os/file_io.h"

namespace qvx::testing {

struct TKillPlan {
    long killAt = 0;  // 0: never
    long count = 0;
    bool dying = false;  // a torn write has landed; the next call dies

    // Installs the plan on the seam when it has a kill point.
    void Install() {
        if (killAt > 0) SetFileOpHook(&TKillPlan::Hook, this);
    }
    void DieIfTorn() const {
        if (dying) ::raise(SIGKILL);
    }

  private:
    static TFileFault Hook(TFileOp op, void* context) {
        auto* plan = static_cast<TKillPlan*>(context);
        plan->DieIfTorn();
        if (op == TFileOp::Read) return {};
        if (++plan->count != plan->killAt) return {};
        if (op == TFileOp::Write && plan->count % 2 == 1) {
            plan->dying = true;
            return {EIO, true};
        }
        ::raise(SIGKILL);
        return {};
    }
};

}  // namespace qvx::testing
