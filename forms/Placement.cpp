#include "forms/Placement.h"

#include <QTimer>
#include <QWidget>

namespace forms {

namespace {

// A window manager frames a new window within a few milliseconds; one that has not done so
// after two seconds is taken to add none.
constexpr int kFramePollMs = 20;
constexpr int kFramePolls = 100;

bool hasFrame(const QWidget* window) {
    return window->frameGeometry().size() != window->size();
}

}  // namespace

void placeOuter(QWidget* window, const QRect& outer) {
    const QSize frame = window->frameGeometry().size() - window->size();
    window->resize(outer.width() - frame.width(), outer.height() - frame.height());
    window->move(outer.topLeft());
}

void OuterPlacement::shown(QWidget* window) {
    if (placed_)
        return;
    placed_ = true;
    placeOuter(window, outer_);
    placedSize_ = window->size();
    if (!hasFrame(window))
        awaitFrame(window, 0);
}

void OuterPlacement::awaitFrame(QWidget* window, int attempt) {
    // The window owns this placement: the timer goes with it.
    QTimer::singleShot(kFramePollMs, window, [this, window, attempt] {
        // Resized or maximised by then: the operator's size stays.
        if (window->size() != placedSize_ || window->windowState() != Qt::WindowNoState ||
            !window->isVisible())
            return;
        if (hasFrame(window)) {
            placeOuter(window, outer_);
            placedSize_ = window->size();
        } else if (attempt + 1 < kFramePolls) {
            awaitFrame(window, attempt + 1);
        }
    });
}

}  // namespace forms
