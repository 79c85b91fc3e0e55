// TDataSource, TDataLink and the master-detail link.
#include "platform/data/data_source.h"

#include <algorithm>

#include "platform/data/dataset.h"

namespace qvx {

// ---- TDataSource ------------------------------------------------------------------------

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
    // Marked first, so a state change during teardown does not call OnStateChange.
    Destroying();
    if (dataSet_ != nullptr) dataSet_->RemoveDataSource(this);
    dataSet_ = nullptr;
    while (!dataLinks_.empty()) {
        TDataLink* link = dataLinks_.back();
        dataLinks_.pop_back();
        // The link's fields are written directly, so ActiveChanged and EditingChanged do not run
        // for a source that is being destroyed.
        link->dataSource_ = nullptr;
        link->active_ = false;
        link->editing_ = false;
    }
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    // Tested before anything changes, so a refused dataset leaves the source joined to its old
    // one.
    if (dataSet != nullptr && IsLinkedTo(dataSet)) DatabaseError("Circular datalinks are not allowed", this);
    if (dataSet_ != nullptr) {
        dataSet_->RemoveFreeNotification(this);
        dataSet_->RemoveDataSource(this);
    }
    dataSet_ = dataSet;
    if (dataSet_ != nullptr) {
        dataSet_->FreeNotification(this);
        dataSet_->AddDataSource(this);
    }
    UpdateState();
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
    // The base call drops the free-notification link; the source then only has to forget the
    // pointer and go inactive.
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == dataSet_ && dataSet_ != nullptr) {
        dataSet_ = nullptr;
        UpdateState();
    }
}

// Climbs from dataset to master source to that source's dataset. If detail D has this source as
// its master, IsLinkedTo(D) is true at the first step. The guard ends the walk after 1000 steps
// should the chain loop without passing through this source.
bool TDataSource::IsLinkedTo(TDataSet* dataSet) const {
    for (int guard = 0; dataSet != nullptr && guard < 1000; ++guard) {
        TDataSource* master = dataSet->GetMasterSource();
        if (master == nullptr) return false;
        if (master == this) return true;
        dataSet = master->DataSet();
    }
    return false;
}

void TDataSource::SetEnabled(bool value) {
    enabled_ = value;
    UpdateState();
}

void TDataSource::Edit() {
    // Tests the source's own state, which is dsInactive while disabled, so a disabled source does
    // not start an edit.
    if (AutoEdit && dataSet_ != nullptr && state_ == dsBrowse) dataSet_->Edit();
}

void TDataSource::UpdateState() {
    SetState(enabled_ && dataSet_ != nullptr ? dataSet_->State() : dsInactive);
}

// state_ is stored before the links are told, because they read it back through State(). Going
// from dsInactive to dsBrowse sends deUpdateState, OnStateChange and then deLayoutChange; going
// from dsBrowse to dsEdit sends only the first two.
void TDataSource::SetState(TDataSetState value) {
    if (state_ == value) return;
    TDataSetState prior = state_;
    state_ = value;
    NotifyDataLinks(deUpdateState, 0);
    if (!InState(csDestroying)) {
        if (OnStateChange) OnStateChange(this);
        if (prior == dsInactive) NotifyDataLinks(deLayoutChange, 0);
    }
}

void TDataSource::NotifyDataLinks(TDataEvent event, intptr_t info) {
    // A link's handler may detach or destroy other links, so a copy is walked and each link is
    // looked up in the live list before it is called. Links added meanwhile miss this event.
    std::vector<TDataLink*> links = dataLinks_;
    for (TDataLink* link : links)
        if (std::find(dataLinks_.begin(), dataLinks_.end(), link) != dataLinks_.end()) link->DataEvent(event, info);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
    // SetState passes deUpdateState on to the links itself, and only on a real change. The other
    // events are dropped while the source is inactive.
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (state_ == dsInactive) return;
    // Links go before the source's handlers: on deUpdateRecord they write their pending data
    // before OnUpdateData runs.
    NotifyDataLinks(event, info);
    switch (event) {
        case deFieldChange:
            if (OnDataChange) OnDataChange(*this, reinterpret_cast<TField*>(info));
            break;
        case deRecordChange:
        case deDataSetChange:
        case deDataSetScroll:
        case deLayoutChange:
            if (OnDataChange) OnDataChange(*this, nullptr);
            break;
        case deUpdateRecord:
            if (OnUpdateData) OnUpdateData(this);
            break;
        default:
            break;
    }
}

