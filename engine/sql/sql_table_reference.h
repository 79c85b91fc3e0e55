// TQVXTableReference: one element of a FROM list. Here a table (kind 0); the
// join (1) and sub-query (2) kinds carry their fields for the statements
// that read them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvx {

class TQVXExpression;
class TParams;

enum TQVXTableReferenceKind : uint8_t { trkTable = 0, trkJoin = 1, trkSubQuery = 2 };
enum TQVXJoinType : uint8_t { jtCross = 0, jtInner = 1, jtLeft = 2, jtRight = 3, jtFull = 4 };

class TQVXTableReference {
  public:
    TQVXTableReference();
    ~TQVXTableReference();
    TQVXTableReference(const TQVXTableReference&) = delete;
    TQVXTableReference& operator=(const TQVXTableReference&) = delete;

    uint8_t Kind = trkTable;
    // The query component's names unless a database prefix was written.
    std::string SessionName;
    std::string DatabaseName;
    std::string TableName;
    std::string SubQuerySQL;
    std::unique_ptr<TParams> SubQueryParams;
    std::string Alias;
    std::string Password;
    // MEMORY was written, or the query component is InMemory.
    bool InMemory = false;
    bool Natural = false;
    uint8_t JoinType = jtInner;
    std::unique_ptr<TQVXTableReference> Left;
    std::unique_ptr<TQVXTableReference> Right;
    std::vector<std::string> UsingColumns;
    std::unique_ptr<TQVXExpression> OnCondition;
};

}  // namespace qvx
