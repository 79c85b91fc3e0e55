// Index definitions between the framework and the engine, foreign keys
// between the component's list and the engine's constraints, and the field
// lists both are written in.
#include <string>

#include "engine/access/definition_converters.h"
#include "engine/foundation/exception.h"

namespace qvx {
namespace {

// Counted in bytes, since the cut is made on a string_view of char.
constexpr size_t kMaxEngineNameLength = 255;

// Without the blanks and control characters around it.
std::string_view TrimBlanks(std::string_view s) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // trimmed as blanks.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// A linear search that ignores case, so "id" in a list of descending fields matches the index
// field "ID".
bool ListHasName(const std::vector<std::string>& names, std::string_view name) {
    for (const std::string& n : names)
        if (SameDefinitionName(n, name)) return true;
    return false;
}

// Writes the form that SplitFieldList reads: columns A and B become "A;B", with no separator at
// the end. Column can be any type with a Name that appends to a string.
template <class Column>
std::string JoinColumnNames(const std::vector<Column>& columns) {
    std::string out;
    for (size_t i = 0; i < columns.size(); ++i) (out += i ? ";" : "") += columns[i].Name;
    return out;
}

}  // namespace

// Every name these converters hand to the engine's definitions as a field, index, key or
// referenced table goes through here; shorter names are copied unchanged.
std::string EngineDefinitionName(std::string_view name) {
    return std::string(name.substr(0, kMaxEngineNameLength));
}

// Accepts both "," and ";" and trims each name, so "Id; Name," gives "Id" and "Name". A separator
// at the end adds no name, but an empty place between two separators yields an empty one. The old
// contents of names are dropped first, so text must not point into them.
void SplitFieldList(std::vector<std::string>& names, std::string_view text) {
    names.clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(",;", start);
        // The last name has no separator after it. Taking the end of the text makes start one more
        // than the size, which ends the loop.
        if (end == std::string_view::npos) end = text.size();
        names.emplace_back(TrimBlanks(text.substr(start, end - start)));
        start = end + 1;
    }
}

// Fills indexDef from field lists given as text. Each field must be known to the framework's
// definitions or to the advanced ones; being in either list is enough. On an unknown field it
// throws with the definition partly filled.
void BuildIndexDef(TQVXIndexDef& indexDef, std::string_view name, std::string_view fields,
                   const TQVXAdvFieldDefs& advFieldDefs, const TFieldDefs& dataSetFieldDefs,
                   std::string_view caseInsFields, std::string_view descFields, uint32_t options) {
    if (name.empty()) throw EQVXException::CreateFmt(20048, "Invalid index name '%s'", "");
    if (fields.empty()) throw EQVXException::CreateFmt(20049, "Cannot find index field '%s'", "");
    indexDef.Name = EngineDefinitionName(name);
    indexDef.Unique = (options & kIndexOptionUnique) != 0;
    indexDef.Primary = (options & kIndexOptionPrimary) != 0;
    std::vector<std::string> names, descending, caseInsensitive;
    SplitFieldList(names, fields);
    SplitFieldList(descending, descFields);
    SplitFieldList(caseInsensitive, caseInsFields);
    indexDef.SetColumnCount(static_cast<int32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& field = names[i];
        // The lookup uses the full name as given; only the stored FieldName is cut to the engine's
        // length.
        if (!DataSetFieldDefsHasField(dataSetFieldDefs, field) && !advFieldDefs.Find(field))
            throw EQVXException::CreateFmt(20050, "Cannot find index field '%s'", field);
        TQVXIndexColumn& column = indexDef.GetColumn(static_cast<int32_t>(i));
        column.FieldName = EngineDefinitionName(field);
        // The option applies to all columns only when no fields are listed. For fields "A;B" with
        // the option set, descFields "B" makes only B descending, while an empty descFields makes
        // both descending. Case-insensitivity follows the same rule.
        column.Descending = ListHasName(descending, field) ||
                            ((options & kIndexOptionDescending) && descending.empty());
        column.CaseInsensitive =
            ListHasName(caseInsensitive, field) ||
            ((options & kIndexOptionCaseInsensitive) && caseInsensitive.empty());
    }
}

// The option set is passed on as raw bits, so the kIndexOption masks tested in BuildIndexDef must
// match the bit positions of the framework's index options.
void IndexDefToEngineIndexDef(const TIndexDef& dataSetIndexDef, TQVXIndexDef& indexDef,
                              const TFieldDefs& dataSetFieldDefs,
                              const TQVXAdvFieldDefs& advFieldDefs) {
    BuildIndexDef(indexDef, dataSetIndexDef.Name(), dataSetIndexDef.Fields, advFieldDefs,
                  dataSetFieldDefs, dataSetIndexDef.CaseInsFields, dataSetIndexDef.DescFields,
                  static_cast<uint32_t>(dataSetIndexDef.Options.Bits()));
}

// dataSetFieldDefs and advFieldDefs must already be filled, because BuildIndexDef checks each
// index column against them.
void IndexDefsToEngineIndexDefs(const TIndexDefs& dataSetIndexDefs, TQVXIndexDefs& indexDefs,
                                const TFieldDefs& dataSetFieldDefs,
                                const TQVXAdvFieldDefs& advFieldDefs) {
    indexDefs.Clear();
    for (int i = 0; i < dataSetIndexDefs.Count(); ++i)
        IndexDefToEngineIndexDef(dataSetIndexDefs[i], *indexDefs.AddIndexDef(), dataSetFieldDefs,
                                 advFieldDefs);
}

