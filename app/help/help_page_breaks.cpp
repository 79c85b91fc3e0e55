#include "app/help/help_page_breaks.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtGui/QTextLayout>
#include <QtGui/QTextTable>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/help/help_document_formats.h"
#include "app/help/help_table_split.h"

namespace qvx::app {
namespace {

// One thing of the root frame, in the order printed: a block, or a table.
struct PageItem {
    QTextBlock block;  // when table is null
    QTextTable* table = nullptr;
};

std::vector<PageItem> RootItems(const QTextDocument& document) {
    std::vector<PageItem> items;
    for (QTextFrame::iterator it = document.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* frame = it.currentFrame()) {
            if (auto* table = qobject_cast<QTextTable*>(frame)) items.push_back({{}, table});
        } else {
            items.push_back({it.currentBlock(), nullptr});
        }
    }
    return items;
}

// Whether item must stand on the page where next begins.
bool Introduces(const PageItem& item, const PageItem& next) {
    if (item.table != nullptr) return false;
    if (item.block.blockFormat().headingLevel() > 0) return true;
    if (item.block.text().trimmed().endsWith(u':')) return true;
    return next.table == nullptr && IsCodeLine(item.block) && IsCodeLine(next.block);
}

// The pages of the laid-out document: page n holds the document's y from
// n times the page height up to the next page.
class LaidOutPages {
  public:
    explicit LaidOutPages(QTextDocument& document)
        : layout_(*document.documentLayout()), height_(document.pageSize().height()) {}

    // Lays the document out anew after a change of its formats.
    void Refresh() { layout_.documentSize(); }

    int FirstPage(const PageItem& item) const {
        return item.table != nullptr ? RowFirstPage(*item.table, 0) : LinePage(item.block, true);
    }

    int LastPage(const PageItem& item) const {
        return item.table != nullptr ? RowLastPage(*item.table, item.table->rows() - 1)
                                     : LinePage(item.block, false);
    }

    // The page of the first line of a table's row, and of its last.
    int RowFirstPage(const QTextTable& table, int row) const {
        int page = LinePage(table.cellAt(row, 0).firstCursorPosition().block(), true);
        for (int column = 1; column < table.columns(); ++column)
            page = std::min(
                page, LinePage(table.cellAt(row, column).firstCursorPosition().block(), true));
        return page;
    }

    int RowLastPage(const QTextTable& table, int row) const {
        int page = 0;
        for (int column = 0; column < table.columns(); ++column)
            page = std::max(
                page, LinePage(table.cellAt(row, column).lastCursorPosition().block(), false));
        return page;
    }

  private:
    // The page of a block's first or last line. The layout never splits a
    // line between pages, and one it moved to the next page carries that move
    // in its y within the block; the line's middle is taken, as its top may
    // lie a rounding error above the page it starts.
    int LinePage(const QTextBlock& block, bool first) const {
        const QTextLayout* text = block.layout();
        const double top = layout_.blockBoundingRect(block).top();
        if (text == nullptr || text->lineCount() == 0) return PageOf(top);
        const QTextLine line = text->lineAt(first ? 0 : text->lineCount() - 1);
        return PageOf(top + line.y() + line.height() / 2);
    }

    int PageOf(double y) const { return static_cast<int>(std::floor(y / height_)); }

    QAbstractTextDocumentLayout& layout_;
    double height_;
};

void BreakPageBefore(const PageItem& item) {
    if (item.table != nullptr) {
        QTextTableFormat format = item.table->format();
        format.setPageBreakPolicy(format.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
        item.table->setFormat(format);
        return;
    }
    QTextBlockFormat format;
    format.setPageBreakPolicy(item.block.blockFormat().pageBreakPolicy() |
                              QTextFormat::PageBreak_AlwaysBefore);
    QTextCursor(item.block).mergeBlockFormat(format);
}

// What the next round changes: a page break before an item, or a table cut
// before a row.
struct Change {
    enum class Kind { None, BreakBefore, SplitTable } kind = Kind::None;
    std::size_t item = 0;
    int row = 0;  // SplitTable
};

class PageBreaks {
  public:
    PageBreaks(const std::vector<PageItem>& items, const LaidOutPages& pages)
        : items_(items), pages_(pages) {}

    // The first change needed from item `from` on, if any.
    Change First(std::size_t from) const {
        for (std::size_t i = from; i < items_.size(); ++i) {
            if (i + 1 < items_.size() && Introduces(items_[i], items_[i + 1]) &&
                pages_.LastPage(items_[i]) < pages_.FirstPage(items_[i + 1])) {
                if (const std::size_t head = Head(i); !StartsPage(head))
                    return {Change::Kind::BreakBefore, head};
            }
            if (items_[i].table != nullptr) {
                const std::size_t head = Head(i);
                const int row = RowToBreakBefore(*items_[i].table, !StartsPage(head));
                if (row == 0) return {Change::Kind::BreakBefore, head};
                if (row > 0) return {Change::Kind::SplitTable, i, row};
            }
        }
        return {};
    }

  private:
    // The first of the introductions standing on one page above item i (i
    // itself when there are none): what moves with it.
    std::size_t Head(std::size_t i) const {
        while (i > 0 && Introduces(items_[i - 1], items_[i]) &&
               pages_.LastPage(items_[i - 1]) == pages_.FirstPage(items_[i]))
            --i;
        return i;
    }

    bool StartsPage(std::size_t i) const {
        return i == 0 || pages_.LastPage(items_[i - 1]) < pages_.FirstPage(items_[i]);
    }

    // The row of table before which its page must break: 0 when the header
    // row or the first row crosses the foot of the page and the table can
    // move to the next page whole, a later row that ends on a later page than
    // the row above it, or -1 for none. A row that crosses the foot of the
    // page where it is already first is left to cross it.
    int RowToBreakBefore(const QTextTable& table, bool canMove) const {
        int page = pages_.RowFirstPage(table, 0);
        for (int row = 0; row < table.rows(); ++row) {
            const int last = pages_.RowLastPage(table, row);
            if (last == page) continue;
            if (row >= 2) return row;
            if (canMove) return 0;
            page = last;
        }
        return -1;
    }

    const std::vector<PageItem>& items_;
    const LaidOutPages& pages_;
};

std::size_t TableRows(const std::vector<PageItem>& items) {
    std::size_t rows = 0;
    for (const PageItem& item : items)
        if (item.table != nullptr) rows += static_cast<std::size_t>(item.table->rows());
    return rows;
}

}  // namespace

void KeepTogether(QTextDocument& document) {
    std::vector<PageItem> items = RootItems(document);
    LaidOutPages pages(document);
    std::size_t from = 0;
    // A round breaks the page before an item that then starts its page, and
    // so is never chosen again, or cuts a table before a row, which then
    // starts its page in a new table (one more item, and the block before
    // it): each item and each row is chosen once at most.
    const std::size_t rounds = items.size() + 3 * TableRows(items);
    for (std::size_t round = 0; round <= rounds; ++round) {
        pages.Refresh();
        const Change change = PageBreaks(items, pages).First(from);
        switch (change.kind) {
            case Change::Kind::None:
                return;
            case Change::Kind::BreakBefore:
                BreakPageBefore(items[change.item]);
                from = change.item;  // nothing above it moved
                break;
            case Change::Kind::SplitTable:
                SplitTable(*items[change.item].table, change.row);
                items = RootItems(document);
                from = change.item + 1;  // the part above the cut fits its page
                break;
        }
    }
}

}  // namespace qvx::app
