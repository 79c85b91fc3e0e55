// Field and index definitions.
#include "platform/data/dataset.h"
#include "platform/data/fields.h"
#include "platform/text/collation.h"

namespace qvx {

namespace {

// Duplicate checks and lookups of definitions share this comparison, so a name refused as a
// duplicate is one that IndexOf would find.
bool SameName(std::string_view a, std::string_view b) {
    return AnsiSameText(a, b);
}

}  // namespace

// ---- TFieldDef / TFieldDefs ----------------------------------------------------------

void TFieldDef::SetName(const std::string& name) {
    // A change of case only, such as "Id" to "ID", is stored before the duplicate check, because
    // IndexOf would find this very definition and refuse it.
    if (SameName(name, name_)) {
        name_ = name;
        return;
    }
    if (!name.empty() && collection_ != nullptr && collection_->IndexOf(name) >= 0)
        DatabaseErrorFmt("Duplicate name '%s' in %s", nullptr, name, "TFieldDefs");
    name_ = name;
}

// Found by address, not by name, and counted from 1: the first definition answers 1. A definition
// that is not in its collection's list, as during Add, answers 0.
int32_t TFieldDef::FieldNo() const {
    if (collection_ == nullptr) return 0;
    for (int i = 0; i < collection_->Count(); ++i)
        if (&(*collection_)[i] == this) return i + 1;
    return 0;
}

// Name, size and kind are set before the field joins the dataset, because SetDataSet checks the
// name the field already carries against the dataset's other fields.
TField* TFieldDef::CreateField(TComponent* owner, TDataSet* dataSet) const {
    TField* field = CreateFieldOfType(DataType, owner, name_);
    try {
        // Zero leaves the size the field was created with; BLOB fields are given the definition's
        // size even when it is zero.
        if (Size != 0 || field->IsBlob()) field->SetSize(Size);
        field->SetFieldName(name_);
        field->Required = Required;
        if (InternalCalcField) field->SetFieldKind(fkInternalCalc);
        if (dataSet != nullptr) field->SetDataSet(dataSet);
    } catch (...) {
        // A refused size or a duplicate name ends here, so the caller gets either a complete field
        // or the exception, and no half-built field is left behind.
        delete field;
        throw;
    }
    return field;
}

// Copies the definition but not collection_, so the target stays in its own collection. The name
// is written directly, with no duplicate check and no change notice.
void TFieldDef::Assign(const TFieldDef& source) {
    name_ = source.name_;
    DataType = source.DataType;
    Size = source.Size;
    Precision = source.Precision;
    Required = source.Required;
    InternalCalcField = source.InternalCalcField;
}

TFieldDef& TFieldDefs::operator[](int index) const {
    if (index < 0 || index >= Count()) throw EListError(index);
    return *items_[index];
}

// The definition is listed, and the dataset told, while its name is still empty; a name given
// later is checked by SetName. The reference survives growth of the list, since the items are held
// by pointer.
TFieldDef& TFieldDefs::AddFieldDef() {
    items_.push_back(std::make_unique<TFieldDef>(this));
    Changed();
    return *items_.back();
}

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType dataType, int32_t size, bool required) {
    if (name.empty()) DatabaseError("Field name missing", dataSet_);
    // Checked before anything is built, so a refused name leaves the list as it was and sends no
    // notice.
    if (IndexOf(name) >= 0) DatabaseErrorFmt("Duplicate name '%s' in %s", nullptr, name, "TFieldDefs");
    auto def = std::make_unique<TFieldDef>(this);
    def->SetName(name);
    def->DataType = dataType;
    def->Size = size;
    def->Required = required;
    items_.push_back(std::move(def));
    Changed();
    return *items_.back();
}

int TFieldDefs::IndexOf(std::string_view name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameName(items_[i]->Name(), name)) return i;
    return -1;
}

// Answers nullptr for an unknown name, where Find raises an error naming the dataset.
TFieldDef* TFieldDefs::FindDef(std::string_view name) const {
    int i = IndexOf(name);
    return i < 0 ? nullptr : items_[i].get();
}

TFieldDef& TFieldDefs::Find(std::string_view name) const {
    TFieldDef* def = FindDef(name);
    if (def == nullptr) DatabaseErrorFmt("Field '%s' not found", dataSet_, std::string(name));
    return *def;
}

void TFieldDefs::Clear() {
    // Clearing an empty list changes nothing, so the dataset gets no notice.
    if (items_.empty()) return;
    items_.clear();
    Changed();
}

void TFieldDefs::Assign(const TFieldDefs& source) {
    // Assigning a collection to itself would otherwise empty the source before it is copied.
    if (&source == this) return;
    items_.clear();
    for (const auto& def : source.items_) {
        auto copy = std::make_unique<TFieldDef>(this);
        copy->Assign(*def);
        items_.push_back(std::move(copy));
    }
    // One notice covers the whole copy, sent once the list is complete.
    Changed();
}

