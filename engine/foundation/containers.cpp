/*
 * Finds a value by scanning from the front, so the lowest matching position wins.
 */
#include "engine/foundation/containers.h"

namespace qvx {

int32_t TQVXIntegerArray::IndexOf(int32_t value) const {
    const int32_t* items = Items();
    for (int32_t i = 0; i < Count(); ++i) {
        if (items[i] == value) return i;
    }
    return -1;
}

}  // namespace qvx
