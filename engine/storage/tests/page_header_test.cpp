/*
 * Checks the bytes a page starts with, the arithmetic of the packed change counter, and the life
 * of a page's buffer. The header and counter tests use plain memory and integers, so they need no
 * store or page object. The page test takes one object through allocating, growing, freeing and
 * borrowing a buffer, and each step relies on the state the previous one left.
 */
#include "engine/storage/page_header.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/storage/page.h"
#include "engine/storage/page_change_counter.h"
#include "engine/storage/tests/raised_error.h"
#include "fake_page_store.h"
#include "platform/os/platform_errors.h"

namespace qvx {
namespace {

using testing::ErrorCode;

TEST(PageHeader, FreshHeaderBytesExactly) {
    // The buffer is 16 bytes longer than the 32-byte header and filled with 0xAB, so both a field
    // left unset and a write past the end show up.
    std::array<uint8_t, 48> buf;
    buf.fill(0xAB);
    InitPageHeader(buf.data());
    const uint8_t expected[32] = {'Q',  'V',  'K',  'P',   // signature
                                  0,    0,    0,    0,     // reserved uint32
                                  0,    0,                 // page type
                                  0xFF, 0xFF, 0xFF, 0xFF,  // next page -1
                                  0,    0,    0,    0,     // reserved int32
                                  0,    0,    0,    0,     // reserved bytes
                                  0xFF, 0xFF, 0xFF, 0xFF,  // owner -1
                                  0xFF, 0xFF, 0xFF, 0xFF,  // reserved link -1
                                  0,    0};                // reserved uint16
    EXPECT_EQ(std::memcmp(buf.data(), expected, sizeof expected), 0);
    for (int i = 32; i < 48; ++i) EXPECT_EQ(buf[i], 0xAB) << "byte " << i << " must be left alone";

    SetPageType(buf.data(), ptRecordPage);
    SetNextPageNo(buf.data(), 0x01020304);
    SetPageOwner(buf.data(), kPageOwnerFreeSpaceMaps);
    // Numbers are stored low byte first and unaligned: the type takes bytes 8 and 9, so the next
    // page number starts at byte 10 with 0x04 and ends at byte 13 with 0x01.
    EXPECT_EQ(buf[8], 12);
    EXPECT_EQ(buf[9], 0);
    EXPECT_EQ(buf[10], 0x04);
    EXPECT_EQ(buf[13], 0x01);
    EXPECT_EQ(GetPageType(buf.data()), ptRecordPage);
    EXPECT_EQ(GetNextPageNo(buf.data()), 0x01020304);
    EXPECT_EQ(GetPageOwner(buf.data()), -5);
    EXPECT_TRUE(HasPageSignature(buf.data()));
    buf[3] = 'X';
    EXPECT_FALSE(HasPageSignature(buf.data()));
}

TEST(ChangeCounter, PartsRaiseAndWrapWithinTheirOwnBits) {
    struct Case {
        uint32_t word;
        uint8_t part;
        uint32_t raised;
    };
    // A full part wraps to zero and its carry is dropped, not passed to the neighbour: raising
    // part 1 of 0x1234FFFF gives 0x1234FF00, not 0x12350000.
    const Case cases[] = {
        {0x00000000, 1, 0x00000001}, {0x000000FF, 1, 0x00000000}, {0x1234FFFF, 1, 0x1234FF00},
        {0x00000000, 0, 0x00000100}, {0x0000FF00, 0, 0x00000000}, {0xFFFFFFFF, 0, 0xFFFF00FF},
        {0x00000000, 2, 0x00010000}, {0xFFFF0000, 2, 0x00000000}, {0xFFFFFFFF, 2, 0x0000FFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RaiseChangeCounterPart(c.word, c.part), c.raised)
            << std::hex << c.word << " part " << int(c.part);
    }
    EXPECT_EQ(ChangeCounterPartMask(0), 0x0000FF00u);
    EXPECT_EQ(ChangeCounterPartMask(1), 0x000000FFu);
    EXPECT_EQ(ChangeCounterPartMask(2), 0xFFFF0000u);
    // Each part is compared on its own.
    EXPECT_FALSE(IsChangeCounterPartChanged(0x00010000, 0x00010101, 2));
    EXPECT_TRUE(IsChangeCounterPartChanged(0x00010000, 0x00010101, 0));
    EXPECT_TRUE(IsChangeCounterPartChanged(0x00010000, 0x00010101, 1));
    EXPECT_THROW(RaiseChangeCounterPart(0, 3), ERangeError);
}

TEST(Page, BufferOperations) {
    testing::FakePageStore store(128, 40);
    TQVXPage page(&store);
    EXPECT_EQ(page.PageNo, -1);
    EXPECT_EQ(page.CounterPart, 2);
    EXPECT_TRUE(page.OwnsBuffer);
    // The 128-byte page less the 40 bytes before its data.
    EXPECT_EQ(page.GetDataSize(), 88);
    // Growing needs an existing buffer, so this must run before AllocateBuffer.
    EXPECT_EQ(ErrorCode([&] { page.ResizeBuffer(200); }), 20038);

    page.AllocateBuffer();
    EXPECT_TRUE(HasPageSignature(page.Buffer));
    EXPECT_EQ(page.GetData(), page.Buffer + 40);
    // Marks the last byte of the page, so the check after growing shows that the old content was
    // copied to its very end.
    page.Buffer[127] = 0x5A;
    EXPECT_EQ(ErrorCode([&] { page.ResizeBuffer(127); }), 20039);
    page.ResizeBuffer(300);  // B-tree pages grow past the page size before a split
    EXPECT_EQ(page.Buffer[127], 0x5A);
    EXPECT_TRUE(HasPageSignature(page.Buffer));
    page.FreeBuffer();
    EXPECT_EQ(page.Buffer, nullptr);

    // A page pointing into storage it does not own gets its own copy.
    std::array<uint8_t, 128> storage{};
    storage[5] = 7;
    page.Buffer = storage.data();
    page.OwnsBuffer = false;
    page.ResizeBuffer(256);
    EXPECT_TRUE(page.OwnsBuffer);
    EXPECT_NE(page.Buffer, storage.data());
    EXPECT_EQ(page.Buffer[5], 7);
    // Writing to the copy and reading the source proves that the two no longer share memory.
    page.Buffer[5] = 9;
    EXPECT_EQ(storage[5], 7);
}

}  // namespace
}  // namespace qvx
