// A second process sees this one's commits through the change counters and
// reads again exactly the cached pages of the part that changed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>

#include "engine/disk/tests/disk_churn.h"
#include "engine/disk/tests/disk_test_support.h"
#include "engine/storage/page_header.h"
#include "platform/os/little_endian.h"
#include "platform/os/testing/child_process.h"
#include "platform/os/testing/file_faults.h"

namespace qvx {
namespace {

using testing::ScratchFolder;
using testing::TChildProcess;

void WriteStamp(TQVXDiskPageManager& pm, int32_t pageNo, uint32_t stamp, int32_t owner) {
    TQVXPage* page = pageNo < 0 ? pm.AddPage(1) : pm.GetPage(1, pageNo);
    le::PutU32(page->GetData(), stamp);
    SetPageOwner(page->Buffer, owner);
    page->SetDirty(true);
    pm.ReleasePage(page);
    pm.CommitPages(1);
}

// A writer that keeps the file open between its units trusts what it found of
// the file's size and of the journal only within one hold of the free-space
// byte: another process that grew the file, or died half-way through a unit,
// in between is met afresh. Its next unit rolls the dead one back first and
// grows the file from the size the other process left.
TEST(DiskFreshness, AnOpenWriterMeetsAnotherProcessesGrowthAndItsKilledUnit) {
    ScratchFolder dir;
    const std::string path = dir.File("db");
    testing::CreateDatabase(path, 48, 4);
    auto pm = testing::OpenDatabase(path);
    uint32_t stamp = 1;
    auto writeOwnPage = [&] {
        TQVXPage* page = pm->AddPage(1);
        const int32_t pageNo = page->PageNo;
        le::PutU32(page->GetData(), stamp);
        page->SetDirty(true);
        pm->ReleasePage(page);
        pm->CommitPages(1);
        return pageNo;
    };
    for (int i = 0; i < 4; ++i, ++stamp) writeOwnPage();
    uint32_t step = 1;
    for (const long killAt : {0L, 4L, 9L, 15L, 0L, 22L}) {
        SCOPED_TRACE("kill at " + std::to_string(killAt));
        TChildProcess helper(QVX_DISK_PAGE_HELPER,
                             {"churn", path, "77", std::to_string(step), "4",
                              std::to_string(killAt), "0"});
        bool ended = false;
        while (auto line = helper.ReadLine(testing::kAnswerTimeoutMs)) {
            if (*line == "E") ended = true;
            ASSERT_NE(line->rfind("X ", 0), 0u) << *line;
        }
        ASSERT_TRUE(helper.Wait(testing::kAnswerTimeoutMs).has_value());
        ASSERT_TRUE(ended || helper.WasKilled());
        step += 4;

        {
            // A unit of this process that fails at its first write is rolled
            // back to the size the file has now, not one seen before.
            testing::TFileFaultPlan plan({TFileOp::Write}, 1);
            EXPECT_THROW(pm->AddPage(1), EQVXException);
        }
        const int32_t own = writeOwnPage();
        // This process's unit rolled back what the killed one left.
        struct stat journal {};
        if (::stat((path + "-journal").c_str(), &journal) == 0) {
            EXPECT_EQ(journal.st_size, 0);
        }
        auto check = testing::OpenDatabase(path);
        const std::set<int32_t> used = testing::UsedPagesOnFile(*check);
        EXPECT_EQ(testing::CheckExtentMaps(*check, used), "");
        EXPECT_TRUE(used.count(own)) << own;
        EXPECT_EQ(testing::FileSize(path),
                  check->FirstPageOffset + int64_t{check->PageCount} * check->PageSize);
        TQVXPage* page = check->GetPage(2, own);
        EXPECT_EQ(le::GetU32(page->GetData()), stamp);
        check->ReleasePage(page);
        check->Close();
        ++stamp;
        if (HasFailure()) return;
    }
    pm->Close();
}

TEST(DiskFreshness, AnotherProcessRereadsOnlyThePagesOfTheChangedPart) {
    ScratchFolder dir;
    const std::string path = dir.File("db");
    testing::CreateDatabase(path);
    auto pm = testing::OpenDatabase(path);
    WriteStamp(*pm, -1, 10, kPageOwnerTableList);  // page 3 watches part 1
    WriteStamp(*pm, -1, 20, 7);                    // pages 4, 5: part 2
    WriteStamp(*pm, -1, 30, 7);

    TChildProcess helper(QVX_DISK_PAGE_HELPER, {"serve", path});
    EXPECT_EQ(helper.Ask("read 3"), "10 1");
    EXPECT_EQ(helper.Ask("read 4"), "20 2");
    EXPECT_EQ(helper.Ask("read 5"), "30 3");
    EXPECT_EQ(helper.Ask("read 4"), "20 3");  // cached, nothing changed

    // A commit of data pages: both data pages are read again, the table-list
    // page is not.
    WriteStamp(*pm, 4, 21, 7);
    EXPECT_EQ(helper.Ask("read 3"), "10 3");
    EXPECT_EQ(helper.Ask("read 4"), "21 4");
    EXPECT_EQ(helper.Ask("read 5"), "30 5");

    // A table-list save bumps part 1 alone: only page 3 is read again.
    TQVXPage* page = pm->GetPage(1, 3);
    le::PutU32(page->GetData(), 11);
    page->SetDirty(true);
    pm->ReleasePage(page);
    // The commit bumps part 2 as well; bump part 1 on its own afterwards and
    // let the helper catch up on part 2 first.
    pm->CommitPages(1);
    EXPECT_EQ(helper.Ask("read 4"), "21 6");
    EXPECT_EQ(helper.Ask("read 5"), "30 7");
    EXPECT_EQ(helper.Ask("read 3"), "10 7");  // part 1 did not move yet: stale
    pm->IncrementChangeCounter(1);
    EXPECT_EQ(helper.Ask("read 3"), "11 8");
    EXPECT_EQ(helper.Ask("read 4"), "21 8");
    EXPECT_EQ(helper.Ask("read 5"), "30 8");

    // Free-space changes (part 0) leave every data page cached.
    pm->DeallocatePage(pm->AllocateFreePageNo());
    EXPECT_EQ(helper.Ask("read 4"), "21 8");
    EXPECT_EQ(helper.Ask("read 3"), "11 8");

    EXPECT_EQ(helper.Ask("quit"), "E");
    helper.Wait(testing::kAnswerTimeoutMs);
    EXPECT_TRUE(helper.ExitedCleanly());
    pm->Close();
}

}  // namespace
}  // namespace qvx
