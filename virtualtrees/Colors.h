#pragma once

#include <QColor>

// A Delphi TColor value (0x00BBGGRR) as a Qt colour.
inline QColor vclColor(unsigned tcolor) {
    return QColor(static_cast<int>(tcolor & 0xFF), static_cast<int>((tcolor >> 8) & 0xFF),
                  static_cast<int>((tcolor >> 16) & 0xFF));
}
