// Keeping a help document's introductions on the page of what they introduce.
// A paginated QTextDocument breaks its pages wherever the next line no longer
// fits and knows no "keep with next"; this adds it with page breaks, found by
// laying the document out.
#pragma once

class QTextDocument;

namespace qvx::app {

// Moves to the next page what would otherwise stand at the foot of a page
// apart from what it introduces, which the layout put on a later page:
// - a heading, or a paragraph that ends in ':', with the block after it;
// - a line of code with the next line of the same code.
// (A table's header row the layout itself keeps with the first row, once the
// table has a header row count: it then moves the whole table.)
// The page break goes before the first of the introductions that stand
// together above the one found (a heading over a paragraph ending in ':' over
// a table moves as one). An item that already starts its page is left where
// it is: what follows it is longer than a page, and a break would only leave
// the page above it empty.
// REQUIRES: the document is paginated (its page size set to the page body)
// and its layout set to the paint device it will be painted on.
void KeepWithFollowing(QTextDocument& document);

}  // namespace qvx::app
