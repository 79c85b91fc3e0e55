// TQVXSQLSelect: building the block's operator tree.
#include "engine/access/expr_expression.h"
#include "engine/access/query_component.h"
#include "engine/foundation/exception.h"
#include "engine/sql/ao_table.h"
#include "engine/sql/sql_select.h"

namespace qvx {

std::unique_ptr<TQVXAO> TQVXSQLSelect::BuildAO(TQVXQuery* query) {
    const TQVXTableReference& reference = *TableReferences.front();
    TQVXAOTableSource source;
    source.DatabaseName = reference.DatabaseName;
    if (source.DatabaseName.empty() && query != nullptr) source.DatabaseName = query->DatabaseName();
    source.SessionName = reference.SessionName;
    source.TableName = reference.TableName;
    source.Alias = reference.Alias;
    source.InMemory = reference.InMemory;
    source.RequestLive = RequestLive;
    source.Password = reference.Password;
    std::unique_ptr<TQVXAO> root = std::make_unique<TQVXAOTable>(source);
    root->SetSessionName(query != nullptr ? query->SessionName() : std::string());
    // Aggregates in the select list need the grouping operator, which this
    // block does not build.
    for (size_t i = 0; i < SelectList.Items.size(); ++i)
        if (SelectList.Expressions[i] && SelectList.Expressions[i]->HasAggregates())
            throw EQVXException(11393, "Error - operation is not supported");
    if (Where) Where->PushDownConditions(root.get(), false);
    if (TopCount >= 0) root->SetTop(TopStart, TopCount);
    root->BuildProjection(SelectList, Distinct);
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
