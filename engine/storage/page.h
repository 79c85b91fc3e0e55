// One cached page of a page store, and the thin view that page-shaped
// structures (B-tree nodes, for one) derive from.
#pragma once

#include <cstdint>

namespace qvx {

class TQVXPageManager;
class TQVXPageList;

class TQVXPage {
  public:
    // PageNo -1, no buffer, owns its buffer, clean, unpinned, counter part 2;
    // page and header size come from the manager.
    explicit TQVXPage(TQVXPageManager* manager);
    ~TQVXPage();  // frees an owned buffer
    TQVXPage(const TQVXPage&) = delete;
    TQVXPage& operator=(const TQVXPage&) = delete;

    uint8_t* GetBuffer() const { return Buffer; }
    int32_t GetHeaderSize() const { return HeaderSize; }
    int32_t GetPageSize() const { return PageSize; }
    uint8_t* GetData() const { return Buffer + HeaderSize; }
    int32_t GetDataSize() const;

    // Writes a fresh page header into the buffer.
    void InitHeader();
    // Takes a zero-filled block of PageSize bytes and writes a fresh header.
    // A buffer already held is not freed.
    void AllocateBuffer();
    // Takes a block of PageSize bytes for a read that fills it whole (or
    // fails): its bytes are left as they are, the read writes every one.
    void AllocateBufferForRead();
    // Returns the buffer to the engine memory manager (wiped first when
    // temporary data is protected).
    void FreeBuffer();
    // Hands the owned buffer of exactly PageSize bytes over (the page keeps
    // none then); nullptr when the page has no such buffer.
    uint8_t* TakeBuffer();
    // Gives the page a buffer of newSize >= PageSize bytes, keeping its bytes:
    // 20038 without a buffer, 20039 when newSize is below PageSize.
    void ResizeBuffer(int32_t newSize);
    // Reads the page again when the manager's change counter moved for the
    // part the page watches.
    void RefreshIfChanged();

    // Marks the page changed (or not). A change belongs to the session that
    // holds the page pinned when it is marked; that session's dirty list
    // receives the page when it is released.
    void SetDirty(bool value);
    bool IsDirty() const { return Dirty; }
    int32_t DirtySessionID() const { return DirtySession; }

    int32_t GetUseCount() const { return UseCount; }
    int32_t GetSessionID() const { return SessionID; }
    const TQVXPageList* GetOwnerList() const { return OwnerList; }
    // Whether the page's number was given back while the object was pinned.
    bool IsDiscarded() const { return Discarded; }
    TQVXPageManager* GetManager() const { return Manager; }

    int32_t PageNo = -1;
    uint8_t* Buffer = nullptr;
    // False when Buffer points into storage that belongs to the manager.
    bool OwnsBuffer = true;
    // The manager's change counter when the page was read or committed.
    int32_t ChangeCounter = 0;
    // The change-counter part the page watches.
    uint8_t CounterPart = 2;
    // The stamp of the structure whose check the bytes passed since the store
    // last filled the buffer; 0 when none did. A structure kept in a store
    // whose pages need checks (TQVXPageManager::PagesNeedChecks) checks a
    // page it does not find its own stamp on before using it.
    uint64_t CheckedBy = 0;

  private:
    friend class TQVXPageManager;
    friend class TQVXPageList;

    TQVXPageManager* Manager;
    int32_t HeaderSize;
    int32_t PageSize;
    bool Dirty = false;
    int32_t DirtySession = 0;
    int32_t UseCount = 0;
    int32_t SessionID = 0;
    TQVXPageList* OwnerList = nullptr;
    // Set when the page's number was given back while the object was still
    // pinned: its release drops it, whatever it holds.
    bool Discarded = false;
    // The page's node in the list that owns it (-1 while unlisted).
    int32_t ListNode = -1;
};

// Frees a page buffer the way a page frees its own (see FreeBuffer).
void FreePageBuffer(uint8_t*& buffer);

// A stamp for TQVXPage::CheckedBy, unique in the process (never 0).
uint64_t NewPageCheckStamp();

// A view over a page's buffer; the page is not owned.
class TQVXPageController {
  public:
    explicit TQVXPageController(TQVXPage* page) : Page(page) {}

    int32_t GetPageNo() const { return Page->PageNo; }
    void SetPageNo(int32_t pageNo) { Page->PageNo = pageNo; }
    int32_t GetPageSize() const { return Page->GetPageSize(); }
    uint8_t* GetBuffer() const { return Page->Buffer; }
    void SetDirty(bool value) { Page->SetDirty(value); }
    void ResizeBuffer(int32_t newSize) { Page->ResizeBuffer(newSize); }

    TQVXPage* Page;
};

}  // namespace qvx
