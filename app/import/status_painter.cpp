/*
 * Shows a run's texts in a status bar at a limited rate, holding at most one waiting text, which
 * each newer one replaces.
 */
#include "app/import/status_painter.h"

#include <QtWidgets/QStatusBar>

#include <chrono>

namespace qvx::app {

TStatusPainter::TStatusPainter(QStatusBar& bar, TClock clock) : bar_(bar), clock_(std::move(clock)) {
    if (!clock_) {
        clock_ = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
}

void TStatusPainter::Show(const QString& text) {
    const int64_t now = clock_();
    // After a paint at 100, a text at 120 waits and one at 133 is painted.
    if (painted_ && now - lastPaint_ < kMinPaintIntervalMs) {
        pending_ = true;
        pendingText_ = text;
        return;
    }
    lastPaint_ = now;
    Paint(text);
}

void TStatusPainter::Finish() {
    if (pending_) {
        lastPaint_ = clock_();
        Paint(pendingText_);
    }
}

void TStatusPainter::Paint(const QString& text) {
    // Drops any older waiting text, so Finish cannot paint it over this newer one.
    pending_ = false;
    painted_ = true;
    ++paints_;
    bar_.showMessage(text);
    // Draws now, without waiting for the event loop.
    bar_.repaint();
}

}  // namespace qvx::app
