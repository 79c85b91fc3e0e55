// The parts of a SELECT block the operator tree takes over: the select list
// (plain items with, beside them, the expressions of the computed ones) and
// the ORDER BY specifications.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/expr_query_interfaces.h"

namespace qvx {

class TQVXExpression;

// Items[i] is computed exactly when Items[i].IsExpression; its expression
// is Expressions[i] until the operator tree takes it (the slot is then
// empty). An empty list stands for SELECT *.
struct TQVXSelectList {
    std::vector<TQVXSelectListItem> Items;
    std::vector<std::unique_ptr<TQVXExpression>> Expressions;

    TQVXSelectList();
    ~TQVXSelectList();
    TQVXSelectList(TQVXSelectList&&) noexcept;
    TQVXSelectList& operator=(TQVXSelectList&&) noexcept;
    int32_t Count() const { return static_cast<int32_t>(Items.size()); }
};

struct TQVXSortSpecification {
    std::string TableName;
    std::string FieldName;
    int32_t ColumnNumber = -1;  // 1-based position in the select list; -1 when named
    bool Descending = false;
    bool CaseInsensitive = false;
};

}  // namespace qvx
