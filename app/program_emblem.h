// The program's picture on the splash, About and Help windows: a running
// track's oval with "MRV" inside, drawn in code so that it needs no image file.
#pragma once

#include <QtGui/QPixmap>

namespace qvx::app {

QPixmap ProgramEmblem(int width, int height);

}  // namespace qvx::app
