// The aggregates SUM, AVG, MIN, MAX, COUNT and COUNT(*), driven by a grouping
// operator: ResetAggregates before each group, Accumulate once per row (with
// the number of rows the call stands for), Evaluate at the end of the group.
#pragma once

#include <memory>
#include <vector>

#include "engine/access/expr_node.h"

namespace qvx {

// The values a DISTINCT aggregate has seen in its group, compared
// case-sensitively ('a' and 'A' are two values), kept sorted.
class TQVXSeenValues {
  public:
    // True when the value was not seen before; it is kept from then on.
    bool Insert(const TQVXVariant& value);
    void Clear() { values_.clear(); }

  private:
    std::vector<std::unique_ptr<TQVXVariant>> values_;
};

class TQVXExprNodeAggregated : public TQVXExprNode {
  public:
    TQVXExprNodeAggregated(uint8_t kind, bool distinct);
    TQVXVariant& Evaluate() override;
    bool HasAggregates() override { return true; }
    bool HasCountAll() override { return Kind == ekCountAll; }
    void ResetAggregates() override;
    void Accumulate(int32_t rowCount) override;
    uint8_t GetDataType() override;

    bool Distinct() const { return distinct_; }

  private:
    uint8_t ArgumentBaseType();
    void AddTo(TQVXVariant& sum, const TQVXVariant& value);

    int32_t total_ = 0;
    bool distinct_;
    TQVXVariant sum_;
    std::unique_ptr<TQVXSeenValues> seen_;
    uint8_t argumentBase_ = 0;
};

}  // namespace qvx
