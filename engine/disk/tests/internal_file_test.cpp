/*
 * Checks how TQVXInternalDBFile keeps a run of bytes in a linked chain of pages, on a fake disk
 * with 128-byte pages. A test changes the data through the file object, commits the session, then
 * compares the raw pages on the disk with what the object reports. The commit has to come first,
 * because new contents and freed pages are looked up on the disk side. Damage is made by editing
 * stored pages directly and dropping the page cache before the next read.
 */
#include <gtest/gtest.h>

#include <random>

#include "disk_test_support.h"

#include "engine/disk/internal_file.h"
#include "engine/disk/internal_file_head.h"
#include "engine/storage/page_header.h"
#include "engine/storage/tests/raised_error.h"
#include "fake_internal_file_store.h"

namespace qvx {
namespace {

using testing::FakeDiskFile;
using testing::FakeInternalFileStore;
using testing::Raise;

constexpr int32_t kSession = 4;
constexpr uint16_t kType = ptTableMetadataFile;

class PagedFile : public ::testing::Test {
  protected:
    PagedFile() : store(disk, 1), pages(store.Pages), file(pages, {}, kType) {}

    int32_t PD() const { return pages.PageDataSize; }
    // SetDataSize comes first because it sizes the buffer that GetData returns. Neighbouring bytes
    // differ by 13 and the cast wraps past 255; with seed 3, byte 9 is 3 + 9 * 13 = 120.
    void Write(int32_t size, uint8_t seed) {
        file.SetDataSize(size);
        for (int32_t i = 0; i < size; ++i) file.GetData()[i] = static_cast<uint8_t>(seed + i * 13);
        file.WriteFile(kSession);
        pages.CommitPages(kSession);
    }
    // The chain as stored: page numbers from the first page on.
    std::vector<int32_t> StoredChain() {
        std::vector<int32_t> chain;
        // Walks the disk image, not the cache, so it sees only what has been stored. Nothing here
        // stops at a loop: call it only while the links end in -1.
        for (int32_t p = file.GetFirstPage(); p != -1; p = GetNextPageNo(disk.Page(p).data())) {
            chain.push_back(p);
            EXPECT_EQ(GetPageType(disk.Page(p).data()), kType);
        }
        return chain;
    }

