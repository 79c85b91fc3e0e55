// Where a help document's pages break. A paginated QTextDocument breaks its
// pages wherever the next line no longer fits: it knows no "keep with next"
// and parts a table's row between two pages. This adds both, with page
// breaks and table splits found by laying the document out.
#pragma once

class QTextDocument;

namespace qvx::app {

// Moves to the next page what would otherwise stand at the foot of a page
// apart from what belongs with it, which the layout put on a later page:
// - a heading, or a paragraph that ends in ':', with the block after it;
// - a line of code with the next line of the same code;
// - a table's header row with its first row;
// and keeps each further row of a table whole on one page: a table whose
// row would cross the foot of a page ends above that row, and its remaining
// rows go on in a table of their own on the next page, headed by the same
// header row (help_table_split.h).
// The page break goes before the first of the introductions that stand
// together above the one found (a heading over a paragraph ending in ':' over
// a table moves as one). An item that already starts its page is left where
// it is: what follows it is longer than a page, and a break would only leave
// the page above it empty; so is a row longer than a page.
// REQUIRES: the document is paginated (its page size set to the page body)
// and its layout set to the paint device it will be painted on; its tables'
// first row is their header row.
void KeepTogether(QTextDocument& document);

}  // namespace qvx::app
