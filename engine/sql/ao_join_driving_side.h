// Which child of a key join drives it (is read row by row) and which is
// searched for each driving row, and the index a searched table serves
// its keys with.
//
// LEFT joins are driven by the left side, RIGHT joins by the right side.
// Otherwise the side with an index led by one of its key columns is
// searched, so the other drives; when both or neither have one, the side
// with fewer rows drives, a disk table with variable-length text counting
// five times its rows; on a tie the left side drives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

class TQVXAO;

// The index of the side's result dataset whose first column is the key
// column at keys[*keyPosition] of the side (child column numbers); a text
// key needs an index column that compares case-sensitively. Empty when no
// index serves.
std::string JoinIndexLedByKey(TQVXAO& side, const std::vector<int32_t>& keys,
                              int32_t* keyPosition);

// The side's record count as the choice weighs it.
int64_t JoinSideWeight(TQVXAO& side);

// True when the left side drives a join of kind (jtInner .. jtFull).
bool JoinLeftSideDrives(uint8_t kind, TQVXAO& left, const std::vector<int32_t>& leftKeys,
                        TQVXAO& right, const std::vector<int32_t>& rightKeys);

}  // namespace qvx
