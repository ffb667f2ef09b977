/*
 * Walks a widget tree and turns explicitly set point sizes into 96-dpi pixel sizes, adding
 * substitute font families on the way.
 */
#include "forms/FontSizes.h"

#include <QWidget>

namespace forms {

int windowsPixelSize(int points) {
    // Adding 36, half the divisor, rounds to nearest: 11 pt gives 1092 / 72 = 15, not 14.
    return (points * 96 + 36) / 72;
}

void useWindowsFontSizes(QWidget* root) {
    // Where MS Sans Serif is missing, fonts of about its width stand in before Qt's default.
    const QStringList families = {QStringLiteral("MS Sans Serif"),
                                  QStringLiteral("Microsoft Sans Serif"),
                                  QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                  QStringLiteral("DejaVu Sans Condensed")};
    auto convert = [&](QWidget* w) {
        if (!w->testAttribute(Qt::WA_SetFont))
            return;
        QFont font = w->font();
        if ((font.resolveMask() & QFont::FamiliesResolved) && font.family() == families.front())
            font.setFamilies(families);
        // pointSize() is -1 once a font is sized in pixels, so a second run changes nothing.
        if (!(font.resolveMask() & QFont::SizeResolved) || font.pointSize() <= 0)
            return;
        font.setPixelSize(windowsPixelSize(font.pointSize()));
        w->setFont(font);
    };
    // findChildren() reaches every depth but leaves out root itself.
    convert(root);
    for (QWidget* child : root->findChildren<QWidget*>())
        convert(child);
}

}  // namespace forms
