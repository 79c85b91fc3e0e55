#include "app/import/write_turn_pause.h"

#include <QtCore/QEvent>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "app/interchange/import_write_turn.h"

namespace qvx::app {

namespace {

// Ends a pause's event loop as soon as its window is hidden: the windows
// under it take input again from then on, and none of their events should
// run inside a pause whose write is giving up.
class TQuitWhenHidden : public QObject {
  public:
    TQuitWhenHidden(QWidget& window, QEventLoop& loop) : window_(window), loop_(loop) {
        window_.installEventFilter(this);
    }
    ~TQuitWhenHidden() override { window_.removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Hide) loop_.quit();
        return false;
    }

  private:
    QWidget& window_;
    QEventLoop& loop_;
};

}  // namespace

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
    TQuitWhenHidden quit(*window_, loop);
    QTimer::singleShot(static_cast<int>(kTurnPollMs), &loop, &QEventLoop::quit);
    loop.exec();
    return window_ && window_->isVisible();
}

}  // namespace qvx::app
