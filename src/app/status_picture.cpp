/*
 * Steps the busy spinner and draws the status picture. StepSpinner, run per tick, advances the
 * global spinner state, and DrawStatusPicture reads that state to paint a coloured arc over an
 * optional ring. When the window is not busy, it paints a red or green circle instead. The
 * rectangle functions place the picture below an offset that grows with the display scale.
 */
#include "app/status_picture.h"

#include "app/window_state.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

int32_t g_spinnerSweep = 0;
int32_t g_spinnerStartAngle = -90;
int32_t g_spinnerSwap = 0;
int32_t g_spinnerFullRing = 0;

namespace {

constexpr int kSpinnerStep = 36;
// 396 is eleven steps of 36, so a turn shows sweeps 36 to 396. The last two both draw a full
// circle, since drawing caps at 360.
constexpr int kSweepOfLastStep = 396;
constexpr int kLastStartAngle = 270;

const QColor kTeal = QColor::fromRgba(0xFF09B293);
const QColor kOrange = QColor::fromRgba(0xFFFA651A);
const QColor kRed = QColor::fromRgba(0xFFFF0000);
const QColor kGreen = QColor::fromRgba(0xFF00FF00);

constexpr double kPenWidth = 5.0;
// A 25-pixel circle at (3, 5) with a 5-pixel pen stays inside the 35 x 35 square.
const QRectF kCircleBox(3, 5, 25, 25);

// The left of the picture, and where it starts below the scaled offset.
constexpr int kPictureLeft = 15;
constexpr int kPictureGap = 5;
constexpr int kUnscaledOffset = 225;

int ScaledOffset(double displayScale)
{
    // Truncates: scale 1.25 gives 281, not 281.25.
    return static_cast<int>(kUnscaledOffset * displayScale);
}

void DrawCircle(QPainter& painter, const QColor& colour)
{
    painter.setPen(QPen(colour, kPenWidth));
    painter.drawEllipse(kCircleBox);
}

void DrawSpinner(QPainter& painter)
{
    const QColor ring = g_spinnerSwap != 0 ? kTeal : kOrange;
    const QColor arc = g_spinnerSwap != 0 ? kOrange : kTeal;
    if (g_spinnerFullRing != 0) DrawCircle(painter, ring);
    painter.setPen(QPen(arc, kPenWidth));
    // Qt counts sixteenths of a degree, counter-clockwise; a sweep past a full turn is a circle.
    const int sweep = std::min(g_spinnerSweep, 360);
    // Negated angles make Qt draw clockwise, matching the global's convention. A start of -90
    // becomes +1440 sixteenths, which is the top.
    painter.drawArc(kCircleBox, -g_spinnerStartAngle * 16, -sweep * 16);
}

} // namespace

void StepSpinner()
{
    if (g_spinnerSweep != kSweepOfLastStep) {
        g_spinnerSweep += kSpinnerStep;
        return;
    }
    // A new turn restarts at 36, not 0.
    g_spinnerSweep = kSpinnerStep;
    g_spinnerSwap = g_spinnerSwap == 0 ? 1 : 0;
    g_spinnerFullRing = 1;
    // 270 is the same point as -90, so -54 after 270 is one step further round. From the first
    // turn on, the start cycles through ten positions from -54 to 270.
    g_spinnerStartAngle = g_spinnerStartAngle == kLastStartAngle ? -54 : g_spinnerStartAngle + kSpinnerStep;
}

QImage DrawStatusPicture(bool busy, int resultColour)
{
    QImage picture(kStatusPictureSize, kStatusPictureSize, QImage::Format_ARGB32_Premultiplied);
    // White fill gives a blank square when the window is neither busy nor showing a red or green
    // result.
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    if (busy) {
        DrawSpinner(painter);
    } else if (resultColour == kResultRed) {
        DrawCircle(painter, kRed);
    } else if (resultColour == kResultGreen) {
        DrawCircle(painter, kGreen);
    }
    return picture;
}

QRect StatusPictureRect(double displayScale)
{
    // At scale 1.0 the picture lies at (15, 230) and the tick rectangle at (15, 225), 35 x 40.
    return QRect(kPictureLeft, kPictureGap + ScaledOffset(displayScale), kStatusPictureSize, kStatusPictureSize);
}

QRect StatusTickRect(double displayScale)
{
    return QRect(kPictureLeft, ScaledOffset(displayScale), kStatusPictureSize, kStatusPictureSize + kPictureGap);
}
