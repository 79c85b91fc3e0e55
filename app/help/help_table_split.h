// Cutting a help document's table in two at a page break. QTextDocument's
// paginated layout splits a row whose cells run past the foot of a page
// line by line between the pages, and draws the lines that went on again
// above the next page's repeated header row; a row it moves to the next page
// whole leaves the row above it stretched to the page's foot, without its
// bottom border. A table that ends where the page breaks has neither: its
// last row ends with the table's border, and the rest of its rows stand in
// a table of their own on the next page.
#pragma once

class QTextTable;

namespace qvx::app {

// Moves the rows of table from row on into a new table just below it, which
// starts a new page and is headed by a copy of table's first row (its header
// row). Both keep the column widths table had as laid out, so that the
// columns line up from page to page. Cells keep their text and formats.
// Returns the new table, owned by the document.
// REQUIRES: 1 <= row < table.rows(); the document is laid out on its paint
// device; no cell spans rows or columns (Markdown tables have none).
QTextTable& SplitTable(QTextTable& table, int row);

}  // namespace qvx::app
