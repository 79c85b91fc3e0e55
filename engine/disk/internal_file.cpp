/*
 * Stores one byte block as a chain of linked database pages: the first page carries a head with
 * the block's size, and data fills the rest of it and the pages after it. The block in memory is
 * Data with Size, while PageList remembers the chain's page numbers in order. CreateFile or
 * OpenFile sets the first page; ReadFile then fills Data and PageList, and WriteFile puts Data
 * back over the pages in PageList, adding or freeing pages at the end. Since OpenFile knows only
 * the first page, a longer chain has to be read before it is rewritten, or its later pages are not
 * reused or freed.
 */
#include "engine/disk/internal_file.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "engine/disk/internal_file_head.h"
#include "engine/disk/internal_file_page_pin.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/storage/page_header.h"

namespace qvx {

TQVXInternalDBFile::TQVXInternalDBFile(TQVXPageManager& pageManager,
                                       TQVXIsChangedSince isChangedSince, uint16_t pageType)
    : PageManager(pageManager), IsChangedSince(std::move(isChangedSince)), PageType(pageType) {}

TQVXInternalDBFile::~TQVXInternalDBFile() { FreeData(); }

// Releases the buffer but leaves Size alone, so a caller that keeps the object in use has to reset
// Size as well.
void TQVXInternalDBFile::FreeData() noexcept {
    try {
        if (Data) MemoryManager().FreeAndNillMem(Data);
    } catch (...) {
        // A guard fault found while freeing cannot be reported from here.
        Data = nullptr;
    }
}

void TQVXInternalDBFile::RequireOpen(std::string_view operation) const {
    if (!IsOpen())
        throw EQVXException::CreateFmt(
            30389, "Cannot perform this operation (%s) on closed internal file", operation);
}

// The object's own state changes only after the page is complete, so a failure in AddPage leaves
// the previous file in place. The owner tag goes on this first page; WriteFile sets none on the
// pages it adds.
void TQVXInternalDBFile::CreateFile(int32_t sessionID, int32_t ownerTag) {
    TQVXPagePin page(PageManager, PageManager.AddPage(sessionID));
    uint8_t* buffer = page->GetBuffer();
    SetPageType(buffer, PageType);
    SetNextPageNo(buffer, -1);
    SetPageOwner(buffer, ownerTag);
    WriteInternalFileHead(page->GetData(), 0);
    page->SetDirty(true);
    const int32_t pageNo = page->PageNo;
    page.Release();
    FreeData();
    Size = 0;
    FirstPage = pageNo;
    PageList.assign(1, pageNo);
    Loaded = false;
}

// Reads no page: the chain beyond firstPage stays unknown until ReadFile follows it. Numbers below
// 3 are refused because pages 0 to 2 are laid out with the database itself.
void TQVXInternalDBFile::OpenFile(int32_t firstPage, bool cacheData) {
    if (firstPage < 3)
        throw EQVXException::CreateFmt(10698, "Error - cannot open internal file, type = %d, pageNo = %d",
                                       PageType, firstPage);
    FreeData();
    Size = 0;
    FirstPage = firstPage;
    PageList.assign(1, firstPage);
    CacheData = cacheData;
    Loaded = false;
}

// Swaps the change test for the duration of one read, so that a page counter counts as unchanged
// only when it equals changeCounter.
void TQVXInternalDBFile::ReadFileAsOf(int32_t sessionID, int32_t changeCounter) {
    // The destructor puts the file's own test back even when ReadFile throws.
    struct Dating {
        TQVXInternalDBFile& File;
        TQVXIsChangedSince Own;
        ~Dating() { File.IsChangedSince = std::move(Own); }
    } dating{*this, std::move(IsChangedSince)};
    IsChangedSince = [changeCounter](int32_t counter) { return counter != changeCounter; };
    TQVXCounterVouch vouch(PageManager, changeCounter);
    ReadFile(sessionID);
}

void TQVXInternalDBFile::ReadFile(int32_t sessionID) {
    RequireOpen("ReadFile");
    // With caching on, loaded data is kept without asking IsChangedSince; creating, opening or
    // deleting a file clears Loaded and so forces a real read.
    if (CacheData && Loaded) return;
    FreeData();
    Size = 0;
    Loaded = false;
    PageList.clear();

    // The data is gathered as the chain yields it, so that a damaged Size
    // never makes the file allocate more than its pages hold; a file within
    // its first page goes straight to its buffer.
    std::vector<uint8_t> gathered;
    int32_t headSize = 0;
    int32_t pageNo = FirstPage;
    const int32_t pageDataSize = PageManager.PageDataSize;
    std::unordered_set<int32_t> visited;  // filled only for long chains
    for (bool first = true; pageNo != -1; first = false) {
        // A chain that runs into itself is damaged; it ends where it loops.
        if (ChainRevisits(PageList, pageNo, visited)) break;
        TQVXPagePin page(PageManager, PageManager.GetPage(sessionID, pageNo, IsChangedSince));
        PageList.push_back(pageNo);
        int32_t offset = 0;
        if (first) {
            headSize = ReadInternalFileSize(page->GetData());
            if (headSize < 0) {
                page.Release();
                throw EQVXException::CreateFmt(10663, "Cannot read file. Size = %d, BytesRead = %d",
                                               headSize, 0);
            }
            offset = kInternalFileHeadSize;
            // Data that fits beside the head ends the read here, without looking at the next-page
            // link. A size of zero also ends here, with Data left null.
            if (headSize <= pageDataSize - offset) {
                if (headSize > 0) {
                    Data = MemoryManager().GetMemAs<uint8_t>(headSize);
                    std::memcpy(Data, page->GetData() + offset, static_cast<size_t>(headSize));
                }
                page.Release();
                Size = headSize;
                Loaded = true;
                return;
            }
        }
        // Takes the rest of the page or the rest of the data, whichever is smaller. If a page held
        // 1000 bytes and the head took 8, a size of 2500 would be gathered as 992, 1000 and 508.
        const auto piece = static_cast<size_t>(
            std::min<int64_t>(pageDataSize - offset, int64_t{headSize} - int64_t(gathered.size())));
        gathered.insert(gathered.end(), page->GetData() + offset, page->GetData() + offset + piece);
        const int32_t next = GetNextPageNo(page->GetBuffer());
        page.Release();
        if (static_cast<int64_t>(gathered.size()) >= headSize) break;
        pageNo = next;
    }
    // The chain ended or looped too early. Data is still null, Size 0 and Loaded false, so no
    // partial content is exposed.
    if (static_cast<int64_t>(gathered.size()) < headSize)
        throw EQVXException::CreateFmt(10663, "Cannot read file. Size = %d, BytesRead = %d", headSize,
                                       static_cast<int32_t>(gathered.size()));
    Data = MemoryManager().GetMemAs<uint8_t>(headSize);
    std::memcpy(Data, gathered.data(), static_cast<size_t>(headSize));
    Size = headSize;
    Loaded = true;
}

// Discards the old content rather than carrying it over. Size is zero while memory is requested,
// so a failed request leaves an empty block; a negative size also gives an empty one.
void TQVXInternalDBFile::SetDataSize(int32_t size) {
    FreeData();
    Size = 0;
    if (size > 0) Data = MemoryManager().GetMemAs<uint8_t>(size);
    Size = std::max(size, 0);
}

// Overwrites known pages in chain order before adding new ones, so the first page keeps its
// number.
void TQVXInternalDBFile::WriteFile(int32_t sessionID) {
    RequireOpen("WriteFile");
    // The loop below would visit no page for an empty block and leave no previous page to end the
    // chain with.
    if (Size == 0) {
        EmptyFile(sessionID);
        return;
    }
    const int32_t pageDataSize = PageManager.PageDataSize;
    std::vector<int32_t> written;
    int64_t position = 0;
    size_t index = 0;
    // The previous page stays pinned until the next one's number is known.
    std::unique_ptr<TQVXPagePin> previous;
    while (position < Size) {
        const bool reused = index < PageList.size();
        auto page = std::make_unique<TQVXPagePin>(
            PageManager, reused ? PageManager.GetPage(sessionID, PageList[index], IsChangedSince)
                                : PageManager.AddPage(sessionID));
        if (!reused) SetPageType((*page)->GetBuffer(), PageType);
        if (previous) {
            // The link can be set only now, because an added page has no number until AddPage
            // returns. At most two pages are pinned at a time.
            SetNextPageNo((*previous)->GetBuffer(), (*page)->PageNo);
            (*previous)->SetDirty(true);
            previous->Release();
        }
        int32_t offset = 0;
        if (index == 0) {
            WriteInternalFileHead((*page)->GetData(), Size);
            offset = kInternalFileHeadSize;
        }
        const auto piece = static_cast<size_t>(std::min<int64_t>(pageDataSize - offset, Size - position));
        std::memcpy((*page)->GetData() + offset, Data + position, piece);
        position += static_cast<int64_t>(piece);
        (*page)->SetDirty(true);
        written.push_back((*page)->PageNo);
        previous = std::move(page);
        ++index;
    }
    SetNextPageNo((*previous)->GetBuffer(), -1);
    (*previous)->SetDirty(true);
    previous->Release();
    // Pages left over from a longer chain are freed once the new end is marked: with five known
    // pages and three needed, those at index 3 and 4 go.
    for (; index < PageList.size(); ++index) PageManager.FreePage(sessionID, PageList[index]);
    PageList = std::move(written);
}

// Keeps the first page, with a size of zero and no successor, so FirstPage stays valid for later
// writes.
void TQVXInternalDBFile::EmptyFile(int32_t sessionID) {
    RequireOpen("EmptyFile");
    TQVXPagePin page(PageManager, PageManager.GetPage(sessionID, FirstPage, IsChangedSince));
    SetPageType(page->GetBuffer(), PageType);
    SetNextPageNo(page->GetBuffer(), -1);
    WriteInternalFileHead(page->GetData(), 0);
    page->SetDirty(true);
    page.Release();
    for (size_t i = 1; i < PageList.size(); ++i) PageManager.FreePage(sessionID, PageList[i]);
    PageList.assign(1, FirstPage);
    FreeData();
    Size = 0;
}

// Works from the firstPage argument, not the open file, yet leaves this object closed and empty
// afterwards. The whole chain is collected before anything is freed, since each page holds the
// link to the next.
void TQVXInternalDBFile::DeleteFile(int32_t sessionID, int32_t firstPage) {
    std::vector<int32_t> chain;
    std::unordered_set<int32_t> visited;
    for (int32_t pageNo = firstPage; pageNo != -1;) {
        if (ChainRevisits(chain, pageNo, visited)) break;  // a damaged chain ends where it loops
        TQVXPagePin page(PageManager, PageManager.GetPage(sessionID, pageNo, IsChangedSince));
        chain.push_back(pageNo);
        pageNo = GetNextPageNo(page->GetBuffer());
        page.Release();
    }
    for (int32_t pageNo : chain) PageManager.FreePage(sessionID, pageNo);
    FreeData();
    Size = 0;
    FirstPage = -1;
    PageList.clear();
    Loaded = false;
}

}  // namespace qvx
