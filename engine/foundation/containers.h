// Growable arrays of 32-bit and 64-bit integers under the engine's growth rule
// (see growable_array.h). Plain in-process objects: the owner locks them.
#pragma once

#include <cstdint>

#include "engine/foundation/growable_array.h"

namespace qvx {

class TQVXIntegerArray : public TQVXGrowableArray<int32_t, int32_t, int32_t> {
  public:
    // The array starts with initialSize zero values; both steps start at initialStep.
    TQVXIntegerArray(int32_t initialSize, int32_t initialStep, int32_t maxStep)
        : TQVXGrowableArray(initialSize, initialStep, maxStep) {}

    void Append(int32_t value) { AppendValue(value); }
    // Later values move down one place; the storage is never shrunk by a delete.
    void Delete(int32_t position) { DeleteAt(position); }
    // First position holding the value, or -1.
    int32_t IndexOf(int32_t value) const;
    bool Contains(int32_t value) const { return IndexOf(value) >= 0; }
};

class TQVXInt64Array : public TQVXGrowableArray<int64_t, int64_t, int32_t> {
  public:
    // The size comes last here, as the engine has always called it.
    TQVXInt64Array(int32_t initialStep, int32_t maxStep, int64_t initialSize)
        : TQVXGrowableArray(initialSize, initialStep, maxStep) {}

    void Append(int64_t value) { AppendValue(value); }
    void Delete(int64_t position) { DeleteAt(position); }
};

}  // namespace qvx
