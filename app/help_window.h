// The Help window ("Contents"): the program's picture and name, "Help files",
// and link labels to the two help documents in the folder "Help" beside the
// program, which the desktop's handler for PDF files opens; "OK". On a
// machine without such a handler a message says so and names the document's
// file, so that the user can open it another way.
#pragma once

#include <QtWidgets/QDialog>

namespace qvx::app {

class TAppPaths;
class TLinkLabel;

class THelpWindow : public QDialog {
  public:
    THelpWindow(const TAppPaths& paths, QWidget* parent);

    TLinkLabel& UserGuideLink() const { return *guide_; }
    TLinkLabel& ImportHelpLink() const { return *import_; }

  private:
    TLinkLabel* guide_;
    TLinkLabel* import_;
};

}  // namespace qvx::app
