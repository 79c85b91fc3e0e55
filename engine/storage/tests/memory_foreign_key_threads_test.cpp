// Two threads on a parent and a child MEMORY table linked by a foreign key:
// one posts and deletes child rows (each post checks the parent), the other
// posts and deletes parent rows (each delete searches the child for rows the
// key's action must handle). Each side needs the other table while it works;
// neither may hold its own table's lock while it waits for the other's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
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
        if (f->wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            std::fprintf(stderr, "foreign-key threads are stuck: the two tables' locks deadlocked\n");
            std::abort();
        }
}

TEST_F(MemoryFKTest, ChildPostsAndParentDeletesOnTwoThreadsNeverWaitForEachOther) {
    Create("P", {"ID", "N"});
    Create("C", {"ID", "P_ID"}, {{"FK_C", "P", {"P_ID"}, raRestrict, raNoAction}});
    InsertAll("P", {{1, 0}});
    CloseAll();

    std::atomic<int> childPosts{0};
    std::atomic<int> parentDeletes{0};
    auto child = RunOnThread([&](MemoryTableSession& session) {
        MemoryFKCursor cursor(session, "C");
        cursor.Open(nullptr, nullptr, nullptr);
        for (int i = 0; i < kRounds; ++i) {
            cursor.BeginInsert();
            cursor.SetInt32(0, 1000 + i);
            cursor.SetInt32(1, 1);
            cursor.PostRecord(true);
            if (cursor.ErrorCode != kCursorNoError)
                throw std::runtime_error("child post: " + cursor.ErrorMessage);
            cursor.DeleteRecord();
            if (cursor.ErrorCode != kCursorNoError)
                throw std::runtime_error("child delete: " + cursor.ErrorMessage);
            ++childPosts;
        }
    });
    auto parent = RunOnThread([&](MemoryTableSession& session) {
        MemoryFKCursor cursor(session, "P");
        cursor.Open(nullptr, nullptr, nullptr);
        for (int i = 0; i < kRounds; ++i) {
            cursor.BeginInsert();
            cursor.SetInt32(0, 2000 + i);
            cursor.SetInt32(1, 0);
            cursor.PostRecord(true);
            if (cursor.ErrorCode != kCursorNoError)
                throw std::runtime_error("parent post: " + cursor.ErrorMessage);
            cursor.DeleteRecord();
            if (cursor.ErrorCode != kCursorNoError)
                throw std::runtime_error("parent delete: " + cursor.ErrorMessage);
            ++parentDeletes;
        }
    });
    JoinOrAbort(child, parent);
    EXPECT_EQ(child.get(), "");
    EXPECT_EQ(parent.get(), "");
    EXPECT_EQ(childPosts.load(), kRounds);
    EXPECT_EQ(parentDeletes.load(), kRounds);
    EXPECT_EQ(Rows("C").size(), 0u);
    EXPECT_EQ(Rows("P").size(), 1u);
}

}  // namespace
}  // namespace qvx::testing
