// TQVXAO: name resolution, the projection and the ORDER BY.
#include <algorithm>

#include "engine/access/expr_expression.h"
#include "engine/foundation/engine_utils.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/types.h"
#include "engine/sql/ao_base.h"
#include "platform/text/collation.h"

namespace qvx {

namespace {

bool SameName(std::string_view a, std::string_view b) {
    return CollateAnsi(a, b, true) == 0;
}

bool Contains(const std::vector<int32_t>& list, int32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// Collects column numbers of this node and returns how many were new. Children are asked first,
// and their numbers are translated through Owner and FieldNo, so a match carried up from a child
// stands before one found by this node's own names.
int32_t TQVXAO::FindFields(std::string_view fieldName, std::string_view tableName, bool noUnhide,
                           std::vector<int32_t>* matches, bool unhide) {
    // A named leaf answers only to its table name or its alias, which keeps a qualified name from
    // matching in the wrong table.
    if (namedLeaf_ && !tableName.empty() && !SameName(tableName, tableName_) &&
        !SameName(tableName, alias_))
        return 0;
    const bool doUnhide = unhide && !noUnhide;
    std::vector<int32_t> local;
    std::vector<int32_t>& found = matches != nullptr ? *matches : local;
    int32_t count = 0;
    auto match = [&](int32_t column) {
        // A column can be reached both through a child and by its own name; it is listed and
        // counted once.
        if (Contains(found, column)) return;
        found.push_back(column);
        ++count;
        if (doUnhide) columns_[static_cast<size_t>(column)].Hidden = false;
    };
    if (fieldName == "*") {
        if (namedLeaf_) {
            for (int32_t c = 0; c < ColumnCount(); ++c) match(c);
            return count;
        }
        // Columns of the left child's "*" (and the node's computed ones when
        // no table is named), then those of the right child's.
        for (int pass = 0; pass < 2; ++pass) {
            TQVXAO* child = pass == 0 ? left_.get() : right_.get();
            std::vector<int32_t> childMatches;
            if (child != nullptr) child->FindFields("*", tableName, noUnhide, &childMatches, unhide);
            for (int32_t c = 0; c < ColumnCount(); ++c) {
                const TQVXFieldLink& link = columns_[static_cast<size_t>(c)];
                // A projection copy repeats a column already listed under its original, so "*"
                // would otherwise return it twice.
                if (link.ProjectionCopy) continue;
                // For a carried column FieldNo is the column's number in the child, which is why
                // it can be looked up among the child's matches.
                const bool carried = child != nullptr && link.Owner == child &&
                                     Contains(childMatches, link.FieldNo);
                // Computed columns belong to no table, so a qualified "T.*" leaves them out. Pass
                // 0 alone adds them, placing them among the left child's columns.
                const bool computed = pass == 0 && link.Owner == this && tableName.empty();
                if (carried || computed) match(c);
            }
        }
        return count;
    }
    for (TQVXAO* child : {left_.get(), right_.get()}) {
        if (child == nullptr) continue;
        std::vector<int32_t> childMatches;
        // The recursion passes the unhide flags down, so a column that becomes visible here does
        // so in each child it comes through.
        if (child->FindFields(fieldName, tableName, noUnhide, &childMatches, unhide) == 0)
            continue;
        for (int32_t c = 0; c < ColumnCount(); ++c) {
            const TQVXFieldLink& link = columns_[static_cast<size_t>(c)];
            if (link.Owner == child && !link.ProjectionCopy && Contains(childMatches, link.FieldNo))
                match(c);
        }
    }
    for (int32_t c = 0; c < ColumnCount(); ++c) {
        const TQVXFieldLink& link = columns_[static_cast<size_t>(c)];
        if (!SameName(link.Name, fieldName) && !SameName(link.DisplayName, fieldName)) continue;
        if (!tableName.empty() && !SameName(tableName, link.TableName) &&
            !SameName(tableName, link.TableAlias))
            continue;
        match(c);
        // Only the first column with a fitting name is taken in this step; several matches can
        // still come from the two children.
        break;
    }
    return count;
}

void TQVXAO::AddProjectedColumn(int32_t column, const std::string& alias, bool starItem,
                                const std::string& writtenName) {
    // Each projection entry needs its own shown name. For a column selected plainly and again
    // under an alias, the second entry gets a copy, so the alias does not rename the first.
    if (Contains(projection_, column)) {
        TQVXFieldLink copy = columns_[static_cast<size_t>(column)];
        // The expression stays with the original link; the copy only points at it.
        copy.OwnsExpression = false;
        copy.ProjectionCopy = true;
        column = AddColumn(std::move(copy));
    }
    TQVXFieldLink& link = columns_[static_cast<size_t>(column)];
    if (!alias.empty())
        link.DisplayName = alias;
    else if (!starItem)
        link.DisplayName = SameName(writtenName, link.Name) ? writtenName : link.Name;
    projection_.push_back(column);
}

// Consumes the list: computed items have their expressions moved out of it, so it cannot be used
// for a second projection. The projection follows the order of the items.
void TQVXAO::BuildProjection(TQVXSelectList& list, bool distinct) {
    // An empty list means all columns, as "*" would; the loop below then has nothing to do.
    if (list.Items.empty()) {
        std::vector<int32_t> all;
        FindFields("*", "", false, &all, true);
        for (int32_t c : all) AddProjectedColumn(c, "", true, "");
    }
    for (size_t i = 0; i < list.Items.size(); ++i) {
        const TQVXSelectListItem& item = list.Items[i];
        if (item.IsExpression) {
            std::unique_ptr<TQVXExpression> expression = std::move(list.Expressions[i]);
            expression->BindToAO(this);
            TQVXFieldLink link;
            link.Name = item.Alias.empty() ? MakeUniqueName("Expr") : item.Alias;
            link.DisplayName = link.Name;
            link.FieldName = link.Name;
            link.DataType = expression->GetDataType();
            link.Size = expression->GetDataSize();
            link.Precision = expression->GetPrecision();
            // A computed BLOB has no stored column to take these settings from, so fixed ones are
            // given here; AddResultFieldDef passes them on to the result table's field.
            if (IsBLOBAdvancedFieldType(link.DataType)) {
                link.BlobCompressionAlgorithm = 0;
                link.BlobCompressionMode = 0;
                link.BlobBlockSize = 102400;
            }
            link.Owner = this;
            link.OwnsExpression = true;
            link.HasAggregates = expression->HasAggregates();
            link.Expression = expression.get();
            // The link keeps the plain pointer taken above. Moving the owner into the list does
            // not move the expression, so the pointer stays good until ReleaseChildren clears
            // both.
            ownedExpressions_.push_back(std::move(expression));
            hasComputedColumns_ = true;
            if (link.HasAggregates) hasAggregates_ = true;
            projection_.push_back(AddColumn(std::move(link)));
            continue;
        }
        std::vector<int32_t> found;
        const std::string name = item.AllColumns ? "*" : item.FieldName;
        FindFields(name, item.TableName, false, &found, true);
        if (found.empty())
            throw EQVXException::CreateFmt(
                10305, "Cannot find field %s",
                item.TableName.empty() ? name : item.TableName + "." + name);
        if (item.AllColumns) {
            for (int32_t c : found) AddProjectedColumn(c, "", true, "");
        } else {
            AddProjectedColumn(found.front(), item.Alias, false, item.FieldName);
        }
    }
    for (int32_t c : projection_) {
        TQVXFieldLink& link = columns_[static_cast<size_t>(c)];
        if (link.DisplayName.empty()) link.DisplayName = link.Name;
    }
    if (distinct) distinctRequested_ = true;
    // Taken before SetOrderBy can append sort-only columns, so BuildProjection has to run first.
    // Everything from this position on is stored but neither shown nor compared by DISTINCT.
    visibleCount_ = static_cast<int32_t>(projection_.size());
}

// A column still read from a source goes by its stored field name. Once it reads this node's own
// result, or is computed, it goes by its shown name, as that is what the result table's field was
// named after.
std::string TQVXAO::SortFieldName(int32_t column) const {
    const TQVXFieldLink& link = columns_[static_cast<size_t>(column)];
    const bool readsOwnResult =
        link.DataSet != nullptr && resultTable_ && link.DataSet == resultDataSet_;
    if (link.DataSet != nullptr && !readsOwnResult)
        return link.FieldName.empty() ? link.Name : link.FieldName;
    return link.DisplayName.empty() ? link.Name : link.DisplayName;
}

void TQVXAO::SetOrderBy(const std::vector<TQVXSortSpecification>& specs,
                        const std::string& indexName) {
    // An order given by index name needs no sort columns, so the specifications are ignored and
    // sortColumns_ stays as it was.
    if (!indexName.empty()) {
        orderIndexName_ = indexName;
        orderBySet_ = true;
        return;
    }
    for (const TQVXSortSpecification& spec : specs) {
        int32_t column = -1;
        if (spec.ColumnNumber != -1) {
            const int32_t n = spec.ColumnNumber;
            const auto length = static_cast<int32_t>(projection_.size());
            // Column numbers start at 1, while the message reports them from 0: ORDER BY 3 over
            // two columns raises with FieldNo = 2.
            if (n < 1 || n - 1 >= length)
                throw EQVXException::CreateFmt(
                    11666, "Invalid field number in ORDER BY clause. FieldNo = %d, number of fields = %d",
                    n - 1, length);
            column = projection_[static_cast<size_t>(n - 1)];
        } else {
            std::vector<int32_t> found;
            FindFields(spec.FieldName, spec.TableName, false, &found, true);
            if (found.empty())
                throw EQVXException::CreateFmt(30195, "Column '%s' from ORDER BY clause not found",
                                               spec.FieldName);
            column = found.front();
        }
        columns_[static_cast<size_t>(column)].Hidden = false;
        auto at = std::find(projection_.begin(), projection_.end(), column);
        // A sort column that is not selected is appended behind the visible ones, so that the
        // result table stores it for its index. FinishResult hides it again.
        if (at == projection_.end()) {
            projection_.push_back(column);
            at = projection_.end() - 1;
        }
        // A column sorted on a second time changes nothing (the first decides
        // among its equal values already); an index cannot name it twice.
        const auto position = static_cast<int32_t>(at - projection_.begin());
        if (std::any_of(sortColumns_.begin(), sortColumns_.end(),
                        [&](const TSortColumn& s) { return s.Position == position; }))
            continue;
        sortColumns_.push_back({position, spec.Descending, spec.CaseInsensitive});
        // These three lists run parallel to sortColumns_; a repeated column is skipped before any
        // of them grows, so equal positions describe the same sort column.
        orderFields_.push_back(AnsiUpperCase(SortFieldName(column)));
        orderDirections_.push_back(spec.Descending ? "DESC" : "ASC");
        orderCases_.push_back(spec.CaseInsensitive ? "NO_CASE" : "CASE");
    }
    orderBySet_ = true;
}

}  // namespace qvx
