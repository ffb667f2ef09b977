#pragma once

#include <QIcon>
#include <QStyleOptionViewItem>

// The style draws a selected row's picture in the icon's Selected mode, tinted with the
// highlight: this gives the icon its Normal picture there too, so that a row shows the same
// picture whether it is selected or not. `ratio` is the view's device pixel ratio.
inline void keepPictureWhenSelected(QStyleOptionViewItem* option, qreal ratio) {
    if (option->icon.isNull() || !(option->state & QStyle::State_Selected))
        return;
    const QPixmap picture = option->icon.pixmap(option->decorationSize, ratio, QIcon::Normal);
    QIcon same(picture);
    same.addPixmap(picture, QIcon::Selected);
    option->icon = same;
}
