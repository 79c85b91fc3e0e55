// TQVXSQLSelect: one SELECT block. It parses the block's clauses in their
// fixed order and builds the block's operator tree: a table leaf for the one
// table of its FROM list, with the WHERE condition pushed into it, TOP,
// the projection (DISTINCT) and the ORDER BY.
//
// Grammar read here:
//   SELECT [ALL | DISTINCT] [TOP n [, m]] (* | item [, item]...)
//     [INTO [MEMORY] [database.]table]
//     FROM [MEMORY] [database.]table [[AS] alias] [PASSWORD 'text']
//     [WHERE condition]
//     [ORDER BY (INDEX name | spec [, spec]...)]
//   item: value [[AS] alias];  spec: (column number | [table.]name) [ASC | DESC] [NOCASE]
// Tokens after the last clause are left to the caller. Joins, FROM lists,
// sub-queries in FROM, GROUP BY and HAVING are not read: they are left as
// tokens, which the statement then refuses as unexpected.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/sql_cursor_command.h"
#include "engine/sql/sql_select_list.h"
#include "engine/sql/sql_table_reference.h"

namespace qvx {

class TQVXSQLSelect : public TQVXSQLCursorCommand {
  public:
    TQVXSQLSelect(TQVXLexer* lexer, TQVXQuery* query, const TQVXSQLParams* params);
    ~TQVXSQLSelect() override;

    void Parse() override;
    std::unique_ptr<TQVXAO> BuildAO(TQVXQuery* query) override;

    bool Distinct = false;
    int32_t TopCount = -1;  // -1 without TOP
    int32_t TopStart = -1;  // -1 when not given
    bool SelectAll = false;
    TQVXSelectList SelectList;
    std::vector<std::unique_ptr<TQVXTableReference>> TableReferences;
    std::unique_ptr<TQVXExpression> Where;
    std::vector<TQVXSortSpecification> SortSpecifications;
    std::string OrderByIndexName;

  private:
    void ParseTop();
    void ParseSelectList();
    void ParseSelectItem(bool first);
    void ParseInto();
    void ParseFrom();
    std::unique_ptr<TQVXTableReference> ParseTableReference();
    void ParseWhere();
    void ParseOrderBy();
    void ParseSortSpecification();
    // Rewrites references to select-list aliases (not for SELECT *).
    void ResolveAliases(TQVXExpression& condition) const;
};

}  // namespace qvx
