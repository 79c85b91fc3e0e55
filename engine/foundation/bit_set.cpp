/*
 * Stores numbered bits in a packed engine-memory buffer and keeps a running count of the ones
 * beside it. SetBit adjusts that count by one for a real change, shrinking recounts it, and
 * loading takes the stored figure. Resizing and loading both clear the unused bits of the last
 * byte, so that growing within that byte exposes only zeros.
 */
#include "engine/foundation/bit_set.h"

#include <bit>

#include "engine/foundation/engine_utils.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/stream.h"
#include "platform/os/platform_errors.h"

namespace qvx {

TQVXBitsArray::~TQVXBitsArray() {
    try {
        if (bits_) MemoryManager().FreeAndNillMem(bits_);
    } catch (...) {
        // A guard fault found while freeing cannot be reported from a destructor.
    }
}

// Whole bytes are counted first, then the low bits of a partly used one: for 13 bits that is byte
// 0 plus byte 1 masked with 0x1F. When the count is a multiple of 8, the byte after the last full
// one is not touched, as it may lie outside the buffer.
int32_t TQVXBitsArray::CountOnes(const uint8_t* bits, int32_t bitCount) {
    if (!bits || bitCount <= 0) return 0;
    const int32_t fullBytes = bitCount / 8;
    int32_t ones = 0;
    for (int32_t i = 0; i < fullBytes; ++i) ones += std::popcount(bits[i]);
    const int32_t rest = bitCount % 8;
    if (rest) ones += std::popcount(static_cast<uint8_t>(bits[fullBytes] & ((1u << rest) - 1)));
    return ones;
}

void TQVXBitsArray::SetBitCount(int32_t n) {
    if (n < 0) throw ERangeError();
    if (n == 0) {
        if (bits_) MemoryManager().FreeAndNillMem(bits_);
        bitCount_ = 0;
        oneBitCount_ = 0;
        return;
    }
    const int32_t bytes = ByteCount(n);
    if (!bits_) {
        bits_ = MemoryManager().AllocMemAs<uint8_t>(bytes);
    } else if (bytes != ByteCount(bitCount_)) {
        // Going from 9 to 15 bits stays at 2 bytes and skips this; going from 9 to 17 needs 3.
        MemoryManager().ReallocMem(bits_, true, bytes);
    }
    const bool shrinking = n < bitCount_;
    bitCount_ = n;
    if (shrinking) {
        // Bits past the new end are cleared so that growing again later does
        // not bring back bits the one-bit count no longer knows of.
        ClearBitsPastEnd();
        oneBitCount_ = CountOnes(bits_, n);
    }
}

void TQVXBitsArray::ClearBitsPastEnd() {
    const int32_t rest = bitCount_ % 8;
    if (bits_ && rest) bits_[ByteCount(bitCount_) - 1] &= static_cast<uint8_t>((1u << rest) - 1);
}

void TQVXBitsArray::LoadFromStream(TStream& stream) {
    const auto bitCount = ReadFieldFromStream<int32_t>(stream, 10401);
    const auto oneBitCount = ReadFieldFromStream<int32_t>(stream, 10426);
    if (bitCount < 0) throw ERangeError();  // no stored set has a negative size
    CheckStreamHolds(stream, ByteCount(bitCount), 10402);
    SetBitCount(bitCount);
    // Set after SetBitCount, which recounts the old contents when it shrinks and would overwrite
    // the loaded figure.
    oneBitCount_ = oneBitCount;
    if (bitCount > 0) {
        ReadFromStream(bits_, ByteCount(bitCount), stream, 10402);
        // Stored bytes may carry ones past the end, which a later growth would expose.
        ClearBitsPastEnd();
    }
}

void TQVXBitsArray::SaveToStream(TStream& stream) const {
    WriteFieldToStream<int32_t>(stream, bitCount_, 10398);
    WriteFieldToStream<int32_t>(stream, oneBitCount_, 10427);
    if (bitCount_ == 0) return;
    if (!bits_) throw EQVXException(10399, "Nil pointer occured");
    WriteToStream(bits_, ByteCount(bitCount_), stream, 10400);
}

bool TQVXBitsArray::GetBit(int32_t n) const {
    if (n < 0 || n >= bitCount_) {
        throw EQVXException::CreateFmt(10394, "Invalid bit no = %d, number of bits = %d", n,
                                       bitCount_);
    }
    return GetBitInBuffer(n, bits_);
}

void TQVXBitsArray::SetBit(int32_t n, bool value) {
    if (n < 0 || n >= bitCount_) {
        throw EQVXException::CreateFmt(10395, "Invalid bit no = %d, number of bits = %d", n,
                                       bitCount_);
    }
    // Writing the value already there must leave the count alone, or setting a bit twice would
    // count it twice.
    if (GetBitInBuffer(n, bits_) == value) return;
    SetBitInBuffer(value, n, bits_);
    oneBitCount_ += value ? 1 : -1;
}

bool TQVXBitsArray::FindBit(bool value, int32_t& position) const {
    for (int32_t i = 0; i < bitCount_; ++i) {
        if (GetBitInBuffer(i, bits_) == value) {
            position = i;
            return true;
        }
    }
    return false;
}

int32_t TQVXBitsArray::CountSetBits() const {
    return CountOnes(bits_, bitCount_);
}

}  // namespace qvx
