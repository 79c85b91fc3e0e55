// The look of a help document read from Markdown, set on its QTextDocument
// before it is laid out on pages. Lengths are fixed in points and turned into
// the paint device's pixels through its resolution, so that a document laid
// out on the same device breaks its pages in the same places on every machine.
#pragma once

class QPaintDevice;
class QTextBlock;
class QTextDocument;

namespace qvx::app {

// Sets, on a document filled by QTextDocument::setMarkdown:
// - tables: thin solid borders, every cell's text kept apart from them by
//   the cell padding, and the first row a header row, which the paginated
//   layout prints again at the top of each page the table goes on to;
// - list items: the marker (bullet or "1.") written as text at the start of
//   the item with a fixed gap before the item's text, and a hanging indent
//   that puts the wrapped lines under the text, not under the marker;
// - code and inline code: DejaVu Sans Mono, not whatever "monospace" means on
//   the machine, so that code takes the same room on every machine;
// - headings: some space above them.
// device is the one the document will be laid out on (font metrics and
// resolution). Call it once: a list item's marker is then plain text and the
// item no longer belongs to a list.
void ApplyHelpFormats(QTextDocument& document, QPaintDevice& device);

// Whether block is a line of a code block: Markdown's importer marks each
// with the block's language (empty for an indented block) or its fence.
bool IsCodeLine(const QTextBlock& block);

}  // namespace qvx::app
