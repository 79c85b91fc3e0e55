#include "engine/foundation/kept_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace qvx {
namespace {

TEST(KeptBlocksTest, AFreedBlockServesTheNextOfItsSizeOnTheSameThreadOnly) {
    // Run on a thread of its own, so that no block kept by another test of
    // this binary is handed out here.
    std::thread([] {
        void* first = NewKeptBlock(40);
        std::memset(first, 0x5A, 40);
        DeleteKeptBlock(first, 40);
        // 33..48 bytes share a size class; the freed block comes back.
        void* again = NewKeptBlock(48);
        EXPECT_EQ(again, first);
        std::memset(again, 0, 48);  // the whole class size is usable
        // A different size class does not take it.
        DeleteKeptBlock(again, 48);
        void* other = NewKeptBlock(64);
        EXPECT_NE(other, first);
        DeleteKeptBlock(other, 64);
        // Blocks above the largest class go straight back.
        void* large = NewKeptBlock(4096);
        std::memset(large, 1, 4096);
        DeleteKeptBlock(large, 4096);
        DeleteKeptBlock(nullptr, 16);
    }).join();
}

TEST(KeptBlocksTest, AThreadThatOnlyFreesBlocksGivesThemBackAtItsEnd) {
    // Blocks made on one thread and freed on another are kept by the second;
    // its end must give them back (the leak checker reports them otherwise).
    std::vector<void*> blocks;
    for (int i = 0; i < 50; ++i) blocks.push_back(NewKeptBlock(24 + i % 3 * 100));
    std::thread([&blocks] {
        for (size_t i = 0; i < blocks.size(); ++i) DeleteKeptBlock(blocks[i], 24 + i % 3 * 100);
    }).join();
}

}  // namespace
}  // namespace qvx
