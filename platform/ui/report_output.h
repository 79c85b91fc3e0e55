// Prepared reports to PDF files (no window needed), to page images and to a
// printer; each page drawn from its draw list.
#pragma once

#include <QtCore/QString>
#include <QtGui/QImage>

#include "platform/ui/report_draw.h"

class QPrinter;

namespace qvx {

// The name without the characters that file systems refuse or give a
// meaning (control characters and / \ : * ? " < > |), blanks run together,
// no blank or dot at either end: a name that copies to any system.
QString SafeFileName(const QString& name);

// EFCreateError when the file cannot be written.
void WritePdf(const TPreparedReport& report, const QString& path, const QString& title = QString());
// The page on white at dotsPerInch.
QImage RenderPageImage(const TPreparedReport& report, int page, double dotsPerInch);
// Every page, or pages from..to (1-based, both included).
void PrintReport(const TPreparedReport& report, QPrinter& printer, int from = 0, int to = 0);

}  // namespace qvx
