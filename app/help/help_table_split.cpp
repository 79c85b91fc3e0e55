#include "app/help/help_table_split.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QPaintDevice>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextDocumentFragment>
#include <QtGui/QTextLayout>
#include <QtGui/QTextTable>

namespace qvx::app {
namespace {

// The widths the layout gave the table's columns, as fixed widths. The
// layout gives each line of a cell the width of its column less the cell
// padding and half the border on either side, in the device's pixels; it
// takes a fixed column width in 96-dpi pixels with both. (Every edge of a
// help table is as wide as the table's border, its borders collapsed.) A
// device pixel more keeps the longest text of a column, which set its width,
// from wrapping after the width went to 96-dpi pixels and back.
QList<QTextLength> LaidOutColumnWidths(const QTextTable& table) {
    const QTextTableFormat format = table.format();
    const QPaintDevice* device = table.document()->documentLayout()->paintDevice();
    const double devicePixelsPerCssPixel = device != nullptr ? device->logicalDpiY() / 96.0 : 1.0;
    QList<QTextLength> widths = format.columnWidthConstraints();
    widths.resize(table.columns());
    for (int column = 0; column < table.columns(); ++column) {
        const QTextLayout* text = table.cellAt(0, column).firstCursorPosition().block().layout();
        if (text == nullptr || text->lineCount() == 0) continue;
        widths[column] =
            QTextLength(QTextLength::FixedLength,
                        (text->lineAt(0).width() + 1) / devicePixelsPerCssPixel +
                            2 * format.cellPadding() + format.border());
    }
    return widths;
}

// Copies a row's cells, their text and formats, into the empty cells of a
// row of another table with as many columns.
void CopyRow(const QTextTable& from, int fromRow, QTextTable& to, int toRow) {
    for (int column = 0; column < from.columns(); ++column) {
        const QTextTableCell source = from.cellAt(fromRow, column);
        QTextTableCell target = to.cellAt(toRow, column);
        target.setFormat(source.format());
        QTextCursor selection = source.firstCursorPosition();
        selection.setPosition(source.lastPosition(), QTextCursor::KeepAnchor);
        target.firstCursorPosition().insertFragment(selection.selection());
    }
}

}  // namespace

QTextTable& SplitTable(QTextTable& table, int row) {
    QTextTableFormat format = table.format();
    format.setColumnWidthConstraints(LaidOutColumnWidths(table));
    // A table is always followed by a block; the new table goes in at its
    // start, so that the block's text, if any, follows the new table. One
    // edit block: the layout is told of the change once, at its end, not at
    // every cell copied.
    QTextCursor cursor(table.document());
    cursor.setPosition(table.lastPosition() + 1);
    cursor.beginEditBlock();
    table.setFormat(format);
    format.setPageBreakPolicy(format.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
    QTextTable& rest = *cursor.insertTable(1 + table.rows() - row, table.columns(), format);
    CopyRow(table, 0, rest, 0);
    for (int moved = row; moved < table.rows(); ++moved) CopyRow(table, moved, rest, 1 + moved - row);
    table.removeRows(row, table.rows() - row);
    cursor.endEditBlock();
    return rest;
}

}  // namespace qvx::app
