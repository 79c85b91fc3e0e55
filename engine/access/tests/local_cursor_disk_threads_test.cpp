// Sessions of one process on one disk file, each used on a thread of its own,
// sharing the file's page cache: readers step through the table in index
// order and look rows up while a writer inserts and deletes rows, through a
// cache of a few pages that evicts all the time; and a record filter or a
// filter expression that waits for another thread's read of the same file
// while a read of this one runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "engine/access/database_settings.h"
#include "engine/access/tests/local_cursor_test_support.h"
#include "engine/disk/disk_table_data.h"
#include "engine/storage/cached_read.h"
#include "engine/storage/cursor_record_buffer.h"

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

// Whether a failure is a lock refused past its wait (a table's, a record's,
// the table list's or the table locks file's): under contention that is the
// engine behaving as it should, not what these tests check, and the call is
// tried again, as a user would.
bool LockRefused(const std::string& failure) {
    return failure.find("cannot lock") != std::string::npos ||
           failure.find("Error locking") != std::string::npos;
}

class DiskThreadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        file_ = dir_.File("threads.qvx");
        // The first session of the file sets every session's lock wait: the
        // engine's default count of tries a millisecond apart (20 s at
        // least), long enough for the other threads' reads and writes however
        // slowly a loaded machine runs them.
        setup_ = ConnectedDiskSession(file_, "", true, kLongWait, exclusive_);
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

    std::unique_ptr<TQVXLocalSession> NewSession() const {
        return ConnectedDiskSession(file_, "", false, {}, exclusive_);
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
    // Posts row id, its answer left in the cursor's error.
    static void PostRow(TestCursor& c, int32_t id) {
        c.BeginInsert();
        c.InitRecord(c.CurrentRecordBuffer, true);
        c.SetInt(0, id);
        c.SetText(1, ThreadRowName(id));
        c.SetInt(2, ThreadRowN(id));
        c.PostRecord(true);
    }
    // Deletes row id, found by its ID ("" or the failure).
    static std::string DeleteFoundRow(TestCursor& c, int32_t id) {
        TQVXVariant value;
        value.SetAsInteger(id);
        TQVXVariant* values[] = {&value};
        if (!c.Locate({"ID"}, values, false, false) ||
            c.GetRecord(kCursorGetCurrent) != kCursorRecordFound)
            return "row " + std::to_string(id) + " not found";
        // The delete names its record by the bookmark in the buffer.
        WriteRecordID(c.CurrentRecordBuffer + c.RecordIDOffset, c.CurrentRecordID);
        c.DeleteRecord();
        return std::string();
    }
    // "" when every row the cursor shows from the start is whole, else the
    // first that is not or the failure of the walk.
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
    // Runs call on the cursor until no lock refuses it, or until stop is set;
    // the answer is its failure ("" none), whether raised or left in the
    // cursor's error.
    static std::string UntilGranted(TestCursor& c, const std::atomic<bool>& stop,
                                    const std::function<std::string()>& call) {
        for (;;) {
            c.ErrorCode = kCursorNoError;
            c.ErrorMessage.clear();
            std::string failure;
            try {
                failure = call();
                if (failure.empty() && c.ErrorCode != kCursorNoError)
                    failure = "error " + std::to_string(c.ErrorCode) + ": " + c.ErrorMessage;
            } catch (const std::exception& e) {
                failure = e.what();
            }
            if (!LockRefused(failure) || stop) return failure;
        }
    }

    // Three readers and a writer on four threads, the page cache four pages
    // large: every read pins pages the others' reads and the writer's commits
    // evict around. A page freed while pinned is reported by the address
    // checker; a row read from a page reused for another is not whole.
    // writeRound writes and takes back rows from id on ("" or its failure);
    // the readers see at most extraRows of them at a time.
    using WriteRound = std::function<std::string(TQVXLocalSession&, TestCursor&, int32_t,
                                                 const std::atomic<bool>&)>;
    void ReadersBesideAWriter(int32_t extraRows, const WriteRound& writeRound) {
        constexpr int32_t kRows = 400;
        {
            std::unique_ptr<TestCursor> filler = OpenOn(*setup_, "T", "PK");
            for (int32_t id = 1; id <= kRows; ++id) InsertRow(*filler, id);
        }
        TQVXPageManager& pages = *setup_->DatabaseData->PageManager;
        const int32_t cachedPages = pages.MaxCachedPages;
        pages.MaxCachedPages = 4;
        std::atomic<bool> writing{true};
        // Set by the first thread that fails: the others stop where they are.
        std::atomic<bool> failed{false};
        auto reporting = [&failed](std::function<std::string()> body) {
            return OnOwnThread([&failed, body = std::move(body)] {
                std::string failure;
                try {
                    failure = body();
                } catch (const std::exception& e) {
                    failure = e.what();
                }
                if (!failure.empty()) failed = true;
                return failure;
            });
        };

        std::vector<std::unique_ptr<TQVXLocalSession>> sessions;
        for (int t = 0; t < 4; ++t) sessions.push_back(NewSession());
        std::vector<std::future<std::string>> threads;
        threads.push_back(reporting([&, session = sessions[0].get()] {
            // The readers stop once the writer ends, however it ends.
            struct EndWriting {
                std::atomic<bool>& writing;
                ~EndWriting() { writing = false; }
            } end{writing};
            std::unique_ptr<TestCursor> c = OpenOn(*session, "T", "PK");
            for (int32_t round = 0; round < 150 && !failed; ++round) {
                const int32_t id = kRows + 1 + round;
                const std::string failure = writeRound(*session, *c, id, failed);
                if (!failure.empty()) return "row " + std::to_string(id) + ": " + failure;
            }
            return std::string();
        }));
        for (int t = 1; t < 4; ++t) {
            threads.push_back(reporting([&, t, session = sessions[t].get()] {
                std::unique_ptr<TestCursor> c = OpenOn(*session, "T", t == 2 ? "BY_NAME" : "PK");
                int32_t passes = 0;
                while ((writing || passes < 2) && !failed) {
                    int32_t count = 0;
                    // A pass refused a lock on its way starts again from the top.
                    std::string failure =
                        UntilGranted(*c, failed, [&] { return CheckRows(*c, count); });
                    if (!failure.empty()) return failure;
                    // The writer's rows may be seen or not; the others always.
                    if (count < kRows || count > kRows + extraRows)
                        return "a pass through " + c->IndexName + " read " + std::to_string(count) +
                               " rows, the last " + c->Text(0);
                    for (int32_t id = 1 + passes % 7; id <= kRows && !failed; id += 37) {
                        failure = UntilGranted(*c, failed, [&] {
                            TQVXVariant value;
                            value.SetAsInteger(id);
                            TQVXVariant* values[] = {&value};
                            if (!c->Locate({"ID"}, values, false, false) ||
                                c->GetRecord(kCursorGetCurrent) != kCursorRecordFound)
                                return "row " + std::to_string(id) + " not found";
                            if (c->Text(1) != ThreadRowName(id))
                                return "row " + std::to_string(id) + " found as " + c->Text(1);
                            return std::string();
                        });
                        if (!failure.empty()) return failure;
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

    // A write round that inserts the row and deletes it again, each on its
    // own.
    static std::string InsertAndDeleteRow(TQVXLocalSession&, TestCursor& c, int32_t id,
                                          const std::atomic<bool>& failed) {
        std::string failure = UntilGranted(c, failed, [&] {
            PostRow(c, id);
            return std::string();
        });
        if (failure.empty())
            failure = UntilGranted(c, failed, [&] {
                c.DeleteRecord();
                return std::string();
            });
        return failure;
    }

    static constexpr DiskLockWait kLongWait{TQVXLockParamsEditor::kDefaultRetryCount, 1};
    TTempDir dir_;
    LocalEngine engine_;
    std::string file_;
    std::unique_ptr<TQVXLocalSession> setup_;
    // Whether the sessions hold the file alone (no other process opens it).
    bool exclusive_ = false;
};

// The same sessions on a file this process holds alone: the pages searches
// keep pinned between calls there (an index's root, a table's map page)
// serve their session only, beside the other threads' reads and writes.
class DiskThreadsExclusiveTest : public DiskThreadsTest {
  protected:
    void SetUp() override {
        exclusive_ = true;
        DiskThreadsTest::SetUp();
    }
};

// The writer inserts a row and deletes it again, each on its own.
TEST_F(DiskThreadsTest, ReadersAndAWriterThroughATinyPageCacheReadWholeRows) {
    ReadersBesideAWriter(1, InsertAndDeleteRow);
}

TEST_F(DiskThreadsExclusiveTest, ReadersAndAWriterThroughATinyPageCacheReadWholeRows) {
    ReadersBesideAWriter(1, InsertAndDeleteRow);
}

// The writer's inserts run inside transactions that have written the table:
// each insert's check and write hold the table once, through a duplicate
// refused among them and the inserts after it, beside the readers; every
// second transaction is rolled back, the others' rows deleted after them.
TEST_F(DiskThreadsTest, ReadersBesideTransactionsThatInsertAndRefuseRowsReadWholeRows) {
    ReadersBesideAWriter(2, [](TQVXLocalSession& session, TestCursor& c, int32_t id,
                               const std::atomic<bool>& failed) {
        const int32_t second = id + 100'000;
        std::string failure = UntilGranted(c, failed, [&] {
            std::string answer;
            session.StartTransaction();
            try {
                PostRow(c, id);
                if (c.ErrorCode == kCursorNoError) {
                    // Row 1 is there: its key is refused.
                    PostRow(c, 1);
                    if (c.ErrorCode == kCursorConstraintCheckFailed) {
                        c.ErrorCode = kCursorNoError;
                        PostRow(c, second);
                    } else {
                        answer = "a duplicate of row 1 answered " + std::to_string(c.ErrorCode);
                    }
                }
                if (!answer.empty() || c.ErrorCode != kCursorNoError || id % 2 == 0)
                    session.Rollback();
                else
                    session.Commit(false);
            } catch (...) {
                session.Rollback();
                throw;
            }
            return answer;
        });
        for (const int32_t row : {id, second}) {
            if (!failure.empty() || id % 2 == 0) break;
            failure = UntilGranted(c, failed, [&] { return DeleteFoundRow(c, row); });
        }
        return failure;
    });
}

// A cursor's filter expression whose test is a function of the test's: it
// stands for an expression that runs a sub-query of another table.
class FunctionFilter : public IQVXExpression {
  public:
    explicit FunctionFilter(std::function<bool()> test) : test_(std::move(test)) {}
    void BuildReferencedKeyCondition(TQVXCursor&, TQVXCursor&, const TQVXIndexDef&,
                                     const TQVXConstraintDefForeignKey&) override {}
    void BuildReferencingRowsCondition(TQVXCursor&, TQVXCursor&, const TQVXIndexDef&,
                                       const TQVXConstraintDefForeignKeyAction&) override {}
    bool EvaluateAsBoolean() override { return test_(); }
    void SetRecordBuffer(uint8_t*) override {}
    bool IsEmpty() const override { return false; }
    bool HasOverlongStringEquality() const override { return false; }
    void ExtractIndexScanConditions(const TQVXIndexDefs&, TQVXScanSearchConditionArray&,
                                    TQVXExtractedConditions&) override {}
    void AddCondition(TQVXExprNode*) override {}

  private:
    std::function<bool()> test_;
};

// What a search runs besides its own reading may reach further than its
// table: a cursor's record filter is code outside the engine, and a filter
// expression may run a sub-query of another table. While either runs inside
// a read served from memory, another thread's read of the same file (through
// a session of its own) must not wait for the read it runs in. Each waits
// for such a read; had the page cache stayed locked, it would have waited
// until its limit.
TEST_F(DiskThreadsTest, FiltersRunWithoutThePageCacheOfTheirRead) {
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
    std::unique_ptr<TQVXLocalSession> otherSession = NewSession();
    std::unique_ptr<TestCursor> other = OpenOn(*otherSession, "U", "BY_NAME");
    for (const bool expression : {false, true}) {
        SCOPED_TRACE(expression ? "a filter expression" : "a record filter");
        std::unique_ptr<TestCursor> filtered = OpenOn(*setup_, "T", "PK");
        int32_t count = 0;
        // Everything in memory, so that the filtered reads below are served from it.
        for (int pass = 0; pass < 2; ++pass) ASSERT_EQ(CheckRows(*filtered, count), "");
        ASSERT_EQ(CheckRows(*other, count), "");

        int32_t insideCachedReads = 0;
        int32_t waitsEnded = 0;
        std::vector<std::future<std::string>> reads;
        auto readOtherAndWait = [&] {
            uint32_t counter = 0;
            if (!TQVXCachedRead::Find(*filtered->TableData, counter) || insideCachedReads >= 3)
                return true;
            ++insideCachedReads;
            reads.push_back(OnOwnThread([&] {
                int32_t rows = 0;
                std::string fault = CheckRows(*other, rows);
                if (fault.empty() && rows != kRows)
                    fault = "read " + std::to_string(rows) + " rows";
                return fault;
            }));
            if (reads.back().wait_for(std::chrono::seconds(60)) == std::future_status::ready)
                ++waitsEnded;
            return true;
        };
        FunctionFilter filter(readOtherAndWait);
        if (expression)
            filtered->EngineFilter = &filter;
        else
            filtered->OnRecordFilter.Accept = [&](TQVXCursor&, const uint8_t*) {
                return readOtherAndWait();
            };
        // A search the filter takes part in: Locate tests each row it passes.
        TQVXVariant last;
        last.SetAsInteger(ThreadRowN(kRows));
        TQVXVariant* values[] = {&last};
        EXPECT_TRUE(filtered->Locate({"N"}, values, false, false));
        filtered->EngineFilter = nullptr;
        filtered->OnRecordFilter.Accept = nullptr;
        ASSERT_GT(insideCachedReads, 0) << "no filter call ran inside a read served from memory";
        EXPECT_EQ(waitsEnded, insideCachedReads);
        for (std::future<std::string>& read : reads) EXPECT_EQ(read.get(), "");
    }
}

}  // namespace
}  // namespace qvx::testing
