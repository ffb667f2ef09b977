#include "controls/ColorBtn.h"

#include <qdrawutil.h>
#include <QPainter>

TColorBtn::TColorBtn(QWidget* parent) : TColorBtn(QString(), parent) {}

TColorBtn::TColorBtn(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent), FButtonColor(palette().color(QPalette::Button)) {}

void TColorBtn::setButtonColor(const QColor& color) {
    if (color == FButtonColor) {
        return;
    }
    FButtonColor = color;
    update();
}

QSize TColorBtn::sizeHint() const {
    // Room for the frame, the focus rectangle and a little air around the caption.
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
    return QPushButton::sizeHint().expandedTo(text + QSize(16, 10));
}

void TColorBtn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& pal = palette();
    const bool sunken = isDown() || isChecked();
    QRect face = rect();

    // A focused or default button gets the one-pixel black outline of the classic look.
    if (hasFocus() || isDefault()) {
        painter.setPen(pal.color(QPalette::Shadow));
        painter.drawRect(face.adjusted(0, 0, -1, -1));
        face.adjust(1, 1, -1, -1);
    }
    const QBrush fill(FButtonColor);
    if (sunken) {
        painter.setPen(pal.color(QPalette::Dark));
        painter.drawRect(face.adjusted(0, 0, -1, -1));
        painter.fillRect(face.adjusted(1, 1, -1, -1), fill);
    } else {
        qDrawWinButton(&painter, face, pal, false, &fill);
    }

    QRect textRect = face.adjusted(2, 2, -2, -2);
    if (sunken) {
        textRect.translate(1, 1);
    }
    const int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
    painter.setFont(font());
    if (isEnabled()) {
        painter.setPen(pal.color(QPalette::Active, QPalette::ButtonText));
        painter.drawText(textRect, flags, text());
    } else {
        // Disabled captions are engraved: a light copy one pixel down and right, grey on top.
        painter.setPen(pal.color(QPalette::Light));
        painter.drawText(textRect.translated(1, 1), flags, text());
        painter.setPen(pal.color(QPalette::Dark));
        painter.drawText(textRect, flags, text());
    }

    if (hasFocus()) {
        // The dotted focus rectangle of the classic look; styles draw their own or none.
        painter.setPen(QPen(pal.color(QPalette::ButtonText), 1, Qt::DotLine));
        painter.drawRect(face.adjusted(3, 3, -4, -4));
    }
}
