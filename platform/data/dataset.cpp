// TDataSet: life, opening and closing, state, data events and controls.
#include "platform/data/dataset.h"

#include <algorithm>

#include "platform/data/data_source.h"

namespace qvx {

// Opens and closes a dataset, tracks its state and passes data events on to the attached data
// sources. SetActive drives the path: OpenCursor runs DoInternalOpen, OpenCursorComplete then
// enters dsBrowse or undoes the opening, and CloseCursor releases the buffers and the cursor.
// SetState reports each change through DataEvent, which notifies the sources unless disableCount_
// is above zero. That count is shared by DisableControls and SetTempState, so calls to either must
// be paired with EnableControls or RestoreState.
TDataSet::TDataSet(TComponent* owner) : TComponent(owner), fields_(this), fieldDefs_(this) {}

TDataSet::~TDataSet() {
    Destroying();
    // What the descendant did not close can no longer be closed through it;
    // the base only lets go of what it holds itself.
    state_ = dsInactive;
    while (!dataSources_.empty()) dataSources_.back()->SetDataSet(nullptr);
    // Iterates over a copy, so the loop stays valid even if deleting a field alters the list.
    std::vector<TField*> fields = fields_.list_;
    for (TField* f : fields) {
        if (f->Owner() == this)
            delete f;
        else
            f->dataSet_ = nullptr;
    }
    fields_.list_.clear();
}

void TDataSet::CloseBeforeDestroy() noexcept {
    // Marking destruction first makes SetActive skip the BeforeClose and AfterClose events.
    Destroying();
    try {
        SetActive(false);
    } catch (...) {
        HandleException(this);
    }
}

void TDataSet::CloseQuietly() noexcept {
    try {
        SetActive(false);
    } catch (...) {
        HandleException(this);
    }
}

void TDataSet::RaiseClosed() const {
    DatabaseError("Cannot perform this operation on a closed dataset", this);
}

void TDataSet::CheckInactive() const {
    if (Active()) DatabaseError("Cannot perform this operation on an open dataset", this);
}

void TDataSet::CheckCanModify() {
    if (!CanModify()) DatabaseError("Cannot modify a read-only dataset", this);
}

void TDataSet::Loaded() {
    TComponent::Loaded();
    if (streamedActive_) {
        // Cleared before opening, so a failed open is not tried again by a later call.
        streamedActive_ = false;
        SetActive(true);
    }
}

// ---- Opening and closing --------------------------------------------------------------

void TDataSet::SetActive(bool value) {
    if (InState(csReading)) {
        streamedActive_ = value;
        return;
    }
    // dsOpening counts as not active, so SetActive(false) does nothing while an opening is
    // pending.
    if (Active() == value) return;
    if (value) {
        DoBeforeOpen();
        try {
            OpenCursor(false);
        } catch (...) {
            // Clearing the flag sends OpenCursorComplete down its closing branch. Errors from that
            // cleanup are swallowed so that the caller gets the original one.
            if (state_ != dsOpening) {
                internalOpenComplete_ = false;
                try {
                    OpenCursorComplete();
                } catch (...) {
                }
            }
            throw;
        }
        if (state_ != dsOpening) OpenCursorComplete();
    } else {
        if (!InState(csDestroying)) DoBeforeClose();
        // The state changes before CloseCursor, so data sources hear of the closing while the
        // buffers still exist.
        SetState(dsInactive);
        CloseCursor();
        if (!InState(csDestroying)) DoAfterClose();
    }
}

void TDataSet::OpenCursor(bool infoQuery) {
    if (infoQuery)
        InternalInitFieldDefs();
    else if (state_ != dsOpening)
        DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
    // Taken before InternalOpen, which may add fields; afterwards the count would no longer tell
    // whether there were any beforehand.
    defaultFields_ = FieldCount() == 0;
    InternalOpen();
    // Reached only if InternalOpen returned, so a raise leaves the flag false and the opening
    // counts as failed.
    internalOpenComplete_ = true;
    UpdateBufferCount();
    bof_ = true;
}

void TDataSet::OpenCursorComplete() {
    // A descendant that stayed in dsOpening has not run DoInternalOpen yet, so it runs here.
    if (state_ == dsOpening && !internalOpenComplete_) {
        try {
            DoInternalOpen();
        } catch (...) {
            SetState(dsInactive);
            CloseCursor();
            throw;
        }
    }
    if (internalOpenComplete_) {
        SetState(dsBrowse);
        DoAfterOpen();
    } else {
        SetState(dsInactive);
        CloseCursor();
    }
}

void TDataSet::DoAfterOpen() {
    Fire(AfterOpen);
    if (!IsEmpty()) DoAfterScroll();
}

void TDataSet::CloseCursor() {
    // Buffers are released before InternalClose, while the descendant's cursor is still there.
    // defaultFields_ is reset last, so InternalClose can still consult it.
    internalOpenComplete_ = false;
    ClearBuffers();
    SetBufListSize(0);
    FreeAsideBuffer();
    bufferCount_ = 0;
    InternalClose();
    defaultFields_ = false;
}

// Uses an open cursor as it is; otherwise opens one for the definitions only and closes it again,
// without going through SetActive and its events.
void TDataSet::InitFieldDefs() {
    if (IsCursorOpen()) {
        InternalInitFieldDefs();
        return;
    }
    try {
        OpenCursor(true);
    } catch (...) {
        try {
            CloseCursor();
        } catch (...) {
        }
        throw;
    }
    CloseCursor();
}

void TDataSet::UpdateFieldDefs() {
    if (!fieldDefs_.Updated) {
        InitFieldDefs();
        // Set only after success, so a failed attempt is repeated on the next call.
        fieldDefs_.Updated = true;
    }
}

// ---- State and data events ----------------------------------------------------------------

void TDataSet::SetState(TDataSetState value) {
    // Setting the same state again keeps modified_ and sends no event; a real change clears
    // modified_.
    if (state_ == value) return;
    state_ = value;
    modified_ = false;
    DataEvent(deUpdateState, 0);
}

TDataSetState TDataSet::SetTempState(TDataSetState value) {
    TDataSetState old = state_;
    state_ = value;
    // Raising the count keeps DataEvent from reaching the sources while the temporary state lasts.
    ++disableCount_;
    return old;
}

void TDataSet::RestoreState(TDataSetState value) {
    if (disableCount_ > 0) --disableCount_;
    state_ = value;
}

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
    switch (event) {
        case deFieldChange: {
            auto* field = reinterpret_cast<TField*>(info);
            // Changes to other field kinds, such as calculated ones, do not mark the record as
            // modified.
            if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) SetModified(true);
            UpdateCalcFields();
            field->Change();
            break;
        }
        case dePropertyChange:
            fieldDefs_.Updated = false;
            break;
        default:
            break;
    }
    if (!ControlsDisabled() && state_ != dsBlockRead) {
        if (!dataSources_.empty()) NotifyDataSources(event, info);
    } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
        enableEvent_ = deLayoutChange;
    }
}

