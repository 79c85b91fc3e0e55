/*
 * Decides whether a window may close by gathering a refusal from the focused control, from store's
 * words or from an exception into one flag and one reason. Without a refusal the window closes
 * unasked. Otherwise Yes drops the focused control's typing first and the pending changes after
 * it.
 */
#include "app/closing_question.h"

#include <QtWidgets/QWidget>

#include <exception>

#include "platform/data/db_error.h"
#include "platform/ui/data_control.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ui_guard.h"

namespace qvx::app {

bool StoreOrAskOnClose(QWidget& window, const std::function<std::optional<QString>()>& store,
                       const std::function<void()>& drop) {
    QString reason;
    bool refused = !WriteFocusedControl(window);  // the box shows its reason
    // When the focused control refuses, store is not called, so nothing is stored without the
    // value still in the box.
    if (!refused) {
        try {
            if (std::optional<QString> refusal = store()) {
                refused = true;
                reason = *refusal;
            }
        } catch (const EAbort&) {
            refused = true;  // the reason has been shown
        } catch (...) {
            refused = true;
            reason = ErrorText(std::current_exception());
        }
    }
    if (!refused) return true;
    const QString question = QString::fromLatin1(kDropChangeQuestion);
    if (MessageDlg(reason.isEmpty() ? question : reason + QStringLiteral("\r\n\r\n") + question,
                   TMsgKind::Confirmation, TMsgButtons::YesNo) != TMsgAnswer::Yes)
        return false;
    if (auto* focused = dynamic_cast<TDataControl*>(window.focusWidget())) focused->DropChange();
    return RunGuarded(nullptr, drop);
}

}  // namespace qvx::app
