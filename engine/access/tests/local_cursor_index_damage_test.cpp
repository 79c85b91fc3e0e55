// The index-damage cases through the layer itself: the table made by a local
// cursor's Open and filled through it, images loaded for a local cursor of a
// local session, and the loaded table walked through local cursors.
#include <gtest/gtest.h>

#include "engine/access/tests/local_cursor_core_support.h"
#include "engine/storage/memory_table_loader.h"
#include "engine/storage/tests/memory_index_damage_cases.h"

namespace qvx::testing::core {
namespace {

class LocalCursorDriver {
  public:
    TQVXBaseSession& Session() { return *session_; }

    void CreateAndFill(const std::string& name, TQVXFieldDefs& fields, TQVXIndexDefs& indexes,
                       int32_t allocBy, const std::vector<WideRow>& rows) {
        TQVXConstraintDefs constraints;
        RowCursor cursor(*session_, name, TableKind::Memory);
        cursor->MemoryTableAllocBy = allocBy;
        cursor.Open(&fields, &indexes, &constraints);
        for (const WideRow& row : rows)
            EXPECT_EQ(cursor.Insert({row.ID, row.Name, row.N}), kCursorNoError)
                << cursor->ErrorMessage;
    }

    void Load(TStream& image) {
        RowCursor loader(*session_, "", TableKind::Memory);
        LoadMemoryTableFromStream(*EngineDatabases().MemoryDatabase(), *loader, image);
    }

    WalkCounts Walk(const std::string& table, const std::string& index) {
        RowCursor cursor(*session_, table, TableKind::Memory);
        cursor.Open();
        cursor->GetIndexDefs();
        cursor->SetIndexName(index);
        WalkCounts counts;
        counts.IndexID = cursor->IndexID;
        cursor->SetToBegin();
        while (cursor.Fetch(kCursorGetNext) == kCursorRecordFound) ++counts.Forward;
        cursor->SetToEnd();
        while (cursor.Fetch(kCursorGetPrior) == kCursorRecordFound) ++counts.Backward;
        return counts;
    }

  private:
    LocalEngine engine_;
    std::unique_ptr<TQVXLocalSession> session_ = ConnectedSession("MEMORY");
};

INSTANTIATE_TYPED_TEST_SUITE_P(LocalCursor, MemoryIndexDamage, LocalCursorDriver);

}  // namespace
}  // namespace qvx::testing::core
