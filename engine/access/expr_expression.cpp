/*
 * Holds the tree of one condition or value and carries out what concerns the tree as a whole. The
 * tree is built or handed in, bound to a cursor or an operator, prepared, and then evaluated for
 * each record buffer it is given. The optimiser operations see the root as a list of conjuncts,
 * either the children of an AND or the root alone, and move single conjuncts to other expressions.
 * Such a move passes ownership but leaves the node where it is in memory, so plain pointers to it
 * stay good.
 */
#include "engine/access/expr_expression.h"

#include <algorithm>
#include <typeinfo>

#include "engine/access/expr_logic.h"
#include "engine/access/expr_subquery.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/schema_constraint_def.h"
#include "engine/foundation/schema_index_def.h"
#include "engine/storage/cursor.h"
#include "platform/text/collation.h"

namespace qvx {

// Takes over the options and parameters but not the tree. The parameters are copied into a list of
// this expression's own, so it does not depend on how long the source lives.
void TQVXExpression::AssignOptions(const TQVXExpression& source) {
    Lexer = source.Lexer;
    CaseInsensitive = source.CaseInsensitive;
    PartialCompare = source.PartialCompare;
    StrictNulls = source.StrictNulls;
    if (!source.Params) {
        ownParams_.reset();
        Params = nullptr;
        return;
    }
    auto copy = std::make_unique<TQVXSQLParams>();
    for (int32_t i = 0; i < source.Params->GetCount(); ++i)
        copy->AddParam().Assign(source.Params->GetParam(i), true);
    // The old list is released only after the copy is complete, so a source whose Params points at
    // that very list is still read correctly.
    ownParams_ = std::move(copy);
    Params = ownParams_.get();
}

// The result is null only when there is no tree. Otherwise it points at a variant inside the tree,
// which the next evaluation may overwrite, so a caller that needs the value longer must copy it.
TQVXVariant* TQVXExpression::Evaluate(bool keepNull) {
    if (!Root) return nullptr;
    TQVXVariant& result = Root->Evaluate();
    if (!keepNull && result.IsNull()) {
        result.Clear(bftLogical);  // a typed null would convert the logical to its type
        result.SetAsBoolean(false);
    }
    return &result;
}

bool TQVXExpression::EvaluateAsBoolean() {
    // Unlike Evaluate, a missing tree is an error here. A null value counts as false and is left
    // unchanged in its node.
    if (!Root) throw EQVXException(30110, "Value is Null");
    TQVXVariant& result = Root->Evaluate();
    return !result.IsNull() && LogicalOf(result);
}

void TQVXExpression::SetRecordBuffer(uint8_t* recordBuffer) {
    if (!Root) return;
    Root->SetRecordBuffer(recordBuffer);
    // Here and in both Bind methods Prepare comes last, so that it meets nodes already pointing at
    // the new buffer, operator or cursor.
    Root->Prepare();
}

void TQVXExpression::BindToAO(IQVXAlgebraOperator* op) {
    if (!Root) return;
    Root->BindToAO(op);
    Root->Prepare();
}

void TQVXExpression::BindToCursor(TQVXCursor* cursor) {
    Cursor = cursor;
    if (!Root) return;
    Root->BindToCursor(cursor);
    Root->Prepare();
}

bool TQVXExpression::IsConstant() const {
    return Root && dynamic_cast<TQVXExprNodeConst*>(Root.get()) != nullptr;
}

bool TQVXExpression::IsNullConstant() const {
    // Result is read without evaluating, which works only because a constant node keeps its value
    // there.
    return IsConstant() && Root->Result.IsNull();
}

bool TQVXExpression::IsFieldReference() const {
    return Root && dynamic_cast<TQVXExprNodeField*>(Root.get()) != nullptr;
}

void TQVXExpression::GetFieldReference(std::string& tableName, std::string& fieldName) const {
    auto* field = Root ? dynamic_cast<TQVXExprNodeField*>(Root.get()) : nullptr;
    if (!field) throw EQVXException(30198, "Node is not field");
    tableName = field->TableName();
    fieldName = field->FieldName();
}

// Lifts the children of nested ANDs into the root until none is left, so that Conjuncts sees every
// condition: AND(a, AND(b, c)) becomes AND(a, b, c). An AND below an OR is not touched, as only
// direct children are looked at.
void TQVXExpression::FlattenConjunctions() {
    if (!Root || Root->Kind != ekAnd) return;
    for (;;) {
        int32_t nested = -1;
        for (int32_t i = 0; i < Root->ChildCount(); ++i)
            if (Root->Child(i)->Kind == ekAnd) {
                nested = i;
                break;
            }
        if (nested < 0) return;
        // The lifted children go to the end and may be ANDs themselves, so the search starts over
        // after each step. The order can change: AND(AND(a, b), c) ends as AND(c, a, b).
        TQVXExprNodePtr inner = Root->DetachChild(nested);
        for (auto& c : inner->Children) Root->AddChild(std::move(c));
    }
}

// ---- Builders ----

namespace {

TQVXExprNodePtr KeyComparison(TQVXCursor* cursor, const std::string& fieldName,
                              const TQVXVariant& value, bool caseInsensitive, bool partial,
                              bool strictNulls) {
    auto field = std::make_unique<TQVXExprNodeField>(cursor, std::string(), fieldName);
    auto constant = std::make_unique<TQVXExprNodeConst>();
    // The constant must hold its own value, because the foreign key builders reuse one variant for
    // all their columns.
    constant->Result.Assign(value, true);
    return std::make_unique<TQVXExprNodeComparison>(ekEqual, caseInsensitive, partial,
                                                    strictNulls, std::move(field),
                                                    std::move(constant));
}

std::vector<std::string> SplitFieldNameList(std::string_view text) {
    std::vector<std::string> names;
    size_t start = 0;
    // After a trailing ';' start equals the text size and the piece is empty; after the last piece
    // start is one past the size, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view name = text.substr(start, end - start);
        while (!name.empty() && static_cast<unsigned char>(name.front()) <= 32)
            name.remove_prefix(1);
        while (!name.empty() && static_cast<unsigned char>(name.back()) <= 32)
            name.remove_suffix(1);
        // Empty pieces are dropped: ' id ; ;Name;' gives ID and NAME, so stray separators do not
        // upset the count the caller checks.
        if (!name.empty()) names.push_back(AnsiUpperCase(name));
        start = end + 1;
    }
    return names;
}

// Joins the comparisons: one alone is the root, several an AND node.
TQVXExprNodePtr Conjunction(std::vector<TQVXExprNodePtr> parts, bool alwaysAnd) {
    // No comparison at all means no tree, not an AND without children.
    if (parts.empty()) return nullptr;
    if (parts.size() == 1 && !alwaysAnd) return std::move(parts[0]);
    auto node = std::make_unique<TQVXExprNodeBoolean>(ekAnd);
    for (auto& p : parts) node->AddChild(std::move(p));
    return node;
}

}  // namespace

