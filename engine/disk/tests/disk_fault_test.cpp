// A write, truncation or flush that fails at any point of a commit sequence
// (page writes with a free-space change and growth past a PFS boundary)
// raises the file's error, and the file then reopens holding the state before
// the step, or all of it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "engine/disk/tests/disk_churn.h"
#include "engine/disk/tests/disk_test_support.h"
#include "platform/os/testing/file_faults.h"

namespace qvx {
namespace {

using testing::ScratchFolder;
using testing::TChurnState;
using testing::TFileFaultPlan;

constexpr uint64_t kSeed = 77;

// The codes of the file's write, truncation and flush failures and of the
// journal's own.
const std::set<int32_t> kFileErrors = {10462, 10463, 10469, 10475, 30370, 30379,
                                       50101, 50102, 50103, 50104, 50105};

TEST(DiskFaults, AFailingWriteOrFlushAtAnyPointLeavesAConsistentFile) {
    ScratchFolder dir;
    const std::string base = dir.File("base");
    const std::string work = dir.File("work");
    testing::CreateDatabase(base, 48, 4);
    TChurnState state;
    uint32_t step = 1;
    {
        auto pm = testing::OpenDatabase(base);
        // Up to a few pages before the PFS page at 64, then a step that adds
        // pages past it and frees some.
        while (pm->PageCount < 61) testing::RunChurnStep(*pm, kSeed, step++, state);
        pm->Close();
    }
    // Find a step that frees and adds (so that it touches maps, pages, the
    // header, growth and the journal), counting its calls on a copy.
    long calls = 0;
    TChurnState after;
    for (;; ++step) {
        testing::WriteWholeFile(work, testing::ReadWholeFile(base));
        auto pm = testing::OpenDatabase(work);
        after = state;
        {
            TFileFaultPlan plan({TFileOp::Write, TFileOp::Truncate, TFileOp::Flush}, 0);
            testing::RunChurnStep(*pm, kSeed, step, after, true);
            calls = plan.Count();
        }
        pm->Close();
        const bool frees = testing::ChurnPages(after) != testing::ChurnPages(state) &&
                           after.Stamps.size() <= state.Stamps.size() + 3;
        if (frees && after.Stamps.rbegin()->first >= 64) break;
        // Not the kind of step wanted: take it into the base and go on.
        testing::WriteWholeFile(base, testing::ReadWholeFile(work));
        state = after;
    }
    ASSERT_GT(calls, 10);
    for (long n = 1; n <= calls; ++n) {
        for (const bool sticky : {false, true}) {
            if (sticky && n % 3 != 0) continue;
            SCOPED_TRACE("failing call " + std::to_string(n) + (sticky ? ", sticky" : ""));
            testing::WriteWholeFile(work, testing::ReadWholeFile(base));
            {
                auto pm = testing::OpenDatabase(work);
                        TChurnState attempt = state;
                int32_t code = 0;
                {
                    TFileFaultPlan::TOptions options;
                    options.error = n % 2 ? EIO : ENOSPC;
                    options.sticky = sticky;
                    options.partial = n % 4 == 1;
                    TFileFaultPlan plan({TFileOp::Write, TFileOp::Truncate, TFileOp::Flush}, n, options);
                    try {
                        testing::RunChurnStep(*pm, kSeed, step, attempt, true);
                    } catch (const EQVXException& e) {
                        code = e.NativeError;
                    }
                    ASSERT_TRUE(plan.Fired());
                }
                ASSERT_TRUE(kFileErrors.count(code)) << "raised " << code;
                pm->RollbackPages(1);
                // The manager closes without complaint; what failed stays
                // for the next opening to put right.
                pm.reset();
            }
            auto reopened = testing::OpenDatabase(work);
            ASSERT_EQ(testing::CheckChurnFile(*reopened, state, &after, work), "");
            reopened->Close();
        }
    }
}

}  // namespace
}  // namespace qvx

namespace qvx {
namespace {

// A commit whose failure could not be rolled back (every later write fails
// too) leaves a live journal: a reader is refused the file, the next writable
// opening rolls it back.
TEST(DiskFaults, ALiveJournalIsRolledBackByAWriterAndRefusedToAReader) {
    ScratchFolder dir;
    const std::string path = dir.File("db");
    testing::CreateDatabase(path, 4096, 8);
    TChurnState state;
    {
        auto pm = testing::OpenDatabase(path);
        for (uint32_t step = 1; step <= 3; ++step) testing::RunChurnStep(*pm, kSeed, step, state);
        pm->Close();
    }
    const auto before = testing::ReadWholeFile(path);
    {
        auto pm = testing::OpenDatabase(path);
        TQVXPage* page = pm->GetPage(1, state.Stamps.begin()->first);
        std::memset(page->GetData(), 0xEE, static_cast<size_t>(page->GetDataSize()));
        page->SetDirty(true);
        pm->ReleasePage(page);
        TFileFaultPlan::TOptions options;
        options.sticky = true;
        // The journal's header and records go in one write; then the first
        // write to the database fails, and so does everything after it.
        TFileFaultPlan plan({TFileOp::Write}, 2, options);
        EXPECT_NE(testing::Raise([&] { pm->CommitPages(1); }).Code, 0);
        pm->RollbackPages(1);
    }
    ASSERT_GT(testing::FileSize(path + "-journal"), 0);
    ::chmod(path.c_str(), 0444);
    {
        TQVXDiskPageManager reader(testing::TestLockParams());
        bool readOnly = false;
        const auto e = testing::Raise([&] { reader.OpenDatabaseFile(path, u"", readOnly, false, false); });
        EXPECT_EQ(e.Code, 50108);
    }
    ::chmod(path.c_str(), 0644);
    auto writer = testing::OpenDatabase(path, true);
    EXPECT_EQ(testing::CheckChurnFile(*writer, state, nullptr, path), "");
    writer->Close();
    EXPECT_EQ(testing::FileSize(path + "-journal"), -1);
    // The counters moved on; everything else is as before the failed commit.
    auto now = testing::ReadWholeFile(path);
    ASSERT_EQ(now.size(), before.size());
    EXPECT_NE(le::GetU32(&now[22]), le::GetU32(&before[22]));
    std::memcpy(&now[22], &before[22], 4);
    EXPECT_TRUE(now == before);
}

}  // namespace
}  // namespace qvx
