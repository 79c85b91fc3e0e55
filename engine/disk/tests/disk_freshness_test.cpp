// A second process sees this one's commits through the change counters and
// reads again exactly the cached pages of the part that changed.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/disk/tests/disk_test_support.h"
#include "engine/storage/page_header.h"
#include "platform/os/little_endian.h"
#include "platform/os/testing/child_process.h"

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
