/*
 * Decides what becomes of a record in insert or edit state, and carries typed values across an
 * edit that is let go: DataFieldValues copies them out beforehand, and TakeUpTyping puts them into
 * a new edit.
 */
#include "app/core/pending_change.h"

#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace qvx::app {

bool HoldsPendingChange(const TDataSet& dataSet) {
    return dataSet.Active() && (dataSet.State() == dsInsert || dataSet.State() == dsEdit);
}

bool TakePendingChange(TDataSet& dataSet) {
    if (!HoldsPendingChange(dataSet)) return false;
    // Must come before Modified is asked: text still held by a control counts as a change only
    // once it is in the record.
    dataSet.UpdateRecord();
    if (dataSet.Modified()) return true;
    dataSet.Cancel();
    return false;
}

void CancelPendingChange(TDataSet& dataSet) {
    if (HoldsPendingChange(dataSet)) dataSet.Cancel();
}

TFieldValues DataFieldValues(const TDataSet& dataSet) {
    TFieldValues values;
    for (int i = 0; i < dataSet.FieldCount(); ++i) {
        const TField& field = *dataSet.Fields()[i];
        if (field.FieldKind() == fkData) values.emplace_back(field.FieldName(), field.Value());
    }
    return values;
}

void PutFieldValues(TDataSet& dataSet, const TFieldValues& values) {
    for (const auto& [name, value] : values) dataSet.FieldByName(name).SetValue(value);
}

void TakeUpTyping(TDataSet& dataSet, const TFieldValues& typed) {
    dataSet.Edit();
    PutFieldValues(dataSet, typed);
}

}  // namespace qvx::app