void TFieldDefs::Update() {
    if (dataSet_ != nullptr) dataSet_->UpdateFieldDefs();
}

void TFieldDefs::Changed() {
    if (dataSet_ != nullptr) dataSet_->DefChanged(this);
}

// ---- TIndexDef / TIndexDefs ----------------------------------------------------------

void TIndexDef::SetName(const std::string& name) {
    // The same rules as for field definitions, in one condition: a change of case only and an
    // empty name both pass without a search for duplicates.
    if (!SameName(name, name_) && !name.empty() && collection_ != nullptr && collection_->IndexOf(name) >= 0)
        DatabaseErrorFmt("Duplicate name '%s' in %s", nullptr, name, "TIndexDefs");
    name_ = name;
}

void TIndexDef::Assign(const TIndexDef& source) {
    name_ = source.name_;
    Fields = source.Fields;
    Options = source.Options;
    DescFields = source.DescFields;
    CaseInsFields = source.CaseInsFields;
    Expression = source.Expression;
    Source = source.Source;
    GroupingLevel = source.GroupingLevel;
}

TIndexDef& TIndexDefs::operator[](int index) const {
    if (index < 0 || index >= Count()) throw EListError(index);
    return *items_[index];
}

TIndexDef& TIndexDefs::AddIndexDef() {
    items_.push_back(std::make_unique<TIndexDef>(this));
    Changed();
    return *items_.back();
}

TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
    auto def = std::make_unique<TIndexDef>(this);
    // The new definition is not in the list yet, so SetName compares it with the others only. If
    // it raises, the list is unchanged. Unlike a field definition, an index may be added without a
    // name.
    def->SetName(name);
    def->Fields = fields;
    def->Options = options;
    items_.push_back(std::move(def));
    Changed();
    return *items_.back();
}

int TIndexDefs::IndexOf(std::string_view name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameName(items_[i]->Name(), name)) return i;
    return -1;
}

TIndexDef& TIndexDefs::Find(std::string_view name) const {
    int i = IndexOf(name);
    if (i < 0) DatabaseErrorFmt("Index '%s' not found", dataSet_, std::string(name));
    return *items_[i];
}

void TIndexDefs::Clear() {
    if (items_.empty()) return;
    items_.clear();
    Changed();
}

void TIndexDefs::Assign(const TIndexDefs& source) {
    if (&source == this) return;
    items_.clear();
    for (const auto& def : source.items_) {
        auto copy = std::make_unique<TIndexDef>(this);
        copy->Assign(*def);
        items_.push_back(std::move(copy));
    }
    Changed();
}

// Looks for an index usable for the given field list, exact matches first. For "Cust", the first
// pass takes only an index on "CUST"; the second takes "CUST;DATE", where a semicolon follows the
// four matched characters, but not "CUSTNO". The result points into the list and lasts until Clear
// or Assign.
TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields, bool caseInsensitive) {
    Update();
    std::string wanted = AnsiUpperCase(fields);
    // A full pass for each kind of match, so a longer index listed earlier does not win over an
    // exact one listed later.
    for (bool exact : {true, false}) {
        for (const auto& def : items_) {
            if (def->Options.Contains(ixDescending) || def->Options.Contains(ixExpression)) continue;
            // One-sided test: a case-insensitive request needs an index with that option, but a
            // case-sensitive request accepts either sort.
            if (caseInsensitive && !def->Options.Contains(ixCaseInsensitive)) continue;
            std::string have = AnsiUpperCase(def->Fields);
            // The size comparison must stay ahead of the semicolon test, as it guarantees that a
            // character exists at that position.
            if (exact) {
                if (have == wanted) return def.get();
            } else if (have.size() > wanted.size() && have.compare(0, wanted.size(), wanted) == 0 &&
                       have[wanted.size()] == ';') {
                return def.get();
            }
        }
    }
    return nullptr;
}

TIndexDef& TIndexDefs::FindIndexForFields(std::string_view fields) {
    TIndexDef* def = GetIndexForFields(fields, false);
    if (def == nullptr) DatabaseErrorFmt("No index for fields '%s'", dataSet_, std::string(fields));
    return *def;
}

void TIndexDefs::Update() {
    // Asks the dataset only while Updated is false, whereas TFieldDefs::Update asks on each call.
    if (dataSet_ != nullptr && !Updated) dataSet_->UpdateIndexDefs();
}

void TIndexDefs::Changed() {
    if (dataSet_ != nullptr) dataSet_->DefChanged(this);
}

}  // namespace qvx