    // Members are built in the order they are declared, and each one here is built from the one
    // before it, so the order must stay.
    FakeDiskFile disk{128};
    FakeInternalFileStore store;
    testing::FakeDiskPages& pages;
    TQVXInternalDBFile file;
};

TEST_F(PagedFile, ANewFileIsOneEmptyPageWithTheOwnerTag) {
    file.CreateFile(kSession, 17);
    pages.CommitPages(kSession);
    const uint8_t* page = disk.Page(file.GetFirstPage()).data();
    EXPECT_EQ(file.GetFirstPage(), 3);
    EXPECT_EQ(GetPageType(page), kType);
    EXPECT_EQ(GetNextPageNo(page), -1);
    EXPECT_EQ(GetPageOwner(page), 17);
    EXPECT_TRUE(HasInternalFileSignature(page + kPageHeaderSize));
    EXPECT_EQ(ReadInternalFileSize(page + kPageHeaderSize), 0);
}

TEST_F(PagedFile, TheFirstPageHoldsTwelveBytesLessThanTheOthers) {
    file.CreateFile(kSession, 17);
    // The first page gives 12 bytes to the head, so n pages hold n * PD() - 12 bytes. After the
    // one-byte case the sizes come in pairs: the last that fits and the first that needs another
    // page.
    const struct {
        int32_t size;
        size_t pages;
    } cases[] = {{1, 1}, {PD() - 12, 1}, {PD() - 11, 2}, {2 * PD() - 12, 2}, {2 * PD() - 11, 3}};
    for (const auto& c : cases) {
        Write(c.size, 1);
        EXPECT_EQ(StoredChain().size(), c.pages) << c.size;
        EXPECT_EQ(file.GetPageList(), StoredChain());
        // Later pages keep the owner -1; the first keeps its tag.
        EXPECT_EQ(GetPageOwner(disk.Page(file.GetFirstPage()).data()), 17);
        if (c.pages > 1) {
            EXPECT_EQ(GetPageOwner(disk.Page(StoredChain()[1]).data()), -1);
        }
    }
}

TEST_F(PagedFile, GrowingLinksNewPagesAndShrinkingFreesThemAtTheCommit) {
    file.CreateFile(kSession, 17);
    Write(PD() - 20, 1);
    // Three pages hold up to 3 * PD() - 12 bytes, so this size links two new pages behind the
    // first.
    Write(3 * PD() - 20, 2);
    const std::vector<int32_t> chain = StoredChain();
    ASSERT_EQ(chain.size(), 3u);
    Write(10, 3);
    EXPECT_EQ(StoredChain(), std::vector<int32_t>{chain[0]});
    EXPECT_EQ(pages.Deallocated, (std::vector<int32_t>{chain[1], chain[2]}));
    // A new object knows nothing of the earlier sizes, so it has to find the length of 10 in the
    // stored head.
    TQVXInternalDBFile reader(pages, {}, kType);
    reader.OpenFile(chain[0], false);
    reader.ReadFile(kSession);
    ASSERT_EQ(reader.GetSize(), 10);
    EXPECT_EQ(reader.GetData()[9], static_cast<uint8_t>(3 + 9 * 13));
}

TEST_F(PagedFile, SizeZeroEmptiesTheFileAndKeepsTheFirstPage) {
    file.CreateFile(kSession, 17);
    // Just over what three pages hold, so the chain has four pages and emptying it must free
    // three.
    Write(3 * PD(), 1);
    file.SetDataSize(0);
    file.WriteFile(kSession);
    pages.CommitPages(kSession);
    EXPECT_EQ(StoredChain().size(), 1u);
    EXPECT_EQ(pages.Deallocated.size(), 3u);
    EXPECT_EQ(ReadInternalFileSize(disk.Page(file.GetFirstPage()).data() + kPageHeaderSize), 0);
}

TEST_F(PagedFile, MisuseAndDamageAreRefused) {
    // The refused open leaves the object closed, which is the state the next three calls need.
    EXPECT_EQ(Raise([&] { file.OpenFile(2, false); }).Code, 10698);
    const auto closed = Raise([&] { file.ReadFile(kSession); });
    EXPECT_EQ(closed.Code, 30389);
    EXPECT_NE(closed.Message.find("Cannot perform this operation (ReadFile) on closed internal file"),
              std::string::npos);
    EXPECT_EQ(Raise([&] { file.WriteFile(kSession); }).Code, 30389);
    EXPECT_EQ(Raise([&] { file.EmptyFile(kSession); }).Code, 30389);

    file.CreateFile(kSession, 17);
    Write(PD(), 1);  // two pages
    // A head claiming more than the chain holds.
    uint8_t* head = disk.Page(file.GetFirstPage()).data() + kPageHeaderSize;
    // Two pages hold 2 * PD() - 12 bytes, so a claim of 5 * PD() runs out of chain. The edit
    // bypasses the cache, so ClearCache must follow for the read to meet it.
    WriteInternalFileHead(head, 5 * PD());
    pages.ClearCache();
    const auto e = Raise([&] { file.ReadFile(kSession); });
    EXPECT_EQ(e.Code, 10663);
    EXPECT_NE(e.Message.find("Cannot read file. Size = " + std::to_string(5 * PD()) +
                             ", BytesRead = " + std::to_string(2 * PD() - 12)),
              std::string::npos);
    // A failed read must not leave the part it got behind as loaded data.
    EXPECT_EQ(file.GetSize(), 0);
    EXPECT_FALSE(file.IsLoaded());
    // A chain that runs into itself ends where it loops.
    SetNextPageNo(disk.Page(StoredChain()[1]).data(), file.GetFirstPage());
    // From here on StoredChain would not return. The head still claims 5 * PD(), so the read goes
    // on until it meets the loop.
    pages.ClearCache();
    EXPECT_EQ(Raise([&] { file.ReadFile(kSession); }).Code, 10663);
    WriteInternalFileHead(head, -1);
    pages.ClearCache();
    EXPECT_EQ(Raise([&] { file.ReadFile(kSession); }).Code, 10663);
    // The failed reads must also let go of the pages they had taken.
    EXPECT_EQ(pages.HeldPageCount(), 0);
}

TEST_F(PagedFile, CachedDataIsReadOnce) {
    file.CreateFile(kSession, 17);
    Write(5, 1);
    TQVXInternalDBFile cached(pages, {}, kType), fresh(pages, {}, kType);
    cached.OpenFile(file.GetFirstPage(), true);
    fresh.OpenFile(file.GetFirstPage(), false);
    // Has to run before the rewrite: it is this copy, with first byte 1, that the second read must
    // still return.
    cached.ReadFile(kSession);
    Write(5, 50);
    cached.ReadFile(kSession);
    fresh.ReadFile(kSession);
    EXPECT_EQ(cached.GetData()[0], 1);
    EXPECT_EQ(fresh.GetData()[0], 50);
}

TEST_F(PagedFile, DeleteFileFreesTheWholeChain) {
    file.CreateFile(kSession, 17);
    Write(3 * PD(), 1);
    // Taken before the deletion, which closes the file that StoredChain starts from.
    const std::vector<int32_t> chain = StoredChain();
    file.DeleteFile(kSession, chain[0]);
    EXPECT_FALSE(file.IsOpen());
    pages.CommitPages(kSession);
    // Compared as sets, so the order in which the pages are freed does not matter.
    EXPECT_EQ(std::set<int32_t>(pages.Deallocated.begin(), pages.Deallocated.end()),
              std::set<int32_t>(chain.begin(), chain.end()));
}

// Random sizes written and read back: the data always reads back as written,
// the chain is exactly as long as the size needs, and no page is lost or
// kept: after each commit the used pages are the maps and the chain.
// INTERNAL_FILE_MODEL_SEED overrides the seed.
TEST_F(PagedFile, RandomRewritesKeepTheDataAndTheChainExact) {
    const uint64_t seed = testing::EnvNumber("INTERNAL_FILE_MODEL_SEED", 77);
    SCOPED_TRACE("INTERNAL_FILE_MODEL_SEED=" + std::to_string(seed));
    std::mt19937_64 rng(seed);
    file.CreateFile(kSession, 5);
    pages.CommitPages(kSession);
    std::vector<uint8_t> model;
    for (int step = 0; step < 300; ++step) {
        // Sizes run from 0 to 6 * PD() - 1; the largest needs seven pages because of the head.
        const int32_t size = static_cast<int32_t>(rng() % (6 * PD()));
        model.resize(static_cast<size_t>(size));
        for (auto& b : model) b = static_cast<uint8_t>(rng());
        if (rng() % 4 == 0) {  // through a second object that learns the chain first
            TQVXInternalDBFile other(pages, {}, kType);
            other.OpenFile(file.GetFirstPage(), false);
            other.ReadFile(kSession);
            other.SetDataSize(size);
            std::copy(model.begin(), model.end(), other.GetData());
            other.WriteFile(kSession);
            pages.CommitPages(kSession);
        } else {
            file.ReadFile(kSession);
            file.SetDataSize(size);
            std::copy(model.begin(), model.end(), file.GetData());
            file.WriteFile(kSession);
            pages.CommitPages(kSession);
        }
        // When the other object did the writing, this read is what brings the new size and data
        // into `file`.
        file.ReadFile(kSession);
        ASSERT_EQ(file.GetSize(), size) << step;
        ASSERT_TRUE(std::equal(model.begin(), model.end(), file.GetData())) << step;
        const std::vector<int32_t> chain = StoredChain();
        // A file of size 0 still keeps its first page, hence the lower limit of 1.
        ASSERT_EQ(static_cast<int64_t>(chain.size()), std::max<int64_t>(1, InternalFilePageCount(size, PD())))
            << step;
        // Pages 0 to 2 are in use before any file exists, so a new file starts at page 3.
        // Comparing whole sets catches a leaked page as well as one freed too early.
        std::set<int32_t> expected = {0, 1, 2};
        expected.insert(chain.begin(), chain.end());
        ASSERT_EQ(disk.Used, expected) << step;
    }
}

}  // namespace
}  // namespace qvx
