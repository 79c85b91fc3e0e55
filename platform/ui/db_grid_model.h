// TDBGridModel: a Qt table model over a data source's dataset. Rows are the
// dataset's records in its order (filters and ranges apply), known by their
// bookmarks; a row's values are read aside by bookmark (TDataSet::ReadAside),
// so showing, scrolling and painting never move the dataset's current record.
// The record being edited or inserted is read from the dataset itself, so its
// pending values show; a record being inserted is a row of its own where it
// will stand (before the record it was inserted at, or last).
//
// The rows follow the dataset: a scroll moves the current row at once; other
// changes (open, post, delete, ranges, filters, jumps) are taken up once the
// operation that made them is over (a queued call, or Synchronize). A change
// keeps the known rows when the dataset's record count, the current record's
// row and its neighbours in the dataset's ring still agree with them (a jump,
// a Locate, a post that moved nothing); otherwise the bookmarks are read
// again. A post or a cancel always reads them again.
//
// Columns name fields, with a title and alignments; without columns every
// visible field is a column. Boolean fields show as check boxes. Editing
// (not ReadOnly, column and field modifiable) moves to the row's record,
// puts the dataset into edit mode and sets the field's text.
#pragma once

#include <QtCore/QAbstractTableModel>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/data/data_source.h"
#include "platform/data/db_types.h"

namespace qvx {

class TField;

struct TDBGridColumn {
    TDBGridColumn() = default;
    explicit TDBGridColumn(std::string fieldName, QString title = {})
        : FieldName(std::move(fieldName)), Title(std::move(title)) {}

    std::string FieldName;
    QString Title;  // empty: the field's display name
    Qt::Alignment TitleAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    std::optional<Qt::Alignment> Alignment;  // empty: numbers right, others left
    int Width = 0;                           // characters; 0: the field's display width
    bool ReadOnly = false;
};

class TDBGridModel : public QAbstractTableModel {
  public:
    explicit TDBGridModel(QObject* parent = nullptr);
    ~TDBGridModel() override;

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source);
    void SetColumns(std::vector<TDBGridColumn> columns);
    const std::vector<TDBGridColumn>& Columns() const { return columns_; }
    void SetReadOnly(bool value);
    bool ReadOnly() const { return readOnly_; }
    // Rows as stored only (a list to choose from): the record being edited
    // shows its stored values and a record being inserted has no row. Set
    // before the data source.
    void SetStoredRowsOnly(bool value) { storedRowsOnly_ = value; }

    // The row of the dataset's active record, -1 when there is none.
    int CurrentRow() const { return currentRow_; }
    // The bookmark of a row; empty for the row being inserted.
    TBookmark BookmarkAt(int row) const;
    // Makes the row's record the active one (a pending change is posted
    // first); false when that was refused (the error has been shown).
    bool MoveToRow(int row);
    // What typing into a cell of the row does before anything is typed:
    // the row's record becomes the active one and is put into edit mode
    // (StartControlEdit's rule for a record another user is changing);
    // false when refused (the reason has been shown).
    bool BeginEditAt(int row);
    // The field a column shows (nullptr while the dataset is closed).
    TField* ColumnField(int column) const;
    // Width of a column in characters.
    int ColumnWidth(int column) const;
    // Takes up the dataset's changes now instead of after the operation.
    void Synchronize();
    // While the model adds or removes the row of a record being inserted: a
    // view's current row moved by Qt meanwhile is no choice of the user's
    // (OnCurrentRowChanged follows once the rows stand).
    bool ChangingRows() const { return changingRows_; }

    // Called when the current row moved (also to -1).
    std::function<void(int row)> OnCurrentRowChanged;
    // Called when the dataset wants pending values written (before a post
    // or a move): the view writes what its open cell editor shows.
    std::function<void()> OnUpdateData;
    // Called when the dataset left the edit and insert states (posted or
    // cancelled): an open cell editor has nothing left to write.
    std::function<void()> OnEditingEnded;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  private:
    class TGridLink : public TDataLink {
      public:
        explicit TGridLink(TDBGridModel& owner) : owner_(owner) {}

      protected:
        void ActiveChanged() override { owner_.ActiveChanged(); }
        void DataSetChanged() override { owner_.ScheduleSync(false); }
        void DataSetScrolled(int) override { owner_.UpdateCurrentRow(); }
        void LayoutChanged() override { owner_.ActiveChanged(); }
        void RecordChanged(TField* field) override { owner_.ActiveRecordChanged(); }
        void EditingChanged() override { owner_.EditingChanged(); }
        void UpdateData() override {
            if (owner_.OnUpdateData) owner_.OnUpdateData();
        }
        void CheckBrowseMode() override { owner_.FillUntickedChecks(); }

      private:
        TDBGridModel& owner_;
    };
    struct TRowValues {
        std::vector<QString> Texts;
        std::vector<int> Checks;  // -1 not a check box, else Qt::CheckState
    };
    struct TColumnInfo {
        TDBGridColumn Column;
        TField* Field = nullptr;
        bool CheckBox = false;
    };

    void ScheduleSync(bool rebuild);
    void ActiveChanged();
    void Rebuild();
    bool RowsStillAgree();
    void ResolveColumns();
    // force: OnCurrentRowChanged also when the row is the same (the rows
    // changed around it, and a view's current row may have moved).
    void UpdateCurrentRow(bool force = false);
    void ActiveRecordChanged();
    void EditingChanged();
    // A new record that the user changed is posted with what its check-box
    // cells show: an unticked box whose field is still empty stores false.
    void FillUntickedChecks();
    int RowOfBookmark(const TBookmark& bookmark) const;
    // The stored-record index of a row, -1 for the row being inserted.
    int StoredIndex(int row) const;
    bool IsActiveRow(int row) const { return row >= 0 && row == currentRow_; }
    TRowValues ReadValues() const;
    const TRowValues& ValuesOf(int row) const;
    void ForgetValues();

    TGridLink link_{*this};
    std::vector<TDBGridColumn> columns_;
    std::vector<TColumnInfo> info_;
    bool readOnly_ = false;
    bool storedRowsOnly_ = false;
    std::vector<TBookmark> rows_;
    std::unordered_map<std::string, int> rowOf_;
    int insertRow_ = -1;
    int currentRow_ = -1;
    TDataSetState lastState_ = dsInactive;
    bool syncPending_ = false;
    bool rebuildPending_ = false;
    bool changingRows_ = false;
    mutable std::unordered_map<int, TRowValues> values_;
    TRowValues empty_;
};

}  // namespace qvx
