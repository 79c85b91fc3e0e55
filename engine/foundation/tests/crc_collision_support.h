// Two different texts of one length whose CRC-32 (the engine's reflected
// table update, any start value, no final inversion) is the same, found by
// solving the CRC's linearity instead of by search: for messages of equal
// length, CRC(s, a) xor CRC(s, b) = CRC(0, a xor b), so any difference d with
// CRC(0, d) = 0 gives a collision. Every character is one of 'P'..'W' and d
// flips only the three low bits of a character, so both texts stay upper-case
// letters: usable as values, as parameter names (the name hash upper-cases)
// and as identifiers.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/cipher/checksums.h"

namespace qvx::testing {

inline std::pair<std::string, std::string> CrcCollidingTexts(size_t length = 12,
                                                             uint32_t variant = 0) {
    if (length < 11 || length > 21) throw std::invalid_argument("11 to 21 characters");
    std::string a(length, 'P');
    for (size_t i = 0; i < length; ++i)
        a[i] = static_cast<char>('P' + ((i * 5 + variant) % 8));
    // The CRC from 0 of a message that is all zero but one bit.
    auto effect = [length](size_t position, int bit) {
        std::vector<uint8_t> message(length, 0);
        message[position] = static_cast<uint8_t>(1u << bit);
        return UpdateCRC32(0, message.data(), static_cast<int32_t>(length));
    };
    // Gaussian elimination over GF(2): each basis row remembers which unit
    // flips it is made of; the first vector that reduces to zero is a
    // dependency, i.e. a difference with CRC 0.
    struct Row {
        uint32_t value;
        uint64_t flips;
    };
    std::vector<Row> basis;
    for (size_t position = 0; position < length; ++position) {
        for (int bit = 0; bit < 3; ++bit) {
            Row row{effect(position, bit), uint64_t{1} << (position * 3 + static_cast<size_t>(bit))};
            for (const Row& b : basis) {
                const uint32_t top = b.value & (~b.value + 1);  // pivot: lowest set bit
                if (row.value & top) {
                    row.value ^= b.value;
                    row.flips ^= b.flips;
                }
            }
            if (row.value == 0) {
                std::string b = a;
                for (size_t k = 0; k < length * 3; ++k)
                    if (row.flips & (uint64_t{1} << k)) b[k / 3] ^= static_cast<char>(1 << (k % 3));
                return {a, b};
            }
            // Keep the basis reduced on each pivot so the sweep above stays valid.
            const uint32_t pivot = row.value & (~row.value + 1);
            for (Row& b : basis)
                if (b.value & pivot) {
                    b.value ^= row.value;
                    b.flips ^= row.flips;
                }
            basis.push_back(row);
        }
    }
    throw std::logic_error("no dependency found");
}

}  // namespace qvx::testing
