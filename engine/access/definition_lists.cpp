/*
 * Implements the component's lists of field and foreign-key definitions. Callers append an empty
 * definition with Add and fill it through the returned pointer, which the list goes on owning.
 * Lookups by name go through SameDefinitionName and take the first match; nothing here prevents
 * duplicate names. Copying a list clears the target and makes a new item for each source item, so
 * the two lists share no items.
 */
#include "engine/access/definition_lists.h"

#include "engine/foundation/exception.h"
#include "platform/os/platform_errors.h"
#include "platform/text/collation.h"

namespace qvx {

// The length test comes first and spares both upper-case conversions for most unequal names.
bool SameDefinitionName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && AnsiUpperCase(a) == AnsiUpperCase(b);
}

// Copies member by member, so a member added to the class must be added here too.
void TQVXAdvFieldDef::Assign(const TQVXAdvFieldDef& source) {
    if (&source == this) return;
    Name = source.Name;
    DataType = source.DataType;
    Required = source.Required;
    Size = source.Size;
    DefaultValue.Assign(source.DefaultValue, true);
    MinValue.Assign(source.MinValue, true);
    MaxValue.Assign(source.MaxValue, true);
    AutoincIncrement = source.AutoincIncrement;
    AutoincInitialValue = source.AutoincInitialValue;
    AutoincMinValue = source.AutoincMinValue;
    AutoincMaxValue = source.AutoincMaxValue;
    AutoincCycled = source.AutoincCycled;
    BlobCompressionAlgorithm = source.BlobCompressionAlgorithm;
    BlobCompressionMode = source.BlobCompressionMode;
    BlobBlockSize = source.BlobBlockSize;
}

TQVXAdvFieldDef* TQVXAdvFieldDefs::Add() {
    // Each item is its own allocation, so pointers handed out earlier stay valid when the vector
    // grows; they end with Delete or Clear.
    items_.push_back(std::make_unique<TQVXAdvFieldDef>());
    return items_.back().get();
}

TQVXAdvFieldDef* TQVXAdvFieldDefs::GetItem(int32_t index) const {
    if (index < 0 || index >= GetCount()) throw EListError(index);
    return items_[static_cast<size_t>(index)].get();
}

TQVXAdvFieldDef* TQVXAdvFieldDefs::Find(std::string_view name) const {
    for (const auto& item : items_)
        if (SameDefinitionName(item->Name, name)) return item.get();
    return nullptr;
}

void TQVXAdvFieldDefs::Delete(std::string_view name) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (SameDefinitionName((*it)->Name, name)) {
            // erase invalidates the iterator, so the loop must be left at once.
            items_.erase(it);
            return;
        }
    }
    throw EQVXException::CreateFmt(30349, "Field '%s' not found", std::string(name));
}

void TQVXAdvFieldDefs::Assign(const TQVXAdvFieldDefs& source) {
    // Without this test, Clear would empty the source before it is copied.
    if (&source == this) return;
    Clear();
    for (const auto& item : source.items_) Add()->Assign(*item);
}

bool TQVXAdvFieldDefs::HasVarcharField() const {
    for (const auto& item : items_)
        if (item->DataType == 2 || item->DataType == 4) return true;
    return false;
}

void TQVXForeignKeyDef::Assign(const TPersistent& source) {
    // A source of another class gives nullptr here and is left to the base class.
    const auto* other = dynamic_cast<const TQVXForeignKeyDef*>(&source);
    if (!other) return TPersistent::Assign(source);
    Name = other->Name;
    MatchType = other->MatchType;
    DeleteAction = other->DeleteAction;
    UpdateAction = other->UpdateAction;
    ReferencedTable = other->ReferencedTable;
    Columns = other->Columns;
}

void TQVXForeignKeyDefs::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TQVXForeignKeyDefs*>(&source);
    if (!other) return TPersistent::Assign(source);
    if (other == this) return;
    Clear();
    for (const auto& item : other->items_) Add()->Assign(*item);
}

TQVXForeignKeyDef* TQVXForeignKeyDefs::Add() {
    items_.push_back(std::make_unique<TQVXForeignKeyDef>());
    return items_.back().get();
}

TQVXForeignKeyDef* TQVXForeignKeyDefs::GetItem(int32_t index) const {
    // Find depends on this: IndexOf gives -1 for an unknown name, which becomes nullptr here,
    // whereas TQVXAdvFieldDefs::GetItem throws.
    if (index < 0 || index >= GetCount()) return nullptr;
    return items_[static_cast<size_t>(index)].get();
}

int32_t TQVXForeignKeyDefs::IndexOf(std::string_view name) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (SameDefinitionName(items_[i]->Name, name)) return static_cast<int32_t>(i);
    return -1;
}

}  // namespace qvx
