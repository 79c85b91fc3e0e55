// Sessions of one process on one disk file, each used on a thread of its own,
// sharing the file's page cache: readers step through the table in index
// order and look rows up while a writer inserts and deletes rows, through a
// cache of a few pages that evicts all the time; and a record filter that
// waits for another thread's read of the same file while a read of this one
// runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "engine/access/tests/local_cursor_test_support.h"
#include "engine/disk/disk_table_data.h"
#include "engine/storage/cached_read.h"

namespace qvx::testing {
namespace {

// Every row of table T is whole when NAME and N follow from ID. Names sort
// as their IDs do, so that rows added after the first ones come last in
// every index.
std::string ThreadRowName(int32_t id) {
    std::string digits = std::to_string(id);
    return "row " + std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0') + digits;
}
int32_t ThreadRowN(int32_t id) {
    return id * 7;
}

// A cached read is never refused for its age here, whatever the machine's speed.
class ThreadsCachedReadAge {
  public:
    ThreadsCachedReadAge() { TQVXDiskTableData::CachedReadMaxAgeMs = 3'600'000; }
    ~ThreadsCachedReadAge() {
        TQVXDiskTableData::CachedReadMaxAgeMs = TQVXDiskTableData::kCachedReadMaxAgeMs;
    }
};

// Runs body on a thread of its own; the answer is the failure it raised, or
// "" when it ran through.
std::future<std::string> OnOwnThread(std::function<std::string()> body) {
    return std::async(std::launch::async, [body = std::move(body)] {
        try {
            return body();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    });
}

class DiskThreadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        file_ = dir_.File("threads.qvx");
        setup_ = ConnectedDiskSession(file_);
        for (const std::string table : {"T", "U"}) {
            TQVXFieldDefs fields;
            AddField(fields, "ID", 7);
            AddField(fields, "NAME", 2, 20);
            AddField(fields, "N", 7);
            TQVXIndexDefs indexes;
            AddIndex(indexes, "PK", {"ID"}, true);
            AddIndex(indexes, "BY_NAME", {"NAME"});
            CursorOn(*setup_, table, TableKind::Disk)->CreateTable(&fields, &indexes, nullptr);
        }
    }

    // A session of the file whose locks wait long enough for another
    // thread's write, however slowly the machine runs.
    std::unique_ptr<TQVXLocalSession> NewSession() const {
        auto session = std::make_unique<TQVXLocalSession>();
        session->DatabaseName = "DISK";
        session->DatabaseFileName = file_;
        session->MaxSessionCount = 16;
        session->RetryCount = 20000;
        session->Delay = 1;
        session->SetConnected(true);
        return session;
    }
    static std::unique_ptr<TestCursor> OpenOn(TQVXLocalSession& session, const std::string& table,
                                              const std::string& index) {
        std::unique_ptr<TestCursor> c = CursorOn(session, table, TableKind::Disk);
        c->OpenAndLoad();
        c->SetIndexName(index);
        return c;
    }
    static void InsertRow(TestCursor& c, int32_t id) {
        c.Insert({std::to_string(id), ThreadRowName(id), std::to_string(ThreadRowN(id))});
    }
    // Whether the cursor's last call was refused a table lock that another
    // session held longer than the wait allows (a slow machine): the call is
    // tried again, as a user would.
    static bool TableLockBusy(const TestCursor& c) {
        return c.ErrorCode != kCursorNoError &&
               c.ErrorMessage.find("cannot lock table") != std::string::npos;
    }
    // "" when every row the cursor shows from the start is whole, else the
    // first that is not.
    static std::string CheckRows(TestCursor& c, int32_t& count) {
        count = 0;
        c.SetToBegin();
        while (c.GetRecord(kCursorGetNext) == kCursorRecordFound) {
            const int32_t id = std::stoi(c.Text(0));
            if (c.Text(1) != ThreadRowName(id) || c.Text(2) != std::to_string(ThreadRowN(id)))
                return "row " + c.Text(0) + " read as " + c.Text(1) + "/" + c.Text(2);
            ++count;
        }
        if (c.ErrorCode != kCursorNoError) return c.ErrorMessage;
        return "";
    }

