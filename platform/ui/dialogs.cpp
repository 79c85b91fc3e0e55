/*
 * Shows the program's messages, file dialogs and errors through one replaceable service, and
 * translates the system's filter form into Qt's. The free functions look the service up through
 * Dialogs() at each call, so a TDialogServiceScope takes effect at once. For files, the public
 * methods complete the request, hand it to the service's own Show method and remember the folder
 * of the result. The filter helpers share ParseFilter, so the dialog's list and
 * FileNameMatchesFilter read a filter the same way.
 */
#include "platform/ui/dialogs.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtGui/QImageReader>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>

#include <exception>

#include "platform/data/db_error.h"
#include "platform/ui/dialogs_file.h"
#include "platform/ui/ui_text.h"

namespace qvx {

namespace {

// A modal window comes first, so that a dialog opened from it is placed over it and not behind it.
// The result is null when no window of the program is active, which Qt takes as no parent.
QWidget* DialogParent() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return QApplication::activeWindow();
}

QString CaptionOf(TMsgKind kind) {
    switch (kind) {
        case TMsgKind::Warning: return QStringLiteral("Warning");
        case TMsgKind::Error: return QStringLiteral("Error");
        case TMsgKind::Confirmation: return QStringLiteral("Confirm");
        // Information has no fixed caption: it falls through to the application's display name, or
        // to the word itself when that name is empty.
        case TMsgKind::Information: break;
    }
    QString title = QApplication::applicationDisplayName();
    return title.isEmpty() ? QStringLiteral("Information") : title;
}

QMessageBox::Icon IconOf(TMsgKind kind) {
    switch (kind) {
        case TMsgKind::Warning: return QMessageBox::Warning;
        case TMsgKind::Error: return QMessageBox::Critical;
        case TMsgKind::Confirmation: return QMessageBox::Question;
        case TMsgKind::Information: break;
    }
    return QMessageBox::Information;
}

class TQtDialogService final : public TDialogService {
  public:
    TMsgAnswer Message(const QString& text, TMsgKind kind, TMsgButtons buttons) override {
        QMessageBox box(IconOf(kind), CaptionOf(kind), WithLineFeeds(text), QMessageBox::NoButton, DialogParent());
        switch (buttons) {
            case TMsgButtons::Ok:
                box.setStandardButtons(QMessageBox::Ok);
                break;
            case TMsgButtons::OkCancel:
                box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
                break;
            case TMsgButtons::YesNo:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
                break;
            case TMsgButtons::YesNoCancel:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
                break;
        }
        switch (box.exec()) {
            case QMessageBox::Ok: return TMsgAnswer::Ok;
            case QMessageBox::Yes: return TMsgAnswer::Yes;
            case QMessageBox::No: return TMsgAnswer::No;
            // Any other result counts as a refusal, in a form the caller offered: a Yes/No
            // question yields No, never a Cancel its caller may not expect.
            default: return buttons == TMsgButtons::YesNo ? TMsgAnswer::No : TMsgAnswer::Cancel;
        }
    }

    int ExecModal(QDialog& window) override { return window.exec(); }

    bool SetUpPrinter(QPrinter& printer) override {
        QPrintDialog dialog(&printer, DialogParent());
        return dialog.exec() == QDialog::Accepted;
    }

  protected:
    QString ShowOpenFile(const TFileRequest& request) override { return Run(request, false); }
    QString ShowSaveFile(const TFileRequest& request) override { return Run(request, true); }

  private:
    static QString Run(const TFileRequest& request, bool save) {
        std::unique_ptr<QFileDialog> dialog = MakeFileDialog(request, save, DialogParent());
        if (dialog->exec() != QDialog::Accepted) return {};
        QStringList files = dialog->selectedFiles();
        // Both file modes set by MakeFileDialog allow a single file, so the first entry is the
        // whole choice.
        return files.isEmpty() ? QString() : files.front();
    }
};

// Returns a reference so that TDialogServiceScope can replace the pointer. Null stands for the Qt
// service, which is then not created until somebody needs it.
TDialogService*& Current() {
    static TDialogService* current = nullptr;
    return current;
}

// Created on first use and kept until the program ends, so the folders it remembers last across
// all calls.
TDialogService& QtService() {
    static std::unique_ptr<TDialogService> service = MakeQtDialogService();
    return *service;
}

}  // namespace

QString TDialogService::OpenFileName(const TFileRequest& request) {
    return Chosen(request.Kind, ShowOpenFile(Completed(request)));
}

QString TDialogService::SaveFileName(const TFileRequest& request) {
    return Chosen(request.Kind, ShowSaveFile(Completed(request)));
}

// Works on a copy, so the caller's request keeps its empty InitialDir and a later call looks the
// folder up again.
TFileRequest TDialogService::Completed(const TFileRequest& request) const {
    TFileRequest completed = request;
    if (completed.InitialDir.isEmpty()) {
        const auto last = folders_.find(request.Kind);
        // The remembered folder may have been deleted or its drive removed since, so it is tested
        // at each use. The map entry stays, and serves again if the folder comes back.
        completed.InitialDir =
            last != folders_.end() && QDir(last->second).exists() ? last->second : QDir::homePath();
    }
    if (request.Kind == QLatin1String(kPictureFiles)) completed.Filter = PictureFileFilter();
    return completed;
}

QString TDialogService::Chosen(const QString& kind, const QString& path) {
    // A cancelled dialog gives an empty path and leaves the folder as it was. Choosing
    // /home/logos/a.png stores /home/logos for this kind.
    if (!path.isEmpty()) folders_[kind] = QFileInfo(path).absolutePath();
    return path;
}

