// How the data grid draws and edits its cells: Qt's item delegate, except
// that a check-box cell shows its box in the cell's middle (where a click or
// Space toggles it, the value as the record's edit read it again) rather than
// at its left edge, and that a text cell is drawn as one line cut with an
// ellipsis, without the general text layout of Qt's item views (a screen of
// a grid is painted several times faster).
#pragma once

#include <QtWidgets/QStyledItemDelegate>

namespace qvx {

class TDBGridDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

  private:
    static QRect CheckRect(const QStyleOptionViewItem& option);
    static void PaintText(QPainter* painter, const QStyleOptionViewItem& item);
};

}  // namespace qvx
