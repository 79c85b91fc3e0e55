// A child's posts and a parent's deletes on two threads, through local
// cursors of two sessions: each post checks the parent table, each delete
// searches the child table for the rows its RESTRICT action guards. Neither
// may hold its own table while waiting for the other's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>

#include "engine/access/tests/local_cursor_test_support.h"

namespace qvx::testing {
namespace {

constexpr int kRounds = 1000;

std::future<std::string> OnThread(std::function<void()> body) {
    return std::async(std::launch::async, [body = std::move(body)] {
        try {
            body();
            return std::string();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    });
}

TEST(LocalCursorForeignKeyThreadsTest, ChildPostsAndParentDeletesNeverWaitForEachOther) {
    LocalEngine engine;
    auto setup = ConnectedSession();
    auto childSession = ConnectedSession();
    auto parentSession = ConnectedSession();
    for (const std::string table : {"P", "C"}) {
        TQVXFieldDefs fields;
        AddField(fields, "ID", 7);
        AddField(fields, "P_ID", 7);
        TQVXIndexDefs indexes;
        AddIndex(indexes, "PK_" + table, {"ID"}, true);
        TQVXConstraintDefs constraints;
        AddKeyConstraintOfIndex(*indexes.GetIndexDef(0), constraints);
        if (table == "C") {
            TQVXConstraintDefForeignKey& key = *constraints.AddForeignKey();
            key.Name = "FK_C";
            key.TableName = "P";
            key.Columns.push_back({"P_ID", 0});
            key.DeleteAction = raRestrict;
        }
        CursorOn(*setup, table)->CreateTable(&fields, &indexes, &constraints);
    }
    {
        auto parent = CursorOn(*setup, "P");
        parent->OpenAndLoad();
        parent->Insert({"1", "-"});
    }

    // Posts a record and deletes it again, round after round.
    auto postAndDelete = [&](TQVXLocalSession& session, const std::string& table, int32_t firstID,
                             const std::string& parentID) {
        return OnThread([&session, table, firstID, parentID] {
            std::unique_ptr<TestCursor> c = CursorOn(session, table);
            c->OpenAndLoad();
            for (int i = 0; i < kRounds; ++i) {
                c->Insert({std::to_string(firstID + i), parentID});
                c->DeleteRecord();
                if (c->ErrorCode != kCursorNoError) throw std::runtime_error(c->ErrorMessage);
            }
        });
    };
    auto child = postAndDelete(*childSession, "C", 1000, "1");
    auto parent = postAndDelete(*parentSession, "P", 2000, "-");
    for (std::future<std::string>* f : {&child, &parent})
        if (f->wait_for(std::chrono::minutes(5)) != std::future_status::ready) {
            std::fprintf(stderr, "foreign-key threads are stuck: the tables' locks deadlocked\n");
            std::abort();  // threads that never end cannot be joined
        }
    EXPECT_EQ(child.get(), "");
    EXPECT_EQ(parent.get(), "");
    auto check = CursorOn(*setup, "C");
    check->OpenAndLoad();
    EXPECT_EQ(check->GetRecordCount(), 0);
}

}  // namespace
}  // namespace qvx::testing
