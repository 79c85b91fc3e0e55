// The splash window shown while the program starts: no border and no title
// bar, centred on the desktop, the program's picture and "MRV Version 1.0".
#pragma once

#include <QtWidgets/QWidget>

namespace qvx::app {

class TSplashWindow : public QWidget {
  public:
    TSplashWindow();
    // Shows it centred on the primary screen and paints it at once.
    void ShowNow();
};

}  // namespace qvx::app
