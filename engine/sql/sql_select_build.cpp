// TQVXSQLSelect: building the block's operator tree.
#include "engine/access/expr_expression.h"
#include "engine/access/query_component.h"
#include "engine/foundation/exception.h"
#include "engine/sql/ao_group_by.h"
#include "engine/sql/ao_join.h"
#include "engine/sql/ao_table.h"
#include "engine/sql/sql_select.h"

namespace qvx {

std::unique_ptr<TQVXAO> TQVXSQLSelect::BuildReference(TQVXTableReference& reference,
                                                      TQVXQuery* query, bool whereKeys) {
    const std::string session = query != nullptr ? query->SessionName() : std::string();
    if (reference.Kind != trkJoin) {
        TQVXAOTableSource source;
        source.DatabaseName = reference.DatabaseName;
        if (source.DatabaseName.empty() && query != nullptr) source.DatabaseName = query->DatabaseName();
        source.SessionName = reference.SessionName;
        source.TableName = reference.TableName;
        source.Alias = reference.Alias;
        source.InMemory = reference.InMemory;
        source.RequestLive = RequestLive;
        source.Password = reference.Password;
        source.SubQuerySQL = reference.SubQuerySQL;
        source.Params = Params;
        std::unique_ptr<TQVXAO> leaf = std::make_unique<TQVXAOTable>(source);
        leaf->SetSessionName(session);
        return leaf;
    }
    const uint8_t kind = reference.JoinType;
    // WHERE equalities may become keys only where WHERE would have dropped
    // the same rows: never on the null-supplying side of an outer join.
    const bool leftKeys = whereKeys && (kind == jtInner || kind == jtCross || kind == jtLeft);
    const bool rightKeys = whereKeys && (kind == jtInner || kind == jtCross || kind == jtRight);
    std::unique_ptr<TQVXAO> left = BuildReference(*reference.Left, query, leftKeys);
    std::unique_ptr<TQVXAO> right = BuildReference(*reference.Right, query, rightKeys);
    TQVXFields leftFields;
    TQVXFields rightFields;
    if (!reference.Natural && kind != jtCross) {
        if (!reference.UsingColumns.empty()) {
            auto sideName = [](const TQVXTableReference& side) {
                if (side.Kind == trkJoin) return std::string();
                return side.Alias.empty() ? side.TableName : side.Alias;
            };
            for (const std::string& name : reference.UsingColumns) {
                leftFields.Add(sideName(*reference.Left), name);
                rightFields.Add(sideName(*reference.Right), name);
            }
        } else {
            if (reference.OnCondition)
                reference.OnCondition->ExtractJoinFields(left.get(), right.get(), leftFields,
                                                         rightFields);
            // Keys from WHERE only for an INNER join: in an outer join they
            // would keep the unmatched rows WHERE must drop.
            if (kind == jtInner && whereKeys && Where)
                Where->ExtractJoinFields(left.get(), right.get(), leftFields, rightFields);
        }
    }
    auto join = std::make_unique<TQVXAOJoin>(std::move(left), leftFields, rightFields,
                                             reference.Natural, kind, std::move(right));
    join->SetSessionName(session);
    if (reference.OnCondition && !reference.OnCondition->IsEmpty()) {
        if (kind == jtInner || kind == jtCross)
            reference.OnCondition->PushDownConditions(join.get(), false);
        else
            // In an outer join the rest of ON decides which pairs match.
            join->SetMatchCondition(std::move(reference.OnCondition));
    }
    return join;
}

std::unique_ptr<TQVXAO> TQVXSQLSelect::BuildAO(TQVXQuery* query) {
    std::unique_ptr<TQVXAO> root = BuildReference(*TableReferences.front(), query, true);
    // Further FROM list elements join left-deep, on the WHERE equalities
    // between the tree so far and the new element (CROSS without any).
    for (size_t i = 1; i < TableReferences.size(); ++i) {
        std::unique_ptr<TQVXAO> right = BuildReference(*TableReferences[i], query, true);
        TQVXFields leftFields;
        TQVXFields rightFields;
        int32_t pairs = 0;
        if (Where) pairs = Where->ExtractJoinFields(root.get(), right.get(), leftFields, rightFields);
        root = std::make_unique<TQVXAOJoin>(std::move(root), leftFields, rightFields, false,
                                            pairs > 0 ? jtInner : jtCross, std::move(right));
        root->SetSessionName(query != nullptr ? query->SessionName() : std::string());
    }
    bool grouping = GroupBy.Count() > 0 || (Having && Having->HasAggregates());
    if (!SelectAll)
        for (const std::unique_ptr<TQVXExpression>& e : SelectList.Expressions)
            grouping = grouping || (e && e->HasAggregates());
    if (Where) Where->PushDownConditions(root.get(), false);
    if (grouping) {
        root = std::make_unique<TQVXAOGroupBy>(std::move(root), GroupBy);
        root->SetSessionName(query != nullptr ? query->SessionName() : std::string());
    }
    if (TopCount >= 0) root->SetTop(TopStart, TopCount);
    root->BuildProjection(SelectList, Distinct);
    if (grouping && Having) {
        // HAVING belongs to the grouping node: its aggregates are fed per group.
        Having->PushDownConditions(root.get(), true);
        if (!Having->IsEmpty()) throw EQVXException(30144, "Search condition is not applicable");
    }
    if (!SortSpecifications.empty() || !OrderByIndexName.empty())
        root->SetOrderBy(SortSpecifications, OrderByIndexName);
    // Conjuncts naming columns the projection made (computed aliases) bind now.
    if (Where && !Where->IsEmpty()) {
        Where->PushDownConditions(root.get(), false);
        if (!Where->IsEmpty()) throw EQVXException(30144, "Search condition is not applicable");
    }
    return root;
}

}  // namespace qvx
