/*
 * Runs status tickers. Start retires the older tickers, clears the shared stop flag and runs
 * StatusTickerThread with a new id. That thread sends ticks tagged with its id until the stop flag
 * or its retired flag is set. CycleDots steps the trailing dots.
 */
#include "app/status_ticker.h"

#include <thread>

int StatusTickerThread(TickerParams params)
{
    auto going = [&params] {
        return *params.stopTicker == 0 && (params.retired == nullptr || !*params.retired);
    };
    const FromTicker sender{params.id};
    bool removalPending = params.removalPending;
    if (removalPending) params.window->Send(WM_PLUG_STATUS, kStatusUnplugged, sender);
    int counter = 0;
    while (going()) {
        if (removalPending && *params.plugRemoved == 0) {
            params.window->Send(WM_PLUG_RESET, 0, sender);
            removalPending = false;
        }
        // The counter goes 0, then 1 to 10 repeatedly. wParam is 1 on ticks 11, 21, 31, and so on,
        // which is once a second at 100 ms.
        params.window->Send(WM_STATUS_TICK, counter == 10 ? 1 : 0, sender);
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
    // "Done" becomes "Done.", "Done..." becomes "Done.", and an empty text becomes ".".
    text.append(dots == 3 ? 1 : dots + 1, '.');
    return text;
}

void TickerThreads::Start(TickerParams params)
{
    // Tickers that have ended are joined at once; the others end at their next turn.
    tickers_.remove_if([](const Ticker& ticker) { return !ticker.thread.Running(); });
    for (Ticker& ticker : tickers_) ticker.retired = true;
    stopTicker_ = params.stopTicker;
    *stopTicker_ = 0;
    Ticker& ticker = tickers_.emplace_back();
    params.id = ++current_;
    // The pointer is into a list node. The node is erased only after its thread has ended, so the
    // pointer stays valid.
    params.retired = &ticker.retired;
    ticker.thread.Start([params] { StatusTickerThread(params); });
}

void TickerThreads::StopAll()
{
    // Before the first Start the flag pointer is null, so it is not touched.
    if (tickers_.empty()) return;
    *stopTicker_ = 1;
    tickers_.clear(); // each waits for its thread
}

int TickerThreads::Running() const
{
    int running = 0;
    for (const Ticker& ticker : tickers_) running += ticker.thread.Running() ? 1 : 0;
    return running;
}
