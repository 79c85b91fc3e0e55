/*
 * Shows a prepared report in a dialog, one page at a time, with zoom, text search, printing and
 * saving as PDF. Buttons, keys and search change the page through GoToPage, which limits the
 * number and calls Update to bring the label, the buttons and the page widget into line.
 * PixelsPerMm is the one source of the screen scale: the page widget asks the dialog for it, the
 * report and the current page at each paint, and keeps only the highlight itself. The search
 * remembers its last hit in foundPage_, foundItem_ and foundLine_, where -1 means to start from
 * the page shown. Printing and PDF draw from the report and do not depend on the zoom.
 */
#include "platform/ui/report_preview.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "platform/ui/dialogs.h"
#include "platform/ui/report_output.h"
#include "platform/ui/report_text.h"
#include "platform/ui/ui_guard.h"
#include "platform/ui/ui_icons.h"

namespace qvx {

// The page on its grey desk, with the line last found marked.
class TPreviewPage : public QWidget {
  public:
    // Keeps a reference to the dialog, which must outlive it; the dialog's scroll area owns this
    // widget.
    explicit TPreviewPage(TReportPreview& preview) : preview_(preview) {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
        setPalette(p);
    }
    // A null rectangle means no mark.
    QRectF Highlight;  // millimetres, on the page shown

    // Shared by Resize and paintEvent, so the widget's size and the drawn sheet agree.
    QSize PageSize() const {
        double px = preview_.PixelsPerMm();
        return QSize(static_cast<int>(preview_.Report().PageSize.width() * px),
                     static_cast<int>(preview_.Report().PageSize.height() * px));
    }
    // Takes at least the whole viewport, so that the grey reaches its edges. A page 793 pixels
    // wide needs 817 with the desk, but in a viewport of 960 the widget becomes 960 wide. The
    // update is needed because a change of page often keeps the size, and then resize alone
    // repaints nothing.
    void Resize(QSize viewport) {
        QSize page = PageSize();
        resize(std::max(page.width() + 2 * kDesk, viewport.width()), std::max(page.height() + 2 * kDesk, viewport.height()));
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QSize page = PageSize();
        // Centred across and a fixed distance from the top.
        QPoint corner((width() - page.width()) / 2, kDesk);
        // The shadow comes first; the white sheet then covers it except for 4 pixels at the right
        // and bottom.
        painter.fillRect(QRect(corner + QPoint(4, 4), page), QColor(0x50, 0x50, 0x50));
        painter.fillRect(QRect(corner, page), Qt::white);
        // True for a report without pages, which shows as an empty sheet.
        if (preview_.CurrentPage() >= preview_.PageCount()) return;
        double px = preview_.PixelsPerMm();
        painter.translate(corner);
        RenderPage(painter, preview_.Report().Pages[static_cast<size_t>(preview_.CurrentPage())], px);
        // Painted over the page but half transparent, so the text found stays readable.
        if (!Highlight.isNull())
            painter.fillRect(QRectF(Highlight.topLeft() * px, Highlight.size() * px), QColor(255, 200, 0, 110));
    }

