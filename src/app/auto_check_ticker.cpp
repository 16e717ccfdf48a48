// The ticker's side in the window: starting tickers, and what each tick does.
#include "app/auto_check.h"

#include "app/status_picture.h"
#include "app/window_state.h"

#include <QLabel>

void CAutoCheck::StartTicker(bool removalPending)
{
    m_tickers.Start({this, &g_stopTicker, &g_plugRemoved, removalPending, m_tickerPeriod});
}

LResult CAutoCheck::OnStatusTick(WParam everySecond, const MessagePayload& sender)
{
    // Only the ticker that drives the window now: one that was retired may still be on its way out.
    if (const FromTicker* ticker = std::get_if<FromTicker>(&sender); ticker != nullptr &&
                                                                       ticker->ticker != m_tickers.Current()) {
        return 0;
    }
    if (everySecond != 0) {
        m_statusText->setText(QString::fromStdString(CycleDots(m_statusText->text().toStdString())));
    }
    if (g_busy != 0) StepSpinner();
    RepaintStatusPicture();
    return 0;
}

void CAutoCheck::RepaintStatusPicture()
{
    update(StatusTickRect(g_displayScale));
}
