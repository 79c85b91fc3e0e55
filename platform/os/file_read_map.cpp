#include "platform/os/file_read_map.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>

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

// Mappings whose objects went, each with the file it maps, for the next
// object over the same file. Plain storage: nothing to release at exit.
struct KeptMapping {
    uint64_t Device;
    uint64_t Inode;
    uint8_t* Base;
    int64_t Length;
    uint64_t KeptAt;  // 0: the place is free
};
constexpr size_t kKeptCapacity = 4;
std::mutex gKeptLock;
std::array<KeptMapping, kKeptCapacity> gKept{};
uint64_t gKeptClock = 0;

// Takes the kept mapping of the file when it has at least the length.
bool TakeKept(uint64_t device, uint64_t inode, int64_t length, uint8_t*& base,
              int64_t& keptLength) {
    uint8_t* tooShort = nullptr;
    int64_t tooShortLength = 0;
    {
        std::lock_guard<std::mutex> hold(gKeptLock);
        for (KeptMapping& k : gKept) {
            if (k.KeptAt == 0 || k.Device != device || k.Inode != inode) continue;
            k.KeptAt = 0;
            if (k.Length >= length) {
                base = k.Base;
                keptLength = k.Length;
                return true;
            }
            tooShort = k.Base;
            tooShortLength = k.Length;
            break;
        }
    }
    if (tooShort) ::munmap(tooShort, static_cast<size_t>(tooShortLength));
    return false;
}

// Keeps the mapping aside; the oldest kept one goes when every place is taken.
void Keep(uint64_t device, uint64_t inode, uint8_t* base, int64_t length) {
    uint8_t* evicted = nullptr;
    int64_t evictedLength = 0;
    {
        std::lock_guard<std::mutex> hold(gKeptLock);
        KeptMapping* place = &gKept[0];
        for (KeptMapping& k : gKept) {
            if (k.KeptAt == 0) {
                place = &k;
                break;
            }
            if (k.KeptAt < place->KeptAt) place = &k;
        }
        if (place->KeptAt != 0) {
            evicted = place->Base;
            evictedLength = place->Length;
        }
        *place = KeptMapping{device, inode, base, length, ++gKeptClock};
    }
    if (evicted) ::munmap(evicted, static_cast<size_t>(evictedLength));
}

}  // namespace

void TFileReadMap::ReleaseKept() {
    std::array<KeptMapping, kKeptCapacity> released;
    {
        std::lock_guard<std::mutex> hold(gKeptLock);
        released = gKept;
        for (KeptMapping& k : gKept) k.KeptAt = 0;
    }
    for (const KeptMapping& k : released)
        if (k.KeptAt != 0) ::munmap(k.Base, static_cast<size_t>(k.Length));
}

TFileReadMap::~TFileReadMap() {
    // The last mapping is kept aside when it may be and the file still has a name.
    const Mapping* last = current_.load();
    bool keep = false;
    if (last && last->Keepable && identified_ && !refused_.load()) {
        struct stat st {};
        keep = ::fstat(fd_, &st) == 0 && st.st_nlink > 0 &&
               static_cast<uint64_t>(st.st_dev) == device_ &&
               static_cast<uint64_t>(st.st_ino) == inode_;
    }
    for (const Mapping& m : mappings_) {
        if (keep && &m == last)
            Keep(device_, inode_, m.Base, m.Length);
        else
            ::munmap(m.Base, static_cast<size_t>(m.Length));
    }
}

bool TFileReadMap::MapFile(int64_t length, Mapping& made) {
    // A descriptor of its own: the mapping then holds no lock of the caller's.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    const int own = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    void* p = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED,
                     own >= 0 ? own : fd_, 0);
    if (own >= 0) ::close(own);
    if (p == MAP_FAILED) return false;
    made = Mapping{static_cast<uint8_t*>(p), length, own >= 0};
    return true;
}

const TFileReadMap::Mapping* TFileReadMap::Cover(int64_t end, int64_t fileSize) {
    const Mapping* m = current_.load(std::memory_order_acquire);
    if (m && end <= m->Length) return m;
    std::lock_guard<std::mutex> hold(mapping_);
    m = current_.load(std::memory_order_acquire);
    if (m && end <= m->Length) return m;
    if (refused_.load() || !InstallBusGuard()) return nullptr;
    const int64_t wanted = std::max(end, fileSize);
    Mapping made{};
    bool taken = false;
    if (!m) {
        struct stat st {};
        if (::fstat(fd_, &st) == 0) {
            device_ = static_cast<uint64_t>(st.st_dev);
            inode_ = static_cast<uint64_t>(st.st_ino);
            identified_ = true;
            uint8_t* base = nullptr;
            int64_t length = 0;
            if (TakeKept(device_, inode_, wanted, base, length)) {
                made = Mapping{base, length, true};
                taken = true;
            }
        }
    }
    if (!taken && !MapFile(ReservedLength(wanted), made)) {
        refused_ = true;
        return nullptr;
    }
    try {
        mappings_.push_back(made);
    } catch (...) {
        ::munmap(made.Base, static_cast<size_t>(made.Length));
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
