// What expressions need of the SQL processor's side, declared here so that the
// processor and its relational operators can implement it later without this
// layer changing: the operator node a field reference binds to, the select
// list and join-key lists the optimiser fills, the nested query a sub-query
// node runs, and the table a LASTAUTOINC node reads. The implementations are
// registered through SetExpressionQueryServices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

class TQVXVariant;
class TQVXCursor;
class TQVXExpression;
class TQVXSQLParams;

// One item of a SELECT list, as the optimiser reads it: a plain column
// ([table.]field, or table.* when AllColumns) or an expression, with the
// alias it is shown under. The expression itself stays with the statement.
struct TQVXSelectListItem {
    std::string TableName;
    std::string FieldName;
    std::string Alias;
    bool IsExpression = false;
    bool AllColumns = false;
};

// A list of columns named by (table name, field name): GROUP BY lists, the
// key columns of one side of a join, CORRESPONDING BY lists.
class TQVXFields {
  public:
    // Appends a copy of the item.
    void Add(const TQVXSelectListItem& item) { items_.push_back(item); }
    void Add(std::string tableName, std::string fieldName) {
        TQVXSelectListItem item;
        item.TableName = std::move(tableName);
        item.FieldName = std::move(fieldName);
        items_.push_back(std::move(item));
    }
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    const TQVXSelectListItem& operator[](int32_t i) const {
        return items_.at(static_cast<size_t>(i));
    }

  private:
    std::vector<TQVXSelectListItem> items_;
};

// Join kinds of an operator node, as push-down reads them.
enum class TQVXJoinKind : uint8_t { NotAJoin, Inner, Left, Right, Full, Cross };

// A node of the relational-algebra tree, as expressions see it: its columns
// and current row for bound field references, its children and condition for
// the optimiser.
class IQVXAlgebraOperator {
  public:
    virtual ~IQVXAlgebraOperator() = default;

    // Number of columns matching (table name, field name); an empty table name
    // matches any table. columnNo receives the first match.
    virtual int32_t FindFields(std::string_view tableName, std::string_view fieldName,
                               int32_t& columnNo) = 0;
    // The column of the current row; the value may point into the row.
    virtual void GetFieldValue(int32_t columnNo, TQVXVariant& value) = 0;
    virtual uint8_t GetColumnDataType(int32_t columnNo) = 0;
    virtual int32_t GetColumnDataSize(int32_t columnNo) = 0;
    virtual int32_t GetColumnPrecision(int32_t columnNo) = 0;
    // A table leaf whose table has a field of that name (RefersOnlyTo).
    virtual bool TableHasField(std::string_view fieldName) = 0;

    // For the optimiser.
    virtual TQVXJoinKind JoinKind() = 0;
    virtual IQVXAlgebraOperator* LeftChild() = 0;
    virtual IQVXAlgebraOperator* RightChild() = 0;
    virtual TQVXExpression* GetCondition() = 0;
    // Takes the new condition over and frees the old one.
    virtual void SetCondition(std::unique_ptr<TQVXExpression> condition) = 0;
    // The cursor of a table leaf's table component; nullptr for other nodes.
    virtual TQVXCursor* TableCursor() = 0;
};

// A prepared nested SELECT.
class IQVXSubQuery {
  public:
    virtual ~IQVXSubQuery() = default;
    virtual void Open() = 0;
    virtual void Close() = 0;
    // At least one row / more than one row, after Open.
    virtual bool HasRows() = 0;
    virtual bool HasMoreThanOneRow() = 0;
    // Copies the first field of the first row.
    virtual void GetFirstFieldValue(TQVXVariant& value) = 0;
    // Whether a row has its first field equal to the value (whole value,
    // case-sensitive; a null value finds null values).
    virtual bool LocateFirstField(const TQVXVariant& value) = 0;
};

// The table LASTAUTOINC reads, open from parse time until the node is freed.
class IQVXAutoIncTable {
  public:
    virtual ~IQVXAutoIncTable() = default;
    // The field's advanced type; 0 when the table has no such field.
    virtual uint8_t FieldType(std::string_view fieldName) = 0;
    virtual int64_t GetLastAutoInc(std::string_view fieldName) = 0;
};

class IQVXExpressionQueryServices {
  public:
    virtual ~IQVXExpressionQueryServices() = default;
    // Prepares the statement text in the named database and session; every
    // parameter of it takes the value of the same name from params (may be nil).
    virtual std::unique_ptr<IQVXSubQuery> PrepareSubQuery(const std::string& sql,
                                                          const std::string& databaseName,
                                                          const std::string& sessionName,
                                                          bool inMemory,
                                                          const TQVXSQLParams* params) = 0;
    // Opens the table read-only.
    virtual std::unique_ptr<IQVXAutoIncTable> OpenAutoIncTable(const std::string& databaseName,
                                                               const std::string& sessionName,
                                                               const std::string& tableName,
                                                               bool inMemory) = 0;
};

// Not owned; nullptr (the default) until the query component registers itself.
// Without it the parser reads no sub-query and LASTAUTOINC raises.
void SetExpressionQueryServices(IQVXExpressionQueryServices* services);
IQVXExpressionQueryServices* GetExpressionQueryServices();

}  // namespace qvx
