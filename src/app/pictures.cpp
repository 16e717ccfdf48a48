/*
 * Paints the window's icon and pictures at run time with QPainter on transparent pixmaps.
 * DrawStick is the shared shape: the icon paints it white on a teal rounded square, and the plug
 * picture paints it navy, turned about the picture's centre. The maker's mark is a band, a dot and
 * the name as text. Every shape is laid out as fractions of its box, so each size gets the same
 * drawing scaled.
 */
#include "app/pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

const QColor kNavy(0x00, 0x00, 0x80);
const QColor kTeal(0x09, 0xB2, 0x93);
const QColor kOrange(0xFA, 0x65, 0x1A);
const QColor kSteel(0xB8, 0xBE, 0xC8);

QPixmap TransparentPixmap(const QSize& size)
{
    // A new QPixmap's contents are undefined, so it is filled with transparency before anything is
    // drawn.
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// An upright USB stick filling `box`: metal connector on top, body below with an arrow on it.
void DrawStick(QPainter& painter, const QRectF& box, const QColor& body, const QColor& arrow)
{
    const qreal w = box.width();
    const qreal h = box.height();
    // For a 40×80 box, the connector is 22.4 wide and 24 tall, starting 8.8 in. The body starts at
    // 22.4, overlapping the connector by 1.6.
    const QRectF connector(box.left() + w * 0.22, box.top(), w * 0.56, h * 0.3);
    const QRectF bodyRect(box.left(), box.top() + h * 0.28, w, h * 0.72);

    painter.setPen(Qt::NoPen);
    painter.setBrush(kSteel);
    painter.drawRect(connector);
    painter.setBrush(body.darker(140));
    const qreal hole = w * 0.12;
    // Two square holes, each 12% of the width wide, set 10% of the width in from the connector's
    // sides and 8% of the height down.
    painter.drawRect(QRectF(connector.left() + w * 0.1, connector.top() + h * 0.08, hole, hole));
    painter.drawRect(QRectF(connector.right() - w * 0.1 - hole, connector.top() + h * 0.08, hole, hole));

    painter.setBrush(body);
    // The corner radius follows the width, so the rounding keeps its proportion at every size.
    painter.drawRoundedRect(bodyRect, w * 0.18, w * 0.18);

    QPainterPath up;
    const qreal cx = bodyRect.center().x();
    const qreal top = bodyRect.top() + bodyRect.height() * 0.2;
    const qreal bottom = bodyRect.bottom() - bodyRect.height() * 0.18;
    const qreal half = w * 0.26;
    // The arrowhead runs from the tip down by `half` on each side, then narrows to a shaft 0.4 ×
    // `half` wide on each side of the centre, down to the bottom mark.
    up.moveTo(cx, top);
    up.lineTo(cx + half, top + half);
    up.lineTo(cx + half * 0.4, top + half);
    up.lineTo(cx + half * 0.4, bottom);
    up.lineTo(cx - half * 0.4, bottom);
    up.lineTo(cx - half * 0.4, top + half);
    up.lineTo(cx - half, top + half);
    up.closeSubpath();
    painter.setBrush(arrow);
    painter.drawPath(up);
}

QPixmap IconPixmap(int side)
{
    QPixmap pixmap = TransparentPixmap(QSize(side, side));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kTeal);
    painter.drawRoundedRect(QRectF(0, 0, side, side), side * 0.2, side * 0.2);
    // A box 40% wide and 80% tall at 30% and 10% is centred in the square.
    DrawStick(painter, QRectF(side * 0.3, side * 0.1, side * 0.4, side * 0.8), Qt::white, kOrange);
    return pixmap;
}

} // namespace

QIcon MakeAppIcon()
{
    QIcon icon;
    // One pixmap per common icon size, so QIcon can pick a drawn size rather than scaling one.
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(IconPixmap(side));
    }
    return icon;
}

QPixmap MakePlugPicture(const QSize& size)
{
    QPixmap pixmap = TransparentPixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stick is sized from the smaller side of the picture.
    const qreal side = std::min(size.width(), size.height());
    painter.translate(size.width() / 2.0, size.height() / 2.0);
    // The stick is drawn centred on the origin after the move to the centre, so the 30-degree turn
    // is about the picture's centre.
    painter.rotate(30);
    const qreal w = side * 0.42;
    const qreal h = side * 0.92;
    DrawStick(painter, QRectF(-w / 2, -h / 2, w, h), kNavy, kTeal);
    return pixmap;
}

QPixmap MakeMakerMark(const QSize& size)
{
    QPixmap pixmap = TransparentPixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width();
    const qreal h = size.height();

    // Two sweeping bands under the name.
    QPainterPath teal;
    // The band's upper edge curves from 86% of the height at the left to 70% at the right. Its
    // lower edge returns from 80% to 98%.
    teal.moveTo(0, h * 0.86);
    teal.cubicTo(w * 0.3, h * 0.6, w * 0.7, h * 0.98, w, h * 0.7);
    teal.lineTo(w, h * 0.8);
    teal.cubicTo(w * 0.7, h * 1.08, w * 0.3, h * 0.72, 0, h * 0.98);
    teal.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(kTeal);
    painter.drawPath(teal);
    painter.setBrush(kOrange);
    // The dot's radius is 12% of the height, so its size follows the height alone.
    painter.drawEllipse(QPointF(w * 0.9, h * 0.28), h * 0.12, h * 0.12);

    QFont font;
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setItalic(true);
    // Half the height in pixels, truncated: a height of 45 gives 22.
    font.setPixelSize(static_cast<int>(h * 0.5));
    painter.setFont(font);
    painter.setPen(kNavy);
    // The text box spans the top 68% of the height, which keeps the name above the band.
    painter.drawText(QRectF(w * 0.04, 0, w * 0.84, h * 0.68), Qt::AlignLeft | Qt::AlignVCenter, "Valtreck");
    return pixmap;
}
