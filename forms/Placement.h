#pragma once

#include <QRect>

class QWidget;

namespace forms {

// Places a top-level window so that its outer rectangle, frame included, is `outer`. The
// frame is the platform's; call it once the window is shown and the frame is known.
void placeOuter(QWidget* window, const QRect& outer);

// A window's design place, applied at its first show and once more when a window manager
// adds its frame only after that (the design sizes are outer sizes).
class OuterPlacement {
public:
    explicit OuterPlacement(QRect outer) : outer_(outer) {}
    // The rectangle to use at the next placing, e.g. centred on the screen.
    void setOuter(QRect outer) { outer_ = outer; }
    void shown(QWidget* window);
    void moved(QWidget* window);

private:
    QRect outer_;
    bool placed_ = false;
    bool frameKnown_ = false;
};

}  // namespace forms
