// Fault plans for the file I/O seam (platform/os/file_io.h): counts the calls of
// the chosen kinds and makes the nth one fail (and, when sticky, every later one
// too). Installed for the plan's lifetime; one plan at a time per process.
// Header-only test support.
//
// Typical use: run a unit of work once under a plan with failAt 0 (counts only)
// to learn its number of calls n, then once for every failAt in 1..n.
#pragma once

#include <initializer_list>

#include "platform/os/file_io.h"

namespace qvx::testing {

class TFileFaultPlan {
  public:
    struct TOptions {
        int error = 5;         // EIO
        bool sticky = false;   // every call after the failing one fails too
        bool partial = false;  // a failing write writes half of its bytes first
    };

    // failAt counts from 1 over the calls of the given kinds; 0 never fails.
    TFileFaultPlan(std::initializer_list<TFileOp> ops, long failAt, TOptions options)
        : failAt_(failAt), options_(options) {
        for (TFileOp op : ops) watched_[static_cast<int>(op)] = true;
        SetFileOpHook(&TFileFaultPlan::Hook, this);
    }
    TFileFaultPlan(std::initializer_list<TFileOp> ops, long failAt)
        : TFileFaultPlan(ops, failAt, TOptions{}) {}
    TFileFaultPlan(const TFileFaultPlan&) = delete;
    TFileFaultPlan& operator=(const TFileFaultPlan&) = delete;
    ~TFileFaultPlan() { SetFileOpHook(nullptr, nullptr); }

    // Calls of the watched kinds so far.
    long Count() const { return count_; }
    // Whether a call was made to fail.
    bool Fired() const { return fired_; }

  private:
    static TFileFault Hook(TFileOp op, void* context) {
        auto* self = static_cast<TFileFaultPlan*>(context);
        if (!self->watched_[static_cast<int>(op)]) return {};
        const long n = ++self->count_;
        if (self->failAt_ <= 0) return {};
        if (n == self->failAt_ || (self->options_.sticky && n > self->failAt_)) {
            self->fired_ = true;
            return {self->options_.error, self->options_.partial};
        }
        return {};
    }

    bool watched_[4] = {};
    long failAt_;
    TOptions options_;
    long count_ = 0;
    bool fired_ = false;
};

}  // namespace qvx::testing
