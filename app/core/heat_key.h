// The key of a heat: (Games, Championship, Category, Event, Round,
// HeatGroupNo), in the order of ResultsMaster's primary index "key". A result
// row adds Cnt, a relay row repeats the result row's key with HGNo for
// HeatGroupNo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/data/variant.h"

namespace qvx {
class TDataSet;
}  // namespace qvx

namespace qvx::app {

struct THeatKey {
    int32_t Games = 0;
    int32_t Championship = 0;
    int32_t Category = 0;
    std::string Event;
    int32_t Round = 0;
    int32_t HeatGroupNo = 0;

    auto operator<=>(const THeatKey&) const = default;

    // The six values in index order, for FindKey and SetRange on "key".
    std::vector<Variant> Values() const;
    // The six values followed by cnt: a result row's key.
    std::vector<Variant> RowValues(int32_t cnt) const;
};

// The heat key of the record a dataset stands on (ResultsMaster or
// ResultsDetails: HeatGroupNo; RelayDetails: HGNo). A null field reads as 0
// or the empty text.
THeatKey HeatKeyOf(const TDataSet& dataSet);
// Writes the key into the record being inserted or edited (the same fields).
void PutHeatKey(TDataSet& dataSet, const THeatKey& key);

}  // namespace qvx::app
