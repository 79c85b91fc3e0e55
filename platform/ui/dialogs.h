// The one dialog service: every message box, question, file dialog, print
// dialog and modal window of the program goes through Dialogs(), so that
// tests can put in a scripted double (dialogs_script.h) that records the
// exact texts and answers, and no test ever waits on a modal loop.
//
// Texts are given as the system writes them: a line break is CR LF, which
// the Qt service shows as a line break. File filters are in the system's form,
// "Text Files (*.TXT)|*.TXT|All files (*.*)|*.*" (description and patterns
// alternating, patterns separated by ';'); their patterns match file names
// without regard to case.
//
// A file dialog starts in the request's InitialDir when it has one, else in
// the folder of the file last chosen in a dialog of the same Kind (while that
// folder exists), else in the user's home folder: never in the folder the
// program happens to run in. Each service remembers its own folders, for the
// life of the service. A dialog of the kind kPictureFiles offers the picture
// formats the program reads (PictureFileFilter) whatever Filter it names.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <exception>
#include <map>
#include <memory>

class QDialog;
class QPrinter;

namespace qvx {

enum class TMsgKind { Information, Warning, Error, Confirmation };
enum class TMsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class TMsgAnswer { Ok, Cancel, Yes, No };

struct TFileRequest {
    QString Caption;     // empty: the dialog's own
    QString InitialDir;  // empty: the kind's last folder, else the home folder (above)
    QString Filter;      // the system's form, see above
    QString FileName;    // proposed name
    QString Kind = {};   // the kind of file, whose folder is remembered; empty: any other
};

// The kind of the picture dialogs (logos, flags, photos).
inline constexpr const char* kPictureFiles = "pictures";

// Every picture format the program reads (the image readers present), first
// all together ("All pictures"), then bitmaps and, when readable, JPEG alone.
QString PictureFileFilter();

class TDialogService {
  public:
    virtual ~TDialogService() = default;
    virtual TMsgAnswer Message(const QString& text, TMsgKind kind, TMsgButtons buttons) = 0;
    // The chosen file's path; empty when the dialog was cancelled. The dialog
    // starts in the folder the request gives or the one above; a chosen
    // file's folder becomes its kind's folder.
    QString OpenFileName(const TFileRequest& request);
    QString SaveFileName(const TFileRequest& request);
    // Shows window modally and returns its result (QDialog::Accepted,
    // QDialog::Rejected or the code given to done()).
    virtual int ExecModal(QDialog& window) = 0;
    // The print dialog for printer; false when it was cancelled.
    virtual bool SetUpPrinter(QPrinter& printer) = 0;

  protected:
    // Show the file dialog of a completed request: its InitialDir is set and
    // a picture request's Filter is PictureFileFilter().
    virtual QString ShowOpenFile(const TFileRequest& request) = 0;
    virtual QString ShowSaveFile(const TFileRequest& request) = 0;

  private:
    TFileRequest Completed(const TFileRequest& request) const;
    QString Chosen(const QString& kind, const QString& path);

    std::map<QString, QString> folders_;  // by kind: the folder of the file last chosen
};

// The service in use: the Qt one unless a scope below put another in.
TDialogService& Dialogs();

// Puts service in place of the current one until the scope ends. Scopes nest.
class TDialogServiceScope {
  public:
    explicit TDialogServiceScope(TDialogService& service);
    ~TDialogServiceScope();
    TDialogServiceScope(const TDialogServiceScope&) = delete;
    TDialogServiceScope& operator=(const TDialogServiceScope&) = delete;

  private:
    TDialogService* previous_;
};

// Shortcuts: a plain message (OK), a question, an error box.
void ShowMessage(const QString& text);
TMsgAnswer MessageDlg(const QString& text, TMsgKind kind, TMsgButtons buttons);
void ShowErrorBox(const QString& text);

// What the user is told, in place of the engine's text, when the record a
// change would touch is being changed by another user (ERecordBusyError).
extern const char* const kRecordBusyMessage;

// What the user is told of an error: a record another user is changing as
// kRecordBusyMessage, any other error with its own text.
QString ErrorText(std::exception_ptr error);

// Makes the application's exception handler (HandleException) show each
// error in an error box of the service in use, in ErrorText's words; a
// record another user is changing or took away (ERecordBusyError,
// ERecordDeletedError) in a warning. EAbort stays silent.
void InstallErrorBoxHandler();

// The filter's patterns as Qt's name filters ("Text Files (*.TXT)"), in order.
QStringList QtNameFilters(const QString& filter);
// Whether fileName matches a pattern of the filter's entry `index` (0-based),
// without regard to case.
bool FileNameMatchesFilter(const QString& filter, int index, const QString& fileName);

// The service that shows Qt's dialogs.
std::unique_ptr<TDialogService> MakeQtDialogService();

}  // namespace qvx
