#include "app/status_ticker.h"

#include <thread>

int StatusTickerThread(TickerParams params)
{
    bool removalPending = params.removalPending;
    if (removalPending) params.window->Send(WM_PLUG_STATUS, kStatusUnplugged, FromTicker{});
    int counter = 0;
    while (*params.stopTicker == 0) {
        if (removalPending && *params.plugRemoved == 0) {
            params.window->Send(WM_PLUG_RESET, 0, FromTicker{});
            removalPending = false;
        }
        params.window->Send(WM_STATUS_TICK, counter == 10 ? 1 : 0, FromTicker{});
        std::this_thread::sleep_for(params.period);
        counter = counter == 10 ? 1 : counter + 1;
    }
    return 0;
}

std::string CycleDots(std::string text)
{
    size_t dots = 0;
    while (!text.empty() && text.back() == '.') {
        text.pop_back();
        ++dots;
    }
    text.append(dots == 3 ? 1 : dots + 1, '.');
    return text;
}

void TickerThreads::Start(const TickerParams& params)
{
    // Tickers that have ended are joined at once; there are few of them.
    threads_.remove_if([](const WindowThread& thread) { return !thread.Running(); });
    stopTicker_ = params.stopTicker;
    threads_.emplace_back().Start([params] { StatusTickerThread(params); });
}

void TickerThreads::StopAll()
{
    if (threads_.empty()) return;
    *stopTicker_ = 1;
    threads_.clear(); // each waits for its thread
}
