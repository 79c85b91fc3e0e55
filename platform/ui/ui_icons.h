// The small pictures of the navigator's and the lookup combo's buttons, drawn
// in code so that they are sharp at any scale and need no image files.
#pragma once

#include <QtGui/QIcon>

namespace qvx {

enum class TGlyph { First, Prior, Next, Last, Insert, Delete, Post, Cancel, DropDown };

QIcon GlyphIcon(TGlyph glyph);

}  // namespace qvx
