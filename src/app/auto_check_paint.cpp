// The window's own colours and painting: the top band, the white background, the bottom
// picture's place and the status picture.
#include "app/auto_check.h"

#include "app/link_text.h"
#include "app/status_picture.h"
#include "app/window_state.h"

#include <QLabel>
#include <QPainter>
#include <QPalette>

namespace {

const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kNavy(0x00, 0x00, 0x80);
const QColor kBlack(0x00, 0x00, 0x00);
const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kHighlight(0xEE, 0xFC, 0x5E); // the band and the link of a known new version

constexpr int kBandHeight = 25;
constexpr int kBottomPictureGap = 5;

// Text and background of a label. A null text colour keeps the label's own.
void SetLabelColours(QLabel* label, const QColor& text, const QColor& background)
{
    QPalette palette = label->palette();
    if (text.isValid()) {
        palette.setColor(QPalette::WindowText, text);
    }
    palette.setColor(QPalette::Window, background);
    label->setPalette(palette);
    label->setAutoFillBackground(true);
}

// A link's background, and its text in the link's own colour (a null colour: the default one).
void SetLinkColours(QLabel* link, const QColor& text, const QColor& background)
{
    SetLabelColours(link, text, background);
    SetLinkColour(*link, text);
}

} // namespace

void CAutoCheck::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    OnEraseBkgnd(painter);
}

bool CAutoCheck::OnEraseBkgnd(QPainter& painter)
{
    OnCtlColor();
    PlaceBottomPicture();
    const bool newVersionKnown = !g_newVersionUrl.empty();
    painter.fillRect(0, 0, width(), kBandHeight, newVersionKnown ? kHighlight : kWhite);
    painter.fillRect(0, kBandHeight, width(), height() - kBandHeight, kWhite);
    painter.drawImage(StatusPictureRect(g_displayScale).topLeft(), DrawStatusPicture(g_busy != 0, g_resultColour));
    return true;
}

// The bottom picture sits at the left, 5 pixels above the bottom of the window's frame.
void CAutoCheck::PlaceBottomPicture()
{
    if (m_bottomPicture == nullptr) return;
    const QRect frame = frameGeometry();
    const int frameBottom = mapFromGlobal(QPoint(frame.x(), frame.y() + frame.height())).y();
    const QPoint place(0, frameBottom - m_bottomPicture->height() - kBottomPictureGap);
    if (m_bottomPicture->pos() != place) m_bottomPicture->move(place);
}

// The labels' colours; applied again only when a newer version has become known.
void CAutoCheck::OnCtlColor()
{
    const int newVersionKnown = g_newVersionUrl.empty() ? 0 : 1;
    if (newVersionKnown == m_newVersionColoursShown) return;
    m_newVersionColoursShown = newVersionKnown;
    for (QLabel* label : {m_heading, m_statusText, m_summary}) SetLabelColours(label, kNavy, kWhite);
    SetLinkColours(m_shopLink, kNavy, kWhite);
    for (QLabel* label : {m_plugSerial, m_productsLabel}) SetLabelColours(label, kBlack, kWhite);
    if (newVersionKnown != 0) {
        SetLinkColours(m_newVersionLink, kYellow, kHighlight);
    } else {
        SetLinkColours(m_newVersionLink, QColor(), kWhite);
    }
}
