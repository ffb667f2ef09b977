#pragma once

#include <QRect>

class QWidget;

namespace forms {

// Places a top-level window so that its outer rectangle, frame included, is `outer`. The
// frame is the platform's; call it once the window is shown and the frame is known.
void placeOuter(QWidget* window, const QRect& outer);

}  // namespace forms
