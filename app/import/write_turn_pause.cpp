#include "app/import/write_turn_pause.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "app/interchange/import_write_turn.h"

namespace qvx::app {

TWriteTurnPause::TWriteTurnPause(QWidget& window, std::initializer_list<QWidget*> frozen)
    : window_(&window) {
    for (QWidget* widget : frozen) frozen_.emplace_back(widget);
}

void TWriteTurnPause::Thaw() {
    for (const QPointer<QWidget>& widget : disabled_)
        if (widget) widget->setEnabled(true);
    disabled_.clear();
    if (focused_ && focused_->isEnabled() && window_ && window_->isVisible()) focused_->setFocus();
    focused_ = nullptr;
}

bool TWriteTurnPause::operator()() {
    if (!paused_) {
        paused_ = true;
        focused_ = QApplication::focusWidget();
        for (const QPointer<QWidget>& widget : frozen_) {
            if (!widget || !widget->isEnabled()) continue;
            widget->setEnabled(false);
            disabled_.push_back(widget);
        }
    }
    if (!window_ || !window_->isVisible()) return false;
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(kTurnPollMs), &loop, &QEventLoop::quit);
    loop.exec();
    return window_ && window_->isVisible();
}

}  // namespace qvx::app
