// TQVXSQLUnion: a set expression of SELECT blocks, the statement every SELECT
// text becomes.
//
// Grammar:
//   query expression: term {(UNION | EXCEPT | MINUS) [ALL] [CORRESPONDING
//                     [BY "(" name list ")"]] term}
//   term: primary {INTERSECT [ALL] [CORRESPONDING [BY ...]] primary}
//   primary: "(" query expression [")"] | SELECT block
// INTERSECT binds tighter than the others; all are left-associative. A
// block ends where its last clause ends, so an ORDER BY after the last
// block is read by that block; in a set operation it orders the whole and
// is resolved against the operation's output (numbers by position, names
// by the output's names, which are the first block's).
//
// A statement of one block is that block: its INTO target and its tree are
// the statement's. INTO inside a set operation has no effect.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/sql_cursor_command.h"
#include "engine/sql/sql_select_list.h"

namespace qvx {

class TQVXSQLSelect;

// A node of the parsed set expression.
class TQVXQueryExprNode {
  public:
    enum : uint8_t { kSelect = 0, kUnion = 1, kExcept = 2, kIntersect = 3 };

    TQVXQueryExprNode();
    ~TQVXQueryExprNode();

    // Turns the node into an operation in place: its content moves into a
    // new node that becomes the left side.
    void MakeOperation(uint8_t kind, std::unique_ptr<TQVXQueryExprNode> right, bool withBy,
                       std::vector<std::string> byColumns, bool corresponding, bool all);

    uint8_t Kind = kSelect;
    std::unique_ptr<TQVXQueryExprNode> Left;
    std::unique_ptr<TQVXQueryExprNode> Right;
    bool All = false;
    bool Corresponding = false;
    bool WithBy = false;
    std::vector<std::string> ByColumns;
    std::unique_ptr<TQVXSQLSelect> Select;  // kSelect only
};

class TQVXSQLUnion : public TQVXSQLCursorCommand {
  public:
    TQVXSQLUnion(TQVXLexer* lexer, TQVXQuery* query, const TQVXSQLParams* params);
    ~TQVXSQLUnion() override;

    void Parse() override;
    std::unique_ptr<TQVXAO> BuildAO(TQVXQuery* query) override;

    // The single block of a plain SELECT; nullptr for a set operation.
    TQVXSQLSelect* Block() const;
    const TQVXQueryExprNode* ExpressionRoot() const { return root_.get(); }

  private:
    std::unique_ptr<TQVXQueryExprNode> ParseQueryExpression();
    std::unique_ptr<TQVXQueryExprNode> ParseTerm();
    std::unique_ptr<TQVXQueryExprNode> ParsePrimary();
    // [ALL] [CORRESPONDING [BY (names)]] after an operator word.
    void ParseOperationOptions(bool& all, bool& corresponding, bool& withBy,
                               std::vector<std::string>& byColumns);
    std::unique_ptr<TQVXAO> BuildNode(TQVXQueryExprNode& node, TQVXQuery* query);

    std::unique_ptr<TQVXQueryExprNode> root_;
    TQVXSQLSelect* lastBlock_ = nullptr;
    // The ORDER BY of the whole (taken from the last block).
    std::vector<TQVXSortSpecification> sortSpecifications_;
};

}  // namespace qvx
