// A paged internal file: a byte sequence kept in a chain of pages that are
// read and written whole through the page cache on behalf of a session, so
// that a change becomes visible to others when that session commits. The
// system directory, the table list and a table's metadata, most-updated and
// page-map files are of this kind.
//
// Every chain page carries the file's page type and the next page's number
// (-1 on the last); the first page carries the owner tag and, at the start of
// its data area, the 12-byte head with the file's Size. The object keeps the
// data (Size bytes) and the chain's page numbers as last read or written;
// WriteFile reuses those pages in order, adds pages when the data grew and
// frees the ones left over at the session's commit.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/storage/page_manager.h"

namespace qvx {

class TQVXInternalDBFile {
  public:
    // isChangedSince is handed to the page cache with every page request (a
    // table's files pass the table's answer; system files pass none).
    TQVXInternalDBFile(TQVXPageManager& pageManager, TQVXIsChangedSince isChangedSince,
                       uint16_t pageType);
    ~TQVXInternalDBFile();
    TQVXInternalDBFile(const TQVXInternalDBFile&) = delete;
    TQVXInternalDBFile& operator=(const TQVXInternalDBFile&) = delete;

    // A new first page from the cache (dirty for the session) with the file's
    // type, the owner tag and an empty head; the object is open on it with Size 0.
    void CreateFile(int32_t sessionID, int32_t ownerTag);
    // Opens the file at firstPage (10698 below page 3); nothing is read yet.
    // With cacheData a loaded file is not read again by ReadFile.
    void OpenFile(int32_t firstPage, bool cacheData);
    // Reads the chain and the data. A negative Size, or a chain holding fewer
    // bytes than Size, raises 10663 and leaves the file empty and not loaded.
    void ReadFile(int32_t sessionID);
    // ReadFile with every page dated with changeCounter, which the caller read
    // before the call under a lock that keeps the file's writers out (or
    // before any page of the file is cached): a page read now is at least as
    // new as that counter, and a cached page carrying that very counter was
    // read while the file stood as at it, so no page needs a counter of its
    // own. Other cached pages are read again.
    void ReadFileAsOf(int32_t sessionID, int32_t changeCounter);
    // Replaces the data by size uninitialised bytes that the caller fills
    // before WriteFile.
    void SetDataSize(int32_t size);
    // Writes the data into the chain (Size 0 empties the file).
    void WriteFile(int32_t sessionID);
    // The first page alone, with an empty head; the other pages of the chain
    // as last read are freed at the session's commit.
    void EmptyFile(int32_t sessionID);
    // Frees every page of the chain starting at firstPage and closes the object.
    void DeleteFile(int32_t sessionID, int32_t firstPage);

    bool IsOpen() const { return FirstPage != -1; }
    bool IsLoaded() const { return Loaded; }
    int32_t GetFirstPage() const { return FirstPage; }
    uint16_t GetPageType() const { return PageType; }
    int32_t GetSize() const { return Size; }
    // Size bytes; valid until the next ReadFile, SetDataSize or EmptyFile.
    uint8_t* GetData() const { return Data; }
    const std::vector<int32_t>& GetPageList() const { return PageList; }

  private:
    void RequireOpen(std::string_view operation) const;
    void FreeData() noexcept;

    TQVXPageManager& PageManager;
    TQVXIsChangedSince IsChangedSince;
    uint16_t PageType;
    int32_t FirstPage = -1;
    bool CacheData = false;
    bool Loaded = false;
    int32_t Size = 0;
    uint8_t* Data = nullptr;  // engine memory, owned
    std::vector<int32_t> PageList;
};

}  // namespace qvx
