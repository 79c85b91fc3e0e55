// The check a B-tree node page passes when it comes from a file before an
// index uses it, and the error every structural fault of an index's pages
// raises.
//
// A page read from a database file may hold anything: a crash, another
// program or a damaged disk may have changed it. The index code trusts the
// header of every page it pins (entry counts size its copies, the leaf flag
// chooses how entries are read, child and sibling numbers are followed), so
// each page is checked once after every read from the file, before any of
// that happens. What holds after the check, against the index definition and
// the file:
//   - root flag 0 or 1, and 1 exactly on the index's root page; leaf flag
//     0 or 1; no record-ID flag, no extra bytes (the index writes neither);
//   - the key size of the definition, and every entry inside the page;
//   - at least one entry, except in the root while it is a leaf;
//   - the root links to no sibling; every other sibling link is -1 or a page
//     of the file other than the page itself and the root;
//   - every child number of an inner node is a page of the file other than
//     the page itself and the root.
// What one page cannot show (a child at the wrong depth, a sibling link to a
// page of another level, a cycle through several pages) the index checks
// where it follows such a link.
#pragma once

#include <cstdint>

namespace qvx {

class TQVXPageManager;

// The code of a node page no index could have written, or a link between
// pages that no index could have made; the message is the integrity check's.
constexpr int32_t kDamagedIndexPageError = 20026;

// Raises kDamagedIndexPageError "Index integrity violated. PageNo=%d
// EntryNo=%d" for the page and the entry at fault (-1: the page's header).
[[noreturn]] void RaiseDamagedIndexPage(int32_t pageNo, int32_t entryNo);

// What a node page is checked against.
struct TQVXNodePageRules {
    int32_t PageSize = 0;
    int32_t KeySize = 0;
    int32_t RootPageNo = -1;
};

// Checks the page's bytes (PageSize of them) as described above; raises
// kDamagedIndexPageError naming pageNo. The store's page count decides what
// lies inside the file: the count it holds, read again from the store only
// when a number lies past it (another process may have grown the file).
void CheckNodePage(const uint8_t* page, int32_t pageNo, const TQVXNodePageRules& rules,
                   TQVXPageManager& pages);

}  // namespace qvx
