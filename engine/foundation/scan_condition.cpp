/*
 * Carries extracted comparisons through a scan and back. The scope guard starts
 * ExtractIndexConditions, in which the expressions append index conditions to the array and record
 * what they moved in the extraction list; RestoreExtractedConditions later walks that list and
 * undoes both. The key buffer's address is the link between a list entry and its index conditions.
 * The guard keeps only a reference to the condition array, so the array must outlive it.
 */
#include "engine/foundation/scan_condition.h"

#include <algorithm>
#include <exception>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"

namespace qvx {
namespace {

void FreeKeyBuffer(uint8_t*& keyBuffer) {
    if (keyBuffer) MemoryManager().FreeAndNillMem(keyBuffer);
}

}  // namespace

// Extraction list.

TQVXExtractedConditions::~TQVXExtractedConditions() {
    // Each entry has its own try, so one failed free neither skips the remaining buffers nor lets
    // an exception leave the destructor.
    for (auto& entry : entries_) {
        try {
            FreeKeyBuffer(entry.KeyBuffer);
        } catch (...) {
            // A damaged guard word: the block is reported lost, nothing else to do here.
        }
    }
}

int32_t TQVXExtractedConditions::Add(uint8_t* keyBuffer, TQVXExprNode* comparison,
                                     IQVXExpression* expression) {
    try {
        entries_.push_back({keyBuffer, comparison, expression, false});
    } catch (...) {
        FreeKeyBuffer(keyBuffer);
        throw;
    }
    // The position stays good for MarkDetached because entries are only appended until the whole
    // list is cleared.
    return Count() - 1;
}

// Condition array.

TQVXScanSearchCondition* TQVXScanSearchConditionArray::Items(int32_t itemNo) const {
    if (itemNo < 0 || itemNo >= Count())
        throw EQVXException::CreateFmt(10413, "Invalid item number - ItemNo = %d, ItemCount = %d",
                                       itemNo, Count());
    return items_[static_cast<size_t>(itemNo)].get();
}

void TQVXScanSearchConditionArray::Delete(int32_t itemNo) {
    if (itemNo < 0 || itemNo >= Count())
        throw EQVXException::CreateFmt(10413, "Invalid item number - ItemNo = %d, ItemCount = %d",
                                       itemNo, Count());
    if (!items_[static_cast<size_t>(itemNo)]) throw EQVXException(10414, "Nil pointer occured");
    items_.erase(items_.begin() + itemNo);
}

void TQVXScanSearchConditionArray::AddExpression(IQVXExpression* expression) {
    auto condition = std::make_unique<TQVXScanSearchCondition>();
    condition->Expression = expression;
    items_.push_back(std::move(condition));
}

void TQVXScanSearchConditionArray::AddCondition(const TQVXScanSearchCondition& condition) {
    // Without an expression the condition would count as an index condition, and -1 names no
    // index.
    if (!condition.Expression && condition.IndexID == -1)
        throw EQVXException::CreateFmt(10388, "Invalid scan condition - indexID = %d, count = %d",
                                       condition.IndexID, Count());
    auto copy = std::make_unique<TQVXScanSearchCondition>();
    copy->Assign(condition);
    items_.push_back(std::move(copy));
}

void TQVXScanSearchConditionArray::ExtractIndexConditions(const TQVXIndexDefs& indexDefs,
                                                          TQVXExtractedConditions& extracted) {
    // Only the conditions present now: the index conditions appended meanwhile have no expression.
    const int32_t count = Count();
    // Positions are used instead of iterators because the expressions append to items_ during the
    // loop, which can move the vector's storage.
    for (int32_t i = 0; i < count; ++i) {
        IQVXExpression* expression = items_[static_cast<size_t>(i)]->Expression;
        if (expression) expression->ExtractIndexScanConditions(indexDefs, *this, extracted);
    }
    // With 2 conditions at the start and 3 appended, positions 2 to 4 are set here; NullsFail
    // stays clear only where the expression set NullsEqual.
    for (size_t i = static_cast<size_t>(count); i < items_.size(); ++i)
        items_[i]->NullsFail = !items_[i]->NullsEqual;
}

// Matches by address, not by key content, and destroys every condition on that buffer, so pointers
// obtained from Items for them become invalid.
void TQVXScanSearchConditionArray::DropConditionsOnKey(const uint8_t* keyBuffer) {
    std::erase_if(items_, [&](const std::unique_ptr<TQVXScanSearchCondition>& c) {
        return c && c->KeyBuffer == keyBuffer;
    });
}

// Keeps going after a failure and remembers only the first one, so that a bad entry does not keep
// the others from being put back.
void TQVXScanSearchConditionArray::RestoreExtractedConditions(TQVXExtractedConditions& extracted) {
    std::exception_ptr firstFailure;
    auto fail = [&](std::exception_ptr e) {
        if (!firstFailure) firstFailure = e;
    };
    for (TQVXExtractedCondition& entry : extracted.entries_) {
        try {
            if (!entry.Expression) throw EQVXException(20060, "Pointer is nil");
            if (!entry.Comparison) throw EQVXException(20061, "Pointer is nil");
            if (!entry.KeyBuffer) throw EQVXException(20062, "Pointer is nil");
            // An entry that was added but not yet marked, as when extraction fails in between,
            // still has its comparison in the tree; adding it again would duplicate it.
            if (entry.Detached) {
                entry.Detached = false;
                entry.Expression->AddCondition(entry.Comparison);
            }
        } catch (...) {
            fail(std::current_exception());
        }
        // Stands outside the try above so that the conditions and the buffer go even when giving
        // the comparison back has failed.
        if (entry.KeyBuffer) {
            DropConditionsOnKey(entry.KeyBuffer);
            try {
                FreeKeyBuffer(entry.KeyBuffer);
            } catch (...) {
                fail(std::current_exception());
            }
        }
    }
    // Cleared before the rethrow, so a later restore or the list's destructor finds nothing left
    // to do.
    extracted.entries_.clear();
    if (firstFailure) std::rethrow_exception(firstFailure);
}

// Scope guard.

TQVXScanConditionExtraction::TQVXScanConditionExtraction(TQVXScanSearchConditionArray& conditions,
                                                         const TQVXIndexDefs& indexDefs)
    : conditions_(conditions) {
    // When a constructor throws, the object's own destructor does not run, so the comparisons
    // already moved must be put back here.
    try {
        conditions_.ExtractIndexConditions(indexDefs, extracted_);
    } catch (...) {
        try {
            conditions_.RestoreExtractedConditions(extracted_);
        } catch (...) {
            // The extraction's own error is the one to report.
        }
        throw;
    }
}

TQVXScanConditionExtraction::~TQVXScanConditionExtraction() {
    if (restored_) return;
    try {
        conditions_.RestoreExtractedConditions(extracted_);
    } catch (...) {
        // Never raise from a destructor; Restore reports failures on the normal path.
    }
}

void TQVXScanConditionExtraction::Restore() {
    // Set before the work, so that if restoring throws, the destructor does not start it a second
    // time.
    restored_ = true;
    conditions_.RestoreExtractedConditions(extracted_);
}

}  // namespace qvx
