/*
 * Defaults the special members here, after including expr_expression.h, because the header only
 * forward-declares TQVXExpression.
 */
#include "engine/sql/sql_select_list.h"

#include "engine/access/expr_expression.h"

namespace qvx {

TQVXSelectList::TQVXSelectList() = default;
TQVXSelectList::~TQVXSelectList() = default;
TQVXSelectList::TQVXSelectList(TQVXSelectList&&) noexcept = default;
TQVXSelectList& TQVXSelectList::operator=(TQVXSelectList&&) noexcept = default;

}  // namespace qvx
