/*
 * Opens a link through a replaceable function shared by all labels, or through the desktop when
 * that function is empty. A left click leads to Follow, which opens the target, recolours the
 * label and then reports a failure.
 */
#include "app/link_label.h"

#include <QtGui/QDesktopServices>
#include <QtGui/QMouseEvent>

namespace qvx::app {

namespace {
TLinkOpener& CurrentOpener() {
    static TLinkOpener opener;
    return opener;
}
}  // namespace

TLinkOpener SetLinkOpener(TLinkOpener opener) {
    TLinkOpener previous = std::move(CurrentOpener());
    CurrentOpener() = std::move(opener);
    return previous;
}

TLinkLabel::TLinkLabel(const QString& text, const QUrl& target, QWidget* parent)
    : QLabel(text, parent), target_(target) {
    setToolTip(target.toString());
    setCursor(Qt::PointingHandCursor);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    Colour(Qt::blue);
}

void TLinkLabel::Follow() {
    const bool opened = CurrentOpener() ? CurrentOpener()(target_) : QDesktopServices::openUrl(target_);
    visited_ = true;
    Colour(QColor(128, 0, 128));
    // Runs last, when the label already counts as visited, which it does even if opening failed.
    if (!opened && OnOpenFailed) OnOpenFailed();
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing the button outside the label cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Follow();
    QLabel::mouseReleaseEvent(event);
}

void TLinkLabel::Colour(const QColor& colour) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colour);
    setPalette(palette);
}

}  // namespace qvx::app
