#include "app/help/help_document_formats.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPaintDevice>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtGui/QTextList>
#include <QtGui/QTextTable>
#include <utility>
#include <vector>

namespace qvx::app {
namespace {

// QTextDocumentLayout takes the lengths of frames and tables (borders, cell
// padding, margins) and the top and bottom margins of blocks in 96-dpi
// pixels and scales them to the device itself, while it takes the left
// margin and the first line's indent of a block in the device's own pixels.
constexpr double kCssPixelsPerPoint = 96.0 / 72.0;

constexpr double kTableBorderPt = 0.75;
constexpr double kCellPaddingPt = 4.0;
// Space between a table and the text above and below it.
constexpr double kTableMarginPt = 4.0;
const QColor kTableBorderColor(0x70, 0x70, 0x70);
const QColor kHeaderRowBackground(0xe8, 0xe8, 0xe8);

// Each list level indents the item's text by this much; the marker and the
// gap hang to its left.
constexpr double kListIndentPt = 20.0;
// Two no-break spaces: a gap of about two thirds of an em between a marker
// and its text, which a line break can never separate.
const QString kMarkerGap = QStringLiteral("\u00a0\u00a0");

// Space above a heading, which Markdown gives none, so that it stands apart
// from the section above it rather than from its own.
constexpr double kHeadingSpaceAbovePt = 6.0;

const QString kMonospaceFamily = QStringLiteral("DejaVu Sans Mono");

double DevicePixels(const QPaintDevice& device, double points) {
    return points * device.logicalDpiX() / 72.0;
}

void FormatTable(QTextTable& table) {
    QTextTableFormat format = table.format();
    format.setBorderCollapse(true);
    format.setBorder(kTableBorderPt * kCssPixelsPerPoint);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(kTableBorderColor);
    format.setCellSpacing(0);
    format.setCellPadding(kCellPaddingPt * kCssPixelsPerPoint);
    format.setTopMargin(kTableMarginPt * kCssPixelsPerPoint);
    format.setBottomMargin(kTableMarginPt * kCssPixelsPerPoint);
    // Markdown tables always begin with their header row.
    format.setHeaderRowCount(table.rows() > 1 ? 1 : 0);
    table.setFormat(format);
    if (table.rows() < 2) return;
    for (int column = 0; column < table.columns(); ++column) {
        QTextTableCell cell = table.cellAt(0, column);
        QTextCharFormat cellFormat = cell.format();
        cellFormat.setBackground(kHeaderRowBackground);
        cell.setFormat(cellFormat);
    }
}

void FormatTables(QTextFrame& frame) {
    for (QTextFrame* child : frame.childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child)) FormatTable(*table);
        FormatTables(*child);
    }
}

// The marker of an item: a bullet for the bullet styles (whose item text Qt
// gives as the bare suffix "."), the number with its prefix and suffix else.
QString MarkerOf(const QTextList& list, const QTextBlock& item) {
    switch (list.format().style()) {
        case QTextListFormat::ListDisc:
            return QStringLiteral("\u2022");
        case QTextListFormat::ListCircle:
            return QStringLiteral("\u25e6");
        case QTextListFormat::ListSquare:
            return QStringLiteral("\u25aa");
        default:
            return list.itemText(item);
    }
}

struct ListItem {
    QTextBlock block;
    QString marker;
    int level;
};

// Qt draws a bullet as a shape one space short of the text and keeps both
// bullets and numbers out of the text, so a reader of the PDF sees neither.
// Each item gets its marker as text instead, in the document's plain font,
// and hangs it in front of the item's indent.
void WriteListMarkers(QTextDocument& document, QPaintDevice& device) {
    // Every marker is read before the first item leaves its list: removing
    // an item renumbers the items after it.
    std::vector<ListItem> items;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextList* list = block.textList();
        if (list == nullptr) continue;
        items.push_back({block, MarkerOf(*list, block) + kMarkerGap, list->format().indent()});
    }
    const QFontMetricsF metrics(document.defaultFont(), &device);
    for (const ListItem& item : items) {
        item.block.textList()->remove(item.block);
        QTextBlockFormat format = item.block.blockFormat();
        format.setIndent(0);
        format.setLeftMargin(item.level * DevicePixels(device, kListIndentPt));
        format.setTextIndent(-metrics.horizontalAdvance(item.marker));
        QTextCursor cursor(item.block);
        cursor.setBlockFormat(format);
        cursor.insertText(item.marker, QTextCharFormat());
    }
}

void SpaceAboveHeadings(QTextDocument& document) {
    for (QTextBlock block = document.begin().next(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0) continue;
        QTextBlockFormat format;
        format.setTopMargin(kHeadingSpaceAbovePt * kCssPixelsPerPoint);
        QTextCursor(block).mergeBlockFormat(format);
    }
}

void SetMonospaceFamily(QTextDocument& document) {
    // Markdown's importer gives code the platform's fixed font, "monospace",
    // which fontconfig resolves as the machine is set up (to a font that need
    // not even say it is fixed-pitch). Code is found by the marks the
    // importer leaves in the document instead: a code block's lines carry
    // their block's language or fence, inline code is set fixed-pitch. A code
    // line's block format takes the family too: an empty line is as high as
    // its block's font.
    // The ranges are gathered first: a format merged into a fragment can join
    // it with its neighbours and so move the fragments being walked.
    std::vector<std::pair<int, int>> ranges;
    std::vector<int> codeLines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (IsCodeLine(block)) {
            codeLines.push_back(block.position());
            ranges.emplace_back(block.position(), block.length() - 1);
            continue;
        }
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().fontFixedPitch())
                ranges.emplace_back(it.fragment().position(), it.fragment().length());
    }
    QTextCharFormat format;
    format.setFontFamilies({kMonospaceFamily});
    QTextCursor cursor(&document);
    for (const auto& [position, length] : ranges) {
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
    for (const int position : codeLines) {
        cursor.setPosition(position);
        cursor.mergeBlockCharFormat(format);
    }
}

}  // namespace

bool IsCodeLine(const QTextBlock& block) {
    const QTextBlockFormat format = block.blockFormat();
    return format.hasProperty(QTextFormat::BlockCodeLanguage) ||
           format.hasProperty(QTextFormat::BlockCodeFence);
}

void ApplyHelpFormats(QTextDocument& document, QPaintDevice& device) {
    FormatTables(*document.rootFrame());
    WriteListMarkers(document, device);
    SpaceAboveHeadings(document);
    SetMonospaceFamily(document);
}

}  // namespace qvx::app
