#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace forms {

// Places a top-level window so that its outer rectangle, frame included, is `outer`. The
// frame is the platform's; call it once the window is shown and the frame is known.
void placeOuter(QWidget* window, const QRect& outer);

// A window's design place (the design sizes are outer sizes), applied once: at the first
// show, and again when a window manager adds its frame only after that. The frame may come
// without any event (a manager that keeps the client's place sends no move), so it is
// looked for for a while after the show; whatever the operator does to the window later,
// moving, resizing or maximising it, stays.
class OuterPlacement {
public:
    explicit OuterPlacement(QRect outer) : outer_(outer) {}
    // The rectangle to use at the next placing, e.g. centred on the screen.
    void setOuter(QRect outer) { outer_ = outer; }
    void shown(QWidget* window);

private:
    void awaitFrame(QWidget* window, int attempt);

    QRect outer_;
    QSize placedSize_;
    bool placed_ = false;
};

}  // namespace forms
