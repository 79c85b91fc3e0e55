// Renders the help documents at build time: each Markdown source given on the
// command line is laid out by QTextDocument and printed to the PDF named after
// it (A4, DejaVu Sans). Usage: qvx_help_pdf SOURCE.md OUT.pdf [SOURCE.md OUT.pdf]...
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QPageLayout>
#include <QtGui/QPdfWriter>
#include <QtGui/QTextDocument>

#include <cstdio>

namespace {

bool Render(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(source));
        return false;
    }
    const QString text = QString::fromUtf8(in.readAll());
    QTextDocument document;
    document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    document.setMarkdown(text);
    QPdfWriter writer(target);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setTitle(QFileInfo(target).completeBaseName());
    writer.setCreator(QStringLiteral("MRV"));
    document.print(&writer);
    if (!QFileInfo(target).isFile() || QFileInfo(target).size() == 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(target));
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
