// A link label of the About and Help windows: its text drawn blue and
// underlined with a hand cursor, its target (a web address, a "mailto:"
// address or a file) kept in its hint. A click opens the target with the
// desktop's handler and colours the label purple. When no handler could be
// started for the target, OnOpenFailed runs (when set); a handler that starts
// and then fails (a missing document) is not seen.
#pragma once

#include <QtCore/QUrl>
#include <QtWidgets/QLabel>

#include <functional>

namespace qvx::app {

// Opens a link; the desktop's handler (QDesktopServices) unless a test put
// another in place. False when no handler could be started.
using TLinkOpener = std::function<bool(const QUrl& target)>;
// Puts opener in place (an empty one restores the desktop's); returns the one before.
TLinkOpener SetLinkOpener(TLinkOpener opener);

class TLinkLabel : public QLabel {
  public:
    TLinkLabel(const QString& text, const QUrl& target, QWidget* parent = nullptr);

    QUrl Target() const { return target_; }
    bool Visited() const { return visited_; }
    // What a click does: open the target, turn purple.
    void Follow();

    // Runs when no handler could be started for the target.
    std::function<void()> OnOpenFailed;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void Colour(const QColor& colour);

    QUrl target_;
    bool visited_ = false;
};

}  // namespace qvx::app
