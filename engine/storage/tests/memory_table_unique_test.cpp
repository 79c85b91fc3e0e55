// Unique keys of in-memory tables: a unique or primary index refuses a key it
// already holds inside the insert or update itself, under the lock that
// guards the record change, whether or not a constraint stands for the index.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/tests/memory_table_cursor.h"
#include "engine/storage/tests/raised_error.h"

namespace qvx::testing {
namespace {

// Fields: 0 ID int32, 1 N int32, 2 NAME string(20).
// Indexes: PK primary on ID (with its constraint unless asked otherwise),
// BY_NAME on NAME, UQ_N unique on N without a constraint.
class MemoryTableUniqueTest : public ::testing::Test {
  protected:
    void CreateTable(bool primaryConstraint = true) {
        TQVXFieldDefs fields;
        for (auto [name, type, size] : {std::tuple{"ID", bftInt32, 0}, std::tuple{"N", bftInt32, 0},
                                        std::tuple{"NAME", bftString, 20}}) {
            TQVXFieldDef* field = fields.AddFieldDef();
            field->Name = name;
            field->SetDataType(BaseToAdvancedFieldType(type), size);
        }
        TQVXIndexDefs indexes;
        auto index = [&](const char* name, const char* column, bool primary, bool unique) {
            TQVXIndexDef& def = *indexes.AddIndexDef();
            def.Name = name;
            def.Primary = primary;
            def.Unique = unique;
            def.SetColumnCount(1);
            def.GetColumn(0).FieldName = column;
            return &def;
        };
        TQVXIndexDef* pk = index("PK", "ID", true, false);
        index("BY_NAME", "NAME", false, false);
        index("UQ_N", "N", false, true);
        TQVXConstraintDefs constraints;
        if (primaryConstraint) {
            engine.Services.AddKeyConstraintFromIndexDef(*pk, constraints);
            constraints.GetConstraintDef(0)->Name = "PK_RULE";
        }
        MemoryTableCursor creator(session, "T");
        creator.CreateTable(&fields, &indexes, &constraints);
    }

    // Posts a record; 0 when stored, else the cursor's error code or the
    // native code of what the insert raised.
    static int32_t Post(MemoryTableCursor& cursor, int32_t id, int32_t n, bool isInsert = true,
                        std::string* message = nullptr) {
        if (isInsert) cursor.BeginInsert();
        cursor.SetInt32(0, id);
        cursor.SetInt32(1, n);
        cursor.SetText(2, "R" + std::to_string(id));
        try {
            cursor.PostRecord(isInsert);
        } catch (const EQVXException& e) {
            if (message) *message = e.Message();
            return e.NativeError;
        }
        if (message) *message = cursor.ErrorMessage;
        return cursor.ErrorCode == kCursorNoError ? 0 : cursor.LastNativeError;
    }

    // Field 0 of every record, read in the order of the index (or of the
    // records when none is given).
    static std::vector<int32_t> Walk(MemoryTableCursor& cursor, const std::string& index = "") {
        cursor.SetIndexName(index);
        std::vector<int32_t> ids;
        cursor.SetToBegin();
        while (cursor.GetRecord(kCursorGetNext) == kCursorRecordFound)
            ids.push_back(cursor.GetInt32(0));
        return ids;
    }

    // Every index holds exactly the stored records, each once, in the order
    // of their stored keys.
    static void ExpectIndexesAgreeWithRecords(MemoryTableCursor& cursor) {
        std::vector<int32_t> records = Walk(cursor);
        std::sort(records.begin(), records.end());
        for (const char* index : {"PK", "UQ_N", "BY_NAME"}) {
            cursor.SetIndexName(index);
            std::vector<int32_t> ids;
            std::vector<std::string> keys;
            cursor.SetToBegin();
            while (cursor.GetRecord(kCursorGetNext) == kCursorRecordFound) {
                ids.push_back(cursor.GetInt32(0));
                const std::string name = index == std::string("BY_NAME") ? cursor.GetText(2) : "";
                char number[16];
                std::snprintf(number, sizeof number, "%010d",
                              cursor.GetInt32(index == std::string("PK") ? 0 : 1));
                keys.push_back(name.empty() ? number : name);
            }
            EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << index;
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, records) << index;
        }
        cursor.SetIndexName("");
    }

