// TStringGridModel: a string grid's table model over a cell store
// (grid_cells.h). The view asks it for the cells it draws, and it reads them
// from the store then; nothing of a cell is kept here. The first FixedRows
// rows are titles: drawn bold on the button colour of the grid's palette,
// never editable nor selectable. Every other cell edits while Editing is set,
// except in the first ReadOnlyColumns columns.
//
// Changes made through the model are announced to the view (rows and columns
// added or dropped, cells changed); a store changed behind the model's back
// is shown again by StoreReset (its rows replaced) or StoreCellsChanged (its
// cells changed in place, the counts kept).
#pragma once

#include <QtCore/QAbstractTableModel>

#include <functional>

#include "platform/ui/grid_cells.h"

class QWidget;

namespace qvx {

class TStringGridModel : public QAbstractTableModel {
  public:
    // The look (font, palette) of the titles follows the grid's. REQUIRES:
    // grid and store outlive the model, or the store is replaced first.
    TStringGridModel(const QWidget& grid, TGridCells& store, QObject* parent = nullptr);

    TGridCells& Store() const { return *store_; }
    // Shows another store from its first row.
    void SetStore(TGridCells& store);
    void StoreReset();
    void StoreCellsChanged();

    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int rows);
    int ReadOnlyColumns() const { return readOnlyColumns_; }
    void SetReadOnlyColumns(int columns);
    bool Editing() const { return editing_; }
    void SetEditing(bool value);

    // The store resized, and a cell set, as the view is told.
    void Resize(int columns, int rows);
    void SetCell(int column, int row, const QString& text);

    // A cell the user changed (its text is another than before).
    std::function<void(int column, int row)> OnCellEdited;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    // The look or the flags of every cell may have changed.
    void EveryCellChanged();

    const QWidget& grid_;
    TGridCells* store_;
    int fixedRows_ = 0;
    int readOnlyColumns_ = 0;
    bool editing_ = true;
};

}  // namespace qvx