void TQVXExpression::BuildLocateCondition(TQVXCursor* cursor, std::string_view keyFields,
                                          std::span<TQVXVariant* const> keyValues,
                                          bool caseInsensitive, bool partialKey) {
    Clear();
    Cursor = cursor;
    StrictNulls = false;
    const std::vector<std::string> names = SplitFieldNameList(keyFields);
    // The counts must agree before the loop below, which uses an index into the names to read
    // keyValues.
    if (names.size() != keyValues.size())
        throw EQVXException::CreateFmt(30112,
                                       "Count of FieldNames (%d) not equal counts of KeyValues (%d)",
                                       static_cast<int32_t>(names.size()),
                                       static_cast<int32_t>(keyValues.size()));
    std::vector<TQVXExprNodePtr> parts;
    for (size_t i = 0; i < names.size(); ++i)
        parts.push_back(
            KeyComparison(cursor, names[i], *keyValues[i], caseInsensitive, partialKey, false));
    Root = Conjunction(std::move(parts), false);
    // Without a cursor the nodes stay unprepared until BindToCursor is called.
    if (Cursor) Prepare();
}

// Builds the search for the row that a referencing row points to. The values come from the
// referencing cursor's current record and are paired with the primary index columns by position,
// so both must list the key in the same order.
void TQVXExpression::BuildReferencedKeyCondition(TQVXCursor& referencedCursor,
                                                 TQVXCursor& referencingCursor,
                                                 const TQVXIndexDef& primaryIndexDef,
                                                 const TQVXConstraintDefForeignKey& foreignKey) {
    Clear();
    Cursor = &referencedCursor;
    CaseInsensitive = PartialCompare = StrictNulls = false;
    std::vector<TQVXExprNodePtr> parts;
    bool lastColumnFirst = false;
    TQVXVariant value;
    const size_t count = foreignKey.Columns.size();
    for (size_t i = 0; i < count; ++i) {
        const int32_t from = referencingCursor.TableFieldDefs.IndexOfID(foreignKey.Columns[i].FieldID);
        if (from < 0)
            throw EQVXException::CreateFmt(30115, "Field '%s' not found", foreignKey.Columns[i].Name);
        referencingCursor.GetFieldValue(value, from, true, true);
        // A null column drops out and the others alone decide. If all are null, the tree stays
        // empty.
        if (value.IsNull()) continue;
        if (parts.empty()) lastColumnFirst = i + 1 == count;
        parts.push_back(KeyComparison(&referencedCursor,
                                      primaryIndexDef.GetColumn(static_cast<int32_t>(i)).FieldName,
                                      value, false, false, false));
    }
    // A lone comparison becomes the root only if it belongs to the last key column. For a key (A,
    // B), a null in A leaves plain B, while a null in B leaves an AND with the single child A.
    Root = Conjunction(std::move(parts), !lastColumnFirst);
    Prepare();
}

