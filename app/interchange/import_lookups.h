// What the result parser asks of the stored data, and nothing more. The data
// module answers from its tables; tests answer from memory. Texts are UTF-8;
// a text the engine's code page cannot hold matches nothing. Every search
// covers the whole table, whatever index or range a window left on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvx::app {

struct TStoredEvent {
    std::string Code;  // as stored
    bool IsRelay = false;
};

class TImportLookups {
  public:
    virtual ~TImportLookups() = default;

    // The event whose Code is code (Events, primary key).
    virtual std::optional<TStoredEvent> FindEvent(std::string_view code) = 0;
    // The Code of the athlete of the surname and first names, found as
    // app/core's FindAthleteByNames finds one (by the "Last, First" display
    // string the names make, on Athletes' index key_name).
    virtual std::optional<int32_t> FindAthlete(std::string_view surname,
                                               std::string_view firstNames) = 0;
    // The Code of the country whose Abbrv is abbreviation (Countries, index
    // key_abbrv).
    virtual std::optional<int32_t> FindCountryByAbbreviation(std::string_view abbreviation) = 0;
};

}  // namespace qvx::app
