// TQVXSQLSelect: reading the block's clauses.
#include "engine/access/expr_expression.h"
#include "engine/access/expr_nesting.h"
#include "engine/access/expr_subquery.h"
#include "engine/access/query_component.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/variant_convert.h"
#include "engine/sql/ao_base.h"
#include "engine/sql/sql_select.h"
#include "engine/sql/sql_words.h"
#include "platform/text/collation.h"

namespace qvx {

namespace {

constexpr const char* kTableNameExpected = "Table name expected, but '%s' found at line %d, column %d";
constexpr const char* kFieldNameExpected = "Field name expected, but '%s' found at line %d, column %d";
constexpr const char* kPseudonymExpected =
    "Field pseudonym expected, but '%s' found at line %d, column %d";
constexpr const char* kUnexpectedToken = "Unexpected token '%s' found at line %d, column %d";
constexpr const char* kSortSpecExpected =
    "Sort specification expected, but '%s' found at line %d, column %d";

bool SameText(const std::string& a, const char* b) {
    return CollateAnsi(a, b, true) == 0;
}

}  // namespace

TQVXSQLSelect::TQVXSQLSelect(TQVXLexer* lexer, TQVXQuery* query, const TQVXSQLParams* params)
    : TQVXSQLCursorCommand(lexer, query, params) {}

// Defined here, after including expr_expression.h, because destroying the unique_ptr members needs
// the complete TQVXExpression type.
TQVXSQLSelect::~TQVXSQLSelect() = default;

// Each clause parser leaves Token on the first token after its clause, which the next IsWord test
// relies on. The order is fixed: a WHERE written after GROUP BY is not read here and stays with
// the caller. The select list has to come before FROM, because the ON, WHERE and HAVING conditions
// are rewritten with its aliases.
void TQVXSQLSelect::Parse() {
    const TQVXStatementWords& w = StatementWords();
    if (AtEnd()) throw EQVXException(30155, "Blank SQL command");
    if (!IsWord(w.SELECT))
        RaiseAtToken(30156, "SQL token expected, but '%s' found at line %d, column %d");
    NextToken();
    if (IsWord(w.DISTINCT) || IsWord(w.ALL)) {
        // ALL is the default and is only skipped; DISTINCT alone sets the flag.
        Distinct = IsWord(w.DISTINCT);
        NextToken();
    }
    if (IsWord(w.TOP)) ParseTop();
    ParseSelectList();
    if (IsWord(w.INTO)) ParseInto();
    ParseFrom();
    // Caught here to give a message of its own; otherwise the misplaced INTO would be left to the
    // caller as an unread token.
    if (IsWord(w.INTO))
        throw EQVXException::CreateFmt(11337, "INTO clause should be before FROM, line %d, column %d",
                                       Token.Line, Token.Column);
    if (IsWord(w.WHERE)) ParseWhere();
    if (IsWord(FindSQLReservedWord("GROUP"))) ParseGroupBy();
    if (IsWord(FindSQLReservedWord("HAVING"))) ParseHaving();
    if (IsWord(w.ORDER)) ParseOrderBy();
}

// The count comes first and the start second: TOP 10, 5 gives TopCount 10 and TopStart 5. Without
// the comma TopStart keeps its -1. The limits passed to TextToInteger are those of the int32_t
// cast.
void TQVXSQLSelect::ParseTop() {
    ExpectNextToken({tktInt}, 30158, "Integer expected, but '%s' found at line %d, column %d");
    TopCount = static_cast<int32_t>(TextToInteger(Token.Text, INT32_MIN, INT32_MAX));
    NextToken();
    if (Token.Text != ",") return;
    ExpectNextToken({tktInt}, 30159, "Integer expected, but '%s' found at line %d, column %d");
    TopStart = static_cast<int32_t>(TextToInteger(Token.Text, INT32_MIN, INT32_MAX));
    NextToken();
}

void TQVXSQLSelect::ParseSelectList() {
    // Only a bare leading star comes this way, and it leaves SelectList empty. A qualified t.* is
    // read as an item instead. Nothing may be added to the star: for *, a the comma reaches
    // ParseFrom, which raises 30184.
    if (Token.TokenType == tktString && Token.Text == "*") {
        SelectAll = true;
        NextToken();
        return;
    }
    ParseSelectItem(true);
    while (Token.TokenType == tktComma) {
        NextToken();
        ParseSelectItem(false);
    }
}

void TQVXSQLSelect::ParseSelectItem(bool first) {
    const TQVXStatementWords& w = StatementWords();
    if (AtEnd()) {
        if (first) RaiseAtToken(30164, "Field list expected, but '%s' found at line %d, column %d");
        RaiseAtToken(30163, kFieldNameExpected);
    }
    std::unique_ptr<TQVXExpression> value = NewExpression();
    value->ParseValueExpression(*Lexer);
    if (value->IsEmpty())
        RaiseAtToken(30160, "Expression expected, but '%s' found at line %d, column %d");
    // The expression parser takes its tokens straight from the lexer, so Token is out of date
    // until it is fetched again.
    GetCurrentToken();
    TQVXSelectListItem item;
    if (IsWord(w.AS)) {
        NextToken();
        if (!IsNameToken()) RaiseAtToken(30162, kPseudonymExpected);
        item.Alias = Token.Text;
        NextToken();
    } else if (IsNameToken()) {
        // The word AS is optional: a name directly after the value is its alias.
        item.Alias = Token.Text;
        NextToken();
    }
    // A plain column is fully described by its names, so the expression is dropped and its slot
    // stays null. BuildAO tests for null before it asks a slot for aggregates.
    if (value->IsFieldReference()) {
        value->GetFieldReference(item.TableName, item.FieldName);
        item.AllColumns = item.FieldName == "*";
        value.reset();
    } else {
        item.IsExpression = true;
    }
    // Both vectors grow together, even for plain columns, so that one index serves both. The list
    // a, b + 1 AS c gives two items and the expressions null and b + 1.
    SelectList.Items.push_back(std::move(item));
    SelectList.Expressions.push_back(std::move(value));
}

void TQVXSQLSelect::ParseInto() {
    const TQVXStatementWords& w = StatementWords();
    ExpectNextToken({}, 30165, kTableNameExpected);
    if (!IsWordToken()) RaiseAtToken(30165, kTableNameExpected);
    if (IsWord(w.MEMORY)) {
        MemoryTable = true;
        NextToken();
    }
    if (AtEnd()) RaiseAtToken(30165, kTableNameExpected);
    // The first name is taken as the table until a dot shows that it was the database: INTO d.t
    // ends with IntoDatabaseName d and IntoTableName t.
    IntoTableName = Token.Text;
    NextToken();
    if (Token.TokenType == tktDot) {
        IntoDatabaseName = IntoTableName;
        NextToken();
        if (!IsNameToken()) RaiseAtToken(30166, kTableNameExpected);
        IntoTableName = Token.Text;
        NextToken();
    }
}

void TQVXSQLSelect::ParseFrom() {
    const TQVXStatementWords& w = StatementWords();
    if (!IsWord(w.FROM)) RaiseTokenExpected(30184, "FROM");
    NextToken();
    if (!IsWordToken() && Token.TokenType != tktLeftParenthesis)
        RaiseAtToken(30180, kTableNameExpected);
    // At least one reference is stored or an error is raised; BuildAO depends on this when it
    // takes the front element without a test.
    TableReferences.push_back(ParseJoinedReference());
    while (Token.TokenType == tktComma) {
        NextToken();
        if (!IsWordToken() && Token.TokenType != tktLeftParenthesis)
            RaiseAtToken(30181, kTableNameExpected);
        TableReferences.push_back(ParseJoinedReference());
    }
}

namespace {

// The words of a join chain, by their index in the reserved-word table.
struct TJoinWords {
    // JoinWords fills these members by position, so the order here and in its initializer must
    // stay the same.
    int CROSS, NATURAL, INNER, LEFT, RIGHT, FULL, OUTER, JOIN, ON, USING;
};

const TJoinWords& JoinWords() {
    // Looked up once, on the first call, and shared by later parses.
    static const TJoinWords words = [] {
        auto w = [](const char* text) { return FindSQLReservedWord(text); };
        return TJoinWords{w("CROSS"), w("NATURAL"), w("INNER"), w("LEFT"),  w("RIGHT"),
                          w("FULL"),  w("OUTER"),   w("JOIN"),  w("ON"),    w("USING")};
    }();
    return words;
}

}  // namespace

std::unique_ptr<TQVXTableReference> TQVXSQLSelect::ParseJoinedReference() {
    // A table reference in parentheses and the right side of a join nest here.
    TQVXNestingLevel level(Token.Line, Token.Column);
    std::unique_ptr<TQVXTableReference> reference = ParseTableReference();
    ParseJoinChain(reference);
    return reference;
}

// Wraps reference in place: each round makes the tree read so far the left side of a new join. The
// chain ends at a token that starts no join, and that token stays current for the caller.
void TQVXSQLSelect::ParseJoinChain(std::unique_ptr<TQVXTableReference>& reference) {
    const TJoinWords& j = JoinWords();
    TQVXNestingLevel chain;
    while (Token.TokenType == tktReservedWord) {
        bool natural = false;
        // A JOIN with no word before it is an inner join.
        uint8_t kind = jtInner;
        bool sawWord = false;
        // A word such as LEFT cannot end the join phrase, so another reserved word must follow.
        // The code passed in tells which word was left hanging.
        auto expectWord = [&](int code) {
            NextToken();
            if (Token.TokenType != tktReservedWord) RaiseAtToken(code, kUnexpectedToken);
        };
        if (IsWord(j.CROSS)) {
            kind = jtCross;
            sawWord = true;
            expectWord(30168);
        } else {
            if (IsWord(j.NATURAL)) {
                natural = true;
                sawWord = true;
                expectWord(30169);
            }
            if (IsWord(j.INNER)) {
                sawWord = true;
                expectWord(30170);
            } else if (IsWord(j.LEFT) || IsWord(j.RIGHT) || IsWord(j.FULL)) {
                kind = IsWord(j.LEFT) ? jtLeft : IsWord(j.RIGHT) ? jtRight : jtFull;
                sawWord = true;
                expectWord(kind == jtLeft ? 30171 : kind == jtRight ? 30172 : 30173);
                // OUTER is accepted only after LEFT, RIGHT or FULL and changes nothing in the
                // kind.
                if (IsWord(j.OUTER)) expectWord(30174);
            }
        }
        if (!IsWord(j.JOIN)) {
            // If a join word was already consumed, JOIN is mandatory. If none was, a word such as
            // WHERE or ON just ends the chain and has not been consumed.
            if (sawWord) RaiseTokenExpected(30175, "JOIN");
            return;
        }
        // A chain deepens the tree by one level per join without any recursion in the parser, so
        // the level is counted here. BuildReference later recurses down that left side.
        chain.Deepen(Token.Line, Token.Column);
        NextToken();
        if (!IsWordToken() && Token.TokenType != tktLeftParenthesis)
            RaiseAtToken(30176, kTableNameExpected);
        // The right side reads its own chain first, so an ON belongs to the nearest open JOIN. In
        // a JOIN b JOIN c ON x ON y, x joins b with c and y joins a with that result. In a JOIN b
        // ON x JOIN c ON y, the inner chain stops at ON, and the tree grows on the left instead.
        std::unique_ptr<TQVXTableReference> right = ParseJoinedReference();
        std::unique_ptr<TQVXExpression> on;
        std::vector<std::string> usingColumns;
        if (IsWord(j.ON)) {
            NextToken();
            on = NewExpression();
            on->ParseSearchCondition(*Lexer);
            GetCurrentToken();
            // The select list was parsed before FROM, so its aliases are known here. SELECT * has
            // none to resolve.
            if (!SelectAll) ResolveAliases(*on);
        } else if (IsWord(j.USING)) {
            NextToken();
            if (Token.TokenType != tktLeftParenthesis) RaiseTokenExpected(30167, "(");
            NextToken();
            while (IsWordToken()) {
                usingColumns.push_back(Token.Text);
                NextToken();
                if (Token.TokenType != tktComma) break;
                NextToken();
            }
            if (Token.TokenType != tktRightParenthesis) RaiseTokenExpected(30167, ")");
            NextToken();
        }
        auto join = std::make_unique<TQVXTableReference>();
        join->Kind = trkJoin;
        join->JoinType = kind;
        join->Natural = natural;
        // The old tree must be moved into Left before reference is given the new join, or it would
        // be destroyed by the assignment.
        join->Left = std::move(reference);
        join->Right = std::move(right);
        join->UsingColumns = std::move(usingColumns);
        join->OnCondition = std::move(on);
        reference = std::move(join);
    }
}

std::unique_ptr<TQVXTableReference> TQVXSQLSelect::ParseTableReference() {
    const TQVXStatementWords& w = StatementWords();
    auto reference = std::make_unique<TQVXTableReference>();
    reference->Kind = trkTable;
    // The query supplies the defaults; a database name or MEMORY written in the statement replaces
    // them below.
    if (Query != nullptr) {
        reference->SessionName = Query->SessionName();
        reference->DatabaseName = Query->DatabaseName();
        reference->InMemory = Query->InMemory();
    }
    if (Token.TokenType == tktLeftParenthesis) {
        TToken ahead;
        // Peeks past the parenthesis without consuming it, because ParseSubQueryReference has to
        // start on the parenthesis itself.
        Lexer->LookAhead(ahead);
        if (TQVXLexer::TokenIsReservedWord(ahead, w.SELECT)) {
            ParseSubQueryReference(*reference);
            return reference;
        }
        // A table reference (with its joins) in parentheses; the ")" is optional.
        NextToken();
        if (!IsWordToken() && Token.TokenType != tktLeftParenthesis)
            RaiseAtToken(30179, kFieldNameExpected);
        // The reference prepared above is discarded here; the nested call makes its own with the
        // same defaults.
        std::unique_ptr<TQVXTableReference> inner = ParseJoinedReference();
        if (Token.TokenType == tktRightParenthesis) NextToken();
        return inner;
    }
    // Remembers that MEMORY was written out, so that in MEMORY d.t the database name does not
    // reset InMemory.
    bool sawMemory = false;
    if (IsWord(w.MEMORY)) {
        reference->InMemory = true;
        sawMemory = true;
        NextToken();
        if (!IsWordToken()) RaiseAtToken(30183, kTableNameExpected);
    }
    // Held as the table name until a dot follows; for d.t it then moves to DatabaseName and t
    // takes its place.
    reference->TableName = Token.Text;
    NextToken();
    if (Token.TokenType == tktDot) {
        NextToken();
        if (!IsWordToken()) RaiseAtToken(30183, kTableNameExpected);
        reference->DatabaseName = reference->TableName;
        reference->TableName = Token.Text;
        // The database written decides where the table is: the query's
        // InMemory would otherwise send "RESULTS.D" of a MEMORY query to
        // the in-memory table D.
        if (!sawMemory)
            reference->InMemory = SameText(reference->DatabaseName, "MEMORY");
        NextToken();
    }
    if (IsWord(w.AS)) {
        NextToken();
        if (!IsNameToken()) RaiseAtToken(30177, kPseudonymExpected);
        reference->Alias = Token.Text;
        NextToken();
    } else if (IsNameToken()) {
        reference->Alias = Token.Text;
        NextToken();
    }
    if (IsWord(w.PASSWORD)) {
        NextToken();
        if (Token.TokenType != tktQuotedString)
            RaiseAtToken(30178,
                         "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found "
                         "at line %d, column %d");
        reference->Password = Token.Text;
        NextToken();
    }
    return reference;
}

// Enters on the opening parenthesis and leaves after the sub-query and its alias. The session,
// database and InMemory defaults set by ParseTableReference stay in the reference.
void TQVXSQLSelect::ParseSubQueryReference(TQVXTableReference& reference) {
    const TQVXStatementWords& w = StatementWords();
    const int32_t start = Lexer->GetTokenIndex();
    TToken afterSelect;
    // With the parenthesis at start, SELECT is at start + 1 and the first token of its list at
    // start + 2. If that token is missing or closes the parenthesis, the sub-query is SELECT alone
    // and 11656 is raised.
    const bool more = Lexer->GotoToken(start + 2, afterSelect);
    // Goes back to the parenthesis, since the look at the later token moved the lexer and
    // ReadSubQueryText reads from the current place.
    Lexer->GotoToken(start, Token);
    if (!more || afterSelect.TokenType == tktRightParenthesis)
        throw EQVXException::CreateFmt(11656,
                                       "Error parsing sub-query - invalid SQL statement: \r\n%s",
                                       std::string("SELECT"));
    TToken last = Token;
    if (!ReadSubQueryText(*Lexer, reference.SubQuerySQL)) {
        while (Lexer->GetNextToken(Token)) last = Token;
        throw EQVXException::CreateFmt(11657, "Missing symbol ')' at line %d, column %d", last.Line,
                                       last.Column);
    }
    // The statement may not end directly after the sub-query. In this error last still holds the
    // opening parenthesis, so that is the place reported.
    if (!GetCurrentToken() || AtEnd())
        throw EQVXException::CreateFmt(11658, "Missing symbol ')' at line %d, column %d", last.Line,
                                       last.Column);
    reference.Kind = trkSubQuery;
    if (IsWord(w.AS)) {
        NextToken();
        if (!IsNameToken()) RaiseAtToken(11659, kPseudonymExpected);
        reference.Alias = Token.Text;
        NextToken();
    } else if (IsNameToken()) {
        reference.Alias = Token.Text;
        NextToken();
    }
}

void TQVXSQLSelect::ParseWhere() {
    NextToken();
    Where = NewExpression();
    Where->ParseSearchCondition(*Lexer);
    // Fetches the token at which the condition parser stopped, so that Parse can test it for
    // GROUP, HAVING or ORDER.
    GetCurrentToken();
    if (!SelectAll) ResolveAliases(*Where);
}

void TQVXSQLSelect::ParseGroupBy() {
    NextToken();
    if (!IsWord(StatementWords().BY)) RaiseTokenExpected(30185, "BY");
    NextToken();
    // Takes column references only, and these do not pass through ResolveAliases as the conditions
    // do. A non-empty list makes BuildAO add a grouping node.
    ParseFieldReferenceList(GroupBy);
}

void TQVXSQLSelect::ParseHaving() {
    NextToken();
    // GROUP BY is not required before HAVING: an aggregate in the condition is enough for BuildAO
    // to group.
    Having = NewExpression();
    Having->ParseSearchCondition(*Lexer);
    GetCurrentToken();
    if (!SelectAll) ResolveAliases(*Having);
}

void TQVXSQLSelect::ResolveAliases(TQVXExpression& condition) const {
    // Hands over the items as a pointer and a count, so the select list must be complete before a
    // condition is resolved.
    condition.ResolveColumnAliases(SelectList.Items.data(), SelectList.Count());
}

void TQVXSQLSelect::ParseOrderBy() {
    const TQVXStatementWords& w = StatementWords();
    NextToken();
    if (!IsWord(w.BY)) RaiseTokenExpected(30188, "BY");
    NextToken();
    // INDEX and a specification list exclude each other: after the index name the method returns
    // with SortSpecifications still empty.
    if (IsWord(w.INDEX)) {
        NextToken();
        if (!IsNameToken()) RaiseAtToken(11244, kUnexpectedToken);
        OrderByIndexName = Token.Text;
        NextToken();
        return;
    }
    if (AtEnd()) RaiseAtToken(30191, kSortSpecExpected);
    ParseSortSpecification();
    while (Token.TokenType == tktComma) {
        NextToken();
        if (AtEnd()) RaiseAtToken(30190, kSortSpecExpected);
        // Repeats the test that ParseSortSpecification makes, so that a bad token after a comma is
        // raised as 30189 and not as 30187.
        if (!IsNameToken() && Token.TokenType != tktInt && Token.TokenType != tktReservedWord)
            RaiseAtToken(30189, kUnexpectedToken);
        ParseSortSpecification();
    }
}

void TQVXSQLSelect::ParseSortSpecification() {
    const TQVXStatementWords& w = StatementWords();
    if (!IsNameToken() && Token.TokenType != tktInt && Token.TokenType != tktReservedWord)
        RaiseAtToken(30187, kFieldNameExpected);
    TQVXSortSpecification spec;
    // An integer is a position in the select list: ORDER BY 2 DESC stores ColumnNumber 2 with
    // Descending set and leaves both names empty.
    if (Token.TokenType == tktInt) {
        spec.ColumnNumber = static_cast<int32_t>(TextToInteger(Token.Text, INT32_MIN, INT32_MAX));
        NextToken();
    } else {
        spec.FieldName = Token.Text;
        NextToken();
        if (Token.TokenType == tktDot) {
            NextToken();
            if (!IsWordToken()) RaiseAtToken(30186, kFieldNameExpected);
            // The name read first turns out to be the table: t.a ends with TableName t and
            // FieldName a.
            spec.TableName = spec.FieldName;
            spec.FieldName = Token.Text;
            NextToken();
        }
    }
    // The direction must come before NOCASE. In a NOCASE DESC the DESC is not read here; being no
    // comma, it also ends the list and is left to the caller.
    if (IsWord(w.ASC) || IsWord(w.DESC)) {
        spec.Descending = IsWord(w.DESC);
        NextToken();
    }
    if (IsWord(w.NOCASE)) {
        spec.CaseInsensitive = true;
        NextToken();
    }
    SortSpecifications.push_back(std::move(spec));
}

}  // namespace qvx
