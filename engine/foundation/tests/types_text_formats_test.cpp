/*
 * Checks that MIME64 and HEX text decode into memory blocks of the engine, with the length
 * returned through the size argument. A decoded block belongs to the caller, so the tests give it
 * back with FreeAndNillMem after comparing its bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/cipher/string_format.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/types.h"

namespace qvx {
namespace {

TEST(TypesTextFormats, Mime64AndHexDecodeIntoEngineBlocks) {
    EXPECT_EQ("TWFu", EncodeMIME64("Man", 3));
    int32_t size = -1;
    void* block = DecodeMIME64ToBuffer("TWFu", size);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(3, size);
    EXPECT_EQ(3, MemoryManager().GetMemSize(block));
    EXPECT_EQ(0, std::memcmp(block, "Man", 3));
    MemoryManager().FreeAndNillMem(block);

    block = DecodeHEXToBuffer("00FF7a", size);
    ASSERT_NE(nullptr, block);
    ASSERT_EQ(3, size);
    const uint8_t expect[3] = {0x00, 0xFF, 0x7A};
    EXPECT_EQ(0, std::memcmp(block, expect, 3));
    MemoryManager().FreeAndNillMem(block);

    // No block comes back for empty text, so there is nothing to free.
    EXPECT_EQ(nullptr, DecodeHEXToBuffer("", size));
    EXPECT_EQ(0, size);
    EXPECT_THROW(DecodeHEXToBuffer("0G", size), EStringFormat);
}

TEST(TypesTextFormats, Mime64RoundTripsRandomBytes) {
    std::mt19937 rng(7);
    // Lengths 1, 8 and 15 leave remainders 1, 2 and 0 when divided by 3, and so on, which covers
    // the three MIME64 padding cases.
    for (int n = 1; n < 200; n += 7) {
        std::string bytes(n, '\0');
        for (auto& c : bytes) c = static_cast<char>(rng());
        int32_t size = 0;
        void* block = DecodeMIME64ToBuffer(EncodeMIME64(bytes.data(), n), size);
        ASSERT_EQ(n, size);
        EXPECT_EQ(0, std::memcmp(block, bytes.data(), n));
        MemoryManager().FreeAndNillMem(block);
    }
}

}  // namespace
}  // namespace qvx
