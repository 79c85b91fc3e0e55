// The seam through which the query component obtains its SQL processor. The
// processor lives in the SQL layer above this one; that layer registers its
// factory when the engine starts (RegisterEngineExtension). Without one, a
// query cannot prepare: "Error - SQL processor is switched off by compiler
// directives", the text the engine gives when it is built without SQL.
#pragma once

#include <memory>
#include <string_view>

namespace qvx {

class TQVXQuery;
class TQVXSQLProcessor;

inline constexpr std::string_view kSQLProcessorSwitchedOff =
    "Error - SQL processor is switched off by compiler directives";

// Makes the processor a query component runs its text with.
using TQVXSQLProcessorFactory = std::unique_ptr<TQVXSQLProcessor> (*)(TQVXQuery* query);

// nullptr unregisters. Not owned; set while the engine starts or stops.
void SetSQLProcessorFactory(TQVXSQLProcessorFactory factory);
TQVXSQLProcessorFactory GetSQLProcessorFactory();

}  // namespace qvx