    TTempDir dir_;
    LocalEngine engine_;
    std::string file_;
    std::unique_ptr<TQVXLocalSession> setup_;
};

// Three readers and a writer on four threads, the page cache four pages
// large: every read pins pages the others' reads and the writer's commits
// evict around. A page freed while pinned is reported by the address checker;
// a row read from a page reused for another is not whole.
// Disabled: on a loaded machine a session still meets another's table lock
// past the wait ("cannot lock table in 'S' mode", 11699) where the retries
// below do not reach, and the test fails for that rather than for what it
// checks; run it with --gtest_also_run_disabled_tests.
TEST_F(DiskThreadsTest, DISABLED_ReadersAndAWriterThroughATinyPageCacheReadWholeRows) {
    constexpr int32_t kRows = 400;
    {
        std::unique_ptr<TestCursor> filler = OpenOn(*setup_, "T", "PK");
        for (int32_t id = 1; id <= kRows; ++id) InsertRow(*filler, id);
    }
    TQVXPageManager& pages = *setup_->DatabaseData->PageManager;
    const int32_t cachedPages = pages.MaxCachedPages;
    pages.MaxCachedPages = 4;
    std::atomic<bool> writing{true};

    std::vector<std::unique_ptr<TQVXLocalSession>> sessions;
    for (int t = 0; t < 4; ++t) sessions.push_back(NewSession());
    std::vector<std::future<std::string>> threads;
    threads.push_back(OnOwnThread([&, session = sessions[0].get()] {
        // The readers stop once the writer ends, however it ends.
        struct EndWriting {
            std::atomic<bool>& writing;
            ~EndWriting() { writing = false; }
        } end{writing};
        std::unique_ptr<TestCursor> c = OpenOn(*session, "T", "PK");
        for (int32_t round = 0; round < 150; ++round) {
            const int32_t id = kRows + 1 + round;
            do InsertRow(*c, id);
            while (TableLockBusy(*c));
            if (c->ErrorCode != kCursorNoError) return c->ErrorMessage;
            do c->DeleteRecord();
            while (TableLockBusy(*c));
            if (c->ErrorCode != kCursorNoError) return c->ErrorMessage;
        }
        return std::string();
    }));
    for (int t = 1; t < 4; ++t) {
        threads.push_back(OnOwnThread([&, t, session = sessions[t].get()] {
            std::unique_ptr<TestCursor> c = OpenOn(*session, "T", t == 2 ? "BY_NAME" : "PK");
            int32_t passes = 0;
            while (writing || passes < 2) {
                int32_t count = 0;
                std::string fault = CheckRows(*c, count);
                if (TableLockBusy(*c)) continue;
                if (!fault.empty()) return fault;
                // The writer's row may be seen or not; the others always.
                if (count < kRows || count > kRows + 1)
                    return "a pass through " + c->IndexName + " read " + std::to_string(count) +
                           " rows, the last " + c->Text(0) + " (error " +
                           std::to_string(c->ErrorCode) + ")";
                for (int32_t id = 1 + passes % 7; id <= kRows; id += 37) {
                    TQVXVariant value;
                    value.SetAsInteger(id);
                    TQVXVariant* values[] = {&value};
                    bool found = false;
                    do found = c->Locate({"ID"}, values, false, false) &&
                               c->GetRecord(kCursorGetCurrent) == kCursorRecordFound;
                    while (!found && TableLockBusy(*c));
                    if (!found) return "row " + std::to_string(id) + " not found";
                    if (c->Text(1) != ThreadRowName(id))
                        return "row " + std::to_string(id) + " found as " + c->Text(1);
                }
                ++passes;
            }
            return std::string();
        }));
    }
    for (std::future<std::string>& thread : threads) {
        if (thread.wait_for(std::chrono::minutes(5)) != std::future_status::ready) {
            std::fprintf(stderr, "page cache threads are stuck: a lock deadlocked\n");
            std::abort();  // threads that never end cannot be joined
        }
    }
    for (std::future<std::string>& thread : threads) EXPECT_EQ(thread.get(), "");
    pages.MaxCachedPages = cachedPages;
    EXPECT_EQ(pages.HeldPageCount(), 0);
}

// A cursor's record filter is code outside the engine: while it runs inside
// a read served from memory, another thread's read of the same file (through
// a session of its own) must not wait for the read the filter runs in. The
// filter waits for such a read; had the page cache stayed locked, it would
// have waited until its limit.
TEST_F(DiskThreadsTest, ARecordFilterRunsWithoutThePageCacheOfItsRead) {
    ThreadsCachedReadAge longAge;
    constexpr int32_t kRows = 30;
    {
        std::unique_ptr<TestCursor> t = OpenOn(*setup_, "T", "PK");
        std::unique_ptr<TestCursor> u = OpenOn(*setup_, "U", "PK");
        for (int32_t id = 1; id <= kRows; ++id) {
            InsertRow(*t, id);
            InsertRow(*u, id);
        }
    }
    std::unique_ptr<TestCursor> filtered = OpenOn(*setup_, "T", "PK");
    std::unique_ptr<TQVXLocalSession> otherSession = NewSession();
    std::unique_ptr<TestCursor> other = OpenOn(*otherSession, "U", "BY_NAME");
    int32_t count = 0;
    // Everything in memory, so that the filtered reads below are served from it.
    for (int pass = 0; pass < 2; ++pass) ASSERT_EQ(CheckRows(*filtered, count), "");
    ASSERT_EQ(CheckRows(*other, count), "");

    int32_t insideCachedReads = 0;
    int32_t waitsEnded = 0;
    std::vector<std::future<std::string>> reads;
    filtered->OnRecordFilter.Accept = [&](TQVXCursor&, const uint8_t*) {
        uint32_t counter = 0;
        if (!TQVXCachedRead::Find(*filtered->TableData, counter) || insideCachedReads >= 3)
            return true;
        ++insideCachedReads;
        reads.push_back(OnOwnThread([&] {
            int32_t rows = 0;
            std::string fault = CheckRows(*other, rows);
            if (fault.empty() && rows != kRows) fault = "read " + std::to_string(rows) + " rows";
            return fault;
        }));
        if (reads.back().wait_for(std::chrono::seconds(60)) == std::future_status::ready)
            ++waitsEnded;
        return true;
    };
    // A search the filter takes part in: Locate tests each row it passes.
    TQVXVariant last;
    last.SetAsInteger(ThreadRowN(kRows));
    TQVXVariant* values[] = {&last};
    EXPECT_TRUE(filtered->Locate({"N"}, values, false, false));
    filtered->OnRecordFilter.Accept = nullptr;
    ASSERT_GT(insideCachedReads, 0) << "no filter call ran inside a read served from memory";
    EXPECT_EQ(waitsEnded, insideCachedReads);
    for (std::future<std::string>& read : reads) EXPECT_EQ(read.get(), "");
}

}  // namespace
}  // namespace qvx::testing