// The opposite direction: finds the rows that refer to the referenced cursor's current record. The
// value is looked up by the primary index column's name and compared with the action's column at
// the same position.
void TQVXExpression::BuildReferencingRowsCondition(TQVXCursor& referencingCursor,
                                                   TQVXCursor& referencedCursor,
                                                   const TQVXIndexDef& primaryIndexDef,
                                                   const TQVXConstraintDefForeignKeyAction& action) {
    Clear();
    Cursor = &referencingCursor;
    CaseInsensitive = PartialCompare = false;
    StrictNulls = action.MatchType == mtPartial;
    std::vector<TQVXExprNodePtr> parts;
    bool lastColumnFirst = false;
    TQVXVariant value;
    const size_t count = action.Columns.size();
    for (size_t i = 0; i < count; ++i) {
        const std::string& pkName = primaryIndexDef.GetColumn(static_cast<int32_t>(i)).FieldName;
        const int32_t from = referencedCursor.TableFieldDefs.IndexOfName(pkName);
        if (from < 0) throw EQVXException::CreateFmt(30115, "Field '%s' not found", pkName);
        referencedCursor.GetFieldValue(value, from, true, true);
        // Under a partial match a null stays in as a strict comparison, which is false for every
        // row. Otherwise the column is left out and the remaining ones decide.
        if (value.IsNull() && !StrictNulls) continue;
        if (parts.empty()) lastColumnFirst = i + 1 == count;
        parts.push_back(KeyComparison(&referencingCursor, action.Columns[i].Name, value, false,
                                      false, StrictNulls));
    }
    Root = Conjunction(std::move(parts), !lastColumnFirst);
    Prepare();
}

// ---- Conjuncts ----

std::vector<TQVXExprNode*> TQVXExpression::Conjuncts() const {
    // The list is a snapshot of pointers that own nothing, so callers can take conjuncts out of
    // the tree while walking it.
    std::vector<TQVXExprNode*> list;
    if (!Root) return list;
    if (Root->Kind != ekAnd) {
        list.push_back(Root.get());
        return list;
    }
    for (auto& c : Root->Children)
        if (c) list.push_back(c.get());
    return list;
}

// Ownership goes to the caller, and the conjunct must be the root or a direct child of it;
// anything deeper raises. An AND left with one child remains an AND.
TQVXExprNodePtr TQVXExpression::TakeConjunct(TQVXExprNode* conjunct) {
    if (Root.get() == conjunct) return std::move(Root);
    const int32_t at = Root ? Root->IndexOfChild(conjunct) : -1;
    if (at < 0) throw EQVXException(20059, "Invalid index No (IndexOf)");
    TQVXExprNodePtr taken = Root->DetachChild(at);
    // An emptied AND is removed, so that the condition reads as absent and not as an AND of
    // nothing.
    if (Root->ChildCount() == 0) Root.reset();
    return taken;
}

namespace {

// One more conjunct: the root when there is none, appended to an AND root,
// else a new AND over the old root and the conjunct.
void AppendConjunct(TQVXExprNodePtr& root, TQVXExprNodePtr node) {
    if (!root) {
        root = std::move(node);
    } else if (root->Kind == ekAnd) {
        root->AddChild(std::move(node));
    } else {
        auto conjunction = std::make_unique<TQVXExprNodeBoolean>(ekAnd);
        conjunction->AddChild(std::move(root));
        conjunction->AddChild(std::move(node));
        root = std::move(conjunction);
    }
}

}  // namespace

