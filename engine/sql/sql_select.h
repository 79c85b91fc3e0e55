// TQVXSQLSelect: one SELECT block. It parses the block's clauses in their
// fixed order and builds the block's operator tree: a table leaf per table,
// joins over them (keys from USING, ON, NATURAL or, for INNER joins and FROM
// lists, WHERE), the WHERE condition pushed down, grouping with HAVING,
// TOP, the projection (DISTINCT) and the ORDER BY.
//
// Grammar read here:
//   SELECT [ALL | DISTINCT] [TOP n [, m]] (* | item [, item]...)
//     [INTO [MEMORY] [database.]table]
//     FROM reference [, reference]...
//     [WHERE condition] [GROUP BY [table.]name [, ...]] [HAVING condition]
//     [ORDER BY (INDEX name | spec [, spec]...)]
//   reference: table [join...];  table: [MEMORY] [database.]table [[AS] alias] [PASSWORD 'text']
//     | "(" SELECT ... ")" [AS] alias | "(" reference [")"]
//   join: (CROSS | [NATURAL] [INNER | (LEFT | RIGHT | FULL) [OUTER]]) JOIN reference
//         [ON condition | USING (name [, name]...)]
//   (a JOIN written right after the right-hand table nests on the right)
//   item: value [[AS] alias];  spec: (column number | [table.]name) [ASC | DESC] [NOCASE]
// Tokens after the last clause are left to the caller. A FROM sub-query's
// text is rebuilt from its tokens (quotes doubled again) and run by its leaf.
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
    TQVXFields GroupBy;
    std::unique_ptr<TQVXExpression> Having;
    std::vector<TQVXSortSpecification> SortSpecifications;
    std::string OrderByIndexName;

  private:
    void ParseTop();
    void ParseSelectList();
    void ParseSelectItem(bool first);
    void ParseInto();
    void ParseFrom();
    std::unique_ptr<TQVXTableReference> ParseTableReference();
    // "(" SELECT ... ")" [[AS] alias]: 11656-11659.
    void ParseSubQueryReference(TQVXTableReference& reference);
    // A table reference and the join chain after it (JOINs nest on the right).
    std::unique_ptr<TQVXTableReference> ParseJoinedReference();
    void ParseJoinChain(std::unique_ptr<TQVXTableReference>& reference);
    std::unique_ptr<TQVXAO> BuildReference(TQVXTableReference& reference, TQVXQuery* query,
                                            bool whereKeys);
    void ParseWhere();
    void ParseGroupBy();
    void ParseHaving();
    void ParseOrderBy();
    void ParseSortSpecification();
    // Rewrites references to select-list aliases (not for SELECT *).
    void ResolveAliases(TQVXExpression& condition) const;
};

}  // namespace qvx