// Direction and case go back as field lists, not as options. Columns A descending and B ascending
// give fields "A;B" and DescFields "A"; if both descend, DescFields names both, which
// BuildIndexDef reads back to the same columns.
void EngineIndexDefsToIndexDefs(const TQVXIndexDefs& indexDefs, TIndexDefs& dataSetIndexDefs) {
    dataSetIndexDefs.Clear();
    for (int32_t i = 0; i < indexDefs.GetCount(); ++i) {
        const TQVXIndexDef& index = *indexDefs.GetIndexDef(i);
        std::string fields, descFields, caseInsFields;
        auto append = [](std::string& list, const std::string& name) {
            (list += list.empty() ? "" : ";") += name;
        };
        for (int32_t c = 0; c < index.GetColumnCount(); ++c) {
            const TQVXIndexColumn& column = index.GetColumn(c);
            append(fields, column.FieldName);
            if (column.Descending) append(descFields, column.FieldName);
            if (column.CaseInsensitive) append(caseInsFields, column.FieldName);
        }
        TIndexOptions options;
        options.Set(ixPrimary, index.Primary);
        options.Set(ixUnique, index.Unique);
        TIndexDef& def = dataSetIndexDefs.Add(index.Name, fields, options);
        def.DescFields = descFields;
        def.CaseInsFields = caseInsFields;
    }
}

// Fills an engine constraint from the component's definition by names alone: the constraint's own
// ID and those of its columns are set to -1.
void ForeignKeyDefToConstraint(const TQVXForeignKeyDef& foreignKeyDef,
                               TQVXConstraintDefForeignKey& constraint) {
    constraint.Name = EngineDefinitionName(foreignKeyDef.Name);
    constraint.ObjectID = -1;
    constraint.TableName = EngineDefinitionName(foreignKeyDef.ReferencedTable);
    constraint.MatchType = foreignKeyDef.MatchType;
    constraint.DeleteAction = foreignKeyDef.DeleteAction;
    constraint.UpdateAction = foreignKeyDef.UpdateAction;
    std::vector<std::string> names;
    SplitFieldList(names, foreignKeyDef.Columns);
    if (names.empty())
        throw EQVXException::CreateFmt(11418,
                                       "Error - no columns specified in foreign key definition, "
                                       "key name = %s, reference table name = %s",
                                       foreignKeyDef.Name, foreignKeyDef.ReferencedTable);
    // Columns are appended below, so a constraint that is filled a second time must first lose its
    // old ones.
    constraint.Columns.clear();
    for (const std::string& name : names)
        constraint.Columns.push_back({EngineDefinitionName(name), -1});
}

// Appends without clearing, so the NOT NULL, CHECK and key constraints already in the list stay.
// AdvFieldDefsToFieldDefs clears the same kind of list, so when both fill one list it has to run
// first.
void ForeignKeyDefsToConstraints(const TQVXForeignKeyDefs& foreignKeyDefs,
                                 TQVXConstraintDefs& constraintDefs) {
    for (int32_t i = 0; i < foreignKeyDefs.GetCount(); ++i)
        ForeignKeyDefToConstraint(*foreignKeyDefs.GetItem(i), *constraintDefs.AddForeignKey());
}

// Picks the foreign keys out of the mixed constraint list, in their order there, and replaces the
// former contents of foreignKeyDefs. The ConstraintType test is what makes the static_cast below
// valid.
void ConstraintsToForeignKeyDefs(const TQVXConstraintDefs& constraintDefs,
                                 TQVXForeignKeyDefs& foreignKeyDefs) {
    foreignKeyDefs.Clear();
    for (int32_t i = 0; i < constraintDefs.GetCount(); ++i) {
        const TQVXConstraintDef& constraint = *constraintDefs.GetConstraintDef(i);
        if (constraint.ConstraintType != kConstraintForeignKey) continue;
        const auto& key = static_cast<const TQVXConstraintDefForeignKey&>(constraint);
        TQVXForeignKeyDef& def = *foreignKeyDefs.Add();
        def.Name = key.Name;
        def.ReferencedTable = key.TableName;
        def.MatchType = key.MatchType;
        def.DeleteAction = key.DeleteAction;
        def.UpdateAction = key.UpdateAction;
        def.Columns = JoinColumnNames(key.Columns);
    }
}

// Keeps the foreign keys pointing at a table whose name changes. It goes through the whole list,
// since several keys can refer to the same table; oldName is matched without regard to case, and
// newName is stored as given.
void RenameReferencedTable(std::string_view oldName, std::string_view newName,
                           TQVXForeignKeyDefs& foreignKeyDefs) {
    for (int32_t i = 0; i < foreignKeyDefs.GetCount(); ++i) {
        TQVXForeignKeyDef& def = *foreignKeyDefs.GetItem(i);
        if (SameDefinitionName(def.ReferencedTable, oldName)) def.ReferencedTable = newName;
    }
}

}  // namespace qvx
