/*
 * Treats one 32-bit word as three independent counters by masking and shifting to the part asked
 * for.
 */
#include "engine/storage/page_change_counter.h"

#include "platform/os/platform_errors.h"

namespace qvx {

namespace {

int PartShift(uint8_t part) {
    switch (part) {
        case kCounterPartFreeSpaceMaps:
            return 8;
        case kCounterPartTableList:
            return 0;
        case kCounterPartData:
            return 16;
        default:
            throw ERangeError();
    }
}

}  // namespace

uint32_t ChangeCounterPartMask(uint8_t part) {
    const uint32_t width = part == kCounterPartData ? 0xFFFFu : 0xFFu;
    return width << PartShift(part);
}

uint32_t RaiseChangeCounterPart(uint32_t word, uint8_t part) {
    const uint32_t mask = ChangeCounterPartMask(part);
    const uint32_t one = 1u << PartShift(part);
    // The mask drops a carry out of the part: for part 0 of 0x0001FF07 the sum is 0x00020007, of
    // which only bits 8-15 are taken, so the result is 0x00010007.
    return (word & ~mask) | ((word + one) & mask);
}

bool IsChangeCounterPartChanged(uint32_t oldWord, uint32_t newWord, uint8_t part) {
    const uint32_t mask = ChangeCounterPartMask(part);
    return (oldWord & mask) != (newWord & mask);
}

}  // namespace qvx
