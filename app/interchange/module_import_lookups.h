// The result parser's look-ups answered from the results database through
// table components of their own, so a range, index or master link another
// window left on the data module's shared tables never hides a row. A text
// the engine's code page cannot hold matches nothing.
#pragma once

#include "app/interchange/import_lookups.h"
#include "platform/data/component.h"

namespace qvx {
class TQVXTable;
}

namespace qvx::app {

class TModuleImportLookups : public TImportLookups {
  public:
    // The module's database must be connected.
    TModuleImportLookups();

    std::optional<TStoredEvent> FindEvent(std::string_view code) override;
    std::optional<int32_t> FindAthlete(std::string_view surname,
                                       std::string_view firstNames) override;
    std::optional<int32_t> FindCountryByAbbreviation(std::string_view abbreviation) override;

  private:
    TComponent owner_;
    TQVXTable* events_;
    TQVXTable* athletes_;
    TQVXTable* countries_;
};

}  // namespace qvx::app
