/*
 * Forwards the storage core's request for an index's key constraint to a free function.
 */
#include "engine/access/schema_converter_services.h"

#include "engine/access/definition_converters.h"

namespace qvx {

TQVXConstraintDef* TQVXSchemaConverterServices::AddKeyConstraintFromIndexDef(
    const TQVXIndexDef& indexDef, TQVXConstraintDefs& constraintDefs) {
    // Without qvx:: the name would find this member, which would then call itself endlessly.
    return qvx::AddKeyConstraintFromIndexDef(indexDef, constraintDefs);
}

TQVXSchemaConverterServices& SchemaConverterServicesInstance() {
    static TQVXSchemaConverterServices instance;
    return instance;
}

}  // namespace qvx
