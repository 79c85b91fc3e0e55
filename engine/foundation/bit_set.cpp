#include "engine/foundation/bit_set.h"

#include <bit>

#include "engine/foundation/engine_utils.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "platform/os/platform_errors.h"

namespace qvx {

TQVXBitsArray::~TQVXBitsArray() {
    try {
        if (bits_) MemoryManager().FreeAndNillMem(bits_);
    } catch (...) {
        // A guard fault found while freeing cannot be reported from a destructor.
    }
}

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
        MemoryManager().ReallocMem(bits_, true, bytes);
    }
    if (n < bitCount_) {
        // Bits past the new end are cleared so that growing again later does
        // not bring back bits the one-bit count no longer knows of.
        if (n % 8) bits_[bytes - 1] &= static_cast<uint8_t>((1u << (n % 8)) - 1);
        oneBitCount_ = CountOnes(bits_, n);
    }
    bitCount_ = n;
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
