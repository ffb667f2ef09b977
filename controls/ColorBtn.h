#pragma once

#include <QColor>
#include <QPushButton>

#include "controls/ControlsExport.h"

// A push button drawn by itself: the face is filled with ButtonColor whatever the style,
// the caption is centred in the button's font; pressed, focused and disabled looks follow
// the classic Windows button.
class TARNEL_CONTROLS_EXPORT TColorBtn : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QColor ButtonColor READ ButtonColor WRITE setButtonColor)

public:
    explicit TColorBtn(QWidget* parent = nullptr);
    explicit TColorBtn(const QString& caption, QWidget* parent = nullptr);

    QColor ButtonColor() const { return FButtonColor; }
    void setButtonColor(const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor FButtonColor;
};
