/*
 * Filters the mouse, context menu and drag events of a line edit that could change its text other
 * than by typing. The caller passes each event in before the edit handles it and must stop there
 * when the result is true.
 */
#include "controls/TextGuard.h"

#include <QContextMenuEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>

namespace controls {

bool guardTextEvent(QLineEdit* edit, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // The edit pastes the X11 selection when the middle button is released.
            return static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton;
        case QEvent::ContextMenu: {
            QMenu menu(edit);
            QAction* copy = menu.addAction(QLineEdit::tr("&Copy"), edit, &QLineEdit::copy);
            copy->setShortcut(QKeySequence::Copy);
            // Copy stays grey when nothing is selected or when the edit masks its text.
            copy->setEnabled(edit->hasSelectedText() && edit->echoMode() == QLineEdit::Normal);
            menu.addSeparator();
            QAction* all = menu.addAction(QLineEdit::tr("Select All"), edit, &QLineEdit::selectAll);
            all->setShortcut(QKeySequence::SelectAll);
            all->setEnabled(!edit->text().isEmpty());
            // The menu lives on the stack, so exec has to block until a choice is made.
            menu.exec(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
        case QEvent::DragEnter:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

}  // namespace controls