void TDataSet::NotifyDataSources(TDataEvent event, intptr_t info) {
    // A source may leave (or others join) while the event goes round.
    std::vector<TDataSource*> sources = dataSources_;
    // Each source is looked up again before the call, so one that left is never dereferenced; one
    // that joined meanwhile is not told.
    for (TDataSource* s : sources)
        if (std::find(dataSources_.begin(), dataSources_.end(), s) != dataSources_.end())
            s->DataEvent(event, info);
}

void TDataSet::DisableControls() {
    // Only the outermost call records the state; nested calls just count.
    if (disableCount_ == 0) {
        disableState_ = state_;
        enableEvent_ = deDataSetChange;
    }
    ++disableCount_;
}

void TDataSet::EnableControls() {
    if (disableCount_ == 0) return;
    if (--disableCount_ != 0) return;
    // If the dataset closes and reopens while disabled, dsBrowse equals dsBrowse and no
    // deUpdateState goes out, but the closing left deLayoutChange in enableEvent_, which is sent
    // next.
    if (disableState_ != state_) DataEvent(deUpdateState, 0);
    if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(enableEvent_, 0);
}

bool TDataSet::IsLinkedTo(TDataSource* dataSource) {
    // The limit of 1000 steps ends the walk when master sources form a loop that does not include
    // this dataset.
    for (int guard = 0; dataSource != nullptr && guard < 1000; ++guard) {
        TDataSet* ds = dataSource->DataSet();
        if (ds == nullptr) return false;
        if (ds == this) return true;
        dataSource = ds->GetMasterSource();
    }
    return false;
}

void TDataSet::GetDetailDataSets(std::vector<TDataSet*>& list) {
    list.clear();
    for (TDataSource* s : dataSources_)
        for (TDataLink* l : s->dataLinks_)
            if (auto* d = dynamic_cast<TDetailDataLink*>(l))
                if (TDataSet* detail = d->GetDetailDataSet(); detail != nullptr) list.push_back(detail);
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
    masterFields.clear();
    detailFields.clear();
}

void TDataSet::AddDataSource(TDataSource* source) {
    dataSources_.push_back(source);
    UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
    auto it = std::find(dataSources_.begin(), dataSources_.end(), source);
    if (it != dataSources_.end()) dataSources_.erase(it);
    // Skipped during destruction, when the ring is no longer to be resized.
    if (!InState(csDestroying)) UpdateBufferCount();
}

std::vector<TDataLink*> TDataSet::AllDataLinks() const {
    std::vector<TDataLink*> links;
    for (TDataSource* s : dataSources_) links.insert(links.end(), s->dataLinks_.begin(), s->dataLinks_.end());
    return links;
}

void TDataSet::CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent) {
    for (;;) {
        try {
            // Inside the try, so each retry repositions the cursor first and a failure to do so
            // also reaches errorEvent.
            UpdateCursorPos();
            operation();
            return;
        } catch (EDatabaseError& e) {
            // Without a handler the action stays daFail and the error is re-raised; any action but
            // daFail and daAbort loops to retry.
            TDataAction action = daFail;
            if (errorEvent) errorEvent(*this, e, action);
            if (action == daFail) throw;
            if (action == daAbort) Abort();
        }
    }
}

// ---- Provider support -----------------------------------------------------------------------

int32_t TDataSet::PSExecuteStatement(const std::string&, TParams*, std::unique_ptr<TDataSet>*) {
    DatabaseError("SQL not supported", this);
}

EUpdateError TDataSet::PSGetUpdateException(const std::exception& error, const EUpdateError* previous) {
    if (auto* e = dynamic_cast<const EUpdateError*>(&error)) return *e;
    // Carries the earlier failure's code into the new error, or 0 when there was none.
    int32_t prev = previous != nullptr ? previous->ErrorCode : 0;
    return EUpdateError(error.what(), "", 0, prev);
}

void TDataSet::PSExecute() {
    DatabaseError("Execute not supported", this);
}

}  // namespace qvx