    MemoryEngine engine;
    MemoryTableSession session;
};

TEST_F(MemoryTableUniqueTest, TheInsertRefusesADuplicateAndLeavesTheTableAsItWas) {
    CreateTable();
    MemoryTableCursor cursor(session, "T");
    cursor.Open(nullptr, nullptr, nullptr);
    ASSERT_EQ(Post(cursor, 1, 10), 0);
    ASSERT_EQ(Post(cursor, 2, 20), 0);
    struct Case {
        int32_t Id, N, Code;
        const char* Message;
    };
    // The primary key names its constraint; the unique index without one
    // names itself.
    for (const Case& c : {Case{1, 30, 30319, "Primary Key constraint 'PK_RULE' violated."},
                          Case{3, 20, 30320, "Constraint unique 'UQ_N' violated."},
                          Case{2, 10, 30319, "Primary Key constraint 'PK_RULE' violated."}}) {
        std::string message;
        EXPECT_EQ(Post(cursor, c.Id, c.N, true, &message), c.Code) << c.Id << "," << c.N;
        EXPECT_NE(message.find(c.Message), std::string::npos) << message;
        EXPECT_EQ(cursor.GetRecordCount(), 2);
        ExpectIndexesAgreeWithRecords(cursor);
    }
    ASSERT_EQ(Post(cursor, 3, 30), 0);
    EXPECT_EQ(Walk(cursor, "UQ_N"), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(MemoryTableUniqueTest, APrimaryIndexWithoutConstraintRefusesToo) {
    CreateTable(false);
    MemoryTableCursor cursor(session, "T");
    cursor.Open(nullptr, nullptr, nullptr);
    ASSERT_EQ(Post(cursor, 1, 10), 0);
    std::string message;
    EXPECT_EQ(Post(cursor, 1, 11, true, &message), 30319);
    EXPECT_NE(message.find("'PK'"), std::string::npos) << message;
    EXPECT_EQ(cursor.GetRecordCount(), 1);
    ExpectIndexesAgreeWithRecords(cursor);
}

TEST_F(MemoryTableUniqueTest, AnUpdateOntoAKeyTakenIsRefusedWithItsKeysBack) {
    CreateTable();
    MemoryTableCursor cursor(session, "T");
    cursor.Open(nullptr, nullptr, nullptr);
    for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(Post(cursor, id, id * 10), 0);
    cursor.SetIndexName("PK");
    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetRecord(kCursorGetNext), kCursorRecordFound);  // record 1
    cursor.BeginEdit();
    // N = 30 is held by record 3, through the index that has no constraint.
    EXPECT_EQ(Post(cursor, 1, 30, false), 30320);
    cursor.CancelEdit(false);
    ExpectIndexesAgreeWithRecords(cursor);
    EXPECT_EQ(Walk(cursor, "UQ_N"), (std::vector<int32_t>{1, 2, 3}));
}

// A batch update whose later record a unique index refuses leaves that
// record's keys where they were in every index, also in those that come
// before the refusing one.
TEST_F(MemoryTableUniqueTest, ABatchUpdateRefusedByAUniqueIndexChangesNoKeyOfTheRecord) {
    CreateTable();
    MemoryTableCursor cursor(session, "T");
    cursor.Open(nullptr, nullptr, nullptr);
    for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(Post(cursor, id, id * 10), 0);
    TQVXVariant name, n;
    name.SetAsString("X");
    n.SetAsInteger(7);
    TQVXVariant* values[] = {&name, &n};
    EXPECT_EQ(Raise([&] { cursor.UpdateRecords({"NAME", "N"}, values); }).Code, 30320);
    ExpectIndexesAgreeWithRecords(cursor);
}

// Two sessions on two threads insert the same keys, round after round, each
// round in the order that once let a duplicate in: both run the constraint
// check, then both store. Each key is stored once, whichever session wins it,
// and the loser hears of the duplicate.
TEST_F(MemoryTableUniqueTest, SessionsRacingForOneKeyStoreItOnce) {
    CreateTable();
    constexpr int32_t kMaxKeys = 1000;
    MemoryTableSession sessions[2];
    std::vector<std::unique_ptr<MemoryTableCursor>> writers;
    for (MemoryTableSession& s : sessions) {
        writers.push_back(std::make_unique<MemoryTableCursor>(s, "T"));
        writers.back()->Open(nullptr, nullptr, nullptr);
    }
    std::atomic<int32_t> keys{0};
    std::atomic<bool> stop{false};
    std::barrier roundStart(2, [&]() noexcept {
        if (keys.load() >= kMaxKeys)
            stop = true;
        else
            ++keys;
    });
    std::barrier bothChecked(2);
    std::vector<int32_t> results[2];
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            MemoryTableCursor& cursor = *writers[t];
            auto code = [](auto step) {
                try {
                    step();
                } catch (const EQVXException& e) {
                    return e.NativeError;
                }
                return 0;
            };
            for (;;) {
                roundStart.arrive_and_wait();
                if (stop) return;
                const int32_t key = keys.load();
                // The primary key differs between the two, so that only the
                // unique index on N stands between them; every fourth round
                // both take the same primary key as well.
                const int32_t id =
                    key % 4 == 0 ? key : 2 * kMaxKeys * static_cast<int32_t>(t) + key;
                cursor.BeginInsert();
                cursor.SetInt32(0, id);
                cursor.SetInt32(1, key);
                cursor.SetText(2, "R" + std::to_string(id));
                const int32_t checked = code([&] {
                    cursor.Table->CheckConstraints(cursor, 0, cursor.CurrentRecordBuffer, nullptr,
                                                   true, cursor.CurrentRecordID, false);
                });
                bothChecked.arrive_and_wait();
                TQVXCursor* self = &cursor;
                results[t].push_back(checked ? checked
                                             : code([&] { cursor.Table->InsertRecord(self); }));
            }
        });
    for (std::thread& thread : threads) thread.join();
    const int32_t rounds = keys.load();
    ASSERT_EQ(rounds, kMaxKeys);
    for (int32_t r = 0; r < rounds; ++r) {
        const int32_t a = results[0][static_cast<size_t>(r)];
        const int32_t b = results[1][static_cast<size_t>(r)];
        const int32_t expectedLoss = (r + 1) % 4 == 0 ? 30319 : 30320;
        ASSERT_TRUE((a == 0 && b == expectedLoss) || (b == 0 && a == expectedLoss))
            << "round " << r << ": " << a << ", " << b;
    }
    MemoryTableCursor reader(session, "T");
    reader.Open(nullptr, nullptr, nullptr);
    EXPECT_EQ(reader.GetRecordCount(), rounds);
    ExpectIndexesAgreeWithRecords(reader);
    std::map<int32_t, int> perN;
    reader.SetToBegin();
    while (reader.GetRecord(kCursorGetNext) == kCursorRecordFound) ++perN[reader.GetInt32(1)];
    EXPECT_EQ(static_cast<int32_t>(perN.size()), rounds);
}

}  // namespace
}  // namespace qvx::testing
