// The index-damage cases over the storage core's MEMORY cursor double: the
// table made and filled through it, images loaded for it and the loaded
// table walked through it.
#include <gtest/gtest.h>

#include "engine/storage/memory_table_loader.h"
#include "engine/storage/tests/memory_index_damage_cases.h"
#include "engine/storage/tests/memory_table_cursor.h"

namespace qvx::testing {
namespace {

// Runs the shared index-damage cases through short-lived cursors: each call builds its own, and
// only the engine and session members outlive it. A table that CreateAndFill or Load leaves behind
// is therefore reached again in Walk by name, through a fresh cursor.
class MemoryCursorDoubleDriver {
  public:
    TQVXBaseSession& Session() { return session_; }

    void CreateAndFill(const std::string& name, TQVXFieldDefs& fields, TQVXIndexDefs& indexes,
                       int32_t allocBy, const std::vector<WideRow>& rows) {
        TQVXConstraintDefs constraints;
        MemoryTableCursor cursor(session_, name);
        cursor.MemoryTableAllocBy = allocBy;
        cursor.CreateTable(&fields, &indexes, &constraints);
        cursor.Open(nullptr, nullptr, nullptr);
        for (const WideRow& row : rows) {
            cursor.BeginInsert();
            cursor.SetInt32(0, row.ID);
            cursor.SetText(1, row.Name);
            // A row without N skips the setter, so field 2 stays as BeginInsert left it.
            if (row.N) cursor.SetInt32(2, *row.N);
            cursor.PostRecord(true);
            // A refused row is reported without ending the loop, so later rows are still posted.
            EXPECT_EQ(cursor.ErrorCode, kCursorNoError) << cursor.ErrorMessage;
        }
    }

    void Load(TStream& image) {
        MemoryTableCursor loader(session_, "");
        LoadMemoryTableFromStream(*engine_.Database, loader, image);
    }

    WalkCounts Walk(const std::string& table, const std::string& index) {
        MemoryTableCursor cursor(session_, table);
        cursor.Open(nullptr, nullptr, nullptr);
        cursor.SetIndexName(index);
        WalkCounts counts;
        counts.IndexID = cursor.IndexID;
        // Any result but a found record ends the count, so a walk cut short gives a lower number.
        cursor.SetToBegin();
        while (cursor.GetRecord(kCursorGetNext) == kCursorRecordFound) ++counts.Forward;
        // Counted separately from the other end, since the two directions can disagree.
        cursor.SetToEnd();
        while (cursor.GetRecord(kCursorGetPrior) == kCursorRecordFound) ++counts.Backward;
        return counts;
    }

  private:
    // Declared before session_, so it is constructed first and destroyed last.
    MemoryEngine engine_;
    MemoryTableSession session_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(CursorDouble, MemoryIndexDamage, MemoryCursorDoubleDriver);

}  // namespace
}  // namespace qvx::testing
