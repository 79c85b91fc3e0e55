// TQVXAO: ORDER BY with TOP keeps only the rows that can reach the result.
//
// Without this, every qualifying row goes into the indexed result table and
// the TOP rows are copied out of it in index order into the final table.
// Here only the first K = (start - 1) + count rows are kept while scanning,
// in a bounded heap ordered by the result index's own key comparison (so
// the order is exactly the index's) and, among equal keys, by scan
// position. At the end the kept rows, sorted the same way, go from the
// start'th on straight into the final table (the INTO target when there is
// one). Rows with equal sort keys are thus taken and shown in scan order;
// the index alone leaves their order to where its B-tree places them.
// DISTINCT is decided on every row before it competes, as the insert would.
#include <algorithm>

#include "engine/access/local_cursor.h"
#include "engine/access/table_component.h"
#include "engine/foundation/variant.h"
#include "engine/sql/ao_base.h"
#include "engine/sql/ao_record_comparison.h"
#include "engine/sql/ao_result_writer.h"
#include "engine/storage/index_contract.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/table_data.h"

namespace qvx {

namespace {

// Above this many kept rows the heap saves little over the table.
constexpr int64_t kMostTopRowsKept = 100000;

struct TCandidate {
    uint8_t* Key = nullptr;  // a record of the result table with the sort fields set
    int64_t Position = 0;    // in scan order
    std::vector<std::unique_ptr<TQVXVariant>> Values;
};

}  // namespace

bool TQVXAO::CanKeepTopRowsOnly() const {
    if (!topSet_ || topWhileScanning_ || topCount_ < 0 || !resultTable_) return false;
    const int64_t start = topStart_ > 0 ? topStart_ : 1;
    if (topCount_ > kMostTopRowsKept || start - 1 > kMostTopRowsKept - topCount_) return false;
    TQVXLocalCursor* cursor = resultTable_->Cursor();
    return cursor != nullptr && cursor->TableData != nullptr &&
           cursor->IndexDefs.GetCount() == 1;
}

void TQVXAO::FillTopRows() {
    TQVXLocalCursor& cursor = *resultTable_->Cursor();
    TQVXIndex& index =
        cursor.TableData->IndexManager->GetIndex(cursor.IndexDefs.GetIndexDef(0)->ObjectID);
    const int64_t start = topStart_ > 0 ? topStart_ : 1;
    const auto kept = static_cast<size_t>(start - 1 + topCount_);
    std::vector<TCandidate> heap;
    std::vector<uint8_t*> spareKeys;
    struct TFreeKeys {
        TQVXLocalCursor& cursor;
        std::vector<TCandidate>& heap;
        std::vector<uint8_t*>& spare;
        ~TFreeKeys() {
            for (TCandidate& c : heap) cursor.FreeRecordBuffer(c.Key);
            for (uint8_t*& key : spare) cursor.FreeRecordBuffer(key);
        }
    } freeKeys{cursor, heap, spareKeys};
    // Sort order: key, then scan position. As a heap the worst kept row is on top.
    const int32_t keyColumns = cursor.IndexDefs.GetIndexDef(0)->GetColumnCount();
    auto before = [&index, keyColumns](const TCandidate& a, const TCandidate& b) {
        const int32_t c = index.CompareRecordKeys(a.Key, b.Key, keyColumns);
        return c != 0 ? c < 0 : a.Position < b.Position;
    };
    TCandidate next;
    next.Key = cursor.AllocRecordBuffer();
    spareKeys.push_back(next.Key);
    for (size_t i = 0; i < projection_.size(); ++i)
        next.Values.push_back(std::make_unique<TQVXVariant>());
    const size_t hashed = visibleCount_ > 0 ? static_cast<size_t>(visibleCount_) : projection_.size();
    int64_t position = 0;
    TQVXVariant value;
    if (kept > 0) {
        for (ResultFirst(); !ResultEof(); ResultNext()) {
            if (!AcceptRecord()) continue;
            for (size_t i = 0; i < projection_.size(); ++i) {
                GetFieldValue(value, projection_[i], true);
                next.Values[i]->Assign(value, true);
            }
            if (comparisonMode_ == 3) {
                for (size_t i = 0; i < hashed; ++i)
                    rowComparison_->SetColumnHash(*next.Values[i], static_cast<int32_t>(i));
                if (!IsNewRow()) continue;
            }
            cursor.InitRecord(next.Key, false);
            for (const TSortColumn& sort : sortColumns_)
                cursor.SetFieldValue(*next.Values[static_cast<size_t>(sort.Position)],
                                     sort.Position, next.Key, true);
            next.Position = position++;
            if (heap.size() == kept) {
                if (!before(next, heap.front())) continue;
                std::pop_heap(heap.begin(), heap.end(), before);
                std::swap(heap.back(), next);
                std::push_heap(heap.begin(), heap.end(), before);
            } else {
                heap.push_back(std::move(next));
                std::push_heap(heap.begin(), heap.end(), before);
                spareKeys.pop_back();
                next = TCandidate();
                next.Key = cursor.AllocRecordBuffer();
                spareKeys.push_back(next.Key);
                for (size_t i = 0; i < projection_.size(); ++i)
                    next.Values.push_back(std::make_unique<TQVXVariant>());
            }
            spareKeys.back() = next.Key;
        }
    }
    std::sort(heap.begin(), heap.end(), before);
    const int32_t shown = visibleCount_ > 0 ? visibleCount_ : static_cast<int32_t>(projection_.size());
    writer_.reset();
    resultScan_.Detach();
    std::unique_ptr<TQVXTable> target = NewFinalTable(shown);
    {
        TQVXResultWriter writer(*target->Cursor());
        for (size_t row = static_cast<size_t>(start - 1); row < heap.size(); ++row) {
            writer.BeginRow();
            for (int32_t i = 0; i < shown; ++i) writer.SetValue(i, *heap[row].Values[static_cast<size_t>(i)]);
            writer.Post();
        }
    }
    // The keys are buffers of the indexed table's cursor: they go before it.
    for (TCandidate& c : heap) cursor.FreeRecordBuffer(c.Key);
    heap.clear();
    for (uint8_t*& key : spareKeys) cursor.FreeRecordBuffer(key);
    spareKeys.clear();
    resultTable_ = std::move(target);
    resultDataSet_ = resultTable_.get();
    finalRowsWritten_ = true;
}

}  // namespace qvx
