/*
 * Stands in for the Qt dialogs with answers queued beforehand, and shows nothing itself. Each call
 * takes the front of the queue for its kind and adds a record to Shown, so the order of the
 * records is the order of the calls. With an empty queue a call still returns, on a fixed answer,
 * and its record is marked Unscripted.
 */
#include "platform/ui/dialogs_script.h"

#include <QtWidgets/QDialog>

namespace qvx {

QStringList TScriptedDialogs::Messages() const {
    QStringList texts;
    for (const TShown& s : Shown)
        if (s.Kind == TKind::Message) texts.push_back(s.Text);
    return texts;
}

TMsgAnswer TScriptedDialogs::Message(const QString& text, TMsgKind kind, TMsgButtons buttons) {
    TShown shown;
    shown.Kind = TKind::Message;
    shown.Text = text;
    shown.MessageKind = kind;
    shown.Buttons = buttons;
    if (buttons == TMsgButtons::Ok) {
        shown.Answer = TMsgAnswer::Ok;  // nothing to choose: no queued answer is used
    } else if (!answers_.empty()) {
        shown.Answer = answers_.front();
        answers_.pop_front();
    } else {
        shown.Unscripted = true;
        // An unscripted question is agreed to: Ok where that button exists, else Yes.
        shown.Answer = buttons == TMsgButtons::OkCancel ? TMsgAnswer::Ok : TMsgAnswer::Yes;
    }
    Shown.push_back(shown);
    return shown.Answer;
}

QString TScriptedDialogs::File(const TFileRequest& request, TKind kind) {
    TShown shown;
    shown.Kind = kind;
    shown.Text = request.Caption;
    shown.File = request;
    if (!files_.empty()) {
        shown.FileAnswer = files_.front();
        files_.pop_front();
    } else {
        // FileAnswer keeps its initial value.
        shown.Unscripted = true;
    }
    Shown.push_back(shown);
    return shown.FileAnswer;
}

int TScriptedDialogs::ExecModal(QDialog& window) {
    TShown shown;
    shown.Kind = TKind::Modal;
    shown.Text = window.windowTitle();
    // The record is added before the script runs, so a window comes ahead of the dialogs it opens.
    // Those may make Shown grow and move its elements, so the record is found again by index.
    size_t index = Shown.size();
    Shown.push_back(shown);
    int result = QDialog::Rejected;
    if (!modals_.empty()) {
        TModalScript script = std::move(modals_.front());
        // Removed before it runs, so that a window opened inside the script takes the next one.
        modals_.pop_front();
        result = script(window);
    } else {
        Shown[index].Unscripted = true;
    }
    Shown[index].ModalResult = result;
    // No modal loop ran to set it, so window.result() is made to agree with the returned value.
    window.setResult(result);
    return result;
}

bool TScriptedDialogs::SetUpPrinter(QPrinter&) {
    TShown shown;
    shown.Kind = TKind::Print;
    shown.Text = QStringLiteral("Print");
    // Without a queued answer printing counts as cancelled.
    bool accept = false;
    if (!prints_.empty()) {
        accept = prints_.front();
        prints_.pop_front();
    } else {
        shown.Unscripted = true;
    }
    shown.Answer = accept ? TMsgAnswer::Ok : TMsgAnswer::Cancel;
    Shown.push_back(shown);
    return accept;
}

}  // namespace qvx
