#include "app/core/heat_key.h"

#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace qvx::app {

std::vector<Variant> THeatKey::Values() const {
    return {Variant(Games), Variant(Championship), Variant(Category),
            Variant(Event), Variant(Round),        Variant(HeatGroupNo)};
}

std::vector<Variant> THeatKey::RowValues(int32_t cnt) const {
    std::vector<Variant> values = Values();
    values.emplace_back(cnt);
    return values;
}

THeatKey HeatKeyOf(const TDataSet& dataSet) {
    const TField* groupNo = dataSet.FindField("HeatGroupNo");
    if (groupNo == nullptr) groupNo = &dataSet.FieldByName("HGNo");
    THeatKey key;
    key.Games = dataSet.FieldByName("Games").AsInteger();
    key.Championship = dataSet.FieldByName("Championship").AsInteger();
    key.Category = dataSet.FieldByName("Category").AsInteger();
    key.Event = dataSet.FieldByName("Event").AsString();
    key.Round = dataSet.FieldByName("Round").AsInteger();
    key.HeatGroupNo = groupNo->AsInteger();
    return key;
}

}  // namespace qvx::app
