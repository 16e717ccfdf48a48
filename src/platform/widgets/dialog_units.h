#pragma once

#include <QFont>
#include <QRect>

// Dialog templates place controls in dialog units: a quarter of the dialog font's average
// character width across, an eighth of its height down.
struct DialogBaseUnits {
    int x = 6;
    int y = 13;
};

// The base units of `font`: the average width of the 52 Latin letters, rounded the way the
// template engine rounds it, and the font's line height.
DialogBaseUnits BaseUnitsOf(const QFont& font);

// A template rectangle in pixels.
QRect DialogRect(const DialogBaseUnits& units, int x, int y, int width, int height);

// The font the dialog templates name (8 point, the desktop's sans-serif in its place).
QFont DialogTemplateFont();
