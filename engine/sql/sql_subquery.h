// TQVXSQLSubQuery: the nested SELECT of a sub-query node in a condition
// (expr_subquery.h), run through its own query component.
//
// IN asks whether the first column holds a value, once per outer row. The
// first time the first column is read once into a hash set, so each later
// question is a lookup, not a scan of the result. Equality is as Locate's
// without options: the value is converted to the column's type and matched
// as a whole, text case-sensitively (by its bytes); a null finds a null.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>

#include "engine/access/expr_query_interfaces.h"

namespace qvx {

class TQVXLocalCursor;
class TQVXQuery;
class TQVXSQLParams;

// A query component for a nested statement: the text prepared in the named
// database and session; each of its parameters takes the value of the
// parameter of the same name in params (when there is one).
std::unique_ptr<TQVXQuery> PrepareNestedQuery(const std::string& sql,
                                              const std::string& databaseName,
                                              const std::string& sessionName, bool inMemory,
                                              const TQVXSQLParams* params);

// Gives each parameter of the query the value of the parameter of the same
// name in params (nothing when params is nil).
void CopyNestedParams(TQVXQuery& query, const TQVXSQLParams* params);

class TQVXSQLSubQuery : public IQVXSubQuery {
  public:
    explicit TQVXSQLSubQuery(std::unique_ptr<TQVXQuery> query);
    ~TQVXSQLSubQuery() override;

    void Open() override;
    void Close() override;
    bool HasRows() override;
    bool HasMoreThanOneRow() override;
    void GetFirstFieldValue(TQVXVariant& value) override;
    bool LocateFirstField(const TQVXVariant& value) override;

  private:
    void LoadFirstColumn();
    // The open run's result cursor; 20001 when none is open.
    TQVXLocalCursor& Cursor() const;

    std::unique_ptr<TQVXQuery> query_;
    TQVXLocalCursor* cursor_ = nullptr;
    bool loaded_ = false;
    uint8_t firstType_ = 0;  // base type of the first column
    std::unordered_set<std::string> values_;
    bool hasNull_ = false;
};

}  // namespace qvx
