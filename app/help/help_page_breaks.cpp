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
        return LinePage(item.table != nullptr
                            ? item.table->cellAt(0, 0).firstCursorPosition().block()
                            : item.block,
                        true);
    }

    int LastPage(const PageItem& item) const {
        if (item.table == nullptr) return LinePage(item.block, false);
        int page = 0;
        const int row = item.table->rows() - 1;
        for (int column = 0; column < item.table->columns(); ++column)
            page = std::max(
                page,
                LinePage(item.table->cellAt(row, column).lastCursorPosition().block(), false));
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

// The first item from `from` on that stands apart from what it introduces,
// or items.size().
std::size_t FirstApart(const std::vector<PageItem>& items, const LaidOutPages& pages,
                       std::size_t from) {
    for (std::size_t i = from; i < items.size(); ++i) {
        if (i + 1 < items.size() && Introduces(items[i], items[i + 1]) &&
            pages.LastPage(items[i]) < pages.FirstPage(items[i + 1]))
            return i;
    }
    return items.size();
}

}  // namespace

void KeepWithFollowing(QTextDocument& document) {
    const std::vector<PageItem> items = RootItems(document);
    LaidOutPages pages(document);
    std::size_t from = 0;
    // A round either breaks before an item that then starts its page, and so
    // is never chosen again, or passes an item by: two rounds an item at most.
    for (std::size_t round = 0; round <= 2 * items.size(); ++round) {
        pages.Refresh();
        const std::size_t apart = FirstApart(items, pages, from);
        if (apart == items.size()) return;
        std::size_t head = apart;
        while (head > 0 && Introduces(items[head - 1], items[head]) &&
               pages.LastPage(items[head - 1]) == pages.FirstPage(items[head]))
            --head;
        if (head == 0 || pages.LastPage(items[head - 1]) < pages.FirstPage(items[head])) {
            from = apart + 1;  // it starts its page already
            continue;
        }
        BreakPageBefore(items[head]);
        from = head;  // nothing above it moved
    }
}

}  // namespace qvx::app