void TQVXExpression::AddCondition(TQVXExprNode* comparison) {
    // The expression owns the node from here on: it must come from new, and the caller must
    // neither delete it nor add it a second time.
    AppendConjunct(Root, TQVXExprNodePtr(comparison));
}

// True when some conjunct can hold for no row, which settles the whole AND. False proves nothing:
// it only says that no such conjunct was recognised.
bool TQVXExpression::HasOverlongStringEquality() const {
    if (!Root) return false;
    if (Root->Kind != ekAnd && !(Root->Kind >= ekEqual && Root->Kind <= ekLessOrEqual)) return false;
    for (TQVXExprNode* c : Conjuncts()) {
        if (c->Kind < ekEqual || c->Kind > ekLessOrEqual || c->ChildCount() != 2) continue;
        // The field may stand on either side of the comparison; 1 - i is the other side.
        for (int i = 0; i < 2; ++i) {
            auto* field = dynamic_cast<TQVXExprNodeField*>(c->Child(i));
            if (!field) continue;
            // A constant, or a scalar sub-query's value once this run has
            // evaluated it (the index extraction does, before the search).
            const TQVXVariant* value = nullptr;
            if (auto* constant = dynamic_cast<TQVXExprNodeConst*>(c->Child(1 - i)))
                value = &constant->Result;
            else if (TQVXExprNodeSubQuery* subQuery = AsScalarSubQuery(c->Child(1 - i)))
                value = subQuery->ValueOfThisRun();
            if (!value) continue;
            // A strict comparison (not <>) with null is false for every row.
            if (value->IsNull()) {
                const auto* comparison = dynamic_cast<TQVXExprNodeComparison*>(c);
                if (c->Kind != ekNotEqual && comparison && comparison->StrictNulls) return true;
                continue;
            }
            if (c->Kind != ekEqual) continue;
            // Only a sized text has a longest value: a memo's size is no bound.
            const uint8_t type = field->BaseType();
            if (type < bftFixedChar || type > bftWideString || field->FieldNo() < 0) continue;
            const TQVXVariant& v = *value;
            if (!v.IsString() || v.IsWideString()) continue;  // only a text has a length here
            const auto* bytes = static_cast<const char*>(v.Data);
            // The length ends at the terminator or at DataSize, whichever comes first, so a text
            // without a terminator is not read past its end.
            const size_t length = strnlen(bytes, static_cast<size_t>(v.DataSize));
            // A text of 12 bytes cannot equal a field whose size is 10. The cast keeps the
            // comparison signed.
            if (static_cast<int64_t>(length) > field->GetDataSize()) return true;
        }
    }
    return false;
}

namespace {

bool AddFieldNumbersOfTree(const TQVXExprNode* node, std::vector<int32_t>& fields) {
    if (!node) return true;
    if (const auto* field = dynamic_cast<const TQVXExprNodeField*>(node)) {
        // One field without a cursor or number makes the whole answer false. Numbers found before
        // it are already in the list, so a caller must not use the list then. A field read twice
        // is listed twice.
        if (!field->Cursor() || field->FieldNo() < 0) return false;
        fields.push_back(field->FieldNo());
    }
    for (int32_t i = 0; i < node->ChildCount(); ++i)
        if (!AddFieldNumbersOfTree(node->Child(i), fields)) return false;
    return true;
}

}  // namespace

bool TQVXExpression::AddReadFieldNumbers(std::vector<int32_t>& fields) const {
    return AddFieldNumbersOfTree(Root.get(), fields);
}

const TQVXExprNodeComparison* TQVXExpression::RootComparison() const {
    // Asked once for every record a search passes: the exact class is
    // checked (no node derives from a comparison), cheaper than a cast.
    const TQVXExprNode* root = Root.get();
    if (!root || typeid(*root) != typeid(TQVXExprNodeComparison)) return nullptr;
    return static_cast<const TQVXExprNodeComparison*>(root);
}

bool TQVXExpression::ComparedField(const uint8_t* recordBuffer, int32_t& fieldNo,
                                   int32_t& size) const {
    const TQVXExprNodeComparison* comparison = RootComparison();
    // When the root is not a comparison, fieldNo and size are left as the caller set them.
    return comparison && comparison->ComparedField(recordBuffer, fieldNo, size);
}

