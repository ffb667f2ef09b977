#pragma once

#include <QColor>

// A Delphi TColor is 0x00BBGGRR for a plain colour; form descriptions carry colours in that
// form (15133654 is RGB 214, 235, 230).
inline QColor fromTColor(int tcolor) {
    const auto value = static_cast<unsigned>(tcolor);
    return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                  static_cast<int>((value >> 16) & 0xFFu));
}

inline int toTColor(const QColor& color) {
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}
