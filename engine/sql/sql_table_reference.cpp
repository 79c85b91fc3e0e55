/*
 * Construction and destruction are defaulted here, where the types held by unique_ptr are
 * complete.
 */
#include "engine/sql/sql_table_reference.h"

#include "engine/access/expr_expression.h"
#include "platform/data/params.h"

namespace qvx {

TQVXTableReference::TQVXTableReference() = default;
TQVXTableReference::~TQVXTableReference() = default;

}  // namespace qvx
