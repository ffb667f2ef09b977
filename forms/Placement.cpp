#include "forms/Placement.h"

#include <QWidget>

namespace forms {

void placeOuter(QWidget* window, const QRect& outer) {
    const QSize frame = window->frameGeometry().size() - window->size();
    window->resize(outer.width() - frame.width(), outer.height() - frame.height());
    window->move(outer.topLeft());
}

}  // namespace forms
