/*
 * Copies, checks and streams the two fields at the root of a schema definition, the name first and
 * the ID after it, while the class's own operator new and delete route its memory through kept
 * blocks.
 */
#include "engine/foundation/schema_def.h"

#include <typeinfo>

#include "engine/foundation/kept_blocks.h"
#include "engine/foundation/schema_stream.h"
#include "platform/os/platform_errors.h"

namespace qvx {

void* TQVXMetaObjectDef::operator new(std::size_t size) {
    return NewKeptBlock(size);
}

void TQVXMetaObjectDef::operator delete(void* block, std::size_t size) noexcept {
    // Through the virtual destructor, size is that of the object's real class, the same that
    // operator new received.
    DeleteKeptBlock(block, size);
}

void TQVXMetaObjectDef::Assign(const TQVXMetaObjectDef& source) {
    // Compares the dynamic types, so derived overrides that call this first may downcast source; a
    // parent or sibling class is refused before any field changes.
    if (typeid(source) != typeid(*this)) throw EInvalidCast();
    Name = source.Name;
    ObjectID = source.ObjectID;
}

void TQVXMetaObjectDef::CheckStoredNames() const {
    schema_stream::CheckNameLength(Name, schema_stream::kMaxNameLength);
}

void TQVXMetaObjectDef::WriteStoredForm(TStream& stream) const {
    schema_stream::WriteShortText(stream, Name, 10164, 10165);
    WriteFieldToStream<int32_t>(stream, ObjectID, 10168);
}

void TQVXMetaObjectDef::LoadFromStream(TStream& stream) {
    Name = schema_stream::ReadShortText(stream, 10166, 10167);
    ObjectID = ReadFieldFromStream<int32_t>(stream, 10169);
}

}  // namespace qvx
