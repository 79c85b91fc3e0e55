/*
 * Keeps one process-wide callback and its context in two atomics, read without a lock.
 */
#include "engine/disk/edit_lock_hook.h"

#include <atomic>

namespace qvx {

namespace {

std::atomic<TQVXEditLockHook> gEditLockHook{nullptr};
std::atomic<void*> gEditLockHookContext{nullptr};

}  // namespace

void SetEditLockHook(TQVXEditLockHook hook, void* context) {
    // Stored first, so that a thread whose acquire load sees the new hook also sees its context.
    gEditLockHookContext.store(context, std::memory_order_relaxed);
    gEditLockHook.store(hook, std::memory_order_release);
}

void RunEditLockHook() {
    const TQVXEditLockHook hook = gEditLockHook.load(std::memory_order_acquire);
    if (hook != nullptr) hook(gEditLockHookContext.load(std::memory_order_relaxed));
}

}  // namespace qvx
