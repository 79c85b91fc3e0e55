// Date and time functions: the current date and time, conversions between
// text and date-times by a format pattern, and the parts of a date-time.
#pragma once

#include <memory>

#include "engine/access/expr_node.h"
#include "engine/foundation/date_format.h"

namespace qvx {

class TQVXExprNodeDateFunction : public TQVXExprNode {
  public:
    // TODATE and TOSTRING take their format pattern here, once.
    explicit TQVXExprNodeDateFunction(uint8_t kind, std::string_view format = {});
    TQVXVariant& Evaluate() override;
    uint8_t GetDataType() override;
    int32_t GetDataSize() override;

  private:
    std::unique_ptr<TDateFormater> formater_;
};

// The current local date and time.
TDateTime LocalNow();

}  // namespace qvx
