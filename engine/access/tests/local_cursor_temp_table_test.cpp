// Temporary tables through local cursors: records past the table's in-memory
// limit spill to its file and read back both ways, by record number and in
// an index's order (the index in the table's own page store), the record
// just written still buffered included. The storage core runs these cases
// over its cursor double.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/access/tests/local_cursor_core_support.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/temp_table_data.h"

namespace qvx::testing::core {
namespace {

using Ids = std::vector<int32_t>;

struct SpillCase {
    const char* name;
    int32_t maxInMemory;
    bool byName;  // read through the index on NAME
};

class LocalCursorTempTableTest : public ::testing::TestWithParam<SpillCase> {
  protected:
    static Ids Walk(RowCursor& cursor, bool backward = false) {
        Ids ids;
        if (backward)
            cursor->SetToEnd();
        else
            cursor->SetToBegin();
        while (cursor.Fetch(backward ? kCursorGetPrior : kCursorGetNext) == kCursorRecordFound)
            ids.push_back(cursor.Current().ID);
        return ids;
    }

    LocalEngine engine_;
    std::unique_ptr<TQVXLocalSession> session_ = ConnectedSession("TEMP");
};

// Names sort in another order than the records go in.
std::string NameOf(int32_t id) {
    return std::string(1, static_cast<char>('a' + (id * 7) % 23)) + std::to_string(id);
}

TEST_P(LocalCursorTempTableTest, SpilledRecordsReadBackInEveryOrder) {
    constexpr int32_t kCount = 23;
    TQVXFieldDefs fields;
    AddRowFields(fields);
    TQVXIndexDefs indexes;
    AddIndex(indexes, "BY_NAME", {"NAME"}, false);
    RowCursor cursor(*session_, "", TableKind::Temporary);
    CreateTemporaryTable(cursor, fields, indexes, GetParam().maxInMemory);
    auto& table = static_cast<TQVXTemporaryTableData&>(*cursor->TableData);
    EXPECT_EQ(&table.IndexManager->GetPageManager(), table.PageManager.get());
    if (GetParam().byName) {
        cursor->GetIndexDefs();
        cursor->SetIndexName("BY_NAME");
        ASSERT_NE(cursor->IndexID, -1);
    }
    Ids expected;
    for (int32_t id = 0; id < kCount; ++id) {
        ASSERT_EQ(cursor.Insert({id, NameOf(id), id % 4 ? std::optional(id) : std::nullopt}),
                  kCursorNoError)
            << cursor->ErrorMessage;
        expected.push_back(id);
    }
    EXPECT_EQ(table.TemporaryRecords()->InMemoryCount, GetParam().maxInMemory);
    EXPECT_NE(table.TemporaryRecords()->RecordFile, nullptr) << "records spilled";
    if (GetParam().byName)
        std::sort(expected.begin(), expected.end(),
                  [](int32_t a, int32_t b) { return NameOf(a) < NameOf(b); });

    EXPECT_EQ(cursor->GetRecordCount(), kCount);
    EXPECT_EQ(Walk(cursor), expected);
    Ids backward = Walk(cursor, true);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
    // Every record number, the last (still in the write buffer) included,
    // gives the whole record.
    for (int32_t recNo = kCount; recNo >= 1; recNo -= 5) {
        SCOPED_TRACE(recNo);
        ASSERT_EQ(cursor.Seek(recNo), kCursorRecordFound);
        const int32_t id = expected[static_cast<size_t>(recNo - 1)];
        EXPECT_EQ(cursor.Current(),
                  (Row{id, NameOf(id), id % 4 ? std::optional(id) : std::nullopt}));
        EXPECT_EQ(cursor->GetRecNo(), recNo);
    }
}

INSTANTIATE_TEST_SUITE_P(Spill, LocalCursorTempTableTest,
                         ::testing::Values(SpillCase{"StorageOrder", 5, false},
                                           SpillCase{"IndexOrder", 4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvx::testing::core
