// A status bar's text during a long run (an export, a parse, a write): each
// new text is painted at once unless the last paint was less than
// kMinPaintIntervalMs ago, so the bar is painted at most about 30 times a
// second however fast the texts come; a text not painted then is kept, and
// Finish paints it, so the last text of a run is always the one shown.
#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <functional>

class QStatusBar;

namespace qvx::app {

inline constexpr int64_t kMinPaintIntervalMs = 33;

class TStatusPainter {
  public:
    // Milliseconds from any fixed point; a steady clock by default.
    using TClock = std::function<int64_t()>;

    // The bar must outlive the painter.
    explicit TStatusPainter(QStatusBar& bar, TClock clock = {});

    void Show(const QString& text);
    // Paints the text kept back, if any.
    void Finish();
    // How many times the bar was painted.
    int Paints() const { return paints_; }

  private:
    void Paint(const QString& text);

    QStatusBar& bar_;
    TClock clock_;
    int64_t lastPaint_ = 0;
    bool painted_ = false;
    bool pending_ = false;
    QString pendingText_;
    int paints_ = 0;
};

}  // namespace qvx::app
