// TDBCtrlGrid: RowCount row panels over a data source, each made from one
// template of data-aware controls (the factory builds a panel's controls and
// binds them to DataSource()). The panels show consecutive records of the
// dataset's ring, the highlighted one the active record; a panel past the
// records is disabled (the first stays enabled over an empty dataset, so
// typing there inserts).
//
// Entering a control of another panel makes that panel's record active,
// which posts a changed record first (the dataset's own rule). In the rows:
// Tab and Backtab walk the controls of the row (wrapping), after the control
// agreed to be left; Up and Down change the record (Down on the last record
// appends one when AllowInsert and the dataset can be modified, unless the
// record being inserted is still untouched, which Up drops); Page Up and
// Page Down move a
// page; the focus stays in the same column. OnKeyDown sees every key pressed
// in the rows first and can swallow it (the owner's Enter, say).
//
// The focus goes with the record being typed: when the active record comes
// to stand in another panel than the focused control's (a post sorts it
// into its place, a delete closes the ring up), the focus moves to the same
// column of the active record's panel, so every keystroke lands in the
// record its panel shows.
#pragma once

#include <QtWidgets/QFrame>

#include <functional>
#include <vector>

#include "platform/data/data_source.h"
#include "platform/ui/field_link.h"

namespace qvx {

class TDBCtrlGrid;

// One row panel: the context its data-aware controls read through.
class TDBCtrlGridRow : public QFrame, public TRowContext {
  public:
    TDBCtrlGridRow(TDBCtrlGrid& grid, int index);
    int Index() const { return index_; }
    // Focusable controls in focus order.
    const std::vector<QWidget*>& Controls() const { return controls_; }

    bool IsActiveRow() const override;
    bool ReadRow(const std::function<void()>& read) const override;
    bool ActivateRow() override;

  private:
    friend class TDBCtrlGrid;
    TDBCtrlGrid& grid_;
    int index_;
    std::vector<QWidget*> controls_;
};

class TDBCtrlGrid : public QWidget {
  public:
    using TRowFactory = std::function<void(TDBCtrlGridRow& panel, int row)>;

    explicit TDBCtrlGrid(QWidget* parent = nullptr);
    ~TDBCtrlGrid() override;

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source);
    // Makes rowCount panels through factory (once).
    void Build(int rowCount, const TRowFactory& factory);
    int RowCount() const { return static_cast<int>(rows_.size()); }
    TDBCtrlGridRow& Row(int index) { return *rows_.at(static_cast<size_t>(index)); }
    // The panel of the active record (-1 while the dataset is closed).
    int ActiveRow() const;
    bool AllowInsert = true;
    // Moves the record by distance as Up and Down do (after the focused
    // control was left), the focus going to column `column` of the active row.
    void MoveRecord(int distance, int column);

    std::function<void(QKeyEvent& key, bool& handled)> OnKeyDown;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    friend class TDBCtrlGridRow;
    class TGridLink : public TDataLink {
      public:
        explicit TGridLink(TDBCtrlGrid& owner) : owner_(owner) {}

      protected:
        void ActiveChanged() override { owner_.RefreshRows(); }
        void DataSetChanged() override { owner_.RefreshRows(); }
        void RecordChanged(TField*) override { owner_.RefreshRow(ActiveRecord()); }
        void EditingChanged() override { owner_.RefreshRows(); }

      private:
        TDBCtrlGrid& owner_;
    };

    void RefreshRows();
    void RefreshRow(int index);
    // The focus, which was in column `column` of a panel, back on the active
    // record's panel (above), unless the grid itself is moving the record
    // (it places the focus itself).
    void KeepFocusOnActiveRecord(int column);
    bool ActivateRow(int index);
    // Leaves the focused control of a row (false: it keeps the focus).
    bool LeaveFocused(QWidget* control);
    void FocusColumn(int column);
    bool HandleRowKey(QWidget* control, QKeyEvent& key);
    // Where a control stands: row and column, or {-1, -1}.
    std::pair<int, int> Locate(const QWidget* control) const;

    TGridLink link_{*this};
    std::vector<TDBCtrlGridRow*> rows_;
    bool refreshing_ = false;
    bool moving_ = false;  // ActivateRow or MoveRecord under way
};

}  // namespace qvx