int32_t TQVXExpression::HoldsForFieldBytes(const uint8_t* bytes, int32_t size, bool null) {
    const TQVXExprNodeComparison* comparison = RootComparison();
    // -1 means that the root is not a single comparison; it is no verdict on the row.
    return comparison ? comparison->HoldsForFieldBytes(bytes, size, null) : -1;
}

// ---- Optimiser operations ----

void TQVXExpression::ResolveColumnAliases(const TQVXSelectListItem* items, int32_t count) {
    if (Root) Root->ResolveAliases(items, count);
}

// Moves each conjunct to an operator that can bind it. The children are offered the conditions
// before the operator itself, so a conjunct sinks as deep as it can, and what no operator takes
// stays in this expression.
void TQVXExpression::PushDownConditions(IQVXAlgebraOperator* op, bool noRecursion) {
    if (!op) return;
    if (!noRecursion) {
        const TQVXJoinKind join = op->JoinKind();
        // The side an outer join must preserve is the only one that may be filtered early. In a
        // left join, removing right rows beforehand would turn matches into rows filled with nulls
        // instead of dropping them; a full join therefore bars both sides.
        const bool intoLeft = join != TQVXJoinKind::Right && join != TQVXJoinKind::Full;
        const bool intoRight = join != TQVXJoinKind::Left && join != TQVXJoinKind::Full;
        if (intoLeft && op->LeftChild()) PushDownConditions(op->LeftChild(), false);
        if (intoRight && op->RightChild()) PushDownConditions(op->RightChild(), false);
    }
    if (!Root) return;
    TQVXExpression* old = op->GetCondition();
    // The operator's present condition is taken out first, so that new conjuncts are joined to it
    // by AND. If nothing moves, it must be put back.
    TQVXExprNodePtr target = old ? std::move(old->Root) : nullptr;
    bool moved = false;
    for (TQVXExprNode* c : Conjuncts()) {
        if (!c->CanBindTo(op)) continue;
        AppendConjunct(target, TakeConjunct(c));
        moved = true;
    }
    if (!moved) {
        if (old) old->Root = std::move(target);
        return;
    }
    auto condition = std::make_unique<TQVXExpression>(std::move(target));
    // The combined condition runs with the options of this expression, not with those of the
    // condition it replaces.
    condition->AssignOptions(*this);
    op->SetCondition(std::move(condition));
}

int32_t TQVXExpression::ExtractJoinFields(IQVXAlgebraOperator* left, IQVXAlgebraOperator* right,
                                          TQVXFields& leftFields, TQVXFields& rightFields) {
    int32_t pairs = 0;
    for (TQVXExprNode* c : Conjuncts()) {
        if (c->Kind != ekEqual || !c->IsJoinCondition(left, right)) continue;
        // The casts are unchecked and count on IsJoinCondition accepting only a comparison of two
        // fields.
        auto* a = static_cast<TQVXExprNodeField*>(c->Child(0));
        auto* b = static_cast<TQVXExprNodeField*>(c->Child(1));
        int32_t column = -1;
        // For B.X = A.Y with A on the left, the left input does not find B.X, so the two are
        // swapped. Equal positions in leftFields and rightFields thus form one pair.
        if (left->FindFields(a->TableName(), a->FieldName(), column) != 1) std::swap(a, b);
        leftFields.Add(a->TableName(), a->FieldName());
        rightFields.Add(b->TableName(), b->FieldName());
        ++pairs;
        // The returned node is dropped and so destroyed, which is why the names are added before
        // this call: a and b point into it.
        TakeConjunct(c);
    }
    return pairs;
}

std::unique_ptr<TQVXExpression> TQVXExpression::ExtractTableCondition(
    IQVXAlgebraOperator* tableOperator) {
    std::vector<TQVXExprNodePtr> taken;
    // RefersOnlyTo picks the conjuncts this table can decide alone; the rest stay in place.
    for (TQVXExprNode* c : Conjuncts())
        if (c->RefersOnlyTo(tableOperator)) taken.push_back(TakeConjunct(c));
    if (taken.empty()) return nullptr;
    auto result = std::make_unique<TQVXExpression>();
    result->AssignOptions(*this);
    result->Root = Conjunction(std::move(taken), false);
    // Binding also prepares the tree. For an operator without a cursor the condition is returned
    // unbound, and the caller has to bind it before evaluating.
    if (TQVXCursor* cursor = tableOperator->TableCursor()) result->BindToCursor(cursor);
    return result;
}

}  // namespace qvx
