/*
 * Tracks what a heat's rows say of its single values, with index k meaning the same kind in the
 * row's values, the held values and kHeatValueKinds. A row passes Refusal, which changes nothing,
 * before Take fills the gaps, and Put copies the outcome to the record.
 */
#include "app/interchange/import_heat_values.h"

#include "app/interchange/interchange_text.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace qvx::app {

std::optional<TRefusedCell> THeatValues::Refusal(const TRowHeatValues& says, const std::string* cells) const {
    for (size_t k = 0; k < kHeatValueKinds.size(); ++k) {
        const TGiven& given = given_[k];
        if (says[k].IsEmpty() || given.Value.IsEmpty() || says[k] == given.Value) continue;
        const THeatValueKind& kind = kHeatValueKinds[k];
        // Quotes both cells as the grid holds them, although the comparison used the stored form.
        return TRefusedCell{kind.Column, std::string(kResultsGridTitles[kind.Column]) + " \"" +
                                             MessageValue(cells[kind.Column]) + "\" differs from \"" +
                                             MessageValue(given.Cell) + "\" of line " +
                                             std::to_string(given.Row) + ": a heat holds one " +
                                             std::string(kind.Noun)};
    }
    return std::nullopt;
}

bool THeatValues::Take(const TRowHeatValues& says, const std::string* cells, size_t row) {
    bool took = false;
    for (size_t k = 0; k < kHeatValueKinds.size(); ++k) {
        // A value already held keeps its row number, so a later refusal names the row that gave it
        // first.
        if (says[k].IsEmpty() || !given_[k].Value.IsEmpty()) continue;
        given_[k] = {says[k], cells[kHeatValueKinds[k].Column], row};
        took = true;
    }
    return took;
}

void THeatValues::Put(TDataSet& heat) const {
    // A kind that no row gave is skipped, so this leaves its field untouched.
    for (size_t k = 0; k < kHeatValueKinds.size(); ++k)
        if (!given_[k].Value.IsEmpty()) heat.FieldByName(kHeatValueKinds[k].Field).SetValue(given_[k].Value);
}

}  // namespace qvx::app
