// A dataset's pending change: the record being inserted or edited, not yet
// posted. Closing a window and the rules that start a heat afresh either
// store it or drop it, and these are the two ways. A rule that needs a
// transaction lets go of an edit meanwhile (a transaction starts only while
// the session holds no record lock) and takes it up again as typed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/data/variant.h"

namespace qvx {
class TDataSet;
}  // namespace qvx

namespace qvx::app {

// Whether the dataset is open and inserting or editing a record.
bool HoldsPendingChange(const TDataSet& dataSet);

// Puts what the controls hold into the pending record (UpdateRecord) and
// answers whether the record was changed: true leaves it pending for the
// caller to post (the caller's own post, with its checks); an untouched
// record is cancelled and false returned, as it is when nothing is pending.
bool TakePendingChange(TDataSet& dataSet);

// Cancels the pending change, if any.
void CancelPendingChange(TDataSet& dataSet);

// The values of the record's data fields (not its lookup fields), by name.
using TFieldValues = std::vector<std::pair<std::string, Variant>>;
TFieldValues DataFieldValues(const TDataSet& dataSet);
// Sets the fields named to the values (the record being inserted or edited).
void PutFieldValues(TDataSet& dataSet, const TFieldValues& values);
// The record back in edit mode (read afresh, so it may raise as any edit
// does) with the values typed.
void TakeUpTyping(TDataSet& dataSet, const TFieldValues& typed);

}  // namespace qvx::app
