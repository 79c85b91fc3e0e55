// The About window: the program's picture, its name, the maker's website and
// mail address as link labels, and "OK".
#pragma once

#include <QtWidgets/QDialog>

namespace qvx::app {

class TLinkLabel;

// The addresses the About window links to.
inline constexpr const char* kWebsiteAddress = "https://www.miravell.example/";
inline constexpr const char* kMailAddress = "mrv@miravell.example";

class TAboutWindow : public QDialog {
  public:
    explicit TAboutWindow(QWidget* parent);

    TLinkLabel& WebsiteLink() const { return *website_; }
    TLinkLabel& MailLink() const { return *mail_; }

  private:
    TLinkLabel* website_;
    TLinkLabel* mail_;
};

}  // namespace qvx::app
