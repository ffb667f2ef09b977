#include "forms/UnShowCatalog.h"

#include <QKeyEvent>
#include <QScrollBar>

#include "forms/FontSizes.h"
#include "forms/Placement.h"
#include "forms/Seams.h"

TFormShow::TFormShow(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    forms::useWindowsFontSizes(this);
    setObjectName(QStringLiteral("FormShow"));
    REditCatalog->setFocus();
    // As the platform's rich edit: Tab goes on to "Сохранить" rather than typing a tab.
    REditCatalog->setTabChangesFocus(true);
    // Until the first export the text holds one empty line.
    empty_ = true;
}

void TFormShow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    placement_.shown(this);
}

void TFormShow::keyPressEvent(QKeyEvent* event) {
    // The window has no Cancel button: Escape does not close it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormShow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    forms::runGuarded([this] { FormResize(this); });
}

void TFormShow::FormResize(QObject*) {
    const QSize outer = frameGeometry().size();
    REditCatalog->resize(outer.width() - 24, outer.height() - 75);
    ButSave->move(ButSave->x(), REditCatalog->y() + REditCatalog->height() + 6);
}

void TFormShow::clearLines() {
    REditCatalog->clear();
    empty_ = true;
}

void TFormShow::appendLines(const QString& lines) {
    if (empty_) {
        REditCatalog->setPlainText(lines);
        empty_ = false;
        return;
    }
    REditCatalog->appendLines(lines);
}

QString TFormShow::text() const {
    return REditCatalog->toPlainText();
}

int TFormShow::lineCount() const {
    return REditCatalog->lineCount();
}
