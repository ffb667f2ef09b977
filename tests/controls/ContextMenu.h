#pragma once

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStringList>
#include <QTimer>
#include <QWidget>

// What the context menu of `widget` offers, as the operator opens it with the mouse: the
// texts of its actions without accelerators and shortcuts. The menu is closed again.
inline QStringList contextMenuOffers(QWidget* widget) {
    QStringList offered;
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    offered.append(a->text().remove(u'&').section(u'\t', 0, 0));
            menu->close();
        }
    });
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5),
                           widget->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(widget, &menu);
    return offered;
}