  private:
    // Pixels of desk around the page. FindNext adds the same 12 when it scrolls, so the two must
    // change together.
    static constexpr int kDesk = 12;
    TReportPreview& preview_;
};

// The widgets are built before the closing Update, which uses the label, the buttons, the scroll
// area and the page widget.
TReportPreview::TReportPreview(TPreparedReport report, const QString& title, QWidget* parent)
    : QDialog(parent), report_(std::move(report)), title_(title) {
    EnsureReportFonts();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Preview") : QStringLiteral("Preview - ") + title);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QToolBar(this);
    layout->addWidget(bar);

    zoomBox_ = new QComboBox(bar);
    // The data of an entry is the value for SetZoom: 0 fits the width, -1 fits the whole page, and
    // a positive number is a factor of the real size.
    zoomBox_->addItem(QStringLiteral("Page width"), 0.0);
    zoomBox_->addItem(QStringLiteral("Whole page"), -1.0);
    for (int percent : {50, 75, 100, 150, 200}) zoomBox_->addItem(QStringLiteral("%1%").arg(percent), percent / 100.0);
    // Index 4 is 100%, after the two fitting entries, 50% and 75%. An entry added before it shifts
    // this number.
    zoomBox_->setCurrentIndex(4);
    zoomBox_->setToolTip(QStringLiteral("Zoom"));
    bar->addWidget(zoomBox_);
    // The activated signal comes from the user's choice alone, so the setCurrentIndex in SetZoom
    // does not lead back here.
    connect(zoomBox_, &QComboBox::activated, this, [this](int index) { SetZoom(zoomBox_->itemData(index).toDouble()); });
    bar->addSeparator();

    // Glyphs, hints, the connections below and the enabling in Update all go by the same four
    // indexes, so their order must agree.
    const TGlyph glyphs[] = {TGlyph::First, TGlyph::Prior, TGlyph::Next, TGlyph::Last};
    const char* hints[] = {"First page", "Prior page", "Next page", "Last page"};
    for (int i = 0; i < 4; ++i) {
        buttons_[i] = new QToolButton(bar);
        buttons_[i]->setIcon(GlyphIcon(glyphs[i]));
        buttons_[i]->setToolTip(QString::fromLatin1(hints[i]));
        bar->addWidget(buttons_[i]);
    }
    connect(buttons_[0], &QToolButton::clicked, this, [this] { GoToPage(0); });
    // May ask for page -1 or one past the end; GoToPage limits it.
    connect(buttons_[1], &QToolButton::clicked, this, [this] { GoToPage(page_ - 1); });
    connect(buttons_[2], &QToolButton::clicked, this, [this] { GoToPage(page_ + 1); });
    connect(buttons_[3], &QToolButton::clicked, this, [this] { GoToPage(PageCount() - 1); });
    pageLabel_ = new QLabel(bar);
    pageLabel_->setContentsMargins(8, 0, 8, 0);
    bar->addWidget(pageLabel_);
    bar->addSeparator();

    find_ = new QLineEdit(bar);
    find_->setPlaceholderText(QStringLiteral("Find text"));
    find_->setMaximumWidth(find_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 22);
    find_->setClearButtonEnabled(true);
    bar->addWidget(find_);
    connect(find_, &QLineEdit::returnPressed, this, [this] { FindNext(find_->text()); });
    // Typing forgets the last hit, so a changed text is searched from the page shown and not from
    // behind the old find.
    connect(find_, &QLineEdit::textEdited, this, [this] { foundPage_ = foundItem_ = foundLine_ = -1; });
    bar->addAction(QStringLiteral("Find"), this, [this] { FindNext(find_->text()); });
    bar->addSeparator();
    bar->addAction(QStringLiteral("Print..."), this, [this] { PrintReport(); });
    bar->addAction(QStringLiteral("Save as PDF..."), this, [this] { SaveAsPdf(); });
    bar->addSeparator();
    bar->addAction(QStringLiteral("Close"), this, [this] { accept(); });

    scroll_ = new QScrollArea(this);
    // The page widget sets its own size in Resize; a resizable one would be fitted to the viewport
    // by the scroll area.
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    view_ = new TPreviewPage(*this);
    scroll_->setWidget(view_);
    layout->addWidget(scroll_, 1);
    resize(980, 760);
    Update();
}

TReportPreview::~TReportPreview() = default;

// On a 96 dpi screen 100% is about 3.78 pixels to the millimetre. Fitting the width of A4 into a
// viewport of 980 gives (980 - 30) / 210, about 4.52.
double TReportPreview::PixelsPerMm() const {
    double screen = logicalDpiX() / 25.4;
    if (zoom_ > 0) return zoom_ * screen;
    // The desk takes 12 pixels on either side; the rest is slack. In a very small window the
    // result can be negative, which the lower limit of 0.5 below catches.
    QSize area = scroll_->viewport()->size() - QSize(30, 30);
    double byWidth = area.width() / report_.PageSize.width();
    if (zoom_ == 0) return std::max(0.5, byWidth);
    return std::max(0.5, std::min(byWidth, area.height() / report_.PageSize.height()));
}

// The exact comparison of doubles works for values taken from the box's own data. Another value
// still sets the zoom, and the box keeps its entry.
void TReportPreview::SetZoom(double zoom) {
    zoom_ = zoom;
    for (int i = 0; i < zoomBox_->count(); ++i)
        if (zoomBox_->itemData(i).toDouble() == zoom) zoomBox_->setCurrentIndex(i);
    Update();
}

void TReportPreview::GoToPage(int page) {
    // The inner max keeps the upper limit at 0 for a report without pages, as clamp needs a range
    // that is not reversed.
    page_ = std::clamp(page, 0, std::max(0, PageCount() - 1));
    // The mark belongs to the page of the last hit and would point at the wrong text elsewhere.
    // FindNext therefore sets foundPage_ before it calls this.
    if (foundPage_ != page_) view_->Highlight = QRectF();
    scroll_->verticalScrollBar()->setValue(0);
    Update();
}

// Must run after a change of page, zoom or window size. A report without pages reads "Page 0 of 0"
// with the four buttons disabled.
void TReportPreview::Update() {
    pageLabel_->setText(QStringLiteral("Page %1 of %2").arg(PageCount() == 0 ? 0 : page_ + 1).arg(PageCount()));
    buttons_[0]->setEnabled(page_ > 0);
    buttons_[1]->setEnabled(page_ > 0);
    buttons_[2]->setEnabled(page_ + 1 < PageCount());
    buttons_[3]->setEnabled(page_ + 1 < PageCount());
    view_->Resize(scroll_->viewport()->size());
}

// The two fitting zooms depend on the viewport, so the page has to be measured again.
void TReportPreview::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Update();
}

