// The check a loaded in-memory table image passes before the table takes its
// index pages: every page of every index tree is read from the store's blocks
// directly (never through the index code it protects) and must be a page the
// B-tree itself could have written, over the records the image loaded.
//
// What holds afterwards, for each index definition:
//   - the definition's key fits the page size, its object ID is its own, and
//     its root is -1 (no pages) or an allocated page of the store;
//   - every page: the root flag set on the root alone, leaf flag 0 or 1, the
//     definition's key size, no extra bytes, no second record ID, its entries
//     inside the page; no page but the root is empty;
//   - every child number names an allocated page that no other place names
//     (no page twice, in one tree or across trees), at most 32 levels, and
//     every leaf at one depth; each level's sibling links run in key order;
//   - keys ascend within a page and each separator lies between the last key
//     of the child before it and the first key of its own child;
//   - the leaves hold exactly one entry per stored record, whose key is the
//     key of that record (equal keys in a unique index are refused);
// and the trees together own every allocated page of the store.
//
// A violation raises 10375, the read code of the page blocks, with
// "Invalid %s in page store stream = %d" naming what was wrong and the page
// number (or the definition's position).
#pragma once

namespace qvx {

class TQVXFieldDefs;
class TQVXIndexDefs;
class TQVXMemoryPageManager;
class TQVXMemoryRecordManager;

// records may be nullptr for a table without a record store (no records).
void CheckLoadedIndexPages(const TQVXIndexDefs& indexDefs, const TQVXFieldDefs& fieldDefs,
                           const TQVXMemoryPageManager& pages,
                           const TQVXMemoryRecordManager* records);

}  // namespace qvx
