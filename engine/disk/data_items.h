// The data items of one disk table: the variable-length string values and
// the BLOB values its records refer to by 6-byte references.
//
// An item is a 20-byte header (data_item_header.h) and StoredSize bytes. An
// item of length L = 20 + StoredSize below PD - 6 shares a type-10 page with
// other items of its kind (data_items_page.h); a longer one takes a chain of
// ceil(L / PD) type-11 pages of its own: the first holds the header and the
// first PD - 20 stored bytes, each later page the next min(PD, rest) bytes
// from its start, linked by the pages' next-page fields (-1 on the last).
// Page-map entries: kind 2 for string items, 3 for BLOB items; the value is
// the free bytes of a shared page, 0 for a chain page.
//
// Strings are stored compressed whole with the field's algorithm and mode
// (as they are with caNone); BLOBs arrive and are stored in the stored form
// of the compressed BLOB stream, unchanged.
//
// Reads trust nothing they find: every stored size is checked against the
// page, the file and the field before a byte is copied, a chain is followed
// for no more pages than its size needs, and a codec that fails is reported.
// Errors are EQVXException; pages are released before an error leaves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/disk/data_item_header.h"
#include "engine/disk/data_items_page.h"
#include "engine/disk/table_page_maps.h"
#include "engine/foundation/schema_field_def.h"

namespace qvx {

// Raised when a string value cannot be compressed or decompressed.
constexpr int32_t kStringCodecError = 10553;

// Gets the checked header of an item being read and returns room for its
// StoredSize bytes (never called with a negative size).
using TQVXItemBufferSource = std::function<void*(const TQVXDataItemHeader& header)>;

// Keeps the shared string item page a record's load read last pinned for the
// next load (see TQVXDiskRecordManager::KeepPagesBetweenCalls).
class TQVXItemPageKeeper {
  public:
    virtual ~TQVXItemPageKeeper() = default;
    // The page kept, when it is pageNo and may serve the session now: the
    // caller's pin from then on. Otherwise nullptr, and a page kept is given
    // back first.
    virtual TQVXPage* TakeItemPage(int32_t sessionID, int32_t pageNo) = 0;
    // Takes over the caller's pin of a shared item page it has just read.
    virtual void KeepItemPage(TQVXPage* page, int32_t sessionID) = 0;
};

class TQVXDataItems {
  public:
    // The page maps give the pages; tableName goes into the messages.
    TQVXDataItems(TQVXTablePageMapsManager& pageMaps, std::string tableName);

    // Repair mode: a reference or chain link outside the file raises
    // "Invalid PageNo = %d" (10248 / 10247) before the page is asked for.
    bool RepairMode = false;
    // Set only for the length of a record's load: a read of a small item
    // takes its page from the keeper and gives it back there.
    TQVXItemPageKeeper* Keeper = nullptr;

    // ---- items ----
    // Stores header and storedBytes (header.StoredSize of them) as an item of
    // kind 2 (isString) or 3 and returns its reference.
    TQVXDataItemRef WriteDataItem(int32_t sessionID, const TQVXDataItemHeader& header,
                                  bool isString, const void* storedBytes);
    // Reads an item: its stored bytes go to the room buffer() gives for the
    // checked header. Returns the header (StoredSize = bytes read). With
    // refused, a cached read refused the item's first page sets it and
    // reads nothing (see TQVXPageManager::GetPageOrRefuse).
    TQVXDataItemHeader ReadDataItem(int32_t sessionID, const TQVXDataItemRef& ref,
                                    const TQVXItemBufferSource& buffer, bool* refused = nullptr);
    // The same into a new vector.
    std::vector<uint8_t> ReadDataItem(int32_t sessionID, const TQVXDataItemRef& ref,
                                      TQVXDataItemHeader& header);
    // The same into the caller's buffer: a StoredSize above capacity raises
    // 10538 before anything is copied.
    TQVXDataItemHeader ReadDataItemInto(int32_t sessionID, const TQVXDataItemRef& ref, void* buffer,
                                        int64_t capacity);
    // Removes an item; a shared page whose last item goes and every page of a
    // chain are freed (at the session's commit). fieldName is for messages.
    void DeleteDataItem(int32_t sessionID, const TQVXDataItemRef& ref,
                        std::string_view fieldName = {});

