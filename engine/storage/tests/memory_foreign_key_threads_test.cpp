// Two threads on MEMORY tables linked by foreign keys, each posting and
// deleting rows of its own table while the key makes it reach the other
// table (a post checks the referenced table, a delete searches the
// referencing one). Neither may hold its own table's lock while it waits for
// the other's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "engine/storage/tests/memory_foreign_key_support.h"

namespace qvx::testing {
namespace {

constexpr int kRounds = 1500;

// Runs body on its own thread with its own MEMORY session; the error text of
// what it raised, "" when it ran through.
std::future<std::string> RunOnThread(std::function<void(MemoryTableSession&)> body) {
    return std::async(std::launch::async, [body = std::move(body)] {
        try {
            MemoryTableSession session;
            body(session);
            return std::string();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    });
}

// Waits for both threads; a pair that has not finished long after it should
// have is stuck, and the process cannot go on with threads that never end.
void JoinOrAbort(std::future<std::string>& a, std::future<std::string>& b) {
    for (std::future<std::string>* f : {&a, &b})
        if (f->wait_for(std::chrono::minutes(5)) != std::future_status::ready) {
            std::fprintf(stderr,
                         "foreign-key threads are stuck: the two tables' locks deadlocked\n");
            std::abort();
        }
}

// Posts a record (id, second column) and deletes it again, kRounds times, on
// a thread of its own; the error text, "" when every round went through.
std::future<std::string> PostAndDeleteRounds(const std::string& table, int32_t firstID,
                                             std::optional<int32_t> second) {
    return RunOnThread([=](MemoryTableSession& session) {
        MemoryFKCursor cursor(session, table);
        cursor.Open(nullptr, nullptr, nullptr);
        for (int i = 0; i < kRounds; ++i) {
            cursor.BeginInsert();
            cursor.SetInt32(0, firstID + i);
            if (second)
                cursor.SetInt32(1, *second);
            else
                SetFieldNull(cursor.CurrentRecordBuffer, 1, true);
            cursor.PostRecord(true);
            if (cursor.ErrorCode != kCursorNoError)
                throw std::runtime_error(table + " post: " + cursor.ErrorMessage);
            cursor.DeleteRecord();
            if (cursor.ErrorCode != kCursorNoError)
                throw std::runtime_error(table + " delete: " + cursor.ErrorMessage);
        }
    });
}

TEST_F(MemoryFKTest, ChildPostsAndParentDeletesOnTwoThreadsNeverWaitForEachOther) {
    Create("P", {"ID", "N"});
    Create("C", {"ID", "P_ID"}, {{"FK_C", "P", {"P_ID"}, raRestrict, raNoAction}});
    InsertAll("P", {{1, 0}});
    CloseAll();

    // Each child post checks parent 1; each parent delete searches the child
    // for rows its RESTRICT action guards.
    auto child = PostAndDeleteRounds("C", 1000, 1);
    auto parent = PostAndDeleteRounds("P", 2000, 0);
    JoinOrAbort(child, parent);
    EXPECT_EQ(child.get(), "");
    EXPECT_EQ(parent.get(), "");
    EXPECT_EQ(Rows("C").size(), 0u);
    EXPECT_EQ(Rows("P").size(), 1u);
}

// Two tables that reference each other: a delete in either searches the other.
TEST_F(MemoryFKTest, DeletesInARingOfTwoTablesOnTwoThreadsNeverWaitForEachOther) {
    Create("A", {"ID", "B_ID"});
    Create("B", {"ID", "A_ID"}, {{"FK_B", "A", {"A_ID"}, raRestrict}});
    Cursor("A").AddForeignKey(*MakeForeignKey({"FK_A", "B", {"B_ID"}, raRestrict}));
    CloseAll();

    auto a = PostAndDeleteRounds("A", 1000, std::nullopt);
    auto b = PostAndDeleteRounds("B", 2000, std::nullopt);
    JoinOrAbort(a, b);
    EXPECT_EQ(a.get(), "");
    EXPECT_EQ(b.get(), "");
    EXPECT_EQ(Rows("A").size(), 0u);
    EXPECT_EQ(Rows("B").size(), 0u);
}

}  // namespace
}  // namespace qvx::testing
