// The Games window: a games series' code, name, logo and comments, with the
// navigator, "Add Logo" and "Search Games". Delete is guarded: codes below 14
// are reserved, and games with heats stay.
#pragma once

#include "app/masterdata/masterdata_form.h"

class QPushButton;

namespace qvx {
class TDBEdit;
class TDBImage;
class TDBMemo;
class TDBNavigator;
}  // namespace qvx

namespace qvx::app {

class TApplicationCore;
class TSearchGamesWindow;

class TGamesWindow : public TRecordWindow {
  public:
    TGamesWindow(TApplicationCore& core, QWidget* parent);
    ~TGamesWindow() override;

    TDBEdit& CodeEdit() const { return *code_; }
    TDBEdit& GameEdit() const { return *game_; }
    TDBImage& Logo() const { return *logo_; }
    TDBNavigator& Navigator() const { return *navigator_; }
    QPushButton& AddLogoButton() const { return *addLogo_; }
    QPushButton& SearchButton() const { return *search_; }

  private:
    TApplicationCore& core_;
    TDBEdit* code_;
    TDBEdit* game_;
    TDBImage* logo_;
    TDBMemo* comments_;
    TDBNavigator* navigator_;
    QPushButton* addLogo_;
    QPushButton* search_;
    TSearchGamesWindow* searchWindow_ = nullptr;
};

}  // namespace qvx::app
