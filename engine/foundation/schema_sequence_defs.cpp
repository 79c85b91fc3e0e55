/*
 * Creates sequence definitions that the collection owns; callers get a plain pointer to fill in.
 */
#include "engine/foundation/schema_sequence_defs.h"

namespace qvx {

TQVXMetaObjectDef* TQVXSequenceDefs::InternalAddCreated() {
    auto owned = std::make_unique<TQVXSequenceDef>();
    TQVXSequenceDef* def = owned.get();
    InternalAdd(std::move(owned));
    return def;
}

}  // namespace qvx
