/*
 * Manages the memory behind one cached page: getting a block, growing it, giving it back, and
 * filling it again when the store has moved on. While OwnsBuffer is true the block is the page's
 * to free; otherwise it points into the manager's storage and the destructor leaves it alone.
 * PageSize is copied from the manager at construction and stays the same even after ResizeBuffer.
 */
#include "engine/storage/page.h"

#include <atomic>
#include <cstring>

#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/storage/page_header.h"
#include "engine/storage/page_manager.h"
#include "platform/os/checked_arith.h"
#include "platform/os/secret.h"

namespace qvx {

TQVXPage::TQVXPage(TQVXPageManager* manager)
    : Manager(manager),
      HeaderSize(manager ? manager->HeaderSize : 0),
      PageSize(manager ? manager->PageSize : 0) {}

TQVXPage::~TQVXPage() {
    try {
        if (OwnsBuffer) FreeBuffer();
    } catch (...) {
        // A damaged block cannot be reported from here; the memory manager
        // reports it to whoever frees the page explicitly.
    }
}

int32_t TQVXPage::GetDataSize() const {
    return CheckedSub(PageSize, HeaderSize);
}

void TQVXPage::InitHeader() {
    InitPageHeader(Buffer);
}

void TQVXPage::AllocateBuffer() {
    Buffer = MemoryManager().AllocMemAs<uint8_t>(PageSize);
    InitHeader();
}

void TQVXPage::AllocateBufferForRead() {
    Buffer = MemoryManager().GetMemAs<uint8_t>(PageSize);
}

void FreePageBuffer(uint8_t*& buffer) {
    if (!buffer) return;
    // The block's own size is used because ResizeBuffer may have grown it past PageSize, and the
    // wipe has to come before the free.
    if (ProtectTemporaryData.load()) {
        SecureZero(buffer, static_cast<size_t>(MemoryManager().GetMemSize(buffer)));
    }
    MemoryManager().FreeAndNillMem(buffer);
}

void TQVXPage::FreeBuffer() {
    FreePageBuffer(Buffer);
}

uint8_t* TQVXPage::TakeBuffer() {
    if (!OwnsBuffer || !Buffer) return nullptr;
    try {
        // A block grown by ResizeBuffer is refused, since whoever takes it counts on exactly
        // PageSize bytes.
        if (MemoryManager().GetMemSize(Buffer) != PageSize) return nullptr;
    } catch (...) {
        return nullptr;  // a damaged block is left to the page's own free
    }
    uint8_t* taken = Buffer;
    Buffer = nullptr;
    return taken;
}

void TQVXPage::ResizeBuffer(int32_t newSize) {
    if (!Buffer) throw EQVXException(20038, "Invalid page buffer. Buffer is Nil");
    if (newSize < PageSize) throw EQVXException(20039, "Invalid page modification");
    if (OwnsBuffer) {
        MemoryManager().ReallocMem(Buffer, false, newSize);
        return;
    }
    // The old buffer is the manager's, so it is copied and not freed.
    auto* fresh = MemoryManager().AllocMemAs<uint8_t>(newSize);
    std::memcpy(fresh, Buffer, static_cast<size_t>(PageSize));
    Buffer = fresh;
    OwnsBuffer = true;
}

uint64_t NewPageCheckStamp() {
    static std::atomic<uint64_t> last{0};
    // fetch_add returns the value before the addition, so the first stamp is 1.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TQVXPage::RefreshIfChanged() {
    // Taken before the read, so that a commit landing during the read still shows as a change next
    // time.
    const int32_t current = Manager->GetChangeCounter();
    if (Manager->IsCounterChanged(ChangeCounter, current, CounterPart)) {
        Manager->NoteContentChanged();
        CheckedBy = 0;
        Manager->ReadPage(*this);
        ChangeCounter = current;
    }
}

void TQVXPage::SetDirty(bool value) {
    Dirty = value;
    if (value) DirtySession = SessionID;
}

}  // namespace qvx
