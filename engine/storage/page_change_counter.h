// The change-counter word of a page store. It has three parts, each raised on
// its own when committed pages of its kind change: part 0 for free-space map
// pages (bits 8-15), part 1 for table-list pages (bits 0-7) and part 2 for all
// other (data) pages (bits 16-31). Raising a part wraps within its own bits.
#pragma once

#include <cstdint>

namespace qvx {

constexpr uint8_t kCounterPartFreeSpaceMaps = 0;
constexpr uint8_t kCounterPartTableList = 1;
constexpr uint8_t kCounterPartData = 2;

// The bits of the word that belong to the part; a part above 2 is a range error.
uint32_t ChangeCounterPartMask(uint8_t part);
// The word with the part raised by one, the other parts unchanged.
uint32_t RaiseChangeCounterPart(uint32_t word, uint8_t part);
// Whether the part differs between two words.
bool IsChangeCounterPartChanged(uint32_t oldWord, uint32_t newWord, uint8_t part);

}  // namespace qvx