void TDataSource::AddDataLink(TDataLink* link) {
    dataLinks_.push_back(link);
    link->dataSource_ = this;
    // The dataset recounts its buffers before the link becomes active, since activation runs
    // UpdateRange, which reads the dataset's buffer count.
    if (dataSet_ != nullptr) dataSet_->UpdateBufferCount();
    link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
    auto it = std::find(dataLinks_.begin(), dataLinks_.end(), link);
    if (it != dataLinks_.end()) dataLinks_.erase(it);
    // Cleared before UpdateState, so the link sees no source, turns inactive and gets its
    // ActiveChanged call.
    link->dataSource_ = nullptr;
    link->UpdateState();
    if (dataSet_ != nullptr && !dataSet_->InState(csDestroying)) dataSet_->UpdateBufferCount();
}

// ---- TDataLink ---------------------------------------------------------------------------

TDataLink::~TDataLink() {
    // Detaches without RemoveDataLink: the derived part is already gone, so the change hooks could
    // reach only the base versions.
    if (dataSource_ != nullptr) {
        auto& links = dataSource_->dataLinks_;
        auto it = std::find(links.begin(), links.end(), this);
        if (it != links.end()) links.erase(it);
        TDataSet* ds = dataSource_->dataSet_;
        dataSource_ = nullptr;
        if (ds != nullptr && !ds->InState(csDestroying)) {
            try {
                ds->UpdateBufferCount();
            } catch (...) {
                // An exception must not leave a destructor, so it is handed on here.
                HandleException(ds);
            }
        }
    }
}

void TDataLink::SetDataSource(TDataSource* source) {
    if (source == dataSource_) return;
    // Moving an active link takes it through inactive, so ActiveChanged runs for the old source
    // and again if the new one is active.
    if (dataSource_ != nullptr) dataSource_->RemoveDataLink(this);
    if (source != nullptr) source->AddDataLink(this);
}

TDataSet* TDataLink::DataSet() const {
    return dataSource_ != nullptr ? dataSource_->DataSet() : nullptr;
}

void TDataLink::UpdateState() {
    SetActive(dataSource_ != nullptr && dataSource_->State() != dsInactive);
    // Read again after SetActive, whose ActiveChanged hook may have altered the source or its
    // state.
    TDataSetState s = dataSource_ != nullptr ? dataSource_->State() : dsInactive;
    SetEditing((s == dsEdit || s == dsInsert || s == dsSetKey) && !ReadOnly);
}

void TDataLink::SetActive(bool value) {
    if (active_ == value) return;
    active_ = value;
    if (value)
        UpdateRange();
    else
        firstRecord_ = 0;
    ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
    if (editing_ == value) return;
    editing_ = value;
    EditingChanged();
}

// Moves the window as little as needed to hold the active record. With 5 link rows, a ring of 10
// and active record 7, min is 3 and max is 5, so a first record of 0 becomes 3 and rows 3 to 7
// show. The inner std::max keeps the bounds in the order std::clamp requires.
void TDataLink::UpdateRange() {
    TDataSet* ds = DataSet();
    if (ds == nullptr) return;
    int active = ds->activeRecord_;
    int min = std::max(0, active - bufferCount_ + 1);
    int max = std::max(0, ds->bufferCount_ - bufferCount_);
    max = std::min(max, active);
    firstRecord_ = std::clamp(firstRecord_, min, std::max(min, max));
    if (firstRecord_ != 0 && active < firstRecord_) firstRecord_ = active;
}

void TDataLink::SetBufferCount(int value) {
    if (value < 1) value = 1;
    if (bufferCount_ == value) return;
    bufferCount_ = value;
    if (active_) {
        // The range is fitted to the new count, then again afterwards because the dataset may have
        // resized its ring.
        UpdateRange();
        DataSet()->UpdateBufferCount();
        UpdateRange();
    }
}

// Relative to the window: ring record 7 with first record 3 gives 4. SetActiveRecord does the
// reverse and sends no event.
int TDataLink::ActiveRecord() const {
    TDataSet* ds = DataSet();
    if (ds == nullptr || !active_ || dataSource_->State() == dsSetKey) return 0;
    return ds->activeRecord_ - firstRecord_;
}

