#pragma once

class QWidget;

namespace forms {

// The pixel height Windows gives a point size on a 96-dpi screen (8 pt is 11 pixels).
int windowsPixelSize(int points);

// Form descriptions give font sizes in points; the windows are laid out in pixels, so each
// font a form sets explicitly is turned into the pixel size Windows would use.
void useWindowsFontSizes(QWidget* root);

}  // namespace forms
