/*
 * Keeps definitions in a vector of owning pointers and finds them by position, name or ID. A
 * rejected position raises EListError, while a look-up that finds nothing returns -1 or null.
 * Assign copies items through InternalAddCreated and AssignTaking moves the pointers; both call
 * the virtual Clear first, where a subclass can drop state of its own. ReplaceItems is the last
 * step of a load, run once reading is done.
 */
#include "engine/foundation/schema_collection.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <typeinfo>

#include "engine/foundation/exception.h"
#include "engine/foundation/schema_stream.h"
#include "platform/os/platform_errors.h"
#include "platform/text/collation.h"

namespace qvx {

void TQVXMetaObjectDefs::CheckPosition(int32_t position) const {
    if (position < 0 || position >= GetCount()) throw EListError(position);
}

int32_t TQVXMetaObjectDefs::InternalAdd(std::unique_ptr<TQVXMetaObjectDef> item) {
    items_.push_back(std::move(item));
    return GetCount() - 1;
}

// Assign creates its copies through this call, so a collection that keeps this version can run the
// base Assign only on an empty source or on itself.
TQVXMetaObjectDef* TQVXMetaObjectDefs::InternalAddCreated() {
    throw EQVXException::CreateFmt(30339, "The method '%s' not overrided in class '%s'",
                                   "InternalAddCreated", ClassName());
}

int32_t TQVXMetaObjectDefs::ReadCount(TStream& stream) const {
    return schema_stream::ReadItemCount(stream, 10159);
}

void TQVXMetaObjectDefs::ReplaceItems(TItems loaded, int32_t loadedCount) {
    // Clear is virtual and also resets a subclass's state, so a subclass has to set that state
    // again after this call.
    Clear();
    items_ = std::move(loaded);
    loadedCount_ = loadedCount;
}

void TQVXMetaObjectDefs::LoadFromStream(TStream& stream) {
    const int32_t count = ReadCount(stream);
    ReplaceItems({}, count);
}

void TQVXMetaObjectDefs::CheckStoredNames(const TItems& items) {
    for (const auto& item : items) item->CheckStoredNames();
}

void TQVXMetaObjectDefs::SaveToStream(TStream& stream) const {
    WriteFieldToStream<int32_t>(stream, GetCount(), 10158);
}

void TQVXMetaObjectDefs::Assign(const TQVXMetaObjectDefs& source) {
    // Without this test, Clear would empty the source before it is read.
    if (&source == this) return;
    Clear();
    items_.reserve(static_cast<size_t>(source.GetCount()));
    for (int32_t i = 0; i < source.GetCount(); ++i) {
        const TQVXMetaObjectDef* item = source.GetDef(i);
        // Searches only the items copied so far; with "Id" and "ID" in the source, the second one
        // raises.
        if (IndexOfName(item->Name) >= 0)
            throw EQVXException::CreateFmt(10424, "Duplicate field name %s", item->Name);
        InternalAddCreated()->Assign(*item);
    }
}

void TQVXMetaObjectDefs::AssignTaking(TQVXMetaObjectDefs& source) {
    if (&source == this) return;
    // typeid compares the dynamic classes, so a subclass reached through a base reference also
    // counts as different.
    if (typeid(source) != typeid(*this)) {
        Assign(source);
        return;
    }
    Clear();
    items_.reserve(source.items_.size());
    for (size_t i = 0; i < source.items_.size(); ++i) {
        if (IndexOfName(source.items_[i]->Name) >= 0) {
            const std::string name = source.items_[i]->Name;
            // The first i pointers were moved from and are null; IndexOfName would dereference
            // them, so they must not stay in the source.
            source.items_.erase(source.items_.begin(),
                                source.items_.begin() + static_cast<std::ptrdiff_t>(i));
            throw EQVXException::CreateFmt(10424, "Duplicate field name %s", name);
        }
        items_.push_back(std::move(source.items_[i]));
    }
    source.items_.clear();
}

void TQVXMetaObjectDefs::Delete(int32_t position) {
    CheckPosition(position);
    items_.erase(items_.begin() + position);
}

void TQVXMetaObjectDefs::Insert(int32_t position, std::unique_ptr<TQVXMetaObjectDef> item) {
    // A position equal to the count is allowed and appends: with 3 items, 0 to 3 are valid.
    if (position < 0 || position > GetCount()) throw EListError(position);
    items_.insert(items_.begin() + position, std::move(item));
}

void TQVXMetaObjectDefs::Move(int32_t from, int32_t to) {
    if (from == to) return;
    CheckPosition(from);
    CheckPosition(to);
    auto item = std::move(items_[static_cast<size_t>(from)]);
    items_.erase(items_.begin() + from);
    // The target is the final position, counted after the removal: Move(0, 2) on A, B, C, D gives
    // B, C, A, D.
    items_.insert(items_.begin() + to, std::move(item));
}

void TQVXMetaObjectDefs::Clear() {
    items_.clear();
}

void TQVXMetaObjectDefs::RaisePositionError(int32_t position) {
    throw EListError(position);
}

void TQVXMetaObjectDefs::SetDef(int32_t position, std::unique_ptr<TQVXMetaObjectDef> item) {
    CheckPosition(position);
    items_[static_cast<size_t>(position)] = std::move(item);
}

int32_t TQVXMetaObjectDefs::IndexOfName(std::string_view name) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (AnsiSameText(items_[i]->Name, name)) return static_cast<int32_t>(i);
    return -1;
}

TQVXMetaObjectDef* TQVXMetaObjectDefs::FindByName(std::string_view name) const {
    const int32_t i = IndexOfName(name);
    return i < 0 ? nullptr : items_[static_cast<size_t>(i)].get();
}

int32_t TQVXMetaObjectDefs::IndexOfID(int32_t objectID) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->ObjectID == objectID) return static_cast<int32_t>(i);
    return -1;
}

TQVXMetaObjectDef* TQVXMetaObjectDefs::FindByID(int32_t objectID) const {
    const int32_t i = IndexOfID(objectID);
    return i < 0 ? nullptr : items_[static_cast<size_t>(i)].get();
}

}  // namespace qvx
