// TDBGrid: a table view over a TDBGridModel. Its current row is the dataset's
// current record: the dataset moving moves the view's current row, and the
// user choosing a row (click, arrows, page keys) moves the dataset there,
// which posts a pending change first; when that is refused the view stays
// on the dataset's record. Escape cancels the dataset's pending change. Space
// toggles a check-box cell. A read-only grid edits nothing.
//
// A cell editor opens only on the dataset's record in edit or insert mode:
// the first key typed into a cell puts the record into edit mode before it
// shows (a refusal shows its reason and opens no editor). The editor's text
// is written into the field whenever the dataset asks for pending values (a
// post, a move, the navigator's buttons), and the editor closes then; it
// closes without writing when the edit ends otherwise (a cancel).
#pragma once

#include <QtWidgets/QTableView>

#include <functional>

#include "platform/ui/db_grid_model.h"

namespace qvx {

class TDBGrid : public QTableView {
  public:
    explicit TDBGrid(QWidget* parent = nullptr);

    TDBGridModel& Model() { return model_; }
    TDataSource* DataSource() const { return model_.DataSource(); }
    void SetDataSource(TDataSource* source) { model_.SetDataSource(source); }
    void SetColumns(std::vector<TDBGridColumn> columns) { model_.SetColumns(std::move(columns)); }
    void SetReadOnly(bool value);
    bool ReadOnly() const { return model_.ReadOnly(); }
    // Whole rows highlighted (lists) instead of the current cell.
    void SetRowSelect(bool value);
    // The row indicator at the left (on by default).
    void SetIndicator(bool value);

    // The open cell editor, or nullptr.
    QWidget* OpenEditor() const;

    // Sees every key first; set handled to swallow it.
    std::function<void(QKeyEvent& key, bool& handled)> OnKeyDown;

  protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void FollowDataSet(int row);
    // Closes the open cell editor, its text written into the field first
    // when write is set.
    void CloseOpenEditor(bool write);
    void SizeColumns();

    TDBGridModel model_;
    bool following_ = false;
    int column_ = 0;  // the current column, kept while the view has no current cell
};

}  // namespace qvx
