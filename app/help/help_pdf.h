// A help document's Markdown text printed to a PDF file: A4 pages with 20 mm
// margins, DejaVu Sans 10 pt laid out at 300 dpi (so every machine breaks
// the pages in the same places), the formats of help_document_formats.h,
// introductions kept with what they introduce and table rows whole on a
// page (help_page_breaks.h) and each page's number at its foot on the right.
#pragma once

#include <QtCore/QString>

namespace qvx::app {

// Writes markdown to the PDF file target, titled after the file's name.
// Returns false, with the reason in *error, when the file cannot be written.
bool WriteHelpPdf(const QString& markdown, const QString& target, QString* error);

}  // namespace qvx::app
