/*
 * Converts dialog-unit rectangles to pixels from a font's base units: x values scale by the base
 * width over 4 and y values by the base height over 8, rounded to nearest.
 */
#include "platform/widgets/dialog_units.h"

#include <QFontMetrics>

#include <cmath>

namespace {

int ToPixels(int units, int base, int divisor)
{
    return static_cast<int>(std::lround(static_cast<double>(units) * base / divisor));
}

} // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // If the 52 letters are 338 pixels wide, 338 / 26 = 13, then (13 + 1) / 2 = 7.
    return DialogBaseUnits{(letters / 26 + 1) / 2, metrics.height()};
}

QRect DialogRect(const DialogBaseUnits& units, int x, int y, int width, int height)
{
    return QRect(ToPixels(x, units.x, 4), ToPixels(y, units.y, 8), ToPixels(width, units.x, 4),
                 ToPixels(height, units.y, 8));
}

QFont DialogTemplateFont()
{
    QFont font("MS Shell Dlg", 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}
