/*
 * Walks all widgets below a window, asks each for the data sources it is bound to, and gathers
 * their datasets without repeats.
 */
#include "platform/ui/shown_data_sets.h"

#include <algorithm>

#include "platform/data/data_source.h"
#include "platform/ui/data_control.h"
#include "platform/ui/db_ctrl_grid.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/lookup_combo.h"

namespace qvx {

namespace {

// The data sources a widget reads: its own, and a lookup combo's list.
std::vector<TDataSource*> SourcesOf(QWidget& widget) {
    // The tests are separate, not a chain of else, so a widget matching several gives a source for
    // each. Unbound widgets may add null here; the caller skips them.
    std::vector<TDataSource*> sources;
    if (auto* combo = dynamic_cast<TDBLookupComboPlus*>(&widget)) sources.push_back(combo->ListSource());
    if (auto* control = dynamic_cast<TDataControl*>(&widget)) sources.push_back(control->DataSource());
    if (auto* grid = dynamic_cast<TDBGrid*>(&widget)) sources.push_back(grid->DataSource());
    if (auto* rows = dynamic_cast<TDBCtrlGrid*>(&widget)) sources.push_back(rows->DataSource());
    if (auto* navigator = dynamic_cast<TDBNavigator*>(&widget)) sources.push_back(navigator->DataSource());
    return sources;
}

}  // namespace

std::vector<TDataSet*> DataSetsShownIn(const QWidget& window) {
    std::vector<TDataSet*> shown;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        // findChildren also goes down into dialogs parented to this window; their widgets name the
        // dialog as their window and are left out.
        if (widget->window() != &window) continue;
        for (TDataSource* source : SourcesOf(*widget)) {
            TDataSet* dataSet = source != nullptr ? source->DataSet() : nullptr;
            // A linear search keeps the order of first sight, which a sorted set would lose.
            if (dataSet != nullptr && std::find(shown.begin(), shown.end(), dataSet) == shown.end())
                shown.push_back(dataSet);
        }
    }
    return shown;
}

}  // namespace qvx
