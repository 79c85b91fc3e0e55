// The root of the schema definition objects: a named object with a 32-bit
// object ID that copies itself from another object of its own class and writes
// itself to and reads itself from an engine stream, field by field. These
// stream forms are part of the database file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/foundation/stream.h"

namespace qvx {

class TQVXMetaObjectDef {
  public:
    TQVXMetaObjectDef() = default;
    TQVXMetaObjectDef(const TQVXMetaObjectDef&) = delete;
    TQVXMetaObjectDef& operator=(const TQVXMetaObjectDef&) = delete;
    virtual ~TQVXMetaObjectDef() = default;

    // Definitions are made and freed by the dozen whenever a cursor or a
    // dataset copies its table's: the blocks of freed ones are kept (per
    // thread, a bounded number of each size) for the next copies instead of
    // going back to the general allocator each time.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    // Makes this object a copy of source, which must be of the same class
    // (EInvalidCast otherwise). Every level copies its fields after its parent's.
    virtual void Assign(const TQVXMetaObjectDef& source);
    // Reads the stored form at the stream's position; a short read raises the
    // code of the field it hit, stored values no writer produces are refused.
    virtual void LoadFromStream(TStream& stream);
    // Checks that every name fits its stored form (range error) before the
    // first byte is written, so a definition never reaches a stream half
    // written for want of room in a name field.
    void SaveToStream(TStream& stream) const {
        CheckStoredNames();
        WriteStoredForm(stream);
    }

    // Range error when a name does not fit its stored form.
    virtual void CheckStoredNames() const;

    std::string Name;  // at most 255 characters when stored
    int32_t ObjectID = -1;

  protected:
    virtual void WriteStoredForm(TStream& stream) const;
};

}  // namespace qvx
