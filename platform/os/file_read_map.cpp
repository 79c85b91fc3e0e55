#include "platform/os/file_read_map.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/os/file_io.h"

namespace qvx {

namespace {

// The reservation: twice the file, at least 16 MiB, in whole 1 MiB steps.
int64_t ReservedLength(int64_t end) {
    constexpr int64_t kStep = int64_t{1} << 20;
    const int64_t wanted = std::max<int64_t>(end * 2, 16 * kStep);
    return (wanted + kStep - 1) / kStep * kStep;
}

// A copy out of a mapping raises SIGBUS where the file cannot give the page
// (a device error, or a file cut by someone else): a pread would have failed
// with an error there. The copy runs under a guard that turns that signal
// into a failed read; signals the guard does not expect go to the handler
// that was installed before.
thread_local sigjmp_buf* tGuard = nullptr;
struct sigaction gPreviousBus {};

void OnBus(int signal, siginfo_t* info, void* context) {
    if (sigjmp_buf* guard = tGuard) {
        tGuard = nullptr;
        siglongjmp(*guard, 1);
    }
    if (gPreviousBus.sa_flags & SA_SIGINFO) {
        if (gPreviousBus.sa_sigaction) gPreviousBus.sa_sigaction(signal, info, context);
        return;
    }
    if (gPreviousBus.sa_handler == SIG_IGN) return;
    if (gPreviousBus.sa_handler != SIG_DFL) {
        gPreviousBus.sa_handler(signal);
        return;
    }
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);
}

bool InstallBusGuard() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = &OnBus;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &gPreviousBus) == 0;
    }();
    return installed;
}

// Copies under the guard; false when the mapping could not give the bytes.
bool GuardedCopy(void* to, const uint8_t* from, size_t count) {
    sigjmp_buf guard;
    if (sigsetjmp(guard, 0) != 0) return false;  // tGuard was cleared by the handler
    tGuard = &guard;
    // The fences keep the guard's setting and clearing around the copy.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, count);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tGuard = nullptr;
    return true;
}

}  // namespace

TFileReadMap::~TFileReadMap() {
    for (const Mapping& m : mappings_) ::munmap(m.Base, static_cast<size_t>(m.Length));
}

const TFileReadMap::Mapping* TFileReadMap::Cover(int64_t end, int64_t fileSize) {
    const Mapping* m = current_.load(std::memory_order_acquire);
    if (m && end <= m->Length) return m;
    std::lock_guard<std::mutex> hold(mapping_);
    m = current_.load(std::memory_order_acquire);
    if (m && end <= m->Length) return m;
    if (refused_.load() || !InstallBusGuard()) return nullptr;
    const int64_t length = ReservedLength(std::max(end, fileSize));
    void* p = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) {
        refused_ = true;
        return nullptr;
    }
    try {
        mappings_.push_back(Mapping{static_cast<uint8_t*>(p), length});
    } catch (...) {
        ::munmap(p, static_cast<size_t>(length));
        return nullptr;
    }
    current_.store(&mappings_.back(), std::memory_order_release);
    return &mappings_.back();
}

bool TFileReadMap::Read(void* buffer, int64_t count, int64_t position, int64_t fileSize) {
    if (count <= 0 || position < 0 || count > fileSize || position > fileSize - count) return false;
    if (refused_.load(std::memory_order_relaxed) || FileOpHookInstalled()) return false;
    const Mapping* m = Cover(position + count, fileSize);
    if (!m) return false;
    if (GuardedCopy(buffer, m->Base + position, static_cast<size_t>(count))) return true;
    // The file no longer gives what the mapping shows: every later read goes
    // through the system, which reports it.
    refused_ = true;
    return false;
}

}  // namespace qvx
