// One output column of an operator node: where its value comes from (a
// dataset field, a child node's column, or an expression the node computes)
// and what it is called and typed as in this node.
#pragma once

#include <cstdint>
#include <string>

namespace qvx {

class TQVXAO;
class TQVXDataSet;
class TQVXExpression;

struct TQVXFieldLink {
    std::string Name;         // the column's name in this node
    std::string DisplayName;  // the name shown in the result (alias, or as written)
    std::string FieldName;    // the source field's name
    std::string TableName;
    std::string TableAlias;
    uint8_t DataType = 0;  // advanced field type
    int32_t Precision = 0;
    int32_t Size = 0;
    uint8_t BlobCompressionAlgorithm = 0;
    uint8_t BlobCompressionMode = 0;
    int32_t BlobBlockSize = 102400;
    // The child the value comes from, or the node itself for a computed
    // column; nullptr when the value comes straight from DataSet.
    TQVXAO* Owner = nullptr;
    // The dataset the value is read from; nullptr when it comes from Owner.
    TQVXDataSet* DataSet = nullptr;
    bool Hidden = false;
    // A second showing of another column of this node (the same column
    // selected twice): it reads that column's value under a name of its own.
    // Resolving a name through a child finds the column it copies, never the
    // copy, so a reference to the source column stays one column.
    bool ProjectionCopy = false;
    // Position in the owner, or the table field number in DataSet.
    int32_t FieldNo = 0;
    bool OwnsExpression = false;
    bool HasAggregates = false;
    // A computed column's value; the node keeps the expression alive.
    TQVXExpression* Expression = nullptr;
};

}  // namespace qvx
