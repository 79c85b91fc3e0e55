// What the About and Help windows share: the program's picture beside "MRV"
// and "The Miravell" in bold at the top, and an "OK" button that closes the
// window at the bottom right.
#pragma once

class QDialog;
class QVBoxLayout;
class QWidget;

namespace qvx::app {

void AddBrandPanel(QWidget* window, QVBoxLayout* layout);
void AddOkButton(QDialog* window, QVBoxLayout* layout);

}  // namespace qvx::app
