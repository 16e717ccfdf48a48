/*
 * Tests the spinner's step function and the 35 by 35 status picture, both driven by four global
 * spinner values. Sweep and start angle are in degrees, with -90 at the top and angles growing
 * clockwise. The swap value exchanges the teal and orange colours, and the full-ring value adds a
 * ring under the arc. When not busy, a result circle is drawn in a colour picked by number. The
 * fixture resets the globals around each test because every test shares them.
 */
#include "app/status_picture.h"

#include <gtest/gtest.h>

#include <QColor>

#include <vector>

namespace {

// ARGB values with full alpha, so they compare directly with QImage::pixel.
const QRgb kWhite = 0xFFFFFFFF;
const QRgb kTeal = 0xFF09B293;
const QRgb kOrange = 0xFFFA651A;

// Points on the middle of the circle's line, so that the pen covers their pixels whole.
struct CirclePoints {
    QPoint top{15, 5};
    QPoint upperRight{24, 8}; // 45 degrees clockwise from the top
    QPoint right{28, 17};
    QPoint bottom{15, 29};
    QPoint left{3, 17};
};

class StatusPicture : public testing::Test {
protected:
    // Resetting in both the constructor and the destructor means no test inherits another's
    // spinner state: no sweep, start at the top, no swap, no ring.
    StatusPicture() { SetSpinner(0, -90, 0, 0); }
    ~StatusPicture() override { SetSpinner(0, -90, 0, 0); }

    static void SetSpinner(int sweep, int startAngle, int swap, int fullRing)
    {
        g_spinnerSweep = sweep;
        g_spinnerStartAngle = startAngle;
        g_spinnerSwap = swap;
        g_spinnerFullRing = fullRing;
    }

    CirclePoints at;
};

TEST_F(StatusPicture, SpinnerGrowsThenTurnsOnWithSwappedColoursAndAFullRing)
{
    std::vector<int> sweeps;
    for (int tick = 0; tick < 12; ++tick) {
        StepSpinner();
        sweeps.push_back(g_spinnerSweep);
    }
    // Each step adds 36 degrees up to 396. The twelfth step wraps the sweep back to 36, moves the
    // start from -90 to -54, and sets both swap and the full ring.
    EXPECT_EQ(sweeps, (std::vector<int>{36, 72, 108, 144, 180, 216, 252, 288, 324, 360, 396, 36}));
    EXPECT_EQ(g_spinnerStartAngle, -54);
    EXPECT_EQ(g_spinnerSwap, 1);
    EXPECT_EQ(g_spinnerFullRing, 1);

    // Each further turn starts 36 degrees on; after 270 the start comes round to -54 again.
    std::vector<int> starts;
    std::vector<int> swaps;
    for (int turn = 0; turn < 11; ++turn) {
        // From 36 the sweep needs ten steps to reach 396 and one more to wrap, so each eleven
        // ticks end just after a wrap: the start moves 36 degrees and swap flips. From 270, 270 +
        // 36 = 306 comes round to -54.
        for (int tick = 0; tick < 11; ++tick) StepSpinner();
        starts.push_back(g_spinnerStartAngle);
        swaps.push_back(g_spinnerSwap);
    }
    EXPECT_EQ(starts, (std::vector<int>{-18, 18, 54, 90, 126, 162, 198, 234, 270, -54, -18}));
    EXPECT_EQ(swaps, (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(g_spinnerFullRing, 1);
}

TEST_F(StatusPicture, ArcFromTheTopClockwiseInTealWithoutARingInTheFirstTurn)
{
    // A quarter sweep from the top ends at the right, so the 45-degree point is inside the arc.
    // With no ring, the bottom, the left and the corner stay white.
    SetSpinner(90, -90, 0, 0);
    const QImage picture = DrawStatusPicture(true, 3);
    ASSERT_EQ(picture.size(), QSize(35, 35));
    EXPECT_EQ(picture.pixel(at.top), kTeal);
    EXPECT_EQ(picture.pixel(at.upperRight), kTeal);
    EXPECT_EQ(picture.pixel(at.bottom), kWhite);
    EXPECT_EQ(picture.pixel(at.left), kWhite);
    EXPECT_EQ(picture.pixel(0, 0), kWhite);
}

TEST_F(StatusPicture, RingUnderTheArcAndColoursSwapped)
{
    struct Case {
        int swap;
        QRgb arc;
        QRgb ring;
    };
    // The arc covers only the bottom-right quarter, so the left and top points show the ring
    // colour. Swap 0 gives a teal arc on orange; swap 1 gives the reverse.
    for (const Case& c : {Case{0, kTeal, kOrange}, Case{1, kOrange, kTeal}}) {
        // From the right (0 degrees) a quarter turn down to the bottom.
        SetSpinner(90, 0, c.swap, 1);
        const QImage picture = DrawStatusPicture(true, 0);
        EXPECT_EQ(picture.pixel(at.bottom), c.arc) << "swap " << c.swap;
        EXPECT_EQ(picture.pixel(at.left), c.ring) << "swap " << c.swap;
        EXPECT_EQ(picture.pixel(at.top), c.ring) << "swap " << c.swap;
    }
}

TEST_F(StatusPicture, SweepPastAFullTurnDrawsTheWholeCircle)
{
    // A sweep above 360 still covers every point of the circle, in the arc colour.
    SetSpinner(396, 18, 0, 0);
    const QImage picture = DrawStatusPicture(true, 0);
    for (const QPoint& point : {at.top, at.right, at.bottom, at.left}) {
        EXPECT_EQ(picture.pixel(point), kTeal) << point.x() << "," << point.y();
    }
}

TEST_F(StatusPicture, ResultCircleWhenNotBusy)
{
    struct Case {
        int resultColour;
        QRgb expected;
    };
    // Colour 1 draws red and 3 draws green, while 0 and 2 leave the circle white. The centre at
    // (17, 17) stays white in every case, since only the outline is drawn.
    for (const Case& c : {Case{1, 0xFFFF0000}, Case{3, 0xFF00FF00}, Case{0, kWhite}, Case{2, kWhite}}) {
        const QImage picture = DrawStatusPicture(false, c.resultColour);
        EXPECT_EQ(picture.pixel(at.left), c.expected) << "colour " << c.resultColour;
        EXPECT_EQ(picture.pixel(at.top), c.expected) << "colour " << c.resultColour;
        EXPECT_EQ(picture.pixel(17, 17), kWhite) << "colour " << c.resultColour;
    }
}

TEST_F(StatusPicture, PlacedByTheDisplayScale)
{
    // The rectangles are inclusive, so 15 to 49 is 35 pixels. The tick rectangle starts 5 pixels
    // above the picture at both scales. At scale 1.5 only the y position changes (342 instead of
    // 230), while x and size stay the same.
    EXPECT_EQ(StatusPictureRect(1.0), QRect(QPoint(15, 230), QPoint(49, 264)));
    EXPECT_EQ(StatusTickRect(1.0), QRect(QPoint(15, 225), QPoint(49, 264)));
    EXPECT_EQ(StatusPictureRect(1.5).topLeft(), QPoint(15, 342));
    EXPECT_EQ(StatusTickRect(1.5).topLeft(), QPoint(15, 337));
    EXPECT_EQ(StatusPictureRect(1.5).size(), QSize(35, 35));
}

} // namespace
