/*
 * Parses a set expression by recursive descent into a binary tree, then builds a matching tree of
 * result objects from it. Each precedence level has its own method: ParseQueryExpression loops
 * over ParseTerm, which loops over ParsePrimary, and an opening parenthesis starts again at the
 * top. They share the current token as their position in the text. Parse has to run before
 * BuildAO, which hands a lone block its own build and sends a set operation through BuildNode.
 */
#include "engine/sql/sql_union.h"

#include "engine/access/expr_nesting.h"
#include "engine/access/query_component.h"
#include "engine/foundation/constants.h"
#include "engine/sql/ao_union.h"
#include "engine/sql/sql_select.h"
#include "engine/sql/sql_words.h"

namespace qvx {

namespace {

struct TSetWords {
    int UNION, EXCEPT, MINUS, INTERSECT, CORRESPONDING;
};

// The words are looked up on the first call and kept, so the loops that test them at every
// operator do not search again.
const TSetWords& SetWords() {
    static const TSetWords words{FindSQLReservedWord("UNION"), FindSQLReservedWord("EXCEPT"),
                                 FindSQLReservedWord("MINUS"), FindSQLReservedWord("INTERSECT"),
                                 FindSQLReservedWord("CORRESPONDING")};
    return words;
}

}  // namespace

TQVXQueryExprNode::TQVXQueryExprNode() = default;
TQVXQueryExprNode::~TQVXQueryExprNode() = default;

// The caller's pointer stays the root while the tree grows above its old content, which gives left
// associativity. For a UNION b EXCEPT c, the first call makes the node (a UNION b); the second
// moves that into Left and leaves the node as EXCEPT with c on the right. The old fields must be
// moved out before the new ones are written.
void TQVXQueryExprNode::MakeOperation(uint8_t kind, std::unique_ptr<TQVXQueryExprNode> right,
                                      bool withBy, std::vector<std::string> byColumns,
                                      bool corresponding, bool all) {
    auto left = std::make_unique<TQVXQueryExprNode>();
    left->Kind = Kind;
    left->Left = std::move(Left);
    left->Right = std::move(Right);
    left->All = All;
    left->Corresponding = Corresponding;
    left->WithBy = WithBy;
    left->ByColumns = std::move(ByColumns);
    left->Select = std::move(Select);
    Kind = kind;
    Left = std::move(left);
    Right = std::move(right);
    All = all;
    Corresponding = corresponding;
    WithBy = withBy;
    ByColumns = std::move(byColumns);
}

TQVXSQLUnion::TQVXSQLUnion(TQVXLexer* lexer, TQVXQuery* query, const TQVXSQLParams* params)
    : TQVXSQLCursorCommand(lexer, query, params) {}

TQVXSQLUnion::~TQVXSQLUnion() = default;

// A single SELECT in parentheses counts as a plain block too, because parentheses leave no node of
// their own.
TQVXSQLSelect* TQVXSQLUnion::Block() const {
    return root_ && root_->Kind == TQVXQueryExprNode::kSelect ? root_->Select.get() : nullptr;
}

void TQVXSQLUnion::Parse() {
    root_ = ParseQueryExpression();
    GetCurrentToken();
    if (TQVXSQLSelect* block = Block()) {
        IntoTableName = block->IntoTableName;
        IntoDatabaseName = block->IntoDatabaseName;
        MemoryTable = block->MemoryTable;
        return;
    }
    // The last block's ORDER BY orders the whole operation.
    if (lastBlock_ != nullptr) sortSpecifications_ = std::move(lastBlock_->SortSpecifications);
    // A moved-from vector is not guaranteed to be empty, so the clear makes sure that no ordering
    // stays behind with the block.
    if (lastBlock_ != nullptr) lastBlock_->SortSpecifications.clear();
}

std::unique_ptr<TQVXQueryExprNode> TQVXSQLUnion::ParseQueryExpression() {
    const TSetWords& s = SetWords();
    std::unique_ptr<TQVXQueryExprNode> node = ParseTerm();
    // Each operator puts the tree so far one level deeper on the left, and BuildNode descends it
    // recursively, so a flat chain is counted like nesting: a UNION b UNION c is two levels.
    TQVXNestingLevel chain;
    while (IsWord(s.UNION) || IsWord(s.EXCEPT) || IsWord(s.MINUS)) {
        chain.Deepen(Token.Line, Token.Column);
        // MINUS becomes kExcept here, so the tree knows no separate kind for it. The kind has to
        // be taken before NextToken leaves the operator word.
        const uint8_t kind = IsWord(s.UNION) ? TQVXQueryExprNode::kUnion : TQVXQueryExprNode::kExcept;
        NextToken();
        bool all = false, corresponding = false, withBy = false;
        std::vector<std::string> by;
        ParseOperationOptions(all, corresponding, withBy, by);
        node->MakeOperation(kind, ParseTerm(), withBy, std::move(by), corresponding, all);
    }
    return node;
}

// INTERSECT binds tighter because its whole chain is consumed here before the caller sees the next
// operator: a UNION b INTERSECT c becomes a UNION (b INTERSECT c).
std::unique_ptr<TQVXQueryExprNode> TQVXSQLUnion::ParseTerm() {
    std::unique_ptr<TQVXQueryExprNode> node = ParsePrimary();
    TQVXNestingLevel chain;
    while (IsWord(SetWords().INTERSECT)) {
        chain.Deepen(Token.Line, Token.Column);
        NextToken();
        bool all = false, corresponding = false, withBy = false;
        std::vector<std::string> by;
        ParseOperationOptions(all, corresponding, withBy, by);
        node->MakeOperation(TQVXQueryExprNode::kIntersect, ParsePrimary(), withBy, std::move(by),
                            corresponding, all);
    }
    return node;
}

std::unique_ptr<TQVXQueryExprNode> TQVXSQLUnion::ParsePrimary() {
    // Query expressions in parentheses nest here; so does every statement
    // parsed while another is (a sub-query of a condition).
    TQVXNestingLevel level(Token.Line, Token.Column);
    if (Token.TokenType == tktLeftParenthesis) {
        NextToken();
        std::unique_ptr<TQVXQueryExprNode> node = ParseQueryExpression();
        if (Token.TokenType == tktRightParenthesis) NextToken();
        return node;
    }
    if (!IsWord(StatementWords().SELECT)) RaiseTokenExpected(30194, "SELECT");
    auto node = std::make_unique<TQVXQueryExprNode>();
    node->Select = std::make_unique<TQVXSQLSelect>(Lexer, Query, Params);
    node->Select->Parse();
    GetCurrentToken();
    // Overwritten by each block, so it ends up at the one written last, however deeply nested. The
    // raw pointer survives MakeOperation, which moves the owning pointer and not the block.
    lastBlock_ = node->Select.get();
    return node;
}

// The flags are only ever set to true, so callers must pass them in as false. BY is looked for
// only after CORRESPONDING.
void TQVXSQLUnion::ParseOperationOptions(bool& all, bool& corresponding, bool& withBy,
                                         std::vector<std::string>& byColumns) {
    const TQVXStatementWords& w = StatementWords();
    if (IsWord(w.ALL)) {
        all = true;
        NextToken();
    }
    if (!IsWord(SetWords().CORRESPONDING)) return;
    corresponding = true;
    NextToken();
    if (!IsWord(w.BY)) return;
    withBy = true;
    NextToken();
    if (Token.TokenType != tktLeftParenthesis) RaiseTokenExpected(30193, "(");
    NextToken();
    ParseNameList(byColumns);
    if (Token.TokenType == tktRightParenthesis) NextToken();
}

std::unique_ptr<TQVXAO> TQVXSQLUnion::BuildAO(TQVXQuery* query) {
    if (TQVXSQLSelect* block = Block()) {
        block->RequestLive = RequestLive;
        return block->BuildAO(query);
    }
    std::unique_ptr<TQVXAO> root = BuildNode(*root_, query);
    if (!sortSpecifications_.empty()) root->SetOrderBy(sortSpecifications_, std::string());
    return root;
}

// Builds both sides before the operation that takes ownership of them, so the tree is built from
// the leaves up.
std::unique_ptr<TQVXAO> TQVXSQLUnion::BuildNode(TQVXQueryExprNode& node, TQVXQuery* query) {
    if (node.Kind == TQVXQueryExprNode::kSelect) {
        // A set operation's result is always a copy: its blocks are read, not edited.
        node.Select->RequestLive = false;
        return node.Select->BuildAO(query);
    }
    std::unique_ptr<TQVXAO> left = BuildNode(*node.Left, query);
    std::unique_ptr<TQVXAO> right = BuildNode(*node.Right, query);
    const uint8_t kind = node.Kind == TQVXQueryExprNode::kUnion    ? sokUnion
                         : node.Kind == TQVXQueryExprNode::kExcept ? sokExcept
                                                                   : sokIntersect;
    // The fifth argument is the reverse of ALL: a plain UNION passes true, UNION ALL passes false.
    auto operation = std::make_unique<TQVXAOUnion>(std::move(left), std::move(right), kind,
                                                   node.Corresponding, !node.All, node.WithBy,
                                                   node.ByColumns);
    operation->SetSessionName(query != nullptr ? query->SessionName() : std::string());
    return operation;
}

}  // namespace qvx
