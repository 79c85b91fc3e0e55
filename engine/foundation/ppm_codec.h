// Inner entry points of the PPM compressor: the public ones of
// ppm_compressor.h plus an explicit output capacity and the call's figures.
#pragma once

#include <cstdint>

#include "engine/foundation/ppm_model.h"

namespace qvx::ppm {

int32_t Compress(const void* InBuf, int32_t InSize, void* OutBuf, int64_t OutCapacity,
                 int32_t MaxOrder, int32_t MemoryMB, PPMCallStats* Stats);

int32_t Decompress(const void* InBuf, int32_t InSize, void* OutBuf, int32_t OutSize,
                   PPMCallStats* Stats);

// Decodes at most OutSize bytes (the plain size the encoder had) into the
// sink, which grows as they arrive.
int32_t Decompress(const void* InBuf, int32_t InSize, PPMSink& Out, int32_t OutSize,
                   PPMCallStats* Stats);

}  // namespace qvx::ppm