// Goes on from the line after the last hit, or from the top of the page shown. With three pages
// and a hit on index 1, the steps visit the rest of 1, then 2, 0, and 1 once more from its top.
// That extra step, the reason for <=, finds hits that lie before the starting place and a single
// hit again.
bool TReportPreview::FindNext(const QString& text) {
    // Returns without a message, as nothing was looked for.
    if (text.isEmpty() || PageCount() == 0) return false;
    int startPage = foundPage_ >= 0 ? foundPage_ : page_;
    int startItem = foundPage_ >= 0 ? foundItem_ : 0;
    int startLine = foundPage_ >= 0 ? foundLine_ + 1 : 0;
    // Every page once, from the place after the last find, coming round.
    for (int step = 0; step <= PageCount(); ++step) {
        int p = (startPage + step) % PageCount();
        const auto& items = report_.Pages[static_cast<size_t>(p)].Items;
        for (int i = step == 0 ? startItem : 0; i < static_cast<int>(items.size()); ++i) {
            const TDrawItem& item = items[static_cast<size_t>(i)];
            int first = step == 0 && i == startItem ? startLine : 0;
            for (int l = first; l < static_cast<int>(item.Lines.size()); ++l) {
                // Compares one drawn line at a time, so a phrase broken over two lines is not
                // found.
                if (!item.Lines[static_cast<size_t>(l)].Text.contains(text, Qt::CaseInsensitive)) continue;
                // The place is stored before GoToPage, which otherwise clears the mark, and the
                // mark is set after it. It covers the whole item, not just the line.
                foundPage_ = p;
                foundItem_ = i;
                foundLine_ = l;
                GoToPage(p);
                view_->Highlight = item.Rect;
                double px = PixelsPerMm();
                // GoToPage has scrolled to the top, so the hit is brought into view afterwards,
                // with 50 and 80 pixels of surroundings.
                scroll_->ensureVisible(static_cast<int>(item.Rect.center().x() * px),
                                       static_cast<int>(item.Rect.center().y() * px) + 12, 50, 80);
                view_->update();
                return true;
            }
        }
        startItem = 0;
        startLine = 0;
    }
    // The stored place is left as it was, so the next search starts from the same spot.
    ShowMessage(QStringLiteral("Text \"%1\" not found").arg(text));
    return false;
}

void TReportPreview::PrintReport() {
    RunGuarded(nullptr, [&] {
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(title_);
        // Offers the whole report as the range at first.
        printer.setFromTo(1, PageCount());
        if (!Dialogs().SetUpPrinter(printer)) return;
        // The qualifier is needed: inside the class the plain name means this method, which takes
        // no arguments.
        qvx::PrintReport(report_, printer, printer.fromPage(), printer.toPage());
    });
}

void TReportPreview::SaveAsPdf() {
    RunGuarded(nullptr, [&] {
        // The cleaned name can be empty, and then "report" is proposed. The title "Sales 1/2"
        // gives "Sales 1 2.pdf".
        QString name = SafeFileName(fileName_.isEmpty() ? title_ : fileName_);
        name = (name.isEmpty() ? QStringLiteral("report") : name) + QStringLiteral(".pdf");
        QString path = Dialogs().SaveFileName({QStringLiteral("Save as PDF"), QString(), QStringLiteral("PDF files (*.pdf)|*.pdf"), name});
        // An empty path means that no file was chosen.
        if (path.isEmpty()) return;
        // "list" becomes "list.pdf", while "LIST.PDF" stays as typed.
        if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) path += QStringLiteral(".pdf");
        WritePdf(report_, path, title_);
    });
}

void TReportPreview::keyPressEvent(QKeyEvent* event) {
    // While the find box has the focus these keys are left to it, as Home and End move its cursor.
    if (!find_->hasFocus()) {
        switch (event->key()) {
            case Qt::Key_PageDown: GoToPage(page_ + 1); return;
            case Qt::Key_PageUp: GoToPage(page_ - 1); return;
            case Qt::Key_Home: GoToPage(0); return;
            case Qt::Key_End: GoToPage(PageCount() - 1); return;
            default: break;
        }
    }
    if (event->matches(QKeySequence::Find)) {
        find_->setFocus();
        find_->selectAll();
        return;
    }
    // Enter belongs to the find box, not to a default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !find_->hasFocus()) return;
    // What is left goes to QDialog, whose Escape closes the preview.
    QDialog::keyPressEvent(event);
}

}  // namespace qvx
