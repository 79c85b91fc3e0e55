/*
 * Paints grid cells and turns clicks and keys on check cells into toggles. Painting and event
 * handling tell the two kinds of cell apart by the same test, a valid Qt::CheckStateRole value,
 * and place the box with the same CheckRect, so a click hits exactly what was drawn. Text cells go
 * to PaintText for drawing and to Qt's delegate for events. A toggle on a TDBGridModel first
 * starts the record's edit, then reads the state, then writes its opposite through setData.
 */
#include "platform/ui/db_grid_delegate.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

#include "platform/ui/db_grid_model.h"

namespace qvx {

namespace {
QStyle* StyleOf(const QStyleOptionViewItem& option) {
    return option.widget != nullptr ? option.widget->style() : QApplication::style();
}
}  // namespace

// The box in the style's own indicator size, centred in the cell. A cell of 100 by 20 at the
// origin with a 16 by 16 indicator gets its box at (42, 2).
QRect TDBGridDelegate::CheckRect(const QStyleOptionViewItem& option) {
    QStyle* style = StyleOf(option);
    int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget);
    int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, option.widget);
    QRect box(0, 0, w, h);
    box.moveCenter(option.rect.center());
    return box;
}

void TDBGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QVariant check = index.data(Qt::CheckStateRole);
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    if (!check.isValid()) {
        PaintText(painter, item);
        return;
    }
    // With the indicator and the text taken out, the item control paints the cell's background and
    // focus but no second box at the left edge.
    item.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    item.text.clear();
    QStyle* style = StyleOf(option);
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, option.widget);
    QStyleOptionViewItem box = option;
    box.rect = CheckRect(option);
    box.state = option.state & ~QStyle::State_HasFocus;
    // Only Qt::Checked shows as on; a partly checked value would show as off.
    box.state |= check.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    if (!(index.flags() & Qt::ItemIsUserCheckable)) box.state &= ~QStyle::State_Enabled;
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, option.widget);
}

void TDBGridDelegate::PaintText(QPainter* painter, const QStyleOptionViewItem& item) {
    QStyle* style = StyleOf(item);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, item.widget);
    QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
    // The same margin Qt's common style leaves beside item text: a focus margin of 2 gives 3 on
    // each side, so a rectangle 80 wide keeps 74 for the text.
    int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
    text.adjust(margin, 0, -margin, 0);
    bool selected = item.state & QStyle::State_Selected;
    QPalette::ColorGroup group = item.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    // The view paints its cells with one painter, so the font and pen set here must not reach the
    // next cell.
    painter->save();
    painter->setFont(item.font);
    painter->setPen(item.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    QString shown = item.fontMetrics.elidedText(item.text, Qt::ElideRight, text.width());
    painter->drawText(text, static_cast<int>(item.displayAlignment | Qt::TextSingleLine), shown);
    painter->restore();
    if (item.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Copies only the QStyleOption base (state, palette, direction), as the two option types
        // share nothing more.
        focus.QStyleOption::operator=(item);
        focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &item, item.widget);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        focus.backgroundColor = item.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, item.widget);
    }
}

bool TDBGridDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    QVariant check = index.data(Qt::CheckStateRole);
    if (!check.isValid()) return QStyledItemDelegate::editorEvent(event, model, option, index);
    Qt::ItemFlags flags = model->flags(index);
    if (!(flags & Qt::ItemIsUserCheckable) || !(flags & Qt::ItemIsEnabled)) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Swallowed inside the box, so that a double click does not open an editor.
            return CheckRect(option).contains(static_cast<QMouseEvent*>(event)->position().toPoint());
        case QEvent::MouseButtonRelease:
            if (!CheckRect(option).contains(static_cast<QMouseEvent*>(event)->position().toPoint())) return false;
            break;
        case QEvent::KeyPress: {
            int key = static_cast<QKeyEvent*>(event)->key();
            if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
            break;
        }
        default:
            return false;
    }
    // The toggle applies to the record as stored: its edit starts (reading
    // it again) before the box's state is taken.
    if (auto* grid = dynamic_cast<TDBGridModel*>(model)) {
        // A refused edit still counts as handled, so the view does nothing further with the event.
        if (!grid->BeginEditAt(index.row())) return true;
        check = index.data(Qt::CheckStateRole);
    }
    int next = check.toInt() == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    return model->setData(index, next, Qt::CheckStateRole);
}

}  // namespace qvx
