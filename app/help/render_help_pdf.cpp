// Renders the help documents at build time: each Markdown source given on the
// command line is printed to the PDF named after it (help_pdf.h).
// Usage: qvx_help_pdf SOURCE.md OUT.pdf [SOURCE.md OUT.pdf]...
#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <cstdio>

#include "app/help/help_pdf.h"

namespace {

bool Render(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(source));
        return false;
    }
    QString error;
    if (!qvx::app::WriteHelpPdf(QString::fromUtf8(in.readAll()), target, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 3 || arguments.size() % 2 == 0) {
        std::fprintf(stderr, "usage: qvx_help_pdf SOURCE.md OUT.pdf [SOURCE.md OUT.pdf]...\n");
        return 2;
    }
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2)
        if (!Render(arguments[i], arguments[i + 1])) return 1;
    return 0;
}