void TDataLink::SetActiveRecord(int value) {
    TDataSet* ds = DataSet();
    if (ds != nullptr && active_ && dataSource_->State() != dsSetKey) ds->activeRecord_ = value + firstRecord_;
}

int TDataLink::RecordCount() const {
    TDataSet* ds = DataSet();
    if (ds == nullptr || !active_) return 0;
    // With 6 records in the ring, first record 3 and 5 rows, 3 are shown.
    return std::clamp(ds->recordCount_ - firstRecord_, 0, bufferCount_);
}

bool TDataLink::Edit() {
    if (!ReadOnly && dataSource_ != nullptr) dataSource_->Edit();
    // editing_ follows the source's state, so the result is false when AutoEdit is off and no edit
    // was running.
    return editing_;
}

void TDataLink::UpdateRecord() {
    updating_ = true;
    // While updating_ is set, DataEvent holds back RecordChanged, so the link does not reload over
    // data it is writing. The destructor clears the flag even when UpdateData throws.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{updating_};
    UpdateData();
}

void TDataLink::DataSetChanged() {
    RecordChanged(nullptr);
}

void TDataLink::DataSetScrolled(int) {
    DataSetChanged();
}

void TDataLink::LayoutChanged() {
    DataSetChanged();
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (!active_) return;
    switch (event) {
        case deFieldChange:
        case deRecordChange:
            if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
            break;
        case deDataSetChange:
        case deDataSetScroll:
        case deLayoutChange: {
            int count = 0;
            if (dataSource_->State() != dsSetKey) {
                TDataSet* ds = DataSet();
                int active = ds->activeRecord_;
                // info shifts the window, then count brings the active record back into it. With
                // first record 0, 5 rows, info 0 and active record 5, last is 4, count is 1 and
                // the first record becomes 1. In dsSetKey the window stays put and count is 0.
                int first = firstRecord_ + static_cast<int>(info);
                int last = first + bufferCount_ - 1;
                if (active > last)
                    count = active - last;
                else if (active < first)
                    count = active - first;
                firstRecord_ = first + count;
            }
            if (event == deDataSetChange)
                DataSetChanged();
            else if (event == deDataSetScroll)
                DataSetScrolled(count);
            else
                LayoutChanged();
            break;
        }
        case deUpdateRecord:
            UpdateRecord();
            break;
        case deCheckBrowseMode:
            CheckBrowseMode();
            break;
        case deFocusControl:
            FocusControl(reinterpret_cast<TField*>(info));
            break;
        default:
            break;
    }
}

// ---- TMasterDataLink ------------------------------------------------------------------------

void TMasterDataLink::SetFieldNames(const std::string& value) {
    if (value == fieldNames_) return;
    fieldNames_ = value;
    // Looks the fields up again and, with an active detail, raises the master event for the new
    // names.
    ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
    fields_.clear();
    if (Active()) {
        try {
            DataSet()->GetFieldList(fields_, fieldNames_);
        } catch (...) {
            // A partly filled list must not survive, because RecordChanged takes a non-empty list
            // as a working link.
            fields_.clear();
            throw;
        }
    }
    if (detail_->Active() && !detail_->InState(csDestroying)) {
        // An active master without resolved fields counts as disabled.
        if (Active() && !fields_.empty()) {
            if (OnMasterChange) OnMasterChange(*this);
        } else if (OnMasterDisable) {
            OnMasterDisable(*this);
        }
    }
}

void TMasterDataLink::CheckBrowseMode() {
    if (detail_->Active()) detail_->CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged() {
    // A layout change may replace field objects, so the pointers are looked up anew.
    ActiveChanged();
}

// Scrolls arrive here with nullptr through the base hooks. With field names "A;B", a change to
// field C is ignored.
void TMasterDataLink::RecordChanged(TField* field) {
    if (DataSource()->State() != dsSetKey && detail_->Active() && !fields_.empty() &&
        (field == nullptr || std::find(fields_.begin(), fields_.end(), field) != fields_.end()) &&
        OnMasterChange)
        OnMasterChange(*this);
}

}  // namespace qvx
