// A scripted dialog service for tests: it records every dialog asked for,
// with its exact text, and answers from what the test queued, so that no test
// waits on a modal loop. Put it in place with TDialogServiceScope. A file
// dialog is recorded with its request as the service completes it (its start
// folder and a picture dialog's filter, dialogs.h).
//
// Answers are taken in order per kind; a message with an OK button alone takes
// none (it has nothing to choose). With nothing queued a question gets its
// first button (OK or Yes), a file dialog is cancelled, a modal window is not
// shown and answers QDialog::Rejected, and the print dialog is cancelled; each
// such answer is marked Unscripted in the record.
#pragma once

#include <QtCore/QString>

#include <deque>
#include <functional>
#include <vector>

#include "platform/ui/dialogs.h"

namespace qvx {

class TScriptedDialogs : public TDialogService {
  public:
    enum class TKind { Message, OpenFile, SaveFile, Modal, Print };
    struct TShown {
        TKind Kind = TKind::Message;
        QString Text;  // message text, file dialog caption, window title
        TMsgKind MessageKind = TMsgKind::Information;
        TMsgButtons Buttons = TMsgButtons::Ok;
        TFileRequest File;
        TMsgAnswer Answer = TMsgAnswer::Ok;  // messages
        QString FileAnswer;                  // file dialogs
        int ModalResult = 0;                 // modal windows
        bool Unscripted = false;
    };
    // What a modal window does while "shown": it may work on the window (fill
    // it, press its buttons) and returns the window's result.
    using TModalScript = std::function<int(QDialog& window)>;

    std::vector<TShown> Shown;

    void QueueAnswer(TMsgAnswer answer) { answers_.push_back(answer); }
    // An empty path cancels the dialog.
    void QueueFile(const QString& path) { files_.push_back(path); }
    void QueueModal(TModalScript script) { modals_.push_back(std::move(script)); }
    void QueuePrint(bool accept) { prints_.push_back(accept); }

    // The texts of the message boxes shown, in order.
    QStringList Messages() const;
    // Forgets what was shown (the queues stay).
    void ClearShown() { Shown.clear(); }
    bool AllAnswersUsed() const { return answers_.empty() && files_.empty() && modals_.empty() && prints_.empty(); }

    TMsgAnswer Message(const QString& text, TMsgKind kind, TMsgButtons buttons) override;
    int ExecModal(QDialog& window) override;
    bool SetUpPrinter(QPrinter& printer) override;

  protected:
    QString ShowOpenFile(const TFileRequest& request) override { return File(request, TKind::OpenFile); }
    QString ShowSaveFile(const TFileRequest& request) override { return File(request, TKind::SaveFile); }

  private:
    QString File(const TFileRequest& request, TKind kind);

    std::deque<TMsgAnswer> answers_;
    std::deque<QString> files_;
    std::deque<TModalScript> modals_;
    std::deque<bool> prints_;
};

}  // namespace qvx
