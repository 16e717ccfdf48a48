#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>

// The busy spinner, process-wide and touched on the window's thread only. The ticks step it and
// nothing resets it, so that a spinner goes on where the previous task left it. Angles are in
// degrees, clockwise from the positive x-axis: -90 is the top of the circle.
extern int32_t g_spinnerSweep;      // how far the arc reaches: 0 at start, then 36 to 396
extern int32_t g_spinnerStartAngle; // where the arc starts: -90 at start
extern int32_t g_spinnerSwap;       // flipped at the end of every turn: the ring's and the arc's colours change places
extern int32_t g_spinnerFullRing;   // set at the end of the first turn: from then on a whole ring lies under the arc

// One step of the spinner: the arc grows by 36 degrees; after 396 it starts anew at 36, one
// step further round, in the other colour.
void StepSpinner();

// The status picture: a 35 x 35 square that shows the spinner while busy, else the circle of
// the result colour (a ResultColour; kResultNone, or any other value, leaves the square white).
inline constexpr int kStatusPictureSize = 35;
QImage DrawStatusPicture(bool busy, int resultColour);

// Where the status picture lies in the window at a display scale, and the rectangle a tick
// repaints: the picture and the 5 pixels above it.
QRect StatusPictureRect(double displayScale);
QRect StatusTickRect(double displayScale);
