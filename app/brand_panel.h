// What the About and Help windows open with: the program's picture beside
// "MRV" and "The Miravell" in bold.
#pragma once

class QVBoxLayout;
class QWidget;

namespace qvx::app {

void AddBrandPanel(QWidget* window, QVBoxLayout* layout);

}  // namespace qvx::app