    // The bytes of a string field's text that its item stores (the text cut
    // to leave room for the terminator); whether two record buffers give the
    // field the same stored text.
    static int32_t StoredTextBytes(const TQVXFieldDef& field, const uint8_t* value);
    static bool SameStoredText(const TQVXFieldDef& field, const uint8_t* recordBuffer,
                               const uint8_t* otherBuffer);

    // ---- fields of a record ----
    // Writes the non-null string or BLOB field of the record buffer as an
    // item and puts its reference into the field's slot of the disk image
    // (at DiskOffset). A BLOB without a new in-memory block (marker other
    // than 0x0F0F) already holds its reference, which is copied. A new block
    // is stored as an item and stays in the record buffer, unchanged, until
    // the write it belongs to is done (TQVXDiskRecordManager::
    // SettleEditBLOBs): true then, false for every other field.
    bool WriteFieldItem(int32_t sessionID, const TQVXFieldDef& field, const uint8_t* recordBuffer,
                        uint8_t* image);
    // Reads the string field's item named in the image into the record
    // buffer at MemoryOffset (decompressed with the field's algorithm). An
    // item whose size does not fit the field raises 10538; a codec failure
    // 10553. False, with nothing read, when a cached read is refused the
    // item's page.
    bool LoadFieldItem(int32_t sessionID, const TQVXFieldDef& field, const uint8_t* image,
                       uint8_t* recordBuffer);
    // Deletes the item named by the field's reference in the image.
    void DeleteFieldItem(int32_t sessionID, const TQVXFieldDef& field, const uint8_t* image);

    // ---- geometry ----
    int32_t PageDataSize() const { return DataSize; }
    // Items of this length or longer take a chain.
    int32_t LargeItemLength() const { return DataSize - 6; }
    const std::string& TableName() const { return Table; }
    void SetTableName(std::string name) { Table = std::move(name); }
    TQVXTablePageMapsManager& PageMaps() const { return Maps; }

  private:
    TQVXDataItemRef WriteSmallItem(int32_t sessionID, const TQVXDataItemHeader& header,
                                   uint8_t kind, const void* storedBytes);
    TQVXDataItemRef WriteChain(int32_t sessionID, const TQVXDataItemHeader& header, uint8_t kind,
                               const void* storedBytes);
    // samePin: see TQVXItemPositions::Find.
    TQVXDataItemHeader ReadSmallItem(TQVXPage& page, const TQVXDataItemRef& ref, int32_t sessionID,
                                     const TQVXItemBufferSource& buffer, bool samePin = false);
    TQVXDataItemHeader ReadChain(int32_t sessionID, TQVXPage& first,
                                 const TQVXItemBufferSource& buffer);
    void DeleteSmallItem(int32_t sessionID, TQVXPage* page, const TQVXDataItemRef& ref,
                         std::string_view fieldName);
    void DeleteChain(int32_t sessionID, TQVXPage* first);
    // Pins a referenced page, checking the number in repair mode.
    TQVXPage* PinItemPage(int32_t sessionID, int32_t pageNo, int32_t repairErrorCode,
                          bool mayRefuse = false);
    // The most pages a chain in this file can have.
    int64_t MaxChainPages();

    TQVXTablePageMapsManager& Maps;
    TQVXPageManager& Pages;
    std::string Table;
    int32_t DataSize;
    // Where the items of recently read shared pages lie.
    TQVXItemPositions Positions;
    // Set on a clean page whose whole items map passed this object's checks
    // since the store filled it (TQVXPage::CheckedBy).
    uint64_t CheckStamp = NewPageCheckStamp();
    // The item numbers a shared page uses, one bit each (kept to save its
    // allocation per write).
    std::vector<uint64_t> SeenItemNos;
    // The shared page this object last wrote an item to, when that page's
    // item numbers were then exactly 0 .. count - 1: its stored map (with the
    // count) as the write left it and the bytes its items take. A write to
    // the same page whose stored map is still byte for byte this one knows
    // everything the map would tell (the next number is the count) without
    // reading it entry by entry; any other map is read as before.
    struct TQVXLastItemsPage {
        int32_t PageNo = -1;
        int32_t Used = 0;
        std::vector<uint8_t> MapBytes;
    };
    TQVXLastItemsPage LastWritten;
};

}  // namespace qvx
