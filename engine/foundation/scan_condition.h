// The conditions of an index scan: each either names an index, a key and a
// comparison kind, or carries an expression evaluated on every record. Before
// a search the comparisons that an index can serve are moved out of the
// conditions' expressions into index conditions, and after it they are put
// back; TQVXScanConditionExtraction does both around a scope, so that they are
// put back on every path out of the search, an error included.
//
// Each extracted comparison gets a key buffer holding its constant. The
// extraction list owns these buffers; an index condition only points to one.
// Putting the comparisons back also takes the index conditions that point to
// a buffer out of the array before the buffer is freed, so no condition in the
// array is ever left pointing to freed memory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/table_access_services.h"

namespace qvx {

// Comparison kinds, in the index's key order.
enum : uint8_t {
    sckExpression = 0,
    sckEqual = 1,
    sckLess = 2,
    sckGreater = 3,
    sckLessOrEqual = 4,
    sckGreaterOrEqual = 5,
};

struct TQVXScanSearchCondition {
    // Copies the five fields; the key buffer and the expression are shared.
    void Assign(const TQVXScanSearchCondition& source) { *this = source; }

    uint8_t ConditionKind = sckExpression;
    uint8_t* KeyBuffer = nullptr;  // a record buffer holding the key; not owned
    int32_t KeyFieldCount = 0;     // leading index columns the key covers
    int32_t IndexID = -1;
    IQVXExpression* Expression = nullptr;  // not owned
    // Moved out of an expression, where a comparison with null is never true:
    // a record with a null in the key columns the condition covers fails it,
    // although the index sorts nulls before every value.
    bool NullsFail = false;
    // Set by an expression whose comparison treats null as equal to null
    // (Locate, foreign-key checks): a null key is then a value like any other,
    // and moving the comparison out of the expression leaves NullsFail clear.
    bool NullsEqual = false;
};

// Whether the condition is a key range on an index rather than an expression.
inline bool IsIndexCondition(const TQVXScanSearchCondition& c) {
    return c.Expression == nullptr;
}

// One comparison moved out of an expression.
struct TQVXExtractedCondition {
    uint8_t* KeyBuffer = nullptr;  // engine memory, owned by the list
    TQVXExprNode* Comparison = nullptr;
    IQVXExpression* Expression = nullptr;
    bool Detached = false;  // taken out of the expression's tree
};

// The extraction list: what was moved out of which expression.
class TQVXExtractedConditions {
  public:
    TQVXExtractedConditions() = default;
    TQVXExtractedConditions(const TQVXExtractedConditions&) = delete;
    TQVXExtractedConditions& operator=(const TQVXExtractedConditions&) = delete;
    // Frees the key buffers still held. Comparisons not given back are lost:
    // give them back first (RestoreExtractedConditions).
    ~TQVXExtractedConditions();

    // Records a comparison and takes over its key buffer at once, also when
    // recording fails (the buffer is then freed). Returns the entry's position.
    int32_t Add(uint8_t* keyBuffer, TQVXExprNode* comparison, IQVXExpression* expression);
    // The comparison of the entry is out of its expression's tree now.
    void MarkDetached(int32_t position) {
        entries_.at(static_cast<size_t>(position)).Detached = true;
    }

    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    const TQVXExtractedCondition& operator[](int32_t position) const {
        return entries_.at(static_cast<size_t>(position));
    }

  private:
    friend class TQVXScanSearchConditionArray;
    std::vector<TQVXExtractedCondition> entries_;
};

class TQVXScanSearchConditionArray {
  public:
    TQVXScanSearchConditionArray() = default;
    TQVXScanSearchConditionArray(const TQVXScanSearchConditionArray&) = delete;
    TQVXScanSearchConditionArray& operator=(const TQVXScanSearchConditionArray&) = delete;

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TQVXScanSearchCondition* Items(int32_t itemNo) const;

    // 10413 for an item number outside the array, 10414 for an empty slot.
    void Delete(int32_t itemNo);
    // A condition of kind 0 carrying only the expression.
    void AddExpression(IQVXExpression* expression);
    // Appends a copy; 10388 for a condition with neither expression nor index.
    void AddCondition(const TQVXScanSearchCondition& condition);

    // Lets the expression of every condition present at the start move the
    // comparisons an index can serve into index conditions appended here.
    void ExtractIndexConditions(const TQVXIndexDefs& indexDefs, TQVXExtractedConditions& extracted);
    // Gives each detached comparison back to its expression, drops the index
    // conditions that point to the entry's key buffer, frees the buffer and the
    // entry. Every entry is dealt with; then the first failure is raised
    // (20060, 20061, 20062 for an entry without expression, comparison or key
    // buffer, or the expression's own error).
    void RestoreExtractedConditions(TQVXExtractedConditions& extracted);

  private:
    void DropConditionsOnKey(const uint8_t* keyBuffer);

    std::vector<std::unique_ptr<TQVXScanSearchCondition>> items_;
};

// Extracts on construction and puts everything back when the scope ends. A
// failed extraction puts back what it had moved before the error continues.
class TQVXScanConditionExtraction {
  public:
    TQVXScanConditionExtraction(TQVXScanSearchConditionArray& conditions,
                                const TQVXIndexDefs& indexDefs);
    TQVXScanConditionExtraction(const TQVXScanConditionExtraction&) = delete;
    TQVXScanConditionExtraction& operator=(const TQVXScanConditionExtraction&) = delete;
    // Restores what Restore has not; failures are dropped here, as an error
    // of the search itself may be on its way.
    ~TQVXScanConditionExtraction();

    // Restores now and raises the first failure.
    void Restore();
    const TQVXExtractedConditions& Extracted() const { return extracted_; }

  private:
    TQVXScanSearchConditionArray& conditions_;
    TQVXExtractedConditions extracted_;
    bool restored_ = false;
};

}  // namespace qvx
