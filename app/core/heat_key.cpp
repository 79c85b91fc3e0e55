/*
 * Moves a heat's key between a dataset's fields and THeatKey, and lists it as Variants for index
 * lookups; reading and writing share one choice of the group number's field, so both serve result
 * and relay rows.
 */
#include "app/core/heat_key.h"

#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace qvx::app {

std::vector<Variant> THeatKey::Values() const {
    return {Variant(Games), Variant(Championship), Variant(Category),
            Variant(Event), Variant(Round),        Variant(HeatGroupNo)};
}

std::vector<Variant> THeatKey::RowValues(int32_t cnt) const {
    // The heat's six values stay the prefix, so a row's key sorts within its heat, by cnt.
    std::vector<Variant> values = Values();
    values.emplace_back(cnt);
    return values;
}

namespace {

TField& GroupNoField(const TDataSet& dataSet) {
    // FindField's null selects HGNo; a dataset with both names uses HeatGroupNo.
    TField* groupNo = dataSet.FindField("HeatGroupNo");
    return groupNo != nullptr ? *groupNo : dataSet.FieldByName("HGNo");
}

}  // namespace

THeatKey HeatKeyOf(const TDataSet& dataSet) {
    const TField* groupNo = &GroupNoField(dataSet);
    THeatKey key;
    key.Games = dataSet.FieldByName("Games").AsInteger();
    key.Championship = dataSet.FieldByName("Championship").AsInteger();
    key.Category = dataSet.FieldByName("Category").AsInteger();
    key.Event = dataSet.FieldByName("Event").AsString();
    key.Round = dataSet.FieldByName("Round").AsInteger();
    key.HeatGroupNo = groupNo->AsInteger();
    return key;
}

// Nulls do not survive HeatKeyOf followed by this: they come back as 0 or empty text.
void PutHeatKey(TDataSet& dataSet, const THeatKey& key) {
    dataSet.FieldByName("Games").SetAsInteger(key.Games);
    dataSet.FieldByName("Championship").SetAsInteger(key.Championship);
    dataSet.FieldByName("Category").SetAsInteger(key.Category);
    dataSet.FieldByName("Event").SetAsString(key.Event);
    dataSet.FieldByName("Round").SetAsInteger(key.Round);
    GroupNoField(dataSet).SetAsInteger(key.HeatGroupNo);
}

}  // namespace qvx::app
