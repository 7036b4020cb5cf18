#pragma once

#include <QPixmap>

// The pictures of the fade buttons: a dark-to-white ramp in the shape of the fade (0 no
// fade: full height throughout; 1 half fade: a slope over the left half; 2 full fade: a
// slope over the whole width), plain or, when selected, larger and framed.
QPixmap FadePicture(int fadeType, bool selected);
