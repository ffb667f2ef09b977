#include "forms/Placement.h"

#include <QWidget>

namespace forms {

void placeOuter(QWidget* window, const QRect& outer) {
    const QSize frame = window->frameGeometry().size() - window->size();
    window->resize(outer.width() - frame.width(), outer.height() - frame.height());
    window->move(outer.topLeft());
}

void OuterPlacement::shown(QWidget* window) {
    if (placed_)
        return;
    placed_ = true;
    frameKnown_ = window->frameGeometry().size() != window->size();
    placeOuter(window, outer_);
}

void OuterPlacement::moved(QWidget* window) {
    if (!placed_ || frameKnown_ || window->frameGeometry().size() == window->size())
        return;
    frameKnown_ = true;
    placeOuter(window, outer_);
}

}  // namespace forms
