// The ordered, owning collection of schema definitions that every kind of
// definition lives in: look-up by name (case-insensitive) or object ID,
// copying, and the stored form (a 32-bit count followed by the items).
//
// Loading never leaves a half-built collection behind: the items are read into
// a collection of their own and take the place of the old ones only when the
// whole stored form was read; on any error the collection keeps what it held.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/foundation/schema_def.h"
#include "engine/foundation/stream.h"

namespace qvx {

class TQVXMetaObjectDefs {
  public:
    TQVXMetaObjectDefs() = default;
    TQVXMetaObjectDefs(const TQVXMetaObjectDefs&) = delete;
    TQVXMetaObjectDefs& operator=(const TQVXMetaObjectDefs&) = delete;
    virtual ~TQVXMetaObjectDefs() = default;

    virtual int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
    // Appends an existing item and returns its position.
    virtual int32_t InternalAdd(std::unique_ptr<TQVXMetaObjectDef> item);
    // Creates and appends an item of the collection's item class; 30339 where
    // the collection has no single item class.
    virtual TQVXMetaObjectDef* InternalAddCreated();
    // The base form is the count alone: it becomes LoadedCount and the
    // collection is emptied.
    virtual void LoadFromStream(TStream& stream);
    virtual void SaveToStream(TStream& stream) const;
    // Clear, then a copy of each source item; a name met twice raises 10424
    // and leaves the items copied before it.
    virtual void Assign(const TQVXMetaObjectDefs& source);
    // Assign for a source of the same class that is not needed afterwards:
    // its items move over instead of being copied, and it is left empty (a
    // name met twice raises 10424 as Assign does, the source keeping the
    // items from that one on). A source of another class is copied.
    void AssignTaking(TQVXMetaObjectDefs& source);
    virtual void Delete(int32_t position);
    virtual void Insert(int32_t position, std::unique_ptr<TQVXMetaObjectDef> item);
    virtual void Move(int32_t from, int32_t to);
    virtual void Clear();

    // A position outside the list is EListError. Inline: record reads ask
    // for every field's definition of every row.
    TQVXMetaObjectDef* GetDef(int32_t position) const {
        if (position < 0 || position >= static_cast<int32_t>(items_.size()))
            RaisePositionError(position);
        return items_[static_cast<size_t>(position)].get();
    }
    // Frees the item at the position and stores the new one there.
    void SetDef(int32_t position, std::unique_ptr<TQVXMetaObjectDef> item);
    // First item whose upper-cased name equals the upper-cased argument; -1 when none.
    int32_t IndexOfName(std::string_view name) const;
    TQVXMetaObjectDef* FindByName(std::string_view name) const;
    int32_t IndexOfID(int32_t objectID) const;
    TQVXMetaObjectDef* FindByID(int32_t objectID) const;

    // The count read by the last LoadFromStream.
    int32_t LoadedCount() const { return loadedCount_; }

  protected:
    using TItems = std::vector<std::unique_ptr<TQVXMetaObjectDef>>;

    virtual const char* ClassName() const { return "TQVXMetaObjectDefs"; }
    void CheckPosition(int32_t position) const;
    [[noreturn]] static void RaisePositionError(int32_t position);
    // Range error (before anything is written) when a stored item's name does not fit.
    static void CheckStoredNames(const TItems& items);
    int32_t ReadCount(TStream& stream) const;
    // Puts loaded items in place of the current ones.
    void ReplaceItems(TItems loaded, int32_t loadedCount);

    TItems items_;
    int32_t loadedCount_ = 0;
};

}  // namespace qvx
