// A zero-filled record buffer from the engine memory manager, freed when it
// leaves scope.
#pragma once

#include <cstdint>

#include "engine/foundation/memory_manager.h"

namespace qvx {

class TScopedRecordBuffer {
  public:
    explicit TScopedRecordBuffer(int64_t size)
        : Buffer(MemoryManager().AllocMemAs<uint8_t>(size)) {}
    ~TScopedRecordBuffer() {
        try {
            MemoryManager().FreeAndNillMem(Buffer);
        } catch (...) {
            // A guard fault found while freeing cannot be raised from here.
        }
    }
    TScopedRecordBuffer(const TScopedRecordBuffer&) = delete;
    TScopedRecordBuffer& operator=(const TScopedRecordBuffer&) = delete;

    uint8_t* Buffer;
};

}  // namespace qvx
