// The preview of a prepared report: one page at a time at a zoom (page width,
// whole page, or a percentage; 100 % to start), page moves (first, prior,
// next, last; Page Up, Page Down, Home, End), find (the next line holding the
// text, without regard to case, from the one last found; Enter in the find box
// goes on), print (the print dialog, then the pages it chose), save as PDF
// (the save dialog, then the file) and close. Dialogs go through the dialog
// service.
#pragma once

#include <QtWidgets/QDialog>

#include "platform/ui/report_draw.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;

namespace qvx {

class TPreviewPage;

class TReportPreview : public QDialog {
  public:
    TReportPreview(TPreparedReport report, const QString& title, QWidget* parent = nullptr);
    ~TReportPreview() override;

    const TPreparedReport& Report() const { return report_; }
    int PageCount() const { return static_cast<int>(report_.Pages.size()); }
    // 0-based.
    int CurrentPage() const { return page_; }
    void GoToPage(int page);
    // Zoom as a factor (1 = 100 %); 0 fits the page's width, -1 the whole page.
    void SetZoom(double zoom);
    // The pixels to a millimetre the page is shown at now.
    double PixelsPerMm() const;
    // Finds the next line holding text; false (and a message) when none does.
    bool FindNext(const QString& text);
    void PrintReport();
    // The save dialog offers the file name (SetFileName's, else the title's)
    // with ".pdf".
    void SaveAsPdf();
    void SetFileName(const QString& name) { fileName_ = name; }
    QLineEdit& FindBox() { return *find_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Update();

    TPreparedReport report_;
    QString title_;
    QString fileName_;
    int page_ = 0;
    double zoom_ = 1;
    // The last line found: page, item, line.
    int foundPage_ = -1, foundItem_ = -1, foundLine_ = -1;
    QComboBox* zoomBox_;
    QLabel* pageLabel_;
    QLineEdit* find_;
    QScrollArea* scroll_;
    TPreviewPage* view_;
    QToolButton* buttons_[4];
};

}  // namespace qvx
