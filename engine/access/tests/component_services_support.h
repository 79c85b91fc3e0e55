// The engine's start registers neither the schema converter nor the dataset
// routine; the table and dataset components need both. Adds them beside what
// the start registered, keeping any already set.
#pragma once

#include "engine/access/dataset_services.h"
#include "engine/access/schema_converter_services.h"
#include "engine/foundation/table_access_services.h"

namespace qvx::testing {

inline void RegisterComponentServices() {
    TQVXTableAccessServices services = GetTableAccessServices();
    if (services.SchemaConverter == nullptr)
        services.SchemaConverter = &SchemaConverterServicesInstance();
    if (services.DataSets == nullptr) services.DataSets = &DataSetServicesInstance();
    RegisterTableAccessServices(services);
}

}  // namespace qvx::testing
