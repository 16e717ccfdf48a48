#pragma once

#include "app/window_messages.h"
#include "platform/window_thread.h"

#include <atomic>
#include <chrono>
#include <list>
#include <string>

// What a ticker thread is given; it belongs to the thread.
struct TickerParams {
    MainWindowTarget* window = nullptr;     // where the ticks go
    std::atomic<int>* stopTicker = nullptr; // the ticker ends when this is set
    std::atomic<int>* plugRemoved = nullptr;
    // The plug-removed flag as the ticker was started. Read by the starter rather than by the
    // new thread, which may run only after a task has already cleared the flag.
    bool removalPending = false;
    std::chrono::milliseconds period{100};  // between two ticks
};

// Sends the main window a tick every period, with wParam 1 on every tenth tick from the 11th on,
// until the stop flag is set. When a removal is pending as it starts, it first shows that the plug
// went during a task, and once the flag is clear has the window reset, once. Returns 0.
int StatusTickerThread(TickerParams params);

// The status text with its dots at the end stepped on: one, two, three, one ...
std::string CycleDots(std::string text);

// The tickers of a window. A new one runs beside those still running; all end when the stop flag
// is set. None outlives its owner: the owner's end sets the flag and waits for them.
class TickerThreads {
public:
    TickerThreads() = default;
    ~TickerThreads() { StopAll(); }
    TickerThreads(const TickerThreads&) = delete;
    TickerThreads& operator=(const TickerThreads&) = delete;

    // On the window's thread.
    void Start(const TickerParams& params);
    // On the window's thread: sets the stop flag and waits until every ticker has ended.
    void StopAll();

private:
    std::list<WindowThread> threads_;
    std::atomic<int>* stopTicker_ = nullptr;
};
