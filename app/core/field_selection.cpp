/*
 * Splits a selection between an index range and a row test. The leading run of chosen fields
 * becomes a range whose two ends are the same key; the chosen fields after it are compared on a
 * row when the caller asks Matches.
 */
#include "app/core/field_selection.h"

#include "engine/access/table_component.h"
#include "platform/data/field.h"

namespace qvx::app {

namespace {

std::string_view WithoutTrailingBlanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

}  // namespace

bool FieldHolds(const TField& field, const Variant& value) {
    if (field.IsNull()) return false;
    if (value.IsText()) return WithoutTrailingBlanks(field.AsString()) == WithoutTrailingBlanks(value.Ansi);
    return field.AsInteger() == value.Integer;
}

// With choices 5, open, 3 this gives 1: Apply ranges on {5}, and Matches passes over the open
// field and tests the third for 3.
size_t TFieldSelection::checkedFrom_() const {
    size_t leading = 0;
    while (leading < choices_.size() && choices_[leading].Value) ++leading;
    return leading;
}

void TFieldSelection::Apply(TQVXTable& table) const {
    // An earlier range has to go first: with an empty key no new one replaces it.
    table.CancelRange();
    std::vector<Variant> key;
    for (size_t i = 0; i < checkedFrom_(); ++i) key.push_back(*choices_[i].Value);
    if (!key.empty()) table.SetRange(key, key);
    table.First();
}

bool TFieldSelection::Matches(const TDataSet& row) const { return HoldsFrom(row, checkedFrom_()); }

bool TFieldSelection::Holds(const TDataSet& row) const { return HoldsFrom(row, 0); }

bool TFieldSelection::HoldsFrom(const TDataSet& row, size_t first) const {
    for (size_t i = first; i < choices_.size(); ++i)
        if (choices_[i].Value && !FieldHolds(row.FieldByName(choices_[i].Field), *choices_[i].Value))
            return false;
    return true;
}

}  // namespace qvx::app
