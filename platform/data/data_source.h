// TDataSource joins a dataset to its data links (controls, master-detail links):
// it follows the dataset's state and hands every data event on to each of its
// links. TDataLink is the base of every link: it tracks whether its source's
// dataset is active, which records it shows (BufferCount of them from
// FirstRecord in the dataset's ring) and turns data events into its virtual
// operations. TDetailDataLink names the detail dataset a link drives;
// TMasterDataLink is the detail dataset's link to its master: on every master
// scroll or change of a master field it calls OnMasterChange, and
// OnMasterDisable when the master closes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/data/component.h"
#include "platform/data/db_types.h"

namespace qvx {

class TDataLink;
class TDataSet;
class TDataSource;
class TField;

using TNotifyEvent = std::function<void(TComponent* sender)>;
using TDataChangeEvent = std::function<void(TDataSource& sender, TField* field)>;

class TDataSource : public TComponent {
  public:
    explicit TDataSource(TComponent* owner);
    ~TDataSource() override;
    std::string ClassName() const override { return "TDataSource"; }

    TDataSet* DataSet() const { return dataSet_; }
    // DatabaseError "Circular datalinks are not allowed" when dataSet leads
    // back to this source through its master sources.
    void SetDataSet(TDataSet* dataSet);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    bool AutoEdit = true;
    // The dataset's state, dsInactive while disabled or without a dataset.
    TDataSetState State() const { return state_; }
    // Puts the dataset into edit mode when AutoEdit allows and it browses.
    void Edit();
    bool IsLinkedTo(TDataSet* dataSet) const;

    TNotifyEvent OnStateChange;
    TDataChangeEvent OnDataChange;
    TNotifyEvent OnUpdateData;

    int DataLinkCount() const { return static_cast<int>(dataLinks_.size()); }
    TDataLink* DataLinks(int index) const { return dataLinks_.at(index); }

    void Notification(TComponent* component, TOperation operation) override;

  private:
    friend class TDataSet;
    friend class TDataLink;
    void DataEvent(TDataEvent event, intptr_t info);
    void NotifyDataLinks(TDataEvent event, intptr_t info);
    void UpdateState();
    void SetState(TDataSetState value);
    void AddDataLink(TDataLink* link);
    void RemoveDataLink(TDataLink* link);

    TDataSet* dataSet_ = nullptr;
    bool enabled_ = true;
    TDataSetState state_ = dsInactive;
    std::vector<TDataLink*> dataLinks_;
};

class TDataLink {
  public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const;
    bool Active() const { return active_; }
    bool Editing() const { return editing_; }
    bool ReadOnly = false;
    // The records this link shows; a larger count grows the dataset's ring.
    int BufferCount() const { return bufferCount_; }
    void SetBufferCount(int value);
    // Index of the dataset's active record among this link's records.
    int ActiveRecord() const;
    void SetActiveRecord(int value);
    // Records of the ring this link shows (at most BufferCount).
    int RecordCount() const;
    // Index of this link's first record in the dataset's ring.
    int FirstRecord() const { return firstRecord_; }
    // Puts the dataset into edit mode (through the source's Edit); whether it is.
    bool Edit();
    // Writes the link's pending data into the record (deUpdateRecord).
    void UpdateRecord();

  protected:
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    // Base: RecordChanged(nullptr).
    virtual void DataSetChanged();
    // Base: DataSetChanged.
    virtual void DataSetScrolled(int distance);
    virtual void EditingChanged() {}
    virtual void FocusControl(TField* field) {}
    // Base: DataSetChanged.
    virtual void LayoutChanged();
    // field nullptr: the record changed as a whole (a move).
    virtual void RecordChanged(TField* field) {}
    virtual void UpdateData() {}

  private:
    friend class TDataSource;
    friend class TDataSet;
    void DataEvent(TDataEvent event, intptr_t info);
    void UpdateState();
    void UpdateRange();
    void SetActive(bool value);
    void SetEditing(bool value);

    TDataSource* dataSource_ = nullptr;
    int bufferCount_ = 1;
    int firstRecord_ = 0;
    bool active_ = false;
    bool editing_ = false;
    bool updating_ = false;
};

class TDetailDataLink : public TDataLink {
  public:
    // The dataset this link drives as a detail; base: none.
    virtual TDataSet* GetDetailDataSet() { return nullptr; }
};

class TMasterDataLink;
using TMasterLinkEvent = std::function<void(TMasterDataLink& sender)>;

class TMasterDataLink : public TDetailDataLink {
  public:
    explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}

    TDataSet* GetDetailDataSet() override { return detail_; }
    // The master's key fields, ';'-separated; resolved while the link is active.
    const std::string& FieldNames() const { return fieldNames_; }
    void SetFieldNames(const std::string& value);
    // The master fields of FieldNames in order (empty while inactive).
    const std::vector<TField*>& Fields() const { return fields_; }

    TMasterLinkEvent OnMasterChange;
    TMasterLinkEvent OnMasterDisable;

  protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void LayoutChanged() override;
    void RecordChanged(TField* field) override;

  private:
    TDataSet* detail_;
    std::string fieldNames_;
    std::vector<TField*> fields_;
};

}  // namespace qvx
