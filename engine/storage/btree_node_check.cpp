#include "engine/storage/btree_node_check.h"

#include "engine/foundation/exception.h"
#include "engine/storage/btree_page.h"
#include "engine/storage/page_manager.h"
#include "platform/os/little_endian.h"

namespace qvx {

void RaiseDamagedIndexPage(int32_t pageNo, int32_t entryNo) {
    throw EQVXException::CreateFmt(kDamagedIndexPageError,
                                   "Index integrity violated. PageNo=%d EntryNo=%d", pageNo,
                                   entryNo);
}

namespace {

// Whether n names a page another page of the index may point at: one of the
// file other than the page itself and the root (nothing links to the root).
class TLinkRule {
  public:
    TLinkRule(int32_t pageNo, const TQVXNodePageRules& rules, TQVXPageManager& pages)
        : PageNo(pageNo), RootPageNo(rules.RootPageNo), Pages(pages), KnownCount(pages.PageCount) {}

    bool Allows(int32_t n) {
        if (n < 0 || n == PageNo || n == RootPageNo) return false;
        if (n < KnownCount) return true;
        if (!Refreshed) {
            KnownCount = Pages.GetPageCount();
            Refreshed = true;
        }
        return n < KnownCount;
    }

  private:
    int32_t PageNo;
    int32_t RootPageNo;
    TQVXPageManager& Pages;
    int32_t KnownCount;
    bool Refreshed = false;
};

}  // namespace

// A link to a page of another kind fails at the root flag: every such page
// starts with the page signature, whose first byte is neither 0 nor 1.
void CheckNodePage(const uint8_t* page, int32_t pageNo, const TQVXNodePageRules& rules,
                   TQVXPageManager& pages) {
    const uint8_t isRoot = page[0];
    const uint8_t isLeaf = page[1];
    const int32_t prevPageNo = le::GetI32(page + 2);
    const int32_t nextPageNo = le::GetI32(page + 6);
    const uint8_t recordIDFlag = page[11];
    const int32_t keySize = le::GetU16(page + 12);
    const int32_t entryCount = le::GetU16(page + 14);
    const int32_t extraSize = le::GetU16(page + 16);
    const int64_t entrySize =
        int64_t{keySize} + (isLeaf ? kBTreeLeafPayloadSize : kBTreeNodePayloadSize);
    if (isRoot > 1 || isLeaf > 1 || (isRoot == 1) != (pageNo == rules.RootPageNo) ||
        recordIDFlag != 0 || extraSize != 0 || keySize != rules.KeySize ||
        kBTreeNodeHeaderSize + entryCount * entrySize > rules.PageSize ||
        (entryCount == 0 && !(isRoot && isLeaf)))
        RaiseDamagedIndexPage(pageNo, -1);
    TLinkRule links(pageNo, rules, pages);
    if (isRoot ? prevPageNo != -1 || nextPageNo != -1
               : (prevPageNo != -1 && !links.Allows(prevPageNo)) ||
                     (nextPageNo != -1 && !links.Allows(nextPageNo)))
        RaiseDamagedIndexPage(pageNo, -1);
    if (isLeaf) return;
    const uint8_t* child = page + kBTreeNodeHeaderSize + keySize;
    for (int32_t n = 0; n < entryCount; ++n, child += entrySize)
        if (!links.Allows(le::GetI32(child))) RaiseDamagedIndexPage(pageNo, n);
}

}  // namespace qvx