QString PictureFileFilter() {
    QStringList patterns;
    bool jpeg = false;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
        jpeg |= format == "jpg";
    }
    // With the formats bmp, jpg and png the first entry becomes "All pictures (*.bmp *.jpg
    // *.png)|*.bmp;*.jpg;*.png": spaces in the shown text, semicolons in the part ParseFilter
    // splits. Both values go into one arg call, so neither is searched for place markers.
    QString filter = QStringLiteral("All pictures (%1)|%2|Bitmaps (*.bmp)|*.bmp")
                         .arg(patterns.join(QLatin1Char(' ')), patterns.join(QLatin1Char(';')));
    if (jpeg) filter += QStringLiteral("|JPEG Image File (*.jpg)|*.jpg;*.jpeg");
    return filter;
}

TDialogService& Dialogs() {
    TDialogService* current = Current();
    return current != nullptr ? *current : QtService();
}

// The scope keeps only a pointer, so service must outlive it. Scopes have to end in reverse order
// of their start, as local variables do, because each one puts back the service it found.
TDialogServiceScope::TDialogServiceScope(TDialogService& service) : previous_(Current()) {
    Current() = &service;
}

TDialogServiceScope::~TDialogServiceScope() {
    Current() = previous_;
}

void ShowMessage(const QString& text) {
    Dialogs().Message(text, TMsgKind::Information, TMsgButtons::Ok);
}

TMsgAnswer MessageDlg(const QString& text, TMsgKind kind, TMsgButtons buttons) {
    return Dialogs().Message(text, kind, buttons);
}

void ShowErrorBox(const QString& text) {
    Dialogs().Message(text, TMsgKind::Error, TMsgButtons::Ok);
}

const char* const kRecordBusyMessage = "This record is being changed by another user; try again later.";

// The error must not be null, as rethrow_exception requires. Rethrowing is the way to learn its
// type, and the busy record is caught first so that a more general clause cannot take it with the
// engine's text.
QString ErrorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ERecordBusyError&) {
        return QString::fromLatin1(kRecordBusyMessage);
    } catch (const std::exception& e) {
        return AnsiToQString(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

namespace {

// A record another user holds, or took away, is no fault of this user's:
// a warning tells it, as a control refused the same way does.
TMsgKind KindOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ERecordBusyError&) {
        return TMsgKind::Warning;
    } catch (const ERecordDeletedError&) {
        return TMsgKind::Warning;
    } catch (...) {
        return TMsgKind::Error;
    }
}

}  // namespace

void InstallErrorBoxHandler() {
    // Dialogs() is called when an error arrives, not when the handler is installed, so a service
    // put in later shows the error.
    SetExceptionHandler([](TComponent*, std::exception_ptr error) {
        Dialogs().Message(ErrorText(error), KindOf(error), TMsgButtons::Ok);
    });
}

std::unique_ptr<TDialogService> MakeQtDialogService() {
    return std::make_unique<TQtDialogService>();
}

// ---- Filters -------------------------------------------------------------------------------

namespace {

struct TFilterEntry {
    QString Description;
    QStringList Patterns;
};

// Takes the parts in pairs: "Text|*.txt;*.log|All|*.*" gives Text with two patterns and All with
// one. A last description without patterns is dropped, and an empty filter splits into one empty
// part and so gives no entries.
std::vector<TFilterEntry> ParseFilter(const QString& filter) {
    std::vector<TFilterEntry> entries;
    QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        TFilterEntry e;
        e.Description = parts[i];
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
            e.Patterns.push_back(p.trimmed());
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace

QStringList QtNameFilters(const QString& filter) {
    QStringList out;
    for (const TFilterEntry& e : ParseFilter(filter)) {
        QString description = e.Description;
        // Qt reads the patterns from the last parentheses: a description that
        // shows them already is kept, any other gets them appended.
        QString patterns = e.Patterns.join(QLatin1Char(' '));
        // "Text Files (*.TXT)" with the pattern *.TXT already ends as Qt needs it and stays.
        // "Logs" with *.log and *.txt becomes "Logs (*.log *.txt)".
        if (!description.contains(QLatin1Char('(') + patterns + QLatin1Char(')')))
            description += QStringLiteral(" (") + patterns + QLatin1Char(')');
        out.push_back(description);
    }
    return out;
}

bool FileNameMatchesFilter(const QString& filter, int index, const QString& fileName) {
    std::vector<TFilterEntry> entries = ParseFilter(filter);
    // An index outside the filter matches nothing; the check also has to precede the cast to
    // size_t.
    if (index < 0 || index >= static_cast<int>(entries.size())) return false;
    for (const QString& pattern : entries[static_cast<size_t>(index)].Patterns) {
        // The expression is anchored, so the whole name has to fit: *.txt takes A.TXT but not
        // a.txt.bak. A star does not cross a slash, so fileName is to be a bare name without its
        // folder.
        QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                              QRegularExpression::CaseInsensitiveOption);
        if (re.match(fileName).hasMatch()) return true;
    }
    return false;
}

std::unique_ptr<QFileDialog> MakeFileDialog(const TFileRequest& request, bool save, QWidget* parent) {
    auto dialog = std::make_unique<QFileDialog>(parent, request.Caption, request.InitialDir);
    // Qt's own dialog on every desktop: its name filters match without regard
    // to case, as the system's did, and it looks the same everywhere.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
    QStringList filters = QtNameFilters(request.Filter);
    // Without any entry Qt's default filter stays in force.
    if (!filters.isEmpty()) dialog->setNameFilters(filters);
    if (save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        // AnyFile lets the user type a name that does not exist yet, while opening below accepts
        // only files already there.
        dialog->setFileMode(QFileDialog::AnyFile);
        // The program asks its own overwrite question where it has one.
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    if (!request.FileName.isEmpty()) dialog->selectFile(request.FileName);
    return dialog;
}

}  // namespace qvx
