// A dataset's pending change: the record being inserted or edited, not yet
// posted. Closing a window and the rules that start a heat afresh either
// store it or drop it, and these are the two ways.
#pragma once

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

}  // namespace qvx::app
