#include "app/core/stored_heat_rows.h"

#include "app/core/added_filter.h"
#include "app/core/data_module.h"
#include "app/core/own_table.h"
#include "engine/access/table_component.h"

namespace qvx::app {

TStoredHeatRows::TStoredHeatRows(TDataMDL& module)
    : module_(module), heat_(std::make_unique<TOwnTable>("ResultsMaster", "key")) {
    source_ = std::make_unique<TDataSource>(nullptr);
    source_->SetDataSet(&**heat_);
    TQVXTable& rows = module_.ResultsDetails();
    rows.CheckBrowseMode();
    given_ = rows.MasterSource();
    ShowRowsOfStoredHeats();
    rowsLink_.SetDataSource(&module_.Source("ResultsDetails"));
    // Standing on the heat before the rows follow it: they are read once.
    SetDataSource(&module_.Source("ResultsMaster"));
    rows.SetMasterSource(source_.get());
}

TStoredHeatRows::~TStoredHeatRows() {
    rowsLink_.SetDataSource(nullptr);
    SetDataSource(nullptr);
    filter_.reset();
    try {
        module_.ResultsDetails().SetMasterSource(given_);
    } catch (...) {
        // A closed table follows its master again when it opens.
    }
}

void TStoredHeatRows::ShowRowsOfStoredHeats() {
    heats_ = std::make_unique<TOwnTable>("ResultsMaster", "key");
    filter_ = std::make_unique<TAddedFilter>(module_.ResultsDetails(),
                                             [this](TDataSet& row) { return HeatStored(HeatKeyOf(row)); });
}

bool TStoredHeatRows::HeatStored(const THeatKey& key) const {
    return (*heats_)->FindKey(key.Values());
}

void TStoredHeatRows::RecordChanged(TField* field) {
    // A field typed in the header moves nothing.
    if (field == nullptr) Follow(false);
}

void TStoredHeatRows::Follow(bool stateChanged) {
    const TQVXTable& heats = module_.ResultsMaster();
    std::optional<THeatKey> key;
    switch (heats.Active() ? heats.State() : dsInactive) {
        case dsBrowse:
            if (!heats.IsEmpty()) key = HeatKeyOf(heats);
            break;
        case dsEdit:
            // The record is read from the file as its edit begins: its key
            // then is the stored one. What is typed afterwards is not.
            if (!stateChanged) return;
            key = HeatKeyOf(heats);
            break;
        case dsInsert:
        case dsInactive:
            break;
        default:
            // Passing states (a key search, a filter) move nothing.
            return;
    }
    stored_ = key;
    Stand();
}

void TStoredHeatRows::Stand() {
    if (standing_ && stored_ == shown_) return;
    // A move would post the row being typed under the key it was begun
    // under, whatever became of that heat meanwhile.
    const TDataSetState rows = module_.ResultsDetails().State();
    if (rows == dsInsert || rows == dsEdit) return;
    TQVXTable& heat = **heat_;
    if (stored_)
        heat.SetRange(stored_->Values(), stored_->Values());
    else
        // An end before the start: no heat, and so no row.
        heat.SetRange({Variant(int32_t{1})}, {Variant(int32_t{0})});
    shown_ = stored_;
    standing_ = true;
}

}  // namespace qvx::app
