// CAST, ISNULL, the BLOB literal TOBLOB and LASTAUTOINC.
#pragma once

#include <memory>
#include <string>

#include "engine/access/expr_node.h"

namespace qvx {

class TQVXExprNodeCast : public TQVXExprNode {
  public:
    TQVXExprNodeCast(uint8_t targetType, TQVXExprNodePtr argument);
    TQVXVariant& Evaluate() override;
    uint8_t GetDataType() override { return targetType_; }

  private:
    uint8_t targetType_;
};

// One argument: a logical, true when it is null. Two: the first argument's
// value, or the second's converted to the first's base type when it is null.
class TQVXExprNodeIsNullFunction : public TQVXExprNode {
  public:
    TQVXExprNodeIsNullFunction() : TQVXExprNode(ekIsNullFunction) {}
    TQVXVariant& Evaluate() override;
    uint8_t GetDataType() override;
    int32_t GetDataSize() override;

  private:
    uint8_t type1_ = 0;
    uint8_t type2_ = 0;
};

class TQVXExprNodeBLOBFunction : public TQVXExprNode {
  public:
    // Decodes the text (format 0 MIME64, 1 HEX); 11344 when it does not decode.
    TQVXExprNodeBLOBFunction(const std::string& text, uint8_t format);
    TQVXVariant& Evaluate() override;
    uint8_t GetDataType() override { return 31; }
    int32_t GetDataSize() override { return 0; }
};

class TQVXExprNodeSystem : public TQVXExprNode {
  public:
    // Opens the table through the registered query services; 30337 when the
    // table has no such field.
    TQVXExprNodeSystem(const std::string& databaseName, const std::string& sessionName,
                       const std::string& tableName, const std::string& fieldName,
                       bool inMemory);
    TQVXVariant& Evaluate() override;
    uint8_t GetDataType() override { return fieldType_; }
    int32_t GetDataSize() override { return 0; }

  private:
    std::string fieldName_;
    std::unique_ptr<IQVXAutoIncTable> table_;
    uint8_t fieldType_ = 0;
};

}  // namespace qvx
